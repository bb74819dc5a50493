// Stands in for the diagnostics tool in tests: records how it was started.
#include "tests/foundation/crashchild/RecordArguments.h"

int main(int argc, char** argv)
{
    return RecordArguments("diagnostics-args.txt", argc, argv);
}
