/*
 * Declares the adapter through which the saving code reaches the document by way of ISaveDocument
 * alone; it holds a reference to the document and no state of its own.
 */
#pragma once

#include "shell/FileSaveInterfaces.h"

// A forward declaration is enough, since the class stores a reference and the member calls are
// made in the source file.
class CNyxarDoc;

// The document as the saving of the four kinds of file sees it.
class CDocumentSaveTarget final : public ISaveDocument
{
public:
    // The document is borrowed, not owned, and must outlive this object.
    explicit CDocumentSaveTarget(CNyxarDoc& document) : m_document(document) {}

    std::string GetConfigurationName() const override;
    std::string GetTraceLayoutName() const override;
    std::string GetTrendLayoutName() const override;
    std::string GetObsChartName() const override;
    std::string GetConfigurationPath() const override;
    std::string GetTraceLayoutPath() const override;
    std::string GetTrendLayoutPath() const override;
    std::string GetObsChartPath() const override;
    std::string GetConfigurationFolder() const override;
    std::string MakeConfigurationPath(const std::string& name, bool computeOnly) override;
    std::string SetTraceLayoutName(const std::string& name, bool computeOnly) override;
    std::string SetTrendLayoutName(const std::string& name, bool computeOnly) override;
    std::string SetObsChartName(const std::string& name, bool computeOnly) override;
    void SetWrittenTraceLayout(IQvMontage* montage) override;
    void ScanDisplayFiles(bool traceLayouts, bool trendLayouts, bool charts) override;
    // Takes a single kind, not a combination of them.
    std::vector<std::string> GetDisplayFileNames(int kind) const override;
    void Broadcast(int code, std::intptr_t parameter) override;
    std::string GetDriverName() const override;
    int GetLabelWidth() const override;
    FileStamp GetKnownVersion(const std::string& path) const override;
    void SetKnownVersion(const std::string& path, const FileStamp& stamp) override;

    // Hands out a document that can be changed even through a const target.
    CNyxarDoc& Document() const { return m_document; }

private:
    CNyxarDoc& m_document;
};
