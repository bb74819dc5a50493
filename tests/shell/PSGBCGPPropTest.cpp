/*
 * Checks how property rows turn numbers into text and back under different number formats, and how
 * a colour row hides its text. Formatting and parsing are tested first on single rows with a
 * pinned NumberLocale. The German test then types into a live grid under the system's own format,
 * starting itself again in a child process when the current locale does not use a decimal comma.
 */
#include "shell/PSGBCGPProp.h"
#include "shell/PSGColorProp.h"

#include "platform/ui/PropertyGrid.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/UiInput.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{
// The first field is the decimal separator and the last picks the negative form: with a comma,
// mode 1 writes -1,23457 and mode 0 writes (1,23457).
NumberLocale Point() { return {".", ",", 1}; }
NumberLocale Comma() { return {",", ".", 1}; }
NumberLocale Parentheses() { return {",", ".", 0}; }
} // namespace

TEST(PSGBCGPProp, RealsAreShownWithAutomaticDecimalsInTheUsersFormat)
{
    struct Case
    {
        double value;
        NumberLocale locale;
        const char* text;
    };
    // The number of decimals follows the value and trailing zeros are dropped: 3.14159 is cut to
    // 3.14, while 0.00005 keeps five decimals so that it does not show as 0.
    const Case cases[] = {
        {100.0, Point(), "100"},     {2.5, Point(), "2.5"},           {3.14159, Point(), "3.14"},
        {0.0012, Point(), "0.001"},  {0.00005, Point(), "0.00005"},   {-1.234567, Point(), "-1.23457"},
        {2.5, Comma(), "2,5"},       {-1.234567, Parentheses(), "(1,23457)"}, {0.0, Comma(), "0"},
    };
    for (const Case& c : cases)
    {
        CPSGBCGPProp row("Gain", QVariant(c.value));
        row.SetNumberLocale(c.locale);
        EXPECT_EQ(row.FormatValue().toStdString(), c.text) << c.value;
    }
}

TEST(PSGBCGPProp, EditedTextIsReadBackAtTheSameWidthAndGarbageStoresZero)
{
    struct Case
    {
        // The starting value fixes the width of the row. 1e39 is beyond a float's range of about
        // 3.4e38, so it stores 0 in a 1.0f row but is kept in a 1.0 row.
        QVariant initial;
        NumberLocale locale;
        const char* typed;
        double stored;
    };
    // Outer blanks are ignored, but the rest must convert as a whole: "2.5abc" gives 0 and not
    // 2.5, and so does "2.5" where the decimal separator is a comma.
    const Case cases[] = {
        {QVariant(1.0), Point(), "  2.5  ", 2.5},
        {QVariant(1.0f), Comma(), " 2,5", 2.5},
        {QVariant(1.0), Point(), "letters", 0.0},
        {QVariant(1.0f), Point(), "", 0.0},
        {QVariant(1.0), Point(), "2.5abc", 0.0},
        {QVariant(1.0), Comma(), "2.5", 0.0},
        {QVariant(1.0), Point(), "-1e3", -1000.0},
        // Beyond what the row can hold: 0, as for any text that does not convert.
        {QVariant(1.0), Point(), "1e999", 0.0},
        {QVariant(1.0), Point(), "-1e999", 0.0},
        {QVariant(1.0f), Point(), "1e39", 0.0},
        {QVariant(1.0f), Point(), "-1e39", 0.0},
        {QVariant(1.0), Point(), "1e39", 1e39},
        {QVariant(1.0f), Point(), "1e38", static_cast<double>(1e38f)},
        // The negative forms the formatter writes, whichever the locale's own form is.
        {QVariant(1.0), Comma(), "(2,5)", -2.5},
        {QVariant(1.0), Comma(), "- 2,5", -2.5},
        {QVariant(1.0), Comma(), "2,5-", -2.5},
        {QVariant(1.0), Comma(), "2,5 -", -2.5},
        {QVariant(1.0f), Parentheses(), "-2,5", -2.5},
        {QVariant(1.0), Comma(), "(-2,5)", 0.0},
        {QVariant(1.0), Comma(), "--2,5", 0.0},
        {QVariant(1.0), Comma(), "-2,5-", 0.0},
        {QVariant(1.0), Comma(), "()", 0.0},
        {QVariant(1.0), Comma(), "-", 0.0},
        {QVariant(1.0), Comma(), "1e-", 0.0},
    };
    for (const Case& c : cases)
    {
        CPSGBCGPProp row("Limit", c.initial);
        row.SetNumberLocale(c.locale);
        // Parsing reports success even for garbage, so a caller can't tell a typed 0 from text
        // that did not convert.
        EXPECT_TRUE(row.ParseValue(c.typed)) << c.typed;
        // A float row must not turn into a double row through an edit.
        EXPECT_EQ(row.GetValue().typeId(), c.initial.typeId()) << c.typed;
        EXPECT_EQ(row.GetValue().toDouble(), c.stored) << c.typed;
    }
}

