#pragma once

#include "grid/ALXCellCtrl.h"
#include "grid/ALXGridCtrl.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QHash>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <vector>

class CALXComboBoxCtrl;

// What the editor's grids share: their columns by id, a choice in a drop-down list that commits at
// once, drop-down lists of their own for columns whose cells only sometimes offer a choice, and the
// filter text of a cell.
class CEditorGrid : public CALXGridCtrl
{
public:
    static constexpr unsigned kDropListStyle =
        kChildWindowStyle | 0x00200000 | 0x3;                        // WS_VSCROLL | CBS_DROPDOWNLIST
    static constexpr unsigned kEditStyle = kChildWindowStyle | 0x80; // ES_AUTOHSCROLL

    struct SColumn
    {
        int id;
        unsigned title; // string id
        int width;
        std::uint8_t kind;
        unsigned style;
    };

    explicit CEditorGrid(QWidget* parent = nullptr);
    ~CEditorGrid() override;

    void SetContextRow(int row) { m_contextRow = row; }

protected:
    // Starts a context menu on the data row under the pointer: the open edit ends and the row becomes the
    // menu's row. False, with the event ignored, on the headers.
    bool BeginContextMenu(QContextMenuEvent* event);
    // Appends the columns, each at its width or wider when its title needs more in the grid's font.
    void AppendColumns(std::initializer_list<SColumn> columns);
    // Widens a column (never narrows it) so that the text of every row shows whole in the grid's font.
    void WidenColumnToContents(int column);
    // For a grid of two columns, after a resize to `size`: once (`fitted` set then), when the columns need
    // more than the client width, narrows both alike so that they fit without a horizontal scroll bar.
    void FitTwoColumnsOnce(const QSize& size, bool& fitted);
    // A drop-down list the grid owns (deleted with it), made disabled with the grid's focus frame and font.
    CALXComboBoxCtrl* MakeOwnList(int id);
    // A filter setting as a cell shows it: the user's decimal separator, no trimming.
    static QString FilterText(float filter, int decimals);

    int m_contextRow = -1;

private:
    // The width a cell or header needs to show a text whole.
    int TextWidth(const QFont& font, const QString& text) const;
    // The same for a cell's text in the grid's font, measured once: every load widens the name column over
    // all its rows, which are mostly the names of the load before.
    int CellTextWidth(const QString& text);

    std::vector<CALXComboBoxCtrl*> m_ownLists;
    QFont m_measuredFont;
    QHash<QString, int> m_cellTextWidths;
    // Past it the widths are dropped and measured again.
    static constexpr qsizetype kMaxCellTextWidths = 4096;
};
