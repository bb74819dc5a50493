/*
 * Drives a property grid with clicks and key presses and checks which editor opens, what value is
 * stored and what is reported. The fixture builds a group of four rows and one row outside it,
 * each known by its data word. A change is recorded twice, through the owner interface and through
 * the signal, and Reported checks that both records agree. A typical test selects or clicks a row,
 * takes the editor from GetEditor, commits or drops the edit by key, then compares the value and
 * the reports.
 */
#include "platform/ui/PropertyGrid.h"
#include "platform/ui/ColourButton.h"
#include "platform/ui/PickerDialogs.h"
#include "tests/testmain/UiInput.h"
#include "tests/testmain/LocaleGuard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <clocale>
#include <functional>
#include <gmock/gmock.h>

namespace
{
// Records what the grid reports, through both the owner interface and the signal.
class RecordingOwner : public IPropertyGridOwner
{
public:
    // Stores the data word rather than the item, because m_then may remove the row; the item is
    // not touched after m_then has run.
    void OnPropertyChanged(PropertyGrid& grid, PropertyItem& item) override
    {
        m_changed.push_back(item.GetData());
        if (m_then)
            m_then(grid);
    }

    std::vector<PropertyData> m_changed;
    // Empty unless a test sets it; it runs inside the report, while the grid is still handling the
    // edit.
    std::function<void(PropertyGrid&)> m_then;
};

// The data words that tie a report to its row. Tests that add rows of their own use 7, 9 and 11,
// so new entries here should stay clear of those numbers.
enum Row : PropertyData
{
    kMax = 1,
    kLevel,
    kEnabled,
    kDisplay,
    kName,
    kGroup = 100
};

class PropertyGridTest : public ::testing::Test
{
protected:
    // The type of the initial value decides the kind of row: 10 makes an integer row, 2.5f a
    // 4-byte real, false a switch. Writing 2.5 instead would make an 8-byte real and break the
    // type check on the Level row.
    PropertyGridTest()
    {
        m_grid.SetOwner(&m_owner);
        QObject::connect(&m_grid, &PropertyGrid::propertyChanged,
                         [this](PropertyItem* item) { m_signalled.push_back(item->GetData()); });
        auto* group = new PropertyGroup(QStringLiteral("Graph"), kGroup);
        m_max =
            new PropertyItem(QStringLiteral("Max value"), 10, QStringLiteral("Largest value shown"), kMax);
        m_level = new PropertyItem(QStringLiteral("Level"), 2.5f, {}, kLevel);
        m_enabled = new PropertyItem(QStringLiteral("Enable Grids"), false, {}, kEnabled);
        m_display =
            new PropertyItem(QStringLiteral("Display Type"), QStringLiteral("Line Graph"), {}, kDisplay);
        m_display->AddOption(QStringLiteral("Line Graph"));
        m_display->AddOption(QStringLiteral("Histogram"));
        // With free text off, the options are the only values a user can give this row.
        m_display->AllowEdit(false);
        for (PropertyItem* item : {m_max, m_level, m_enabled, m_display})
            group->AddSubItem(item);
        m_grid.AddProperty(group);
        m_name =
            m_grid.AddProperty(new PropertyItem(QStringLiteral("Name"), QStringLiteral("Flow"), {}, kName));
        // The grid needs a size and a processed show before GetValueRect gives places that clicks
        // can hit.
        m_grid.resize(360, 260);
        m_grid.show();
        QApplication::processEvents();
    }

    // Keys go to the list widget that owns the viewport, while clicks go to the viewport itself.
    QWidget* List() const { return m_grid.ListViewport()->parentWidget(); }

    void ClickValue(PropertyItem* item) { Click(m_grid.ListViewport(), m_grid.GetValueRect(item).center()); }

    // The owner and the signal must agree, call for call.
    std::vector<PropertyData> Reported() const
    {
        EXPECT_EQ(m_owner.m_changed, m_signalled);
        return m_owner.m_changed;
    }

