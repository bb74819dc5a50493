#pragma once

// Ids of the string table, with the numbers the resources have always used. Each area keeps its ids and
// texts in res/strings/ (<Area>Ids.h and <Area>Strings.inc), in its own block of numbers.

#include "res/strings/DialogIds.h"     // 48, 9001-9099
#include "res/strings/AnalysisIds.h"   // 23000-23199
