#pragma once

#include "components/interfaces/StudyStore.h"
#include "trends/TrendHelper.h"

#include <string>
#include <vector>

// The graphs of the study's stage list: one byte per epoch, epoch 0 first, whose low seven bits are the
// sleep stage and whose top bit is the light flag. The base holds the list and the reads both graphs share;
// each graph says what a byte shows.
class CStageTrendHelper : public CTrendHelper
{
public:
    static constexpr std::uint8_t kLightFlag = 0x80;

    int GetValues(int start, int length, const float** values) override;
    bool RequestData(int code, bool reset, int upTo, int cookie) override;

    int GetEpochLength() const { return m_epochLength; }
    int GetNextEpoch() const { return m_nextEpoch; }

protected:
    CStageTrendHelper(int kind, ComPtr<IQvEpochFlags> stages, float size, int epochLength);

    // The value a stage byte shows.
    virtual float ValueOf(std::uint8_t stage) const = 0;
    // The epochs from the next unread one up to `upTo` seconds; negative when `upTo` lies before it (the
    // next epoch then moves back).
    int ReadNewEpochs(int upTo, const float** values);
    // Bytes `first` on, at most `count` of them, as values; the number given.
    int MapStages(const std::vector<std::uint8_t>& bytes, int first, int count,
                  std::vector<float>* values) const;

    ComPtr<IQvEpochFlags> m_stages;
    int m_epochLength;
    std::vector<float> m_values;
    int m_nextEpoch = 0;
};

// The hypnogram: the sleep stage of every epoch. It is fed by window reads and stage excerpts, never by
// GetNewValues. Its age class, staging flag and display mode are for the trend control.
class CHypnogramTrendHelper : public CStageTrendHelper
{
public:
    CHypnogramTrendHelper(ComPtr<IQvEpochFlags> stages, float size, int epochLength, int ageClass,
                          int stagingFlag, int displayMode);

    int GetNewValues(int upTo, const float** values, int* firstIndex) override { return 0; }
    bool CopySettings(const CTrendHelper& other) override;

    // The stages of `count` epochs from `first`, as far as the study has them; the number given.
    int GetStageRange(int first, int count, std::vector<float>* stages) const;
    // Epochs from `first` are available (again): a first epoch before the next unread one moves it back.
    void NotifyEpochs(int value, int first, int count);
    void SetStagingOptions(int ageClass, int stagingFlag, int displayMode);

    // 1 child, 2 infant, 0 otherwise.
    int GetAgeClass() const { return m_ageClass; }
    // 0 AASM rules, 1 R&K rules.
    int GetStagingFlag() const { return m_stagingFlag; }
    int GetDisplayMode() const { return m_displayMode; }
    std::string GetDisplayName() const;

protected:
    float ValueOf(std::uint8_t stage) const override { return static_cast<float>(stage & 0x7F); }

private:
    int m_ageClass;
    int m_stagingFlag;
    int m_displayMode;
};

// The stage light: 1 for an epoch whose light flag is set, 0 otherwise; the flags can be set over a range.
class CStageLightTrendHelper : public CStageTrendHelper
{
public:
    CStageLightTrendHelper(ComPtr<IQvEpochFlags> stages, float size, int epochLength, ColourRef colour,
                           float grid);

    int GetNewValues(int upTo, const float** values, int* firstIndex) override;
    bool CopySettings(const CTrendHelper& other) override;

    // Sets or clears the light flag of the epochs from `first` to `last`, both included; an epoch whose
    // stage cannot be read is left as it is.
    void SetStageLight(bool on, int first, int last);
    // Epochs from `first` are available (again): a first epoch before the next unread one moves it back,
    // and the next read reports where it starts.
    void NotifyEpochs(int value, int first, int count);
    float GetGridFlag() const { return m_grid ? 1.0f : 0.0f; }
    std::string GetDisplayName() const;

protected:
    float ValueOf(std::uint8_t stage) const override { return (stage & kLightFlag) ? 1.0f : 0.0f; }

private:
    bool m_rewound = false;
    bool m_grid;
};
