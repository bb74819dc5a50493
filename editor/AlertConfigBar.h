#pragma once

#include "editor/AlertGridCtrl.h"
#include "editor/EditorBar.h"
#include "platform/ui/PropertyGrid.h"
#include "shell/ConfigSectionWriter.h"

// The alerts bar: the alert grid over the property list of the selected alert's criterion.
class CAlertConfigBar : public CEditorGridBar, public IConfigSectionWriter, public IPropertyGridOwner
{
public:
    static constexpr unsigned kHelpTopic = 30200;

    CAlertConfigBar(int controlId, const std::string& caption, QSize initialSize);
    ~CAlertConfigBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    bool IsModified() const override { return CDockingBar::IsModified() || m_grid.IsModified(); }
    void SetModified(bool modified) override
    {
        CDockingBar::SetModified(modified);
        m_grid.SetModified(modified);
    }

    // IConfigSectionWriter: ALERTS.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }

    // IPropertyGridOwner
    void OnPropertyChanged(PropertyGrid& grid, PropertyItem& item) override;

    // Fills the property list with the rows of an alert; null or an alert without rows hides it.
    void ShowAlertProperties(CAlertInfo* alert);

    CAlertGridCtrl& Grid() { return m_grid; }
    PropertyGrid& Properties() { return m_properties; }

protected:
    bool OnCreate() override;
    bool CanSizeGrid() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LRESULT OnAlertGridSelect(WPARAM what, LPARAM row);

    CNyxarDoc* m_pDocument = nullptr;
    CAlertGridCtrl m_grid;
    PropertyGrid m_properties;
};
