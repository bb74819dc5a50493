#pragma once

// Recording engine and configuration model.
constexpr unsigned IDS_DATATYPE_NONE = 549; // "(none)": the first data-type choice of a physical input
