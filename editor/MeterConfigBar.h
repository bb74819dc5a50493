#pragma once

#include "platform/ui/PickerDialogs.h"
#include "components/interfaces/Montage.h"
#include "editor/EditorBar.h"
#include "editor/EditorGrid.h"
#include "grid/CellColours.h"
#include "platform/Window.h"
#include "res/FrameMessages.h"
#include "shell/FileSaveInterfaces.h"

#include <memory>
#include <string>
#include <vector>

class CChannelList;
class CNyxarDoc;
class ClassRegistry;

// Posted by the meters grid to its owner (WM_METERLIST_CHANGED): wParam kMeterListEdited or kMeterFontChanged,
// lParam 0.
constexpr WPARAM kMeterListEdited = 1;
constexpr WPARAM kMeterFontChanged = 2;

// The names of a meter-list object (empty when it has none or cannot answer). The array is always
// destroyed, whatever fails on the way.
std::vector<std::string> GetMeterNames(IQvMeterBar* meterBar);

// The meters of a trace layout, one input name a row. Names the configuration does not offer are shown
// in red until they are chosen again.
class CMeterConfigControl : public CEditorGrid
{
public:
    static constexpr int IDC_METER = 156;
    static constexpr int ID_INSERT_METER = 32960;
    static constexpr int ID_DELETE_METER = 32961;
    static constexpr int ID_METER_FONT = 32963;

    struct CMeterInfo
    {
        std::string name;
        std::int32_t channelIndex = -1;
        bool resolved = false;
    };

    explicit CMeterConfigControl(QWidget* parent = nullptr);
    ~CMeterConfigControl() override;

    void SetDocument(CNyxarDoc* document) { m_pDocument = document; }
    void SetOwner(HWND owner) { m_owner = owner; }

    void LoadFromMeterBar(IQvMeterBar* meterBar);
    // Hands the non-empty names to the object (not called when there are none).
    void FillMeterBar(IQvMeterBar* meterBar, bool clearModified);
    void Clear();
    // The meters of the input called `previous` take its new name; posts the edited list when any did.
    // With `edited` the list counts as the person's edit of the trace layout.
    void RenameInput(const std::string& previous, const std::string& name, bool edited);

    const std::vector<CMeterInfo>& Meters() const { return m_meters; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }

    bool IsDeleteEnabled() const { return m_contextRow >= 0 && m_contextRow < static_cast<int>(m_meters.size()); }
    void OnCommand(int id);
    // The font dialog's part: a chosen font is stored and announced.
    void ApplyChosenFont(const QFont& font);
    // What the meter font dialog offers: scalable faces, sizes and styles; the meter draws neither effects
    // nor another script, so they are not offered.
    static FontDialogChoices MeterFontChoices();

    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    const SCellColours* GetCellColours(int column, int row) const override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The names of the offered channels, in list order.
    std::vector<std::string> OfferedNames() const;
    void Post(WPARAM what);

    CNyxarDoc* m_pDocument = nullptr;
    HWND m_owner{};
    bool m_bModified = false;
    std::vector<CMeterInfo> m_meters;
    mutable SCellColours m_unresolvedColours;
};

// The meters bar: the meters grid, publishing every edit through the document.
class CMeterConfigBar : public CEditorGridBar, public IMeterListWriter
{
public:
    static constexpr unsigned kHelpTopic = 30260;

    CMeterConfigBar(int controlId, const std::string& caption, QSize initialSize, ClassRegistry& registry);
    ~CMeterConfigBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;
    bool IsModified() const override { return m_grid.IsModified(); }
    void SetModified(bool modified) override { m_grid.SetModified(modified); }

    // IMeterListWriter
    HRESULT FillMeterBar(IQvMeterBar* meterBar) override;
    bool IsMeterListModified() const override { return IsModified(); }
    void SetMeterListModified(bool modified) override { SetModified(modified); }

    CMeterConfigControl& Grid() { return m_grid; }

protected:
    bool OnCreate() override;

private:
    LRESULT OnMeterListChanged(WPARAM what, LPARAM);

    ClassRegistry& m_registry;
    CNyxarDoc* m_pDocument = nullptr;
    CMeterConfigControl m_grid;
};
