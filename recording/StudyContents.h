#pragma once

#include <cstdint>

class IQvStudyStore;

// What a stored study holds of a recording, as a reader reads it.

// The timed entries: events, calibration events, bi-level entries, montage changes and observations.
std::int32_t CountStudyEntries(IQvStudyStore& study);

// A study that describes its channels and recorded nothing: no second and no entry. A New Study whose
// program ended before its study recorded anything leaves one, which the next New Study of the patient makes
// anew.
bool RecordsNothing(IQvStudyStore& study);
