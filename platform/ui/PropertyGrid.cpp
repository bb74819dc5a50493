/*
 * Shows property items as rows of a two-column tree and edits their values in place. PropertyTree
 * turns clicks and keys into StartEdit, which toggles a switch, runs the font dialog or has
 * PropertyGridDelegate create an editor. The editor's content returns through setModelData to
 * CommitText, CommitOption or CommitValue, which share Commit: it checks CanEdit, applies the
 * value and reports a change by signal and to the owner. A listener may rebuild the rows during
 * that report, so RemoveAll counts m_rebuilds and CommitAndClose compares the count before it
 * touches the editor again.
 */
#include "platform/ui/PropertyGrid.h"

#include "platform/ui/ColourButton.h"
#include "platform/ui/PickerDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace
{
// Pixels added to the font height for the least row height: a font 16 pixels high gives rows of at
// least 22.
constexpr int kRowPadding = 6;
constexpr int kIndentation = 14;

QColor GridLineColour(const QPalette& palette)
{
    // A factor of 108 divides the brightness by 1.08, just enough for the line to stand out from
    // the palette's midlight.
    return palette.color(QPalette::Midlight).darker(108);
}

QColor GroupBandColour(const QPalette& palette)
{
    return palette.color(QPalette::Button);
}

bool UsesDropDown(const PropertyItem& item)
{
    // Options count only for these three kinds; colour, font and switch rows have their own way of
    // editing even if they carry options.
    return !item.GetOptions().isEmpty() &&
           (item.GetKind() == PropertyKind::Text || item.GetKind() == PropertyKind::Integer ||
            item.GetKind() == PropertyKind::Real);
}
} // namespace

// Paints the rows and creates the in-place editors.
class PropertyGridDelegate : public QStyledItemDelegate
{
public:
    // The tree is the parent and so deletes the delegate; the grid keeps a plain pointer to it.
    PropertyGridDelegate(PropertyGrid& grid, QTreeWidget& tree)
        : QStyledItemDelegate(&tree), m_grid(grid), m_tree(tree)
    {
    }

    // PropertyTree has a flag of the same name for the branch area; SetShadedGroups sets both, or
    // the band would break off at the indentation.
    bool m_shadedGroups = true;
    // The editor last created. The view deletes editors on its own, and the QPointer then turns
    // null instead of dangling.
    QPointer<QWidget> m_editor;

    // Defined after PropertyTree, because it needs that class complete.
    PropertyItem* ItemAt(const QModelIndex& index) const;

