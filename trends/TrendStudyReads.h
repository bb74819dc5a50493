#pragma once

#include "components/interfaces/StudyStore.h"

#include <cstdint>
#include <vector>

// Reads of a stored study that the graph helpers and the trend layout share. Each answers false (or null)
// for anything the study does not give, a failed call included; none raises.

// The summary record of list item `item` (from 1); null when the list has none there.
ComPtr<IQvSummaryRecord> SummaryRecordAt(IQvStudyList* list, int item);
// One 16-bit field of a summary record as a float; false when the record or the field cannot be read.
bool ReadSummaryField(IQvSummaryRecord* record, std::int32_t position, float* value);
// The number of summary records; 0 when it cannot be read.
int SummaryCount(IQvStudyList* list);

// Every epoch's stage byte, epoch 0 first.
bool ReadStageBytes(IQvEpochFlags* stages, std::vector<std::uint8_t>* bytes);

// The samples a read by seconds gave, as floats, when they are of `type` (VT_I2 or VT_R4), held directly
// or by reference.
bool SamplesAsFloats(const Variant& samples, VARTYPE type, std::vector<float>* values);

// The event records (IQvScoring::kEventValues doubles each) of an answer to QueryEvents; a trailing part
// record is left out.
bool ReadEventRecords(SafeArray* events, std::vector<double>* values);
