#pragma once

// Recording engine and configuration model.
constexpr unsigned IDS_DATATYPE_NONE = 549; // "(none)": the first data-type choice of a physical input
// Body positions, as a body-position channel's step names may read.
constexpr unsigned IDS_STUDY_POSITION_FRONT = 570;
constexpr unsigned IDS_STUDY_POSITION_BACK = 571;
constexpr unsigned IDS_STUDY_POSITION_LEFT = 572;
constexpr unsigned IDS_STUDY_POSITION_RIGHT = 573;
constexpr unsigned IDS_STUDY_POSITION_UPRIGHT = 574;