    // Draws the whole cell itself for a property row, background, text and grid lines, without the
    // base class, so a look the style would add, such as a hover or focus mark, does not appear.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        PropertyItem* item = ItemAt(index);
        if (!item)
            return QStyledItemDelegate::paint(painter, option, index);
        const QPalette& palette = option.palette;
        const bool enabled = item->IsEnabled() && (option.state & QStyle::State_Enabled);
        const bool selected = option.state & QStyle::State_Selected;
        QColor text = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
        painter->save();
        if (item->IsGroup())
        {
            if (m_shadedGroups)
                painter->fillRect(option.rect, GroupBandColour(palette));
            // Painted after the band, so the selection covers it.
            if (selected)
            {
                painter->fillRect(option.rect, palette.color(QPalette::Highlight));
                text = palette.color(QPalette::HighlightedText);
            }
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(text);
            painter->drawText(option.rect.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              item->GetName());
        }
        else if (index.column() == 0)
        {
            if (selected)
            {
                painter->fillRect(option.rect, palette.color(QPalette::Highlight));
                // A disabled row keeps its disabled text colour even when selected, so it still
                // reads as not editable.
                if (enabled)
                    text = palette.color(QPalette::HighlightedText);
            }
            painter->setPen(text);
            // The text keeps 4 pixels clear on the left and 2 on the right: a name cell 100 pixels
            // wide elides its text at 94.
            const QRect rect = option.rect.adjusted(4, 0, -2, 0);
            painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                              option.fontMetrics.elidedText(item->GetName(), Qt::ElideRight, rect.width()));
            painter->setPen(GridLineColour(palette));
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        }
        else
        {
            // The value cell keeps the base colour when its row is selected; the highlight marks
            // the name alone.
            painter->fillRect(option.rect, palette.color(QPalette::Base));
            item->DrawValue(*painter, option.rect, text);
        }
        // Set again because DrawValue is free to change the pen.
        painter->setPen(GridLineColour(palette));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    // The owner may rebuild the rows while told of the change; the view has then dropped the editor.
    void CommitAndClose(QWidget* editor)
    {
        // commitData runs setModelData, and with it the listeners, before it returns. If one of
        // them called RemoveAll, the count has risen and the editor was closed there, so it must
        // not be closed a second time.
        const unsigned rebuilds = m_grid.m_rebuilds;
        emit commitData(editor);
        if (rebuilds == m_grid.m_rebuilds)
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress)
        {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
                !qobject_cast<QComboBox*>(editor->parentWidget()))
            {
                // Commits at once and swallows the key. To the tree, Enter on a row means opening
                // its editor, so a key passed on could start the next edit.
                CommitAndClose(editor);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        return QSize(base.width(), std::max(base.height(), option.fontMetrics.height() + kRowPadding));
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        PropertyItem* item = ItemAt(index);
        // Refusing here covers each way in which the view might ask for an editor; names in column
        // 0 are never edited.
        if (!item || index.column() != 1 || !m_grid.CanEdit(item))
            return nullptr;
        // The interface makes this method const, but the connections and m_editor need the
        // delegate itself.
        auto* self = const_cast<PropertyGridDelegate*>(this);
        QWidget* editor = nullptr;
        if (item->GetKind() == PropertyKind::Colour)
        {
            const auto& colourItem = static_cast<const ColourPropertyItem&>(*item);
            auto* button = new ColourButton(parent);
            button->SetColumnsNumber(colourItem.GetColumnsNumber());
            button->EnableOtherButton(colourItem.GetOtherLabel());
            button->EnableNoneButton(colourItem.GetNoneLabel());
            // Picking a colour completes the edit, so it commits without waiting for Enter or a
            // loss of focus.
            connect(button, &ColourButton::colourPicked, self,
                    [self, button] { self->CommitAndClose(button); });
            editor = button;
        }
        else if (UsesDropDown(*item))
        {
            auto* combo = new QComboBox(parent);
            combo->setFrame(false);
            combo->addItems(item->GetOptions());
            combo->setEditable(item->IsAllowEdit());
            // A pick from a fixed list is final and commits at once. An editable list does not, so
            // that a picked text can still be changed before Enter.
            if (!item->IsAllowEdit())
                connect(combo, &QComboBox::activated, self, [self, combo] { self->CommitAndClose(combo); });
            editor = combo;
        }
        else
        {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(false);
            // A value that may not be typed still gets an editor, so its text can be selected and
            // copied.
            edit->setReadOnly(!item->IsAllowEdit());
            editor = edit;
        }
        // StartEdit and EndEditItem reach the editor through this pointer, by way of GetEditor.
        self->m_editor = editor;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        PropertyItem* item = ItemAt(index);
        if (!item)
            return;
        if (auto* button = qobject_cast<ColourButton*>(editor))
            button->SetColour(static_cast<ColourPropertyItem*>(item)->GetColour());
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
        {
            const QString text = item->FormatValue();
            // Yields -1 for a value that is not among the options. A fixed list then shows no
            // choice, while an editable one gets the value as text below.
            const int at = item->GetOptions().indexOf(text);
            combo->setCurrentIndex(at);
            if (combo->isEditable())
                combo->setEditText(text);
        }
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        {
            edit->setText(item->FormatValue());
            edit->selectAll();
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        PropertyItem* item = ItemAt(index);
        if (!item)
            return;
        // A text left as it was shown changes nothing: read back, a rounded real would replace the value.
        const auto unchanged = [item](const QString& text) { return text == item->FormatValue(); };
        // No test for an unchanged value is needed here, since Commit reports nothing when the
        // value stays equal.
        if (auto* button = qobject_cast<ColourButton*>(editor))
            m_grid.CommitValue(*item, button->GetColour());
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
        {
            if (combo->isEditable() && unchanged(combo->currentText()))
                return;
            // Typing does not move the current index of an editable list, so the text is looked up
            // instead. With the options Low and High, typing High gives 1 and goes to
            // CommitOption, while Medium gives -1 and goes to CommitText. A fixed list with no
            // choice made gives -1 and commits nothing.
            const int picked = combo->isEditable() ? item->GetOptions().indexOf(combo->currentText())
                                                   : combo->currentIndex();
            if (picked >= 0)
                m_grid.CommitOption(*item, picked);
            else if (combo->isEditable())
                m_grid.CommitText(*item, combo->currentText());
        }
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        {
            if (!edit->isReadOnly() && !unchanged(edit->text()))
                m_grid.CommitText(*item, edit->text());
        }
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override
    {
        // Leaves the last pixel row free for the grid line that paint draws: a cell 22 high gets
        // an editor 21 high.
        editor->setGeometry(option.rect.adjusted(0, 0, 0, -1));
    }

private:
    PropertyGrid& m_grid;
    QTreeWidget& m_tree;
};

// The list part of the grid: keyboard and mouse handling on top of the tree view.
class PropertyTree : public QTreeWidget
{
public:
    explicit PropertyTree(PropertyGrid& grid) : QTreeWidget(&grid), m_grid(grid)
    {
        setColumnCount(2);
        setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
        setRootIsDecorated(true);
        setIndentation(kIndentation);
        // ContentsHeight relies on this when it multiplies the height of the first row by the
        // number of rows.
        setUniformRowHeights(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // The view starts no edit by itself; StartEdit decides, because switches and fonts have no
        // in-place editor.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setAllColumnsShowFocus(true);
        header()->setStretchLastSection(true);
        header()->setSectionsMovable(false);
        header()->setSectionResizeMode(0, QHeaderView::Interactive);
    }

    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;

    PropertyItem* Item(QTreeWidgetItem* item) const { return PropertyItem::FromTreeItem(item); }
    PropertyGrid& Grid() const { return m_grid; }

    QTreeWidgetItem* TreeItemOf(PropertyItem* item) const { return item ? item->TreeItem() : nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class goes first, so that the clicked row is current before its editor opens.
        QTreeWidget::mousePressEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        const QModelIndex index = indexAt(event->position().toPoint());
        PropertyItem* item = Item(itemFromIndex(index));
        // A press on the name only selects the row; one on the value starts the edit with byMouse
        // set, which also drops down a list.
        if (item && index.column() == 1 && !item->IsGroup() && state() != EditingState)
            StartEdit(item, true);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        PropertyItem* item = Item(currentItem());
        // Keys that HandleKey turns down, such as plain arrows, go on to the tree for moving
        // between rows.
        if (item && state() != EditingState && HandleKey(*item, *event))
            return;
        QTreeWidget::keyPressEvent(event);
    }

    // Fills the indentation left of a row, which the delegate does not paint, so that a group's
    // band reaches the left edge. The base call comes last, or the fill would cover the expand
    // mark.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override
    {
        PropertyItem* item = Item(itemFromIndex(index));
        if (item && item->IsGroup() && m_shadedGroups)
            painter->fillRect(rect, GroupBandColour(palette()));
        else
            painter->fillRect(rect, palette().color(QPalette::Base));
        QTreeWidget::drawBranches(painter, rect, index);
    }

public:
    bool m_shadedGroups = true;

    // Opens the editor fitting the row; a click opens a drop-down list at once.
    bool StartEdit(PropertyItem* item, bool byMouse)
    {
        // False means that no edit took place; a toggled switch and a cancelled font dialog both
        // count as handled.
        if (!m_grid.CanEdit(item))
            return false;
        // Makes the row current first, so the description area follows an edit started from code
        // too.
        setCurrentItem(item->TreeItem(), 1);
        switch (item->GetKind())
        {
        case PropertyKind::Switch:
            // A switch has no editor: each start of an edit flips its value and commits it.
            return m_grid.CommitValue(*item, !item->GetValue().toBool()), true;
        case PropertyKind::Font:
            // The dialog is modal and gives its answer at once, so the font is committed directly;
            // cancelling leaves the value alone.
            if (const std::optional<QFont> font = RunFontDialog(this, item->GetValue().value<QFont>()))
                m_grid.CommitValue(*item, *font);
            return true;
        default:
            break;
        }
        // Creates and fills the editor before it returns, so GetEditor can be asked right after.
        // That gives null if the delegate refused or the grid is not on screen.
        editItem(item->TreeItem(), 1);
        QWidget* editor = m_grid.GetEditor();
        if (!editor)
            return false;
        editor->setFocus();
        if (auto* combo = qobject_cast<QComboBox*>(editor); combo && byMouse)
            combo->showPopup();
        else if (auto* button = qobject_cast<ColourButton*>(editor); button && byMouse)
            QMetaObject::invokeMethod(button, &ColourButton::ShowPopup, Qt::QueuedConnection);
        return true;
    }

private:
    bool HandleKey(PropertyItem& item, QKeyEvent& event)
    {
        const int key = event.key();
        // Without the keypad flag, Alt with Down matches on the number pad too, where the exact
        // comparison below would otherwise fail.
        const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
        if (item.IsGroup())
        {
            // Plus opens the group and minus closes it; other keys on a group stay with the tree.
            if (key == Qt::Key_Plus || key == Qt::Key_Minus)
                return item.Expand(key == Qt::Key_Plus), true;
            return false;
        }
        // The key counts as used even when the row refuses the edit, so the tree does not act on
        // it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2)
            return StartEdit(&item, false), true;
        // Has to come before the test for typed characters. On a text row, the space passes on to
        // that test and starts an edit with a space.
        if (key == Qt::Key_Space && item.GetKind() == PropertyKind::Switch)
            return StartEdit(&item, false), true;
        // Passes true for byMouse, because these keys should drop the list down just as a click
        // does.
        if ((key == Qt::Key_Down && modifiers == Qt::AltModifier) || key == Qt::Key_F4)
            return StartEdit(&item, true), true;
        const QString typed = event.text();
        // Shift may be held, as it makes capitals; with Ctrl or Alt the key is a shortcut and not
        // text.
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && !(modifiers & ~Qt::ShiftModifier);
        if (printable && item.IsAllowEdit() &&
            (item.GetKind() == PropertyKind::Text || item.GetKind() == PropertyKind::Integer ||
             item.GetKind() == PropertyKind::Real))
        {
            // Still reports the key as used, or the tree would take the character for its search
            // by typing.
            if (!StartEdit(&item, false))
                return true;
            // The typed character replaces the whole value, as in a spreadsheet: on a row showing
            // 125, pressing 7 leaves 7 with the cursor behind it. The old value stays in the item
            // until the commit.
            if (auto* edit = qobject_cast<QLineEdit*>(m_grid.GetEditor()))
                edit->setText(typed);
            else if (auto* combo = qobject_cast<QComboBox*>(m_grid.GetEditor()); combo && combo->isEditable())
                combo->setEditText(typed);
            return true;
        }
        return false;
    }

    PropertyGrid& m_grid;
};

PropertyItem* PropertyGridDelegate::ItemAt(const QModelIndex& index) const
{
    // The cast holds because the grid's constructor, which creates the delegate, passes it a
    // PropertyTree.
    return PropertyItem::FromTreeItem(static_cast<PropertyTree&>(m_tree).itemFromIndex(index));
}

PropertyGrid::PropertyGrid(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_tree = new PropertyTree(*this);
    m_delegate = new PropertyGridDelegate(*this, *m_tree);
    m_tree->setItemDelegate(m_delegate);
    m_splitter->addWidget(m_tree);

    m_description = new QLabel(m_splitter);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setWordWrap(true);
    // Rich text is fixed here, so ShowDescription has to escape whatever it inserts.
    m_description->setTextFormat(Qt::RichText);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_description->setMargin(4);
    // Room for three lines and 10 pixels more: 58 pixels with a font 16 high.
    m_description->setMinimumHeight(3 * fontMetrics().height() + 10);
    m_splitter->addWidget(m_description);
    // Extra height goes to the list, while the description keeps its own.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setChildrenCollapsible(false);
    m_description->hide();
    layout->addWidget(m_splitter);

    connect(m_tree->header(), &QHeaderView::sectionResized, this,
            [this](int section)
            {
                // The header reports each resize, also those made by resizeEvent. The flag set
                // there tells them apart, so that a drag of the divider alone ends the automatic
                // width.
                if (section == 0 && !m_settingNameWidth)
                    m_nameWidthSet = true;
            });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { ShowDescription(m_tree->Item(current)); });
}

PropertyGrid::~PropertyGrid() = default;

void PropertyGrid::EnableHeaderCtrl(bool enable, const QString& nameTitle, const QString& valueTitle)
{
    // The titles are replaced even when the header is being hidden, so they are in place if it is
    // shown by other means.
    m_tree->setHeaderLabels({nameTitle, valueTitle});
    m_tree->setHeaderHidden(!enable);
}

void PropertyGrid::EnableDescriptionArea(bool enable)
{
    m_description->setVisible(enable);
}

bool PropertyGrid::IsDescriptionAreaEnabled() const
{
    // Asks for the explicit hidden state, so the answer is right even before the grid itself is on
    // screen.
    return !m_description->isHidden();
}

void PropertyGrid::SetShadedGroups(bool shaded)
{
    m_delegate->m_shadedGroups = shaded;
    m_tree->m_shadedGroups = shaded;
    m_tree->viewport()->update();
}

PropertyItem* PropertyGrid::AddProperty(PropertyItem* item)
{
    if (!item)
        return nullptr;
    // Has to come before the walk: spanning and expanding are kept by the view and have no effect
    // on a row outside a tree.
    m_tree->addTopLevelItem(item->TreeItem());
    // Groups open when shown, and stay as the person leaves them.
    std::function<void(PropertyItem*)> place = [&](PropertyItem* row)
    {
        // A group has no value, so its name takes both columns and is painted as one band.
        row->TreeItem()->setFirstColumnSpanned(row->IsGroup());
        if (row->IsGroup())
            row->Expand(true);
        for (int i = 0; i < row->GetSubItemsCount(); ++i)
            place(row->GetSubItem(i));
    };
    place(item);
    return item;
}

void PropertyGrid::RemoveAll()
{
    // Closed without a commit while its row still exists; clearing first would leave an editor for
    // a deleted item.
    EndEditItem(false);
    // Tells a CommitAndClose further up the call stack that its editor has been dealt with.
    ++m_rebuilds;
    m_tree->clear();
    ShowDescription(nullptr);
}

int PropertyGrid::GetPropertyCount() const
{
    return m_tree->topLevelItemCount();
}

int PropertyGrid::ContentsHeight() const
{
    int rows = 0;
    // The iterator leaves out hidden rows but still visits those inside a collapsed group, so the
    // loop below checks that each ancestor is expanded.
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::NotHidden); *it; ++it)
    {
        bool shown = true;
        for (const QTreeWidgetItem* parent = (*it)->parent(); parent && shown; parent = parent->parent())
            shown = parent->isExpanded();
        rows += shown ? 1 : 0;
    }
    const int rowHeight = rows > 0 ? m_tree->sizeHintForRow(0) : 0;
    // Five shown rows of 22 pixels in a frame 1 pixel wide make 2 + 110 = 112, before the header
    // and the description.
    int height = 2 * m_tree->frameWidth() + rows * rowHeight;
    if (!m_tree->isHeaderHidden())
        height += m_tree->header()->sizeHint().height();
    // Tested relative to the grid, so the description counts even before the window is shown.
    if (m_description->isVisibleTo(this))
        height += m_description->sizeHint().height() + m_splitter->handleWidth();
    return height;
}