TEST(PSGBCGPProp, OtherTypesBehaveAsThePlainRow)
{
    CPSGBCGPProp count("Count", QVariant(7));
    PropertyItem plain("Count", QVariant(7));
    EXPECT_EQ(count.FormatValue(), plain.FormatValue());
    // Whatever the plain row makes of bad text, both the result and the value left behind must
    // match it; storing zero is for real numbers.
    EXPECT_EQ(count.ParseValue("x12"), plain.ParseValue("x12"));
    EXPECT_EQ(count.GetValue(), plain.GetValue());
    EXPECT_TRUE(count.ParseValue("12"));
    EXPECT_EQ(count.GetValue().toInt(), 12);
}

TEST(PSGBCGPProp, ChoosingFromTheListClearsTheHighlight)
{
    CPSGBCGPProp row("Mode", QVariant(QStringLiteral("A")));
    row.AddOption("A");
    row.AddOption("B");
    // Set by hand so that the selection has a highlight to clear.
    row.m_bHighlight = true;
    row.OnSelectOption(1);
    EXPECT_FALSE(row.m_bHighlight);
    EXPECT_EQ(row.GetValue().toString(), "B");
}

TEST(PSGBCGPProp, EveryFormTheFormatterWritesReadsBack)
{
    for (const NumberLocale& locale : {Point(), Comma(), NumberLocale{",", ".", 0}, NumberLocale{",", ".", 2},
                                       NumberLocale{".", ",", 3}, NumberLocale{",", ".", 4}})
        for (const double value : {-2.5, -0.00005, -1234.5, 0.25, 100.0})
        {
            // The comparison below is exact, so the values have to print without rounding.
            // Something like -1.234567 would come back as -1.23457 and fail.
            const std::string text = CPSGBCGPProp::FormatReal(value, locale);
            EXPECT_EQ(CPSGBCGPProp::ParseReal(text, locale), value) << text;
        }
}

namespace
{
constexpr const char* kGermanLocales[] = {"de_DE.UTF-8", "de_DE.utf8"};

// Commits `typed` in the row's edit box as a person would: open it, replace the text, press Enter.
void TypeIntoRow(PropertyGrid& grid, PropertyItem& row, const QString& typed)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(grid.EditItem(&row));
    auto* edit = qobject_cast<QLineEdit*>(grid.GetEditor());
    ASSERT_NE(edit, nullptr);
    // Text equal to what is shown is not set again, so Enter then commits an untouched edit. The
    // unchanged-value checks of the German test rely on this.
    if (edit->text() != typed)
        edit->setText(typed);
    PressKey(edit, Qt::Key_Return);
    ASSERT_EQ(grid.GetEditor(), nullptr);
}
} // namespace

