#pragma once

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Returns once every file that a save replaced so far is released, so that a test measuring or filling a disk
// sees the space (and inodes) those files give back. A save waits for that before it writes: a save of a new
// file into a folder of its own does, and replaces nothing itself.
inline void WaitForReplacedFiles()
{
    std::string folder = (std::filesystem::temp_directory_path() / "released-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
    {
        ADD_FAILURE() << "cannot make a folder in " << std::filesystem::temp_directory_path();
        return;
    }
    std::string error;
    EXPECT_TRUE(WriteFileAtomic(folder + "/released", "", &error)) << error;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