PropertyItem* PropertyGrid::GetProperty(int index) const
{
    return m_tree->Item(m_tree->topLevelItem(index));
}

// Searches depth first, an item before its sub-items, in the order of the rows. Where several
// items carry the same data, the first one is returned; null means none does.
PropertyItem* PropertyGrid::FindItemByData(PropertyData data, bool searchSubItems) const
{
    std::function<PropertyItem*(PropertyItem*)> find = [&](PropertyItem* item) -> PropertyItem*
    {
        if (!item)
            return nullptr;
        if (item->GetData() == data)
            return item;
        if (searchSubItems)
            for (int i = 0; i < item->GetSubItemsCount(); ++i)
                if (PropertyItem* found = find(item->GetSubItem(i)))
                    return found;
        return nullptr;
    };
    for (int i = 0; i < GetPropertyCount(); ++i)
        if (PropertyItem* found = find(GetProperty(i)))
            return found;
    return nullptr;
}

void PropertyGrid::ExpandAll(bool expand)
{
    if (expand)
        m_tree->expandAll();
    else
        m_tree->collapseAll();
}

PropertyItem* PropertyGrid::GetCurSel() const
{
    return m_tree->Item(m_tree->currentItem());
}

void PropertyGrid::SetCurSel(PropertyItem* item)
{
    // A null item clears the current row, which also empties the description.
    m_tree->setCurrentItem(m_tree->TreeItemOf(item));
}

