#pragma once

#include "grid/GridTypes.h"

#include <cstdint>

class QFont;
class QWidget;
struct SFocusFrame;

// The in-place control of a column, shown over the current cell; the defaults make a control that shows
// nothing and only remembers the value it was loaded with.
class CALXCellCtrl
{
public:
    CALXCellCtrl() = default;
    virtual ~CALXCellCtrl() = default;
    CALXCellCtrl(const CALXCellCtrl&) = delete;
    CALXCellCtrl& operator=(const CALXCellCtrl&) = delete;

    // Click on the cell, point relative to the cell's top-left corner.
    virtual void ForwardClick(unsigned flags, int x, int y) {}
    virtual void SetFont(const QFont* font, bool redraw) {}
    virtual void SetModify(bool modified) {}
    virtual bool Enable(bool enable) { return true; }
    virtual bool Create(unsigned style, QWidget* parent, int id) { return true; }
    // The cell's rectangle; each control insets itself inside it.
    virtual bool Show(int x, int y, int width, int height) { return true; }
    virtual bool Hide() { return true; }
    virtual void SetValue(const SGridCellText& cell) { m_value = cell; }
    virtual SGridCellText GetValue() { return m_value; }
    virtual bool IsModified() const { return false; }
    virtual bool Validate() { return true; }
    virtual bool DestroyWindow() { return true; }
    virtual bool IsEnabled() const { return false; }
    // Open over its cell: shown since the last Hide.
    virtual bool IsShown() const { return false; }
    virtual bool HasFocus() const { return false; }
    virtual bool CanCut() const { return false; }
    virtual bool CanCopy() const { return false; }
    virtual bool CanPaste() const { return false; }
    virtual bool CanUndo() const { return false; }
    virtual void Cut() {}
    virtual void Copy() {}
    virtual void Paste() {}
    virtual void Undo() {}

    void SetFocusFrame(const SFocusFrame* frame) { m_pFocusFrame = frame; }
    const SFocusFrame* GetFocusFrame() const { return m_pFocusFrame; }

protected:
    const SFocusFrame* m_pFocusFrame = nullptr;
    SGridCellText m_value;
};

// Control kinds a column can ask for.
namespace CellCtrlKind
{
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Edit = 1;
constexpr std::uint8_t CheckButton = 2;
constexpr std::uint8_t ComboBox = 3;
constexpr std::uint8_t ColourButton = 5;
constexpr std::uint8_t ReleaseButton = 6;
} // namespace CellCtrlKind

// Window style bits the grid gives its cell controls.
constexpr unsigned kChildWindowStyle = 0x40000000;

// Style bits the cell controls read from their column's control style.
namespace CellCtrlStyle
{
constexpr unsigned EditMultiLine = 0x4;
constexpr unsigned EditReadOnly = 0x800;
constexpr unsigned EditOwnHomeEnd = 0x8000; // Home and End move the caret instead of the current cell
constexpr unsigned ButtonTypeMask = 0xF;
constexpr unsigned ButtonThreeState = 0x5;
constexpr unsigned ButtonAutoThreeState = 0x6;
constexpr unsigned ComboTypeMask = 0x3;
constexpr unsigned ComboSimple = 0x1;
constexpr unsigned ComboDropDown = 0x2;
} // namespace CellCtrlStyle
