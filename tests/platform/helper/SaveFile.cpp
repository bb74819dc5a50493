// Saves a file through the atomic writer as whoever runs it: the file tests run it as another user than
// root, for whom permission bits hold. Arguments: the path and the new content. Exit status 0 when the file
// was saved; 1, with the writer's reason on stdout, when it was not.
#include "platform/Files.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::string error;
    if (WriteFileAtomic(argv[1], argv[2], &error))
        return 0;
    std::fputs(error.c_str(), stdout);
    return 1;
}
