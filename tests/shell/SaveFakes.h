#pragma once

#include "acquisition/ConfigPromptSave.h"
#include "platform/com/ClassRegistry.h"
#include "shell/ConfigSectionWriter.h"
#include "shell/FileSaveInterfaces.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// A configuration for the simulated amplifier as the configuration writer writes it.
inline const std::string kSavedConfiguration =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><BASERATE>512</BASERATE>"
    "<EPOCHLENGTH>30</EPOCHLENGTH><DEFAULTCONFIG><POLYGRAPH>Night.pol.xml</POLYGRAPH><SCORETYPE>Adult</"
    "SCORETYPE>"
    "<SCOREMODE>AASM</SCOREMODE></DEFAULTCONFIG><DEVICE><ID>TolvanePSG</ID></"
    "DEVICE><USERINPUTS><INPUT><NAME>Lights"
    "</NAME><ID>400</ID><TYPE>1</TYPE></INPUT></USERINPUTS><DERIVED_CHANNELS/><EPOCHDATAS/><ANALYSIS_PARAMS/>"
    "<SPLITNIGHT_WIZARD><ENABLED>No</ENABLED></SPLITNIGHT_WIZARD><ALERTS/></TOLVANE>";

// A configuration bar: writes <ITEM>text</ITEM> into each section it has a text for and answers with
// the result set for the section.
class FakeSectionWriter : public IConfigSectionWriter
{
public:
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override
    {
        calls.push_back(section);
        if (throws.count(section))
            throw ComError(E_FAIL, "the DOM refused");
        if (const auto text = texts.find(section); text != texts.end())
        {
            XmlNode item = document.CreateElement("ITEM");
            item.SetText(text->second);
            element.AppendChild(item);
        }
        const auto result = results.find(section);
        return result == results.end() ? S_OK : result->second;
    }
    bool IsSectionModified() const override { return modified; }
    void SetSectionModified(bool value) override { modified = value; }
    std::vector<std::string> GetValuesNotWritten() const override { return notWritten; }

    std::map<ConfigSection, std::string> texts;
    std::vector<std::string> notWritten; // what the bars could not show of the file they read
    std::map<ConfigSection, HRESULT> results;
    std::set<ConfigSection> throws;
    std::vector<ConfigSection> calls;
    bool modified = false;
};

// The frame's bars by section; a section without an entry has no bar.
class FakeSectionSource : public IConfigSectionSource
{
public:
    IConfigSectionWriter* GetSectionWriter(ConfigSection section) override
    {
        const auto it = writers.find(section);
        return it == writers.end() ? nullptr : it->second;
    }
    // One writer for every section.
    void SetAll(IConfigSectionWriter* writer)
    {
        for (int i = 0; i < kConfigSectionCount; ++i)
            writers[static_cast<ConfigSection>(i)] = writer;
    }

    std::map<ConfigSection, IConfigSectionWriter*> writers;
};

// A trace-pane bar: makes an empty pane object of the montage server, clearing its flag as the real
// bars do.
class FakePaneWriter : public ITracePaneWriter
{
public:
    explicit FakePaneWriter(const ClassRegistry& registry) : m_registry(registry) {}
    ComPtr<IQvTracePane> SaveToTracePane() override
    {
        ComPtr<IQvTracePane> pane;
        if (fail || FAILED(m_registry.CreateInstance(kTracePaneProgId, &pane)))
            return {};
        modified = false;
        return pane;
    }
    bool IsPaneModified() const override { return modified; }
    void SetPaneModified(bool value) override { modified = value; }

    bool modified = false;
    bool fail = false;

private:
    const ClassRegistry& m_registry;
};

// The trend layout editor or the observation chart editor.
class FakeDisplayWriter : public IDisplayFileWriter
{
public:
    bool SaveDisplayFile(const std::string& path) override
    {
        paths.push_back(path);
        if (fail)
            return false;
        modified = false;
        return true;
    }
    bool IsDisplayFileModified() const override { return modified; }
    void SetDisplayFileModified(bool value) override { modified = value; }

    std::vector<std::string> paths;
    bool modified = false;
    bool fail = false;
};

// The frame as the saving sees it; logs the combo boxes it refills.
class FakeSaveFrame : public ISaveFrame
{
public:
    QWidget* GetSaveOwner() override { return nullptr; }
    int GetTracePaneCount() override { return static_cast<int>(panes.size()); }
    ITracePaneWriter* GetTracePaneWriter(int pane) override { return panes[pane]; }
    IMeterListWriter* GetMeterListWriter() override { return nullptr; }
    IDisplayFileWriter* GetTrendLayoutWriter() override { return trend; }
    IDisplayFileWriter* GetObsChartWriter() override { return chart; }
    void RefillDisplayCombo(int kind) override { refilled.push_back(kind); }

    std::vector<ITracePaneWriter*> panes;
    IDisplayFileWriter* trend = nullptr;
    IDisplayFileWriter* chart = nullptr;
    std::vector<int> refilled;
};

// Pressing buttons and typing into the save prompt from a test's dialog answer.
inline void SetPromptKind(QDialog& dialog, int index, bool checked, const std::string& name)
{
    auto& prompt = static_cast<CConfigPromptSave&>(dialog);
    static_cast<QCheckBox*>(prompt.GetDlgItem(CConfigPromptSave::IDC_CHECK_FIRST + index))
        ->setChecked(checked);
    static_cast<QLineEdit*>(prompt.GetDlgItem(CConfigPromptSave::IDC_NAME_FIRST + index))
        ->setText(QString::fromStdString(name));
}

// Clicks a button of a kit dialog; the dialog's result when that ended it, else 0.
inline int PressButton(QDialog& dialog, int id)
{
    auto& kitDialog = static_cast<CBCGPDialog&>(dialog);
    kitDialog.setResult(0);
    static_cast<QAbstractButton*>(kitDialog.GetDlgItem(id))->click();
    return dialog.result();
}