bool PropertyGrid::EditItem(PropertyItem* item)
{
    // An item that was never added, or sits in another grid, has no row here to edit.
    if (!item || item->GetGrid() != this)
        return false;
    // An edit still open is committed, not dropped, before the new one starts.
    EndEditItem(true);
    return m_tree->StartEdit(item, false);
}

void PropertyGrid::EndEditItem(bool commit)
{
    QWidget* editor = GetEditor();
    if (!editor)
        return;
    // Committing goes through setModelData and may notify listeners; the other branch closes the
    // editor and leaves the item's value untouched.
    if (commit)
        m_delegate->CommitAndClose(editor);
    else
        emit m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QWidget* PropertyGrid::GetEditor() const
{
    QWidget* editor = m_delegate->m_editor.data();
    // The view hides a closed editor and deletes it later, so a pointer that is not null may still
    // mean a finished edit. Without this test, EndEditItem could commit the same editor twice.
    return editor && editor->isVisible() ? editor : nullptr;
}

QRect PropertyGrid::GetValueRect(PropertyItem* item) const
{
    // Cuts the row's rectangle down to the second column; the height of 1 shifted by 20 merely
    // exceeds any real view. A row at 0, 44 sized 300 by 22, with the column starting at 135 and
    // 165 wide, gives 135, 44 sized 165 by 22.
    return item ? m_tree->visualItemRect(item->TreeItem())
                      .intersected(
                          QRect(m_tree->columnViewportPosition(1), 0, m_tree->columnWidth(1), 1 << 20))
                : QRect();
}

QRect PropertyGrid::GetNameRect(PropertyItem* item) const
{
    return item ? m_tree->visualRect(m_tree->indexFromItem(item->TreeItem(), 0)) : QRect();
}

QWidget* PropertyGrid::ListViewport() const
{
    return m_tree->viewport();
}

QString PropertyGrid::GetDescriptionText() const
{
    return m_description->text();
}

void PropertyGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The name column takes a fair share until the person moves the divider.
    if (!m_nameWidthSet && width() > 0)
    {
        // Marks the resize as the grid's own for the header's handler, which is called inside
        // setColumnWidth.
        m_settingNameWidth = true;
        // Takes 45 percent of the width but at least 80 pixels: a grid of 400 gives 180, one of
        // 100 gives 80 instead of 45.
        m_tree->setColumnWidth(0, std::max(80, width() * 9 / 20));
        m_settingNameWidth = false;
    }
}

