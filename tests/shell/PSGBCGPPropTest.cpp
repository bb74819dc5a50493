#include "shell/PSGBCGPProp.h"

#include <gtest/gtest.h>

namespace
{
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
        QVariant initial;
        NumberLocale locale;
        const char* typed;
        double stored;
    };
    const Case cases[] = {
        {QVariant(1.0), Point(), "  2.5  ", 2.5},
        {QVariant(1.0f), Comma(), " 2,5", 2.5},
        {QVariant(1.0), Point(), "letters", 0.0},
        {QVariant(1.0f), Point(), "", 0.0},
        {QVariant(1.0), Point(), "2.5abc", 0.0},
        {QVariant(1.0), Comma(), "2.5", 0.0},
        {QVariant(1.0), Point(), "-1e3", -1000.0},
    };
    for (const Case& c : cases)
    {
        CPSGBCGPProp row("Limit", c.initial);
        row.SetNumberLocale(c.locale);
        EXPECT_TRUE(row.ParseValue(c.typed)) << c.typed;
        EXPECT_EQ(row.GetValue().typeId(), c.initial.typeId()) << c.typed;
        EXPECT_DOUBLE_EQ(row.GetValue().toDouble(), c.stored) << c.typed;
    }
}

TEST(PSGBCGPProp, OtherTypesBehaveAsThePlainRow)
{
    CPSGBCGPProp count("Count", QVariant(7));
    PropertyItem plain("Count", QVariant(7));
    EXPECT_EQ(count.FormatValue(), plain.FormatValue());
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
    row.m_bHighlight = true;
    row.OnSelectOption(1);
    EXPECT_FALSE(row.m_bHighlight);
    EXPECT_EQ(row.GetValue().toString(), "B");
}
