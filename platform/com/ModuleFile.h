#pragma once

#include <string>

// Checks a component module's file before the loader maps it: an ELF shared library of this machine's
// class and byte order whose program headers, segments and section headers all lie inside the file. A
// module cut short (an interrupted copy, a full disk) would otherwise be mapped past its end and crash the
// loader on first touch. False with the reason when the file fails.
bool CheckModuleFile(const std::string& path, std::string* reason);
