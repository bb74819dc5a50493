#pragma once

#include "foundation/Notifiers.h"
#include "shell/ConfigSectionWriter.h"

#include <string>

// The sections of the configuration that was loaded last, written back for every section whose bar does
// not exist, so that saving never drops what the file held. Registered with the document, it reads the
// file when a configuration is loaded and forgets it when the configuration is closed.
class CConfigPassThrough : public IConfigSectionWriter, public CToolBarNotifier
{
public:
    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // Keeps the file's sections; false (holding nothing) when it cannot be read.
    bool Load(const std::string& path);
    // The same from a parsed file; null stands for a file that could not be read.
    bool Load(const XmlDocument* document);
    void Clear();
    bool IsLoaded() const { return m_loaded; }

    // Copies the loaded section's children; S_SECTION_NONE for a DATATYPES or CHANNELS it did not hold.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return false; }
    void SetSectionModified(bool) override {}

private:
    XmlNode FindSection(ConfigSection section) const;

    XmlDocument m_document;
    bool m_loaded = false;
};

// Writes the configuration file: the fixed skeleton (declaration, TOLVANE version "1", BASERATE 512,
// EPOCHLENGTH 30, DEVICE with the driver's name) with every section filled by its writer. The file is
// written whole or not at all: any failing section or a failing save leaves the old file as it was.
class CConfigFileWriter
{
public:
    explicit CConfigFileWriter(IConfigSectionSource& sections) : m_sections(sections) {}

    // True when the file was saved; the writers' modified flags are then cleared. On failure nothing
    // changes and LastError() tells why.
    bool Write(const std::string& path, const std::string& driverName);
    // The configuration document as it would be saved; raises ComError when a section fails.
    XmlDocument Build(const std::string& driverName);

    // True when a bar's section holds unsaved edits (defaults, user inputs, physical inputs, data types,
    // analysis settings, alerts, decision assist, stopping at the first).
    bool IsConfigurationModified();
    // What the bars cannot write of the file they read (IConfigSectionWriter::GetValuesNotWritten).
    std::vector<std::string> ValuesNotWritten();

    CConfigPassThrough& PassThrough() { return m_passThrough; }
    IConfigSectionSource& Sections() { return m_sections; }
    const std::string& LastError() const { return m_lastError; }

private:
    IConfigSectionWriter& WriterOf(ConfigSection section);
    // Each section's writer once, in section order.
    std::vector<IConfigSectionWriter*> Writers();
    // Fills a section element; false when the writer had none (DATATYPES and CHANNELS).
    bool Fill(ConfigSection section, XmlDocument& document, XmlNode element);

    IConfigSectionSource& m_sections;
    CConfigPassThrough m_passThrough;
    std::string m_lastError;
};
