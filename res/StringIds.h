#pragma once

// Ids of the string table, with the numbers the resources have always used. Each area keeps its ids and
// texts in res/strings/ (<Area>Ids.h and <Area>Strings.inc); an id is used by one area only.

#include "res/strings/AlertIds.h"
#include "res/strings/AnalysisIds.h"
#include "res/strings/DialogIds.h"
#include "res/strings/DocumentIds.h"
#include "res/strings/EditorIds.h"
#include "res/strings/GridIds.h"
#include "res/strings/LayoutIds.h"
#include "res/strings/OptionsIds.h"
#include "res/strings/RecordingDialogIds.h"
#include "res/strings/RecordingIds.h"
#include "res/strings/SavingIds.h"
#include "res/strings/SettingsBarIds.h"
#include "res/strings/ShellIds.h"
#include "res/strings/TraceIds.h"
#include "res/strings/TrendIds.h"
