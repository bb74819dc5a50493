#pragma once

// Ids of the string table, with the numbers the resources have always used. Subsystems add theirs here.

// Recording engine and configuration model.
constexpr unsigned IDS_DATATYPE_NONE = 549; // "(none)": the first data-type choice of a physical input
