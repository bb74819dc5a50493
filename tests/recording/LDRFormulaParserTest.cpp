/*
 * Checks that formula text becomes a list of operand names and coefficients, that the list is
 * written back as text, and that it can be edited by index or name. Parsing reports a fault by
 * throwing, yet the operands read before the fault stay in the parser. Coefficients that count as
 * zero are kept out of the list on every path: parsing, adding and setting.
 */
#include "recording/LDRFormulaParser.h"

#include "tests/testmain/LocaleGuard.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this overload through the operand's type, so it stays in the global namespace
// and not in the anonymous one below.
void PrintTo(const SLDROperand& operand, std::ostream* out)
{
    *out << "(" << operand.m_name << ", " << operand.m_coefficient << ")";
}

namespace
{
std::vector<SLDROperand> OperandsOf(const CLDRFormulaParser& parser)
{
    std::vector<SLDROperand> operands;
    for (int i = 0; i < parser.GetOperandCount(); ++i)
        operands.push_back({parser.GetOperand(i), parser.GetCoefficient(i)});
    return operands;
}

struct FormulaCase
{
    const char* formula;
    std::vector<SLDROperand> operands; // those kept, also when the parse fails
    const char* error;                 // null when the formula parses
};

// In "1.2.3(A) +(B) .(C)" the first number ends at its second point, giving 1.2, while a sign or a
// point alone counts as zero and drops B and C. A name runs to the bracket that matches its first
// one, so "1(A(B))" names "A(B)", and spaces inside it are kept. A space between sign and digits
// is a fault, as in "+ 1(B)", but one between number and bracket is not.
const FormulaCase kFormulaCases[] = {
    {"+1.0000(C3) -0.5000(A2)", {{"C3", 1.0}, {"A2", -0.5}}, nullptr},
    {"2 (C3)", {{"C3", 2.0}}, nullptr},
    {"1(A)2(B)", {{"A", 1.0}, {"B", 2.0}}, nullptr},
    {"  \t-3(Left Leg)  ", {{"Left Leg", -3.0}}, nullptr},
    {"1( A )", {{" A ", 1.0}}, nullptr},
    {"1(A(B))", {{"A(B)", 1.0}}, nullptr},
    {"1.2.3(A) +(B) .(C)", {{"A", 1.2}}, nullptr},
    {"0.00005(A) 1(B)", {{"B", 1.0}}, nullptr},
    {"", {}, nullptr},
    {"   ", {}, nullptr},
    {"-0.5(A) + 1(B)", {{"A", -0.5}}, CLDRFormulaParser::kIncorrectFormat},
    {"(A)", {}, CLDRFormulaParser::kIncorrectFormat},
    {"1()", {}, CLDRFormulaParser::kIncorrectFormat},
    {"1e3(A)", {}, CLDRFormulaParser::kIncorrectFormat},
    {"1,5(A)", {}, CLDRFormulaParser::kIncorrectFormat},
    {"1(A) 2", {{"A", 1.0}}, CLDRFormulaParser::kLeftBracketMissing},
    {"C3-C4", {}, CLDRFormulaParser::kLeftBracketMissing},
    {"1(A(B)", {}, CLDRFormulaParser::kMismatchingBrackets},
    {"1(A) 2(B", {{"A", 1.0}}, CLDRFormulaParser::kMismatchingBrackets},
};
} // namespace

TEST(LDRFormulaParser, ParsesTermsOrReportsTheFault)
{
    for (const FormulaCase& c : kFormulaCases)
    {
        CLDRFormulaParser parser;
        std::string error;
        try
        {
            parser.Parse(c.formula);
        }
        catch (const CLDRFormulaError& e)
        {
            error = e.what();
        }
        // A null error is compared as empty text, so a throw from a formula that should parse
        // fails here too.
        EXPECT_EQ(error, c.error ? c.error : "") << "formula «" << c.formula << "»";
        EXPECT_EQ(OperandsOf(parser), c.operands) << "formula «" << c.formula << "»";
    }
}

TEST(LDRFormulaParser, FormatReadsBackToTheSameOperands)
{
    // Under a locale with a decimal comma, the text must still be written and read with a point.
    // The assertion stops the test if no such locale took effect, since it would then prove
    // nothing.
    LocaleGuard guard(kCommaLocales);
    ASSERT_TRUE(guard.Active());

    CLDRFormulaParser parser;
    parser.Parse("+1.0000(C3) -0.5000(A2)");
    EXPECT_EQ(parser.Format(), "+1.0000(C3) -0.5000(A2)");

    CLDRFormulaParser edited;
    // Four decimals are written, so 1/3 becomes 0.3333 and is read back as that; formatting once
    // more then gives the same text.
    edited.AddOperand("Fp1", 1.0 / 3.0);
    edited.AddOperand("A(1)", -2.5);
    edited.AddOperand("Tiny", 0.00001);
    const std::string formula = edited.Format();
    EXPECT_EQ(formula, "+0.3333(Fp1) -2.5000(A(1))") << "terms that count as zero are not written";

    CLDRFormulaParser reread;
    reread.Parse(formula);
    const std::vector<SLDROperand> expected{{"Fp1", 0.3333}, {"A(1)", -2.5}};
    EXPECT_EQ(OperandsOf(reread), expected);
    EXPECT_EQ(reread.Format(), formula);

    EXPECT_EQ(CLDRFormulaParser().Format(), "");
}

TEST(LDRFormulaParser, EditsOperands)
{
    CLDRFormulaParser parser;
    // The result is the new operand's index, or -1 when a zero coefficient keeps it out. A
    // repeated name and coefficient still gets an entry of its own.
    EXPECT_EQ(parser.AddOperand("X", 0.0), -1);
    EXPECT_EQ(parser.AddOperand("A", 1.0), 0);
    EXPECT_EQ(parser.AddOperand("B", 2.0), 1);
    EXPECT_EQ(parser.AddOperand("A", 1.0), 2);
    EXPECT_TRUE(parser.HasOperand("B"));
    EXPECT_FALSE(parser.HasOperand("b"));

    // Removing the operand at index 2 removes the first equal one, the one at index 0.
    parser.RemoveOperand(2);
    EXPECT_EQ(OperandsOf(parser), (std::vector<SLDROperand>{{"B", 2.0}, {"A", 1.0}}));

    EXPECT_TRUE(parser.SetCoefficient(1, -4.0));
    EXPECT_TRUE(parser.SetOperandName(0, "C"));
    // Two operands are left, so index 2 is just past the end and the edit is refused.
    EXPECT_FALSE(parser.SetOperandName(2, "D"));
    EXPECT_FALSE(parser.SetCoefficient(-1, 1.0));
    EXPECT_EQ(OperandsOf(parser), (std::vector<SLDROperand>{{"C", 2.0}, {"A", -4.0}}));

    EXPECT_TRUE(parser.SetCoefficient(0, 0.0)) << "a zero coefficient removes the operand";
    EXPECT_EQ(OperandsOf(parser), (std::vector<SLDROperand>{{"A", -4.0}}));

    EXPECT_FALSE(parser.RemoveOperandByName("Z"));
    EXPECT_TRUE(parser.RemoveOperandByName("A"));
    EXPECT_EQ(parser.GetOperandCount(), 0);
    // The list is empty by now: removing does nothing, and the getters answer with an empty name
    // and 0.
    parser.RemoveOperand(0);
    EXPECT_EQ(parser.GetOperand(0), "");
    EXPECT_EQ(parser.GetCoefficient(0), 0.0);

    parser.AddOperand("Q", 1.0);
    parser.Clear();
    EXPECT_EQ(parser.GetOperandCount(), 0);
}
