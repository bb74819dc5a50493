#pragma once

#include "editor/DataTypeInputCtrl.h"
#include "editor/EditorBar.h"
#include "shell/ConfigSectionWriter.h"

class CNyxarDoc;

// The data-types bar: the data-types grid, fed from the document's broadcasts. It tells the other bars
// of every edit (DN_DATA_TYPES_EDITED) and of every load (DN_DATA_TYPES_LOADED).
class CDataTypeBoxBar : public CEditorGridBar, public IConfigSectionWriter
{
public:
    static constexpr unsigned kHelpTopic = 30020;

    CDataTypeBoxBar(int controlId, const std::string& caption, QSize initialSize);
    ~CDataTypeBoxBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // The DATATYPES element as text: what the physical-inputs bar offers its inputs.
    std::string GetDataTypesText() { return m_grid.SaveToXml(); }
    bool IsModified() const override { return m_grid.IsModified(); }
    void SetModified(bool modified) override { m_grid.SetModified(modified); }

    // IConfigSectionWriter: DEVICE/DATATYPES.
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override;
    bool IsSectionModified() const override { return IsModified(); }
    void SetSectionModified(bool modified) override { SetModified(modified); }
    std::vector<std::string> GetValuesNotWritten() const override { return m_grid.GetValuesNotHeld(); }
    void ForgetValuesNotWritten() override { m_grid.ForgetValuesNotHeld(); }

    CDataTypeInputCtrl& Grid() { return m_grid; }

protected:
    bool OnCreate() override;

private:
    LRESULT OnDataTypesChanged(WPARAM, LPARAM);

    CDataTypeInputCtrl m_grid;
    CNyxarDoc* m_pDocument = nullptr;
};