bool PropertyGrid::CanEdit(const PropertyItem* item) const
{
    // Asked when an edit starts and again in Commit, since the item or the grid may have been
    // disabled while the editor was open.
    return item && !item->IsGroup() && item->IsEnabled() && isEnabled() && item->GetGrid() == this;
}

// The one path by which edits reach an item. `apply` changes the item and returns false if it
// rejects the input. The result is true when the input was accepted, even if the value came out
// the same.
template <typename Apply> bool PropertyGrid::Commit(PropertyItem& item, Apply&& apply)
{
    if (!CanEdit(&item))
        return false;
    // Compared after applying, since the item may turn the input into the value it had already:
    // typing 05 over an integer 5 that parses to 5 notifies nobody.
    const QVariant before = item.GetValue();
    if (!apply())
    {
        // Rejected input gives a sound and no notification; the editor is closed by the caller
        // regardless, and the row shows the item's value.
        QApplication::beep();
        return false;
    }
    if (item.GetValue() != before)
    {
        // The owner may rebuild the rows; nothing here touches the item afterwards.
        QPointer<PropertyGrid> alive(this);
        emit propertyChanged(&item);
        // A listener of the signal may have deleted the grid, so the guard is tested before the
        // member m_owner is read.
        if (alive && m_owner)
            m_owner->OnPropertyChanged(*this, item);
    }
    return true;
}

