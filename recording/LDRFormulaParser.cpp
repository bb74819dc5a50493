/*
 * Turns formula text into an ordered list of operands with coefficients and writes that list back
 * as text. Parsing goes term by term: find the opening bracket, let MatchingBracket find its
 * partner, check the text in front as a coefficient and take the text between as the name. Lookups
 * and edits then work on the same list by index or by name. Parse appends to what is held, so an
 * object reused for another formula needs Clear first.
 */
#include "recording/LDRFormulaParser.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <cmath>

namespace
{
// The ")" that closes the "(" at `open`; operands may hold balanced brackets.
std::size_t MatchingBracket(const std::string& text, std::size_t open)
{
    // Depth counts the brackets still open. For "(a(b))" with open = 0, the inner "(" at 2 raises
    // it to 2, the ")" at 4 lowers it to 1, and the ")" at 5 brings it to 0 and is returned.
    int depth = 1;
    std::size_t scan = open + 1;
    for (;;)
    {
        const std::size_t nextOpen = text.find('(', scan);
        const std::size_t nextClose = text.find(')', scan);
        if (nextClose == std::string::npos)
            throw CLDRFormulaError(CLDRFormulaParser::kMismatchingBrackets);
        // An opening bracket before the next closing one belongs to the operand's name, so it
        // needs a closing bracket of its own first.
        if (nextOpen != std::string::npos && nextOpen < nextClose)
        {
            ++depth;
            scan = nextOpen + 1;
            continue;
        }
        if (--depth == 0)
            return nextClose;
        scan = nextClose + 1;
    }
}

// Digits and points, with an optional sign first and no blank after it.
bool IsCoefficientText(std::string_view text)
{
    if (text.empty())
        return false;
    // A lone sign passes, because the search then starts past the end of the text and finds
    // nothing wrong.
    const std::size_t first = text[0] == '+' || text[0] == '-' ? 1 : 0;
    return text.find_first_not_of("0123456789.", first) == std::string_view::npos;
}
} // namespace

bool CLDRFormulaParser::IsZeroCoefficient(double coefficient)
{
    // Truncating after scaling cuts at the fourth decimal, the last one Format writes: 0.00009
    // becomes 0.9 and then 0, while 0.00015 becomes 1.5 and then 1.
    return std::trunc(coefficient * 10000.0) == 0.0;
}

void CLDRFormulaParser::Parse(std::string_view text)
{
    const std::string formula = Trim(text);
    std::size_t pos = 0;
    while (!formula.empty())
    {
        // In "+1.0000(C3) -0.5000(A2)" the first term has its brackets at 7 and 10, so the second
        // is read from 11 and has them at 19 and 22. Text left after the last term has no "(" and
        // ends in this error.
        const std::size_t open = formula.find('(', pos);
        if (open == std::string::npos)
            throw CLDRFormulaError(kLeftBracketMissing);
        const std::size_t close = MatchingBracket(formula, open);

        const std::string coefficientText = Trim(std::string_view(formula).substr(pos, open - pos));
        if (!IsCoefficientText(coefficientText))
            throw CLDRFormulaError(kIncorrectFormat);
        // Several points are accepted; the longest numeric prefix counts ("1.2.3" is 1.2, "+" is 0).
        const double coefficient = ParseLeadingDouble(coefficientText);

        std::string operand = formula.substr(open + 1, close - open - 1);
        if (operand.empty())
            throw CLDRFormulaError(kIncorrectFormat);
        // The zero test comes after the format checks, so a term such as "0()" is still an error
        // and is not silently dropped.
        if (!IsZeroCoefficient(coefficient))
            m_operands.push_back({std::move(operand), coefficient});

        // The text was trimmed, so a formula that ends well has its last closing bracket as its
        // last character.
        if (close + 1 == formula.size())
            break;
        pos = close + 1;
    }
}

std::string CLDRFormulaParser::Format() const
{
    std::string text;
    for (const SLDROperand& operand : m_operands)
    {
        if (IsZeroCoefficient(operand.m_coefficient))
            continue;
        // Each term starts with a blank as separator; the final Trim takes off the one before the
        // first term.
        text += ' ';
        text += operand.m_coefficient > 0 ? '+' : '-';
        text += FormatFixed(std::fabs(operand.m_coefficient), 4);
        text += '(' + operand.m_name + ')';
    }
    return Trim(text);
}

std::string CLDRFormulaParser::GetOperand(int index) const
{
    return index >= 0 && index < GetOperandCount() ? m_operands[static_cast<std::size_t>(index)].m_name
                                                   : std::string();
}

double CLDRFormulaParser::GetCoefficient(int index) const
{
    return index >= 0 && index < GetOperandCount() ? m_operands[static_cast<std::size_t>(index)].m_coefficient
                                                   : 0.0;
}

int CLDRFormulaParser::AddOperand(std::string_view name, double coefficient)
{
    // Only an exact 0 is refused. A coefficient of 0.00005 is stored and counted, although Format
    // leaves it out.
    if (coefficient == 0.0)
        return -1;
    m_operands.push_back({std::string(name), coefficient});
    return GetOperandCount() - 1;
}

bool CLDRFormulaParser::SetOperandName(int index, std::string_view name)
{
    if (index < 0 || index >= GetOperandCount())
        return false;
    m_operands[static_cast<std::size_t>(index)].m_name = name;
    return true;
}

bool CLDRFormulaParser::SetCoefficient(int index, double coefficient)
{
    if (index < 0 || index >= GetOperandCount())
        return false;
    // RemoveOperand searches by the stored value, so the old coefficient must still be in place
    // here. The operands behind the removed one move down by one index.
    if (coefficient == 0.0)
        RemoveOperand(index);
    else
        m_operands[static_cast<std::size_t>(index)].m_coefficient = coefficient;
    return true;
}

void CLDRFormulaParser::RemoveOperand(int index)
{
    if (index < 0 || index >= GetOperandCount())
        return;
    const SLDROperand target = m_operands[static_cast<std::size_t>(index)];
    // With equal terms the earliest goes: for C3 1, A2 -0.5, C3 1, removing index 2 erases index 0
    // and leaves A2, C3.
    auto it = std::find(m_operands.begin(), m_operands.end(), target);
    // A NaN coefficient equals nothing, not even itself: then the operand at the index goes.
    if (it == m_operands.end())
        it = m_operands.begin() + index;
    m_operands.erase(it);
}

bool CLDRFormulaParser::RemoveOperandByName(std::string_view name)
{
    // Names are compared exactly, case included. Only the first match goes, so HasOperand can
    // still be true afterwards.
    const auto it = std::find_if(m_operands.begin(), m_operands.end(),
                                 [name](const SLDROperand& operand) { return operand.m_name == name; });
    if (it == m_operands.end())
        return false;
    m_operands.erase(it);
    return true;
}

bool CLDRFormulaParser::HasOperand(std::string_view name) const
{
    return std::any_of(m_operands.begin(), m_operands.end(),
                       [name](const SLDROperand& operand) { return operand.m_name == name; });
}
