#pragma once

#include <cstdint>

// Integer division rounded toward minus infinity: a value before 0 falls into the step that holds it.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