bool PropertyGrid::CommitText(PropertyItem& item, const QString& text)
{
    // The item parses the text itself, so what counts as valid depends on its kind.
    return Commit(item, [&] { return item.ParseValue(text); });
}

bool PropertyGrid::CommitOption(PropertyItem& item, int index)
{
    // Passes the index and not the text, which leaves it to the item what an option stands for.
    return Commit(item, [&] { return item.OnSelectOption(index); });
}

bool PropertyGrid::CommitValue(PropertyItem& item, const QVariant& value)
{
    return Commit(item, [&] { return item.SetValue(value); });
}

void PropertyGrid::ShowDescription(PropertyItem* item)
{
    if (!item)
    {
        m_description->clear();
        return;
    }
    // Name and description are escaped because the label reads rich text; a less-than sign in a
    // name would otherwise start a tag and swallow what follows.
    QString html = QStringLiteral("<b>%1</b>").arg(item->GetName().toHtmlEscaped());
    if (!item->GetDescription().isEmpty())
        html += QStringLiteral("<br>") + item->GetDescription().toHtmlEscaped();
    m_description->setText(html);
}

PropertyGrid* PropertyItem::GetGrid() const
{
    // An item outside any tree has a null treeWidget, and the cast turns both that and a foreign
    // kind of tree into null. CanEdit and EditItem then refuse the item.
    const auto* tree = dynamic_cast<const PropertyTree*>(treeWidget());
    return tree ? &tree->Grid() : nullptr;
}
