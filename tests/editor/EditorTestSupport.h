#pragma once

#include "components/simdevice/SimCapabilities.h"
#include "components/simdevice/SimInputs.h"
#include "grid/ALXCellCtrl.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/ALXGridCtrl.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "shell/ConfigSectionWriter.h"
#include "foundation/Notifiers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// The simulated amplifier's real capabilities text.
inline std::string PsgCapabilities()
{
    return BuildCapabilitiesText(PsgDeviceModel());
}

// The cell as the grid shows it.
inline std::string CellText(const CALXGrid& grid, int column, int row)
{
    SGridCellText cell;
    grid.GetCellText(&cell, column, row);
    return FromQString(cell.m_text);
}

// Types a text into a cell and leaves it, as a person does.
inline void TypeIntoCell(CALXGridCtrl& grid, int column, int row, const std::string& text)
{
    ASSERT_TRUE(grid.SetCurrentDataCell(column, row));
    CALXCellCtrl* control = grid.GetCurrentCellCtrl();
    ASSERT_NE(control, nullptr);
    control->SetValue({ToQString(text), -1});
    control->SetModify(true);
    grid.EndEdit(false);
}

// Turns the mouse wheel one notch down over a control; whether the control took the turn (an ignored turn
// goes on to the parents: a scroll area around the control scrolls).
inline bool TurnWheel(QWidget* control)
{
    const QPointF at(control->width() / 2, control->height() / 2);
    QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &wheel);
    return wheel.isAccepted();
}

// The area of a window painted anew while the recorder lives: what a person's screen shows again.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget* window) { window->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The texts a cell's drop-down list offers.
inline std::vector<std::string> ListItems(CALXGridCtrl& grid, int column, int row)
{
    std::vector<std::string> items;
    if (!grid.SetCurrentDataCell(column, row))
        return items;
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCurrentCellCtrl());
    if (!combo)
        return items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(FromQString(combo->itemText(i)));
    return items;
}

// Chooses an item of a cell's drop-down list by its text; the choice commits at once.
inline void ChooseInCell(CALXGridCtrl& grid, int column, int row, const std::string& text)
{
    ASSERT_TRUE(grid.SetCurrentDataCell(column, row));
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCurrentCellCtrl());
    ASSERT_NE(combo, nullptr) << "no list in column " << column;
    const int index = combo->findText(ToQString(text));
    ASSERT_GE(index, 0) << text << " is not offered";
    combo->setCurrentIndex(index);
    QApplication::processEvents();
    grid.EndEdit(false);
}

// Clicks a cell's check box, as a person does.
inline void ClickBoxInCell(CALXGridCtrl& grid, int column, int row)
{
    ASSERT_TRUE(grid.SetCurrentDataCell(column, row));
    auto* box = dynamic_cast<QAbstractButton*>(grid.GetCellCtrl(column, row));
    ASSERT_NE(box, nullptr) << "no check box in column " << column;
    box->click();
}

// The main frame as the input grids see it: names in use by user inputs, drags and drops.
class FakeFrameNotifier : public CFrameNotifier
{
public:
    bool IsNameInUse(const std::string& name) override
    {
        return userInputs.count(name) || (physical && physical(name));
    }
    void ApplyPaneEdit(const SDragInfo* drag) override { drops.push_back(drag); }
    void SetDocumentFlag(bool dragging) override { flags.push_back(dragging); }

    std::set<std::string> userInputs;
    std::function<bool(const std::string&)> physical;
    std::vector<const SDragInfo*> drops;
    std::vector<bool> flags;
};

// A configuration file with a DEVICE section around the given DEVICE children.
inline std::string ConfigurationWithDevice(const std::string& deviceChildren)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><DEVICE><ID>TolvanePSG</ID>" +
           deviceChildren + "</DEVICE></TOLVANE>";
}

// The configuration writer's view of a few bars: each named section goes to its bar, the others are
// not there.
class SectionSource : public IConfigSectionSource
{
public:
    SectionSource(std::initializer_list<std::pair<const ConfigSection, IConfigSectionWriter*>> writers)
        : m_writers(writers)
    {
    }
    IConfigSectionWriter* GetSectionWriter(ConfigSection section) override
    {
        const auto found = m_writers.find(section);
        return found == m_writers.end() ? nullptr : found->second;
    }

private:
    std::map<ConfigSection, IConfigSectionWriter*> m_writers;
};
