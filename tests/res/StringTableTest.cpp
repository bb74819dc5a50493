/*
 * Checks the string table's order and missing-id lookups.
 */
#include "res/StringTable.h"

#include <gtest/gtest.h>

TEST(StringTable, IdsAreUniqueAndOrderedSoLookupsCanBisect)
{
    EXPECT_TRUE(StringTableIsSorted());
}

TEST(StringTable, UnknownIdGivesEmptyText)
{
    // Empty text alone would not prove absence.
    EXPECT_FALSE(HasString(0xFFFFFFFEu));
    EXPECT_EQ(LoadString(0xFFFFFFFEu), "");
}
