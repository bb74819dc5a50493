/*
 * Judges from a study store's durations, channels and entry lists whether a recording left
 * anything in it. The entry count comes last in that test, so the lists are read only once both
 * durations are zero and channels exist.
 */
#include "recording/StudyContents.h"

#include "components/interfaces/StudyStore.h"

namespace
{
std::int32_t CountOf(IQvStudyList* list)
{
    std::int32_t count = 0;
    return list && SUCCEEDED(list->Count(&count)) ? count : 0;
}
} // namespace

std::int32_t CountStudyEntries(IQvStudyStore& study)
{
    std::int32_t entries = 0;
    for (HRESULT (IQvStudyStore::*list)(IQvStudyList**) :
         {&IQvStudyStore::GetUserEvents, &IQvStudyStore::GetCalibrationEvents,
          &IQvStudyStore::GetBilevelEntries, &IQvStudyStore::GetMontageChanges,
          &IQvStudyStore::GetObservations})
    {
        ComPtr<IQvStudyList> items;
        if (SUCCEEDED((study.*list)(items.Put())))
            entries += CountOf(items.Get());
    }
    return entries;
}

bool RecordsNothing(IQvStudyStore& study)
{
    std::int32_t recorded = 0, calibration = 0, channelCount = 0;
    ComPtr<IQvChannelList> channels;
    // A failed read of the seconds or the channels answers false, and so does a channel count of
    // zero.
    return SUCCEEDED(study.GetRecordedSeconds(&recorded)) && recorded == 0 &&
           SUCCEEDED(study.GetCalibrationSeconds(&calibration)) && calibration == 0 &&
           SUCCEEDED(study.GetChannels(channels.Put())) && channels &&
           SUCCEEDED(channels->Count(&channelCount)) && channelCount > 0 && CountStudyEntries(study) == 0;
}
