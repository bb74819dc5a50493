#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Writes the arguments, one to a line, to a file in $TOLVANE_HOME; the file appears whole (written
// aside, then renamed), so a test that waits for it never reads half of it.
inline int RecordArguments(const char* fileName, int argc, char** argv)
{
    const char* home = std::getenv("TOLVANE_HOME");
    if (!home)
        return 2;
    const std::string path = std::string(home) + "/" + fileName;
    {
        std::ofstream out(path + ".part", std::ios::binary);
        for (int i = 0; i < argc; ++i)
            out << argv[i] << '\n';
        if (!out)
            return 3;
    }
    return std::rename((path + ".part").c_str(), path.c_str()) == 0 ? 0 : 4;
}
