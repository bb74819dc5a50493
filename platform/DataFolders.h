#pragma once

#include <string>
#include <string_view>

// Where the program keeps its data. Everything lives below one home folder: $TOLVANE_HOME when set,
// else ${XDG_DATA_HOME:-$HOME/.local/share}/tolvane. Inside it, common/ stands for the all-users
// application-data folder, user/ for the per-user one and registry/ holds the registry store.
// The home is read from the environment at every call, so a test can point it elsewhere.

enum class DataRoot
{
    Common,
    User
};

// Every folder text ends in "/".
std::string DataHomeFolder();
std::string CommonDataFolder();
std::string UserDataFolder();
std::string RegistryFolder();

// 16 hex digits that stand for the data home in names kept outside it (shared memory, sockets), so two
// data homes never meet there.
std::string DataHomeDigest();

// The folder of a product below a root; `product` may hold several levels separated by "\" or "/"
// ("Varnholt\Quillon PSG\3.0"). With `create` the folders are made when missing; false comes back in
// `created` (when given) if that failed.
std::string ProductFolder(DataRoot root, std::string_view product, bool create, bool* created = nullptr);

// Makes a folder and its parents; true when it exists afterwards.
bool CreateFolders(std::string_view folder);
