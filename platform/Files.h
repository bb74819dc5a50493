#pragma once

#include <string>
#include <string_view>

// Whole-file reads and atomic writes. A write goes to a temporary file in the same folder and is renamed
// over the target only when everything was written, so a failed save leaves the old file as it was.

bool ReadFileText(const std::string& path, std::string& content, std::string* error = nullptr);
bool WriteFileAtomic(const std::string& path, std::string_view content, std::string* error = nullptr);
bool FileExists(const std::string& path);
