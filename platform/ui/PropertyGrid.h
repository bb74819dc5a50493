#pragma once

#include "platform/ui/PropertyItem.h"

#include <QWidget>

class QLabel;
class QSplitter;

// Told of every change the person commits in a property grid, once per change. Rows may be removed or
// rebuilt from inside the call.
class IPropertyGridOwner
{
public:
    virtual ~IPropertyGridOwner() = default;
    virtual void OnPropertyChanged(PropertyGrid& grid, PropertyItem& item) = 0;
};

// A list of named values in collapsible groups, edited in place: text and numbers in an edit box, option
// lists in a drop-down (typing allowed or not), switches by click or space, colours through a palette
// and fonts through the font dialog. A committed edit that changes a value is reported through
// propertyChanged and the owner; values set from code are not reported, nor are edits that leave the
// value as it was or that the row refuses. An edit box left with the text it showed commits nothing, so
// a real shown rounded keeps its full value.
//
// Keyboard: Enter or F2 edits the current row, typing starts an edit with the typed text, space toggles a
// switch, Alt+Down opens a drop-down, Escape cancels, "+" and "-" open and close groups.
class PropertyGrid : public QWidget
{
    Q_OBJECT
public:
    explicit PropertyGrid(QWidget* parent = nullptr);
    ~PropertyGrid() override;

    void SetOwner(IPropertyGridOwner* owner) { m_owner = owner; }

    void EnableHeaderCtrl(bool enable, const QString& nameTitle = QStringLiteral("Property"),
                          const QString& valueTitle = QStringLiteral("Value"));
    void EnableDescriptionArea(bool enable = true);
    bool IsDescriptionAreaEnabled() const;
    // Group rows drawn as shaded bands across the whole width (on by default).
    void SetShadedGroups(bool shaded);

    // Takes ownership of the row and appends it at the top level; returns it.
    PropertyItem* AddProperty(PropertyItem* item);
    // Deletes every row (an edit in progress is dropped).
    void RemoveAll();
    int GetPropertyCount() const;
    PropertyItem* GetProperty(int index) const;
    // The height that shows the header, every row not inside a closed group, and the description area when
    // it is on, without scrolling.
    int ContentsHeight() const;
    // The first row, in display order, whose data word equals `data`.
    PropertyItem* FindItemByData(PropertyData data, bool searchSubItems = true) const;
    void ExpandAll(bool expand = true);

    PropertyItem* GetCurSel() const;
    void SetCurSel(PropertyItem* item);
    // Starts editing the row's value; false when the row cannot be edited (group, disabled, grid
    // disabled). Switches and fonts have no edit box: this toggles or opens the dialog at once.
    bool EditItem(PropertyItem* item);
    // Ends an edit in progress, committing it or not.
    void EndEditItem(bool commit = true);
    // The in-place editor of the edit in progress, or null.
    QWidget* GetEditor() const;

    // The rectangle of a row's value cell in the coordinates of ListViewport().
    QRect GetValueRect(PropertyItem* item) const;
    QRect GetNameRect(PropertyItem* item) const;
    QWidget* ListViewport() const;
    QString GetDescriptionText() const;

signals:
    void propertyChanged(PropertyItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PropertyGridDelegate;
    friend class PropertyTree;

    // Applies a person's edit to a row and reports it when the value changed. False when refused.
    template <typename Apply> bool Commit(PropertyItem& item, Apply&& apply);
    bool CommitText(PropertyItem& item, const QString& text);
    bool CommitOption(PropertyItem& item, int index);
    bool CommitValue(PropertyItem& item, const QVariant& value);
    bool CanEdit(const PropertyItem* item) const;
    void ShowDescription(PropertyItem* item);

    PropertyTree* m_tree = nullptr;
    PropertyGridDelegate* m_delegate = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_description = nullptr;
    IPropertyGridOwner* m_owner = nullptr;
    bool m_nameWidthSet = false;
    bool m_settingNameWidth = false;
    unsigned m_rebuilds = 0;
};
