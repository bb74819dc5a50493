#pragma once

#include "shell/ConfigFileWriter.h"
#include "shell/FileSaveInterfaces.h"

#include <array>

class CDockingBar;
class CMainFrame;

// The main frame's bars as the saving sees them. Every bar that owns sections of the configuration writes
// them itself. A bar in a section's slot that did not (none of the program's bars lacks it) would be
// stood in for with the sections as read from the file and the bar's own modified flag, so
// that saving keeps what the file held.
class CFrameSaveBars final : public ISaveFrame, public IConfigSectionSource
{
public:
    explicit CFrameSaveBars(CMainFrame& frame) : m_frame(frame) {}
    // The sections read from the file, which the stand-ins write.
    void SetPassThrough(CConfigPassThrough& passThrough);

    IConfigSectionWriter* GetSectionWriter(ConfigSection section) override;

    QWidget* GetSaveOwner() override;
    int GetTracePaneCount() override;
    ITracePaneWriter* GetTracePaneWriter(int pane) override;
    IMeterListWriter* GetMeterListWriter() override;
    IDisplayFileWriter* GetTrendLayoutWriter() override;
    IDisplayFileWriter* GetObsChartWriter() override;
    void RefillDisplayCombo(int kind) override;

private:
    // A bar without a section writer of its own: the file's sections, the bar's flag.
    class CStandIn : public IConfigSectionWriter
    {
    public:
        HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
        bool IsSectionModified() const override;
        void SetSectionModified(bool modified) override;

        CDockingBar* m_bar = nullptr;
        CConfigPassThrough* m_passThrough = nullptr;
    };

    CMainFrame& m_frame;
    std::array<CStandIn, kConfigSectionCount> m_standIns;
};
