#pragma once

#include <string>

// The program's string table: id -> exact English text. Texts are kept as the program has always shown
// them, misspellings included, because users and documents quote them.
// An unknown id gives an empty text, as loading a missing resource string does.
std::string LoadString(unsigned id);

// True when the table holds the id.
bool HasString(unsigned id);

// True when the ids are unique and in ascending order (checked by the tests).
bool StringTableIsSorted();
