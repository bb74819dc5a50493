#pragma once

// Trace display and trace layouts (17300..17399: texts the trace rows show without a resource number of
// their own).
constexpr unsigned IDS_TRACE_NEGATIVE = 15062;
constexpr unsigned IDS_TRACE_POSITIVE = 15063;
constexpr unsigned IDS_TRACE_NOT_APPLICABLE = 17300;
constexpr unsigned IDS_TRACE_ON = 18021;
constexpr unsigned IDS_TRACE_OFF = 18022;
