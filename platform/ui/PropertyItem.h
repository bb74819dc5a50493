#pragma once

#include "platform/ui/ColourRef.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

class PropertyGrid;
class PropertyGridDelegate;
class PropertyTree;
class QPainter;

// An item's data word: an owner's key, wide enough to hold a pointer.
using PropertyData = std::uintptr_t;

enum class PropertyKind
{
    Group,
    Text,
    Integer,
    Real,
    Switch,
    Colour,
    Font
};

// How a real-number row turns its value into text and edited text back into a value. Both default to the
// user's number format (Qt's default locale, the system's unless one was set; no digit grouping).
// `fourByte` tells a 4-byte real from an 8-byte one. The parser returns nothing for text it refuses; the
// edit is then rejected.
struct RealNumberText
{
    std::function<QString(double value, bool fourByte)> format;
    std::function<std::optional<double>(const QString& text, bool fourByte)> parse;

    static RealNumberText SystemLocale();
};

// One row of a property grid: a group of rows, or a named value with its editing rules. A row belongs to
// its grid or its group once added; the owner keeps only non-owning pointers.
//
// Values are QVariant, and the variant's type decides the row's kind when it is built: QString is text,
// int (a 4-byte integer) is an integer, float and double are 4- and 8-byte reals, bool is a switch.
// The kind never changes afterwards: SetValue converts to the row's type, and an edit keeps it, so a
// 4-byte real stays a 4-byte real. Colour and font rows are ColourPropertyItem and FontPropertyItem.
class PropertyItem : private QTreeWidgetItem
{
public:
    // A value row.
    PropertyItem(const QString& name, const QVariant& value, const QString& description = {},
                 PropertyData data = 0);
    ~PropertyItem() override;
    PropertyItem(const PropertyItem&) = delete;
    PropertyItem& operator=(const PropertyItem&) = delete;

    PropertyKind GetKind() const { return m_kind; }
    bool IsGroup() const { return m_kind == PropertyKind::Group; }

    const QString& GetName() const { return m_name; }
    void SetName(const QString& name);
    const QString& GetDescription() const { return m_description; }
    void SetDescription(const QString& description);
    PropertyData GetData() const { return m_data; }
    void SetData(PropertyData data) { m_data = data; }

    const QVariant& GetValue() const { return m_value; }
    // Sets the value from code, converted to the row's type; no change notification. False when the
    // value cannot be converted (the row keeps its value).
    bool SetValue(const QVariant& value);

    // A disabled row is shown greyed and refuses every edit.
    void Enable(bool enable = true);
    bool IsEnabled() const { return m_enabled; }

    // Choices offered in the row's drop-down list. With editing not allowed the person can only pick one.
    void AddOption(const QString& option);
    void RemoveAllOptions();
    const QStringList& GetOptions() const { return m_options; }
    void AllowEdit(bool allow = true) { m_allowEdit = allow; }
    bool IsAllowEdit() const { return m_allowEdit; }

    // Real rows only: how numbers are shown and read back.
    void SetRealNumberText(RealNumberText text);
    const RealNumberText& GetRealNumberText() const { return m_realText; }

    // Groups: children in the order they were added.
    void AddSubItem(PropertyItem* item);
    int GetSubItemsCount() const;
    PropertyItem* GetSubItem(int index) const;
    PropertyItem* GetParent() const;
    void Expand(bool expand = true);
    bool IsExpanded() const;

    PropertyGrid* GetGrid() const;
    // Redraws the row after a change that the grid cannot see (a subclass flag).
    void Redraw();

    // The text shown in the value column.
    virtual QString FormatValue() const;
    // Turns edited text into the value. False refuses the edit and leaves the value as it was.
    virtual bool ParseValue(const QString& text);
    // Draws the value column; `textColour` is what the grid would use for this row's text.
    virtual void DrawValue(QPainter& painter, const QRect& rect, const QColor& textColour) const;
    // The person picked option `index` from the drop-down list; the default takes its text as an edit.
    virtual bool OnSelectOption(int index);

protected:
    // Subclasses with a value of their own (colour, font).
    PropertyItem(const QString& name, PropertyKind kind, const QVariant& value, const QString& description,
                 PropertyData data);
    void DrawValueText(QPainter& painter, const QRect& rect, const QColor& textColour,
                       const QString& text) const;
    void StoreValue(const QVariant& value);

private:
    friend class PropertyGrid;
    friend class PropertyGridDelegate;
    friend class PropertyTree;

    static PropertyItem* FromTreeItem(QTreeWidgetItem* item);
    QTreeWidgetItem* TreeItem() { return this; }
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

    QString m_name;
    QString m_description;
    QVariant m_value;
    PropertyKind m_kind;
    PropertyData m_data = 0;
    bool m_enabled = true;
    bool m_allowEdit = true;
    QStringList m_options;
    RealNumberText m_realText = RealNumberText::SystemLocale();
};

// A group row: a collapsible band holding the rows added to it.
class PropertyGroup : public PropertyItem
{
public:
    explicit PropertyGroup(const QString& name, PropertyData data = 0)
        : PropertyItem(name, PropertyKind::Group, {}, {}, data)
    {
    }
};

// A colour row: shows a swatch, edited through the palette popup of a ColourButton. The value is the
// ColourRef as an int (kNoColour for none).
class ColourPropertyItem : public PropertyItem
{
public:
    ColourPropertyItem(const QString& name, ColourRef colour, const QString& description = {},
                       PropertyData data = 0);

    ColourRef GetColour() const;
    void SetColour(ColourRef colour);
    // Labels of the popup's extra entries; empty means not offered.
    void EnableOtherButton(const QString& label) { m_otherLabel = label; }
    void EnableNoneButton(const QString& label) { m_noneLabel = label; }
    void SetColumnsNumber(int columns) { m_columns = columns; }
    const QString& GetOtherLabel() const { return m_otherLabel; }
    const QString& GetNoneLabel() const { return m_noneLabel; }
    int GetColumnsNumber() const { return m_columns; }

    QString FormatValue() const override;
    bool ParseValue(const QString& text) override;
    void DrawValue(QPainter& painter, const QRect& rect, const QColor& textColour) const override;

private:
    QString m_otherLabel;
    QString m_noneLabel;
    int m_columns = 8;
};

// A font row: shows the family and size, edited through the font dialog.
class FontPropertyItem : public PropertyItem
{
public:
    FontPropertyItem(const QString& name, const QFont& font, const QString& description = {},
                     PropertyData data = 0);

    QFont GetFont() const { return GetValue().value<QFont>(); }
    void SetFont(const QFont& font) { StoreValue(font); }

    QString FormatValue() const override;
    bool ParseValue(const QString& text) override;
};