    PropertyGrid m_grid;
    RecordingOwner m_owner;
    std::vector<PropertyData> m_signalled;
    // These point at rows handed over to the grid, so they must not be used once a test has called
    // RemoveAll.
    PropertyItem* m_max = nullptr;
    PropertyItem* m_level = nullptr;
    PropertyItem* m_enabled = nullptr;
    PropertyItem* m_display = nullptr;
    PropertyItem* m_name = nullptr;
};

TEST_F(PropertyGridTest, NumberEditedByTypingIsCommittedAndReportedOnce)
{
    m_grid.SetCurSel(m_max);
    // Typing on a selected row opens its editor with that character in place of the old value, so
    // "4" and then "2" give 42, not 1042.
    TypeText(List(), QStringLiteral("4"));
    auto* edit = qobject_cast<QLineEdit*>(m_grid.GetEditor());
    ASSERT_TRUE(edit);
    TypeText(edit, QStringLiteral("2"));
    EXPECT_EQ(edit->text(), QStringLiteral("42"));
    PressKey(edit, Qt::Key_Return);
    EXPECT_EQ(m_max->GetValue(), QVariant(42));
    // QVariant compares numbers across types, so only this check shows that the typed text was
    // stored as an int.
    EXPECT_EQ(m_max->GetValue().typeId(), QMetaType::Int);
    EXPECT_EQ(m_grid.GetEditor(), nullptr);
    EXPECT_EQ(Reported(), std::vector<PropertyData>{kMax});
}

// Three edits that must end without a report: letters in a number row, the same value committed
// again, and a new value dropped with Escape.
TEST_F(PropertyGridTest, ClickedNumberRefusesTextAndIgnoresUnchangedCommits)
{
    ClickValue(m_max);
    auto* edit = qobject_cast<QLineEdit*>(m_grid.GetEditor());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("10")); // typing replaces the value
    TypeText(edit, QStringLiteral("abc"));
    PressKey(edit, Qt::Key_Return);
    EXPECT_EQ(m_max->GetValue(), QVariant(10));

    ClickValue(m_max);
    ASSERT_TRUE(m_grid.GetEditor());
    PressKey(m_grid.GetEditor(), Qt::Key_Return); // same value again

    ClickValue(m_max);
    ASSERT_TRUE(m_grid.GetEditor());
    TypeText(m_grid.GetEditor(), QStringLiteral("77"));
    PressKey(m_grid.GetEditor(), Qt::Key_Escape);
    EXPECT_EQ(m_max->GetValue(), QVariant(10));
    EXPECT_TRUE(Reported().empty());
}

