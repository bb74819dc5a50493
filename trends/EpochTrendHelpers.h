#pragma once

#include "components/interfaces/StudyStore.h"
#include "trends/TrendHelper.h"

#include <array>
#include <string>
#include <vector>

// The graphs of one value per epoch from the study's epoch summary records (the record of epoch e is item
// e + 1): the averages of EMG, CPAP, TcCO2 and heart rate, REM, occipital alpha, frontal delta and the body
// position. The base holds the list and the reads; the family differs in the record field read, the
// settings kept and whether a graph reads only the epochs the live data path announced.
class CSummaryTrendHelper : public CTrendHelper
{
public:
    // Record fields of the values read.
    static constexpr std::int32_t kRemField = 42;
    static constexpr std::int32_t kEmgField = 44;
    static constexpr std::int32_t kTcCO2Field = 46;
    static constexpr std::int32_t kCpapField = 48;
    static constexpr std::int32_t kHeartRateField = 52;
    static constexpr std::int32_t kAlphaField = 54;
    static constexpr std::int32_t kDeltaField = 56;
    static constexpr std::int32_t kPositionField = 58;

    int GetNewValues(int upTo, const float** values, int* firstIndex) override;
    // A record the study does not give reads 0.
    int GetValues(int start, int length, const float** values) override;
    bool RequestData(int code, bool reset, int upTo, int cookie) override;

    // Epochs from `first` on, `count` of them, are available (again): a first epoch before the next unread
    // one moves it back, and the next read reports where it starts. Graphs that read only announced epochs
    // may now read up to first + count.
    void NotifyEpochs(int value, int first, int count);
    int GetEpochLength() const { return m_epochLength; }
    int GetNextEpoch() const { return m_nextEpoch; }
    int GetLimit() const { return m_limit; }
    std::string GetDisplayName() const;

protected:
    CSummaryTrendHelper(int kind, ComPtr<IQvStudyList> summaries, float size, int epochLength,
                        std::int32_t field, bool readsAnnouncedOnly);

    // The epochs from the next unread one up to `upTo` seconds, ending at the first missing record;
    // negative when `upTo` lies before it (the next epoch then moves back).
    int ReadNewEpochs(int upTo, const float** values);
    // Values of `count` epochs from `first`, ending at the first record missing when `stopAtMissing`; the
    // number read.
    int ReadEpochs(int first, int count, bool stopAtMissing);

    ComPtr<IQvStudyList> m_summaries;
    int m_epochLength;
    std::vector<float> m_values;
    int m_nextEpoch = 0;
    bool m_rewound = false;
    int m_limit = 0;

private:
    std::int32_t m_field;
    bool m_readsAnnouncedOnly;
};

// The graphs scaled from 0 to a full-scale value: EMG, REM, alpha and delta.
class CMaxValueTrendHelper : public CSummaryTrendHelper
{
public:
    bool CopySettings(const CTrendHelper& other) override;
    int GetMax() const { return m_max; }

protected:
    CMaxValueTrendHelper(int kind, std::int32_t field, ComPtr<IQvStudyList> summaries, float size,
                         int epochLength, int max, ColourRef colour);

private:
    int m_max;
};

class CEMGTrendHelper final : public CMaxValueTrendHelper
{
public:
    CEMGTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max, ColourRef colour);
};

class CREMTrendHelper final : public CMaxValueTrendHelper
{
public:
    CREMTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max, ColourRef colour);
};

class CAlphaTrendHelper final : public CMaxValueTrendHelper
{
public:
    CAlphaTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max, ColourRef colour);
};

class CDeltaTrendHelper final : public CMaxValueTrendHelper
{
public:
    CDeltaTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max, ColourRef colour);
};

// The graphs drawn between a lower and an upper value with a grid: CPAP, TcCO2 and heart rate.
class CLimitsTrendHelper : public CSummaryTrendHelper
{
public:
    bool CopySettings(const CTrendHelper& other) override;
    float GetUpper() const { return m_upper; }
    float GetLower() const { return m_lower; }
    float GetGrid() const { return m_grid; }

protected:
    CLimitsTrendHelper(int kind, std::int32_t field, bool readsAnnouncedOnly, ComPtr<IQvStudyList> summaries,
                       float size, int epochLength, float upper, float lower, float grid, ColourRef colour);

private:
    float m_upper;
    float m_lower;
    float m_grid;
};

class CCPAPTrendHelper final : public CLimitsTrendHelper
{
public:
    CCPAPTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, float upper, float lower,
                     float grid, ColourRef colour);
};

// TcCO2 and heart rate are never announced: they read every epoch the study holds.
class CTcCO2TrendHelper final : public CLimitsTrendHelper
{
public:
    CTcCO2TrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, float upper, float lower,
                      float grid, ColourRef colour);
};

class CHRTrendHelper final : public CLimitsTrendHelper
{
public:
    CHRTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, float upper, float lower,
                   float grid, ColourRef colour);
};

// The body position (codes 0 to 4) per epoch, which the live view can also set. It keeps its size and
// colour apart from the base, whose size stays 1.
class CPositionTrendHelper final : public CSummaryTrendHelper
{
public:
    CPositionTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, ColourRef colour,
                         float grid);

    bool CopySettings(const CTrendHelper& other) override;
    float GetSize() const override { return m_ownSize; }
    ColourRef GetColour() const override { return m_ownColour; }

    // Writes the position into the records of the epochs from `first` to `last`, both included, that exist.
    void SetPosition(int value, int first, int last);
    // The epochs read so far.
    int GetSummaryCount() const { return m_nextEpoch; }
    float GetGridFlag() const { return m_grid ? 1.0f : 0.0f; }

private:
    float m_ownSize;
    ColourRef m_ownColour;
    bool m_grid;
};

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
    int GetEpochLength() const { return m_epochLength; }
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
