#pragma once

#include "components/interfaces/StudyStore.h"
#include "trends/TrendHelper.h"

#include <array>
#include <string>
#include <vector>

// The EEG spectrum graph: nine values per epoch from the study's epoch summary records, one row per epoch.
class CSpectrumTrendHelper : public CTrendHelper
{
public:
    static constexpr int kRowValues = 9;
    // The summary fields of a row, in row order: spectrum values 9, 8, 7, 6, 5, 2, 3, 4 and 1.
    static constexpr std::array<std::int32_t, kRowValues> kRowFields = {24, 22, 20, 18, 16, 10, 12, 14, 8};

    CSpectrumTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength);

    // Every row the study holds from the next unread epoch on, once an epoch at or after it was announced;
    // the number of floats.
    int GetNewValues(int upTo, const float** values, int* firstIndex) override;
    // The rows from the window's first epoch to the last record; the number of floats.
    int GetValues(int start, int length, const float** values) override;
    // False, posting nothing, when the records cannot be read.
    bool RequestData(int code, bool reset, int upTo, int cookie) override;
    bool CopySettings(const CTrendHelper& other) override;

    // The live data path has the values of the record's epoch.
    void SetLatestEpoch(const SEpochValues& record);
    int GetLatestEpoch() const { return m_latestEpoch; }
    std::string GetDisplayName() const;

private:
    // The rows from `first` to the last record into `rows`; the number of rows. A record the study does not
    // give leaves its row at 0. 0, leaving `rows` alone, when there is none from there.
    int ReadRows(int first, std::vector<float>* rows) const;
    // One record's row; false, with the row at 0, when the record or one of its values cannot be read.
    bool ReadRow(int item, float* row) const;

    ComPtr<IQvStudyList> m_summaries;
    int m_epochLength;
    int m_nextRow = 0;
    std::vector<float> m_allRows;
    std::vector<float> m_values;
    int m_latestEpoch = -1;
    int m_nextEpoch = 0;
};