// The user's own number format as the system reports it, with no locale pinned. The system locale is read
// once per process, so outside a German one the test runs itself again in a child process under it.
TEST(PSGBCGPProp, EditsUnderAGermanSystemLocaleStoreWhatWasMeant)
{
    // In the child process the separator is already a comma, so this branch is passed over and the
    // real test runs. That also keeps the child from starting another one.
    if (QLocale::system().decimalPoint() != QLatin1String(","))
    {
        LocaleGuard german(kGermanLocales);
        if (!german.Active())
            GTEST_SKIP() << "de_DE.UTF-8 is not generated";
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, and the name is the spelling the guard
        // found to work on this system.
        environment.insert(QStringLiteral("LC_ALL"), QString::fromStdString(german.Name()));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(child.waitForFinished(100000));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output;
        // The exit code is also 0 when the filter matches nothing or the test is skipped, so the
        // output has to show that one test really passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
        return;
    }

    PropertyGrid grid;
    grid.resize(400, 300);
    // The row named eight holds a double and the row named four a float, so the cases cover both
    // widths.
    auto* eight = static_cast<CPSGBCGPProp*>(grid.AddProperty(new CPSGBCGPProp("Gain", QVariant(1.0))));
    auto* four = static_cast<CPSGBCGPProp*>(grid.AddProperty(new CPSGBCGPProp("Level", QVariant(1.0f))));
    grid.show();
    int reported = 0;
    QObject::connect(&grid, &PropertyGrid::propertyChanged, [&reported] { ++reported; });

    struct Case
    {
        CPSGBCGPProp* row;
        const char* typed;
        double stored;
    };
    const Case cases[] = {
        {eight, "2,5", 2.5},   {eight, "  0,125 ", 0.125}, {four, "2,5", 2.5},     {eight, "2.5", 0.0},
        {eight, "-2,5", -2.5}, {eight, "(2,5)", -2.5},     {eight, "- 2,5", -2.5}, {eight, "2,5-", -2.5},
        {four, "2,5 -", -2.5}, {eight, "1e999", 0.0},      {eight, "-1e999", 0.0}, {four, "1e39", 0.0},
        {eight, "1e39", 1e39}, {eight, "letters", 0.0},    {four, "", 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Starting from 7 keeps a result of the previous case from passing for this one. 7.0 is a
        // double, yet the float row must still report Float after the edit.
        c.row->SetValue(7.0);
        TypeIntoRow(grid, *c.row, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.row->GetValue().typeId(), c.row == four ? QMetaType::Float : QMetaType::Double);
        EXPECT_EQ(c.row->GetValue().toDouble(), c.stored);
    }
    // Every negative form the formatter can write for this locale's separator reads back.
    for (int mode = 0; mode <= 4; ++mode)
    {
        const std::string text = CPSGBCGPProp::FormatReal(-0.75, {",", ".", mode});
        SCOPED_TRACE(text);
        TypeIntoRow(grid, *eight, QString::fromStdString(text));
        EXPECT_EQ(eight->GetValue().toDouble(), -0.75);
    }

    // An edit left as it was shown keeps the full value and reports nothing.
    eight->SetValue(3.14159);
    four->SetValue(2.71828f);
    EXPECT_EQ(eight->FormatValue(), QStringLiteral("3,14"));
    // The edits above have raised the counter, so it restarts before the untouched edits are
    // checked.
    reported = 0;
    TypeIntoRow(grid, *eight, QStringLiteral("3,14"));
    TypeIntoRow(grid, *four, QStringLiteral("2,72"));
    // Parsing the shown "3,14" would have stored 3.14, so the full value proves that the text was
    // not read back.
    EXPECT_EQ(eight->GetValue().toDouble(), 3.14159);
    EXPECT_EQ(four->GetValue().toFloat(), 2.71828f);
    EXPECT_EQ(reported, 0);
    // Typing the shown text's value anew is a change like any other.
    TypeIntoRow(grid, *eight, QStringLiteral("3,140"));
    // "3,140" differs from the shown "3,14" as text, so it is parsed and the hidden digits of
    // 3.14159 are lost.
    EXPECT_EQ(eight->GetValue().toDouble(), 3.14);
    EXPECT_EQ(reported, 1);
}

TEST(PSGColorProp, ShowsNoValueTextAndTakesEveryEditKeepingItsColour)
{
    ColourPropertyItem plain("Trace", 0x0000FF);
    CPSGColorProp row("Trace", 0x0000FF);
    EXPECT_FALSE(plain.FormatValue().isEmpty());
    EXPECT_TRUE(row.FormatValue().isEmpty());
    // The plain colour row refuses this text, whereas the row under test accepts it and ignores
    // it.
    EXPECT_FALSE(plain.ParseValue("green"));
    for (const char* text : {"green", "", "0, 255, 0"})
    {
        EXPECT_TRUE(row.ParseValue(text)) << text;
        EXPECT_EQ(row.GetColour(), 0x0000FF) << text;
    }
    // The colour still changes through SetColour; it is just text that has no effect on it.
    row.SetColour(0x00FF00);
    EXPECT_EQ(row.GetColour(), 0x00FF00);
    EXPECT_TRUE(row.FormatValue().isEmpty());
}
