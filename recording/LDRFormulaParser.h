#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One term of a derived-trace formula.
struct SLDROperand
{
    std::string m_name;
    double m_coefficient = 0;

    friend bool operator==(const SLDROperand&, const SLDROperand&) = default;
};

// A formula that does not parse; what() is the message shown to the user.
class CLDRFormulaError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads and writes derived-trace formulas such as "+1.0000(C3) -0.5000(A2)": signed coefficients, each
// followed by an operand name in brackets, kept as an ordered list of (operand, coefficient) pairs.
class CLDRFormulaParser
{
public:
    static constexpr char kLeftBracketMissing[] = "Operand's left bracket is missing!";
    static constexpr char kMismatchingBrackets[] = "Mismatching brackets in the formula!";
    static constexpr char kIncorrectFormat[] = "Incorrect formula format!";

    CLDRFormulaParser() = default;
    virtual ~CLDRFormulaParser() = default;

    // Appends the terms of `text`. A bad formula raises CLDRFormulaError; the terms before the faulty one
    // stay in the list. Terms whose coefficient counts as zero are dropped.
    void Parse(std::string_view text);
    // "+1.0000(C3) -0.5000(A2)"; empty for an empty list.
    std::string Format() const;

    int GetOperandCount() const { return static_cast<int>(m_operands.size()); }
    // Empty name and 0 outside the list.
    std::string GetOperand(int index) const;
    double GetCoefficient(int index) const;

    // The new index, or -1 (nothing added) for a coefficient of exactly 0.
    int AddOperand(std::string_view name, double coefficient);
    bool SetOperandName(int index, std::string_view name);
    // A coefficient of exactly 0 removes the operand.
    bool SetCoefficient(int index, double coefficient);
    // Removes the first operand equal to operand `index` (name and coefficient).
    void RemoveOperand(int index);
    bool RemoveOperandByName(std::string_view name);
    bool HasOperand(std::string_view name) const;
    void Clear() { m_operands.clear(); }

    // Below 0.0001 in magnitude: such terms are neither kept by Parse nor written by Format.
    static bool IsZeroCoefficient(double coefficient);

private:
    std::vector<SLDROperand> m_operands;
};
