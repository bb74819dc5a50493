#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

// The mark of the test run a program belongs to ($TOLVANE_RUN_ID: 1 to 12 letters and digits), empty outside
// one (or when the variable holds anything else). What the program and its tests make outside their data
// home and temporary folder (shared memory blocks, a runtime folder or a short folder in /tmp) carries it in
// its name, so that the run's check finds what the run made and nothing of another run's or another
// program's. Kept in a header: the tests' own main, which links no part of the program, names its folders so.
inline std::string TestRunMark()
{
    const char* mark = std::getenv("TOLVANE_RUN_ID");
    const std::string_view text = mark ? mark : "";
    const bool plain =
        text.size() <= 12 && std::all_of(text.begin(), text.end(),
                                         [](unsigned char c) { return c < 0x80 && std::isalnum(c) != 0; });
    return plain ? std::string(text) : std::string();
}

// `name` with the run's mark: "name-<mark>" in a test run, else `name` itself.
inline std::string WithTestRunMark(std::string name)
{
    const std::string mark = TestRunMark();
    return mark.empty() ? name : name + "-" + mark;
}
