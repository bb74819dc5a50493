#pragma once

#include "shell/DockingBar.h"
#include "shell/FileSaveInterfaces.h"

class CTrendConfigBar;

// The docking bar of the trend layout editor: the "Trend" page of the "View Configuration" group, holding
// the editor page (CTrendConfigBar), which hears the document's broadcasts and writes the trend layout
// file when the frame saves it.
class CTrendConfigPageBar : public CDockingBar, public IDisplayFileWriter
{
public:
    CTrendConfigPageBar(int controlId, std::string caption);
    ~CTrendConfigPageBar() override;

    CTrendConfigBar* Page() const { return m_page; }

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;
    bool IsModified() const override;
    void SetModified(bool modified) override;

    // IDisplayFileWriter.
    bool SaveDisplayFile(const std::string& path) override;
    bool IsDisplayFileModified() const override { return IsModified(); }
    void SetDisplayFileModified(bool modified) override { SetModified(modified); }

protected:
    bool OnCreate() override;

private:
    CTrendConfigBar* m_page;
};