TEST_F(PropertyGridTest, SwitchTogglesByClickAndSpace)
{
    ClickValue(m_enabled);
    EXPECT_EQ(m_enabled->GetValue(), QVariant(true));
    // The click also made the row current, so Space sent to the list reaches the same switch.
    PressKey(List(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(m_enabled->GetValue(), QVariant(false));
    EXPECT_EQ(m_enabled->GetValue().typeId(), QMetaType::Bool);
    EXPECT_EQ(Reported(), (std::vector<PropertyData>{kEnabled, kEnabled}));
}

TEST_F(PropertyGridTest, OptionIsPickedFromTheListWithoutTyping)
{
    ClickValue(m_display);
    auto* combo = qobject_cast<QComboBox*>(m_grid.GetEditor());
    ASSERT_TRUE(combo);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_TRUE(combo->view()->isVisible()); // a click drops the list down
    // The list opens at the current entry, "Line Graph", so one step down is "Histogram".
    PressKey(combo->view(), Qt::Key_Down);
    PressKey(combo->view(), Qt::Key_Return);
    EXPECT_EQ(m_display->GetValue(), QVariant(QStringLiteral("Histogram")));
    EXPECT_EQ(Reported(), std::vector<PropertyData>{kDisplay});

    // By keyboard: letters do not start free text; Enter opens the list, Up picks the first entry.
    m_grid.SetCurSel(m_display);
    TypeText(List(), QStringLiteral("x"));
    EXPECT_EQ(m_display->GetValue(), QVariant(QStringLiteral("Histogram")));
    PressKey(List(), Qt::Key_Return);
    combo = qobject_cast<QComboBox*>(m_grid.GetEditor());
    ASSERT_TRUE(combo);
    // Sent to the closed combo rather than to its list; the new choice is stored at once, without
    // Return.
    PressKey(combo, Qt::Key_Up);
    EXPECT_EQ(m_display->GetValue(), QVariant(QStringLiteral("Line Graph")));
    EXPECT_EQ(Reported(), (std::vector<PropertyData>{kDisplay, kDisplay}));
}

TEST_F(PropertyGridTest, DisabledRowsRefuseEveryEdit)
{
    for (PropertyItem* item : {m_max, m_enabled, m_display, m_name})
    {
        SCOPED_TRACE(item->GetName().toStdString());
        item->Enable(false);
        const QVariant before = item->GetValue();
        ClickValue(item);
        m_grid.SetCurSel(item);
        // The keys that would otherwise open an editor, toggle a switch, start typing or drop a
        // list down.
        const std::pair<int, const char*> keys[] = {
            {Qt::Key_Return, ""}, {Qt::Key_F2, ""}, {Qt::Key_Space, " "}, {Qt::Key_5, "5"}, {Qt::Key_F4, ""}};
        for (const auto& [key, text] : keys)
            PressKey(List(), key, QString::fromLatin1(text));
        // A disabled row can still be the current one; only editing is refused.
        EXPECT_EQ(m_grid.GetCurSel(), item);
        EXPECT_FALSE(m_grid.EditItem(item));
        EXPECT_EQ(m_grid.GetEditor(), nullptr);
        EXPECT_EQ(item->GetValue(), before);
        // The record is not cleared between rows, so it has to be empty after each of them.
        EXPECT_THAT(Reported(), ::testing::IsEmpty());
    }

    // The row itself is enabled again, so the refusal below can only come from the disabled grid.
    m_max->Enable(true);
    m_grid.setEnabled(false); // the whole list, as when the settings cannot be written
    EXPECT_FALSE(m_grid.EditItem(m_max));
}

TEST_F(PropertyGridTest, OwnerMayRebuildTheRowsWhileBeingTold)
{
    // The rows, including the one being reported, are replaced from within the report. After
    // telling its owner, the grid may therefore not rely on that item or its editor.
    m_owner.m_then = [](PropertyGrid& grid)
    {
        grid.RemoveAll();
        grid.AddProperty(new PropertyItem(QStringLiteral("Rebuilt"), 1, {}, 7));
    };
    ClickValue(m_display);
    auto* combo = qobject_cast<QComboBox*>(m_grid.GetEditor());
    ASSERT_TRUE(combo);
    PressKey(combo->view(), Qt::Key_Down);
    PressKey(combo->view(), Qt::Key_Return);
    // Runs whatever was posted during the rebuild, so that late work on the old rows would show
    // before the checks.
    QApplication::processEvents();
    EXPECT_EQ(Reported(), std::vector<PropertyData>{kDisplay});
    ASSERT_EQ(m_grid.GetPropertyCount(), 1);
    EXPECT_EQ(m_grid.FindItemByData(7), m_grid.GetProperty(0));
}

TEST_F(PropertyGridTest, RowsAreFoundByDataWordAndGroupsFold)
{
    EXPECT_EQ(m_grid.FindItemByData(kDisplay), m_display);
    // The second argument turns off the search inside groups: Display Type sits in the group and
    // is not found, while Name stands at the top level and is.
    EXPECT_EQ(m_grid.FindItemByData(kDisplay, false), nullptr);
    EXPECT_EQ(m_grid.FindItemByData(kName, false), m_name);
    EXPECT_EQ(m_grid.FindItemByData(999), nullptr);

    PropertyItem* group = m_grid.GetProperty(0);
    ASSERT_TRUE(group->IsExpanded());
    m_grid.SetCurSel(group);
    PressKey(List(), Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_FALSE(group->IsExpanded());
    // A group holds no value, so there is nothing to edit.
    EXPECT_FALSE(m_grid.EditItem(group));
    PressKey(List(), Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_TRUE(group->IsExpanded());
}

TEST_F(PropertyGridTest, DescriptionAreaShowsTheCurrentRow)
{
    m_grid.EnableDescriptionArea();
    m_grid.SetCurSel(m_max);
    EXPECT_THAT(
        m_grid.GetDescriptionText().toStdString(),
        ::testing::AllOf(::testing::HasSubstr("Max value"), ::testing::HasSubstr("Largest value shown")));
    EXPECT_TRUE(m_grid.IsDescriptionAreaEnabled());
}

TEST_F(PropertyGridTest, ColourRowIsPickedFromThePalette)
{
    auto* colour = new ColourPropertyItem(QStringLiteral("Colour"), 0x808080, {}, 9);
    colour->EnableOtherButton(QStringLiteral("Other..."));
    m_grid.AddProperty(colour);
    QApplication::processEvents();
    ClickValue(colour);
    auto* button = qobject_cast<ColourButton*>(m_grid.GetEditor());
    ASSERT_TRUE(button);
    QApplication::processEvents(); // the palette opens right after the click
    ASSERT_TRUE(button->Popup());
    // Index 16 is used for the swatches and for the standard colours alike, so both must keep the
    // same order.
    Click(button->Popup()->Swatches()[16]);
    EXPECT_EQ(colour->GetColour(), StandardPaletteColours()[16].colour);
    EXPECT_EQ(Reported(), std::vector<PropertyData>{9});
}

TEST_F(PropertyGridTest, FontRowIsChosenThroughTheFontDialog)
{
    auto* font = new FontPropertyItem(QStringLiteral("Font"), QFont(QStringLiteral("Sans"), 9), {}, 11);
    m_grid.AddProperty(font);
    QApplication::processEvents();
    // An empty answer stands for a cancelled dialog. The function below holds it by reference, so
    // assigning a font later changes what the next click gets.
    std::optional<QFont> answer;
    ScopedFontDialog dialog([&answer](QWidget*, const QFont&) { return answer; });
    ClickValue(font); // cancelled
    answer = QFont(QStringLiteral("Serif"), 12, QFont::Bold);
    ClickValue(font);
    EXPECT_EQ(font->GetFont(), *answer);
    EXPECT_THAT(font->FormatValue().toStdString(), ::testing::HasSubstr("Bold"));
    // One report for two clicks: the cancelled dialog changed nothing and was not reported.
    EXPECT_EQ(Reported(), std::vector<PropertyData>{11});
}

// The number format of the C library's current locale, standing in for the program's own formatter.
RealNumberText CLibraryNumbers()
{
    RealNumberText text;
    text.format = [](double value, bool)
    {
        // QString::number writes a point in any locale, so the locale's own separator is put in
        // afterwards: 2.5 becomes "2,5" where the comma is used.
        QString out = QString::number(value, 'g', 6);
        return out.replace(QLatin1Char('.'), QString::fromLatin1(std::localeconv()->decimal_point));
    };
    text.parse = [](const QString& input, bool) -> std::optional<double>
    {
        QString plain = input.trimmed();
        plain.replace(QString::fromLatin1(std::localeconv()->decimal_point), QStringLiteral("."));
        bool ok = false;
        const double value = plain.toDouble(&ok);
        return ok ? value : 0.0; // garbage reads as 0, the edit is never refused
    };
    return text;
}

TEST_F(PropertyGridTest, RealRowsShowAndReadTextThroughTheirFormatter)
{
    struct Case
    {
        std::span<const char* const> locale;
        const char* shown;
        const char* typed;
        float stored;
    };
    const Case cases[] = {{kCLocale, "2.5", " 3.75 ", 3.75f},
                          {kCommaLocales, "2,5", "3,75", 3.75f},
                          {kCLocale, "2.5", "letters", 0.0f}};
    m_level->SetRealNumberText(CLibraryNumbers());
    for (const Case& c : cases)
    {
        // Made anew for each case, so that one case's locale does not carry over into the next.
        LocaleGuard guard(c.locale);
        // The skip leaves the whole test, so the cases after this one and the final count of
        // reports are not checked either.
        if (!guard.Active())
            GTEST_SKIP() << "no decimal-comma locale installed";
        SCOPED_TRACE(guard.Name() + " " + c.typed);
        // Puts the value back for each case. It passes a double, yet the row must stay a float. A
        // value set by the program is not reported, so the final list has one entry per Return.
        m_level->SetValue(2.5);
        EXPECT_EQ(m_level->FormatValue(), QString::fromLatin1(c.shown));
        ClickValue(m_level);
        auto* edit = qobject_cast<QLineEdit*>(m_grid.GetEditor());
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
        // Replaces the whole text at once instead of typing it, so that "letters" reaches the
        // formatter's parse.
        edit->setText(QString::fromLatin1(c.typed));
        PressKey(edit, Qt::Key_Return);
        EXPECT_EQ(m_level->GetValue().typeId(), QMetaType::Float); // a 4-byte real stays one
        EXPECT_EQ(m_level->GetValue().toFloat(), c.stored);
    }
    EXPECT_EQ(Reported(), (std::vector<PropertyData>{kLevel, kLevel, kLevel}));
}

TEST(PropertyItemTest, ValuesKeepTheirKind)
{
    PropertyItem eight(QStringLiteral("x"), 1.5);
    // Text that reads as a number is converted to the row's own type; text that does not is
    // refused below and the old value stays.
    EXPECT_TRUE(eight.SetValue(QStringLiteral("4")));
    EXPECT_EQ(eight.GetValue().typeId(), QMetaType::Double);
    PropertyItem integer(QStringLiteral("n"), 3);
    EXPECT_FALSE(integer.SetValue(QStringLiteral("three")));
    EXPECT_EQ(integer.GetValue(), QVariant(3));
    EXPECT_EQ(PropertyGroup(QStringLiteral("g")).GetKind(), PropertyKind::Group);
    EXPECT_EQ(PropertyItem(QStringLiteral("t"), QStringLiteral("a")).GetKind(), PropertyKind::Text);
    EXPECT_EQ(PropertyItem(QStringLiteral("b"), true).GetKind(), PropertyKind::Switch);
    EXPECT_EQ(PropertyItem(QStringLiteral("f"), 1.0f).GetKind(), PropertyKind::Real);
}
} // namespace
