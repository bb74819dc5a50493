#pragma once

#include "foundation/BCGPPropertyPage.h"
#include "grid/ALXGridCtrl.h"
#include "res/FrameMessages.h"

#include <array>

struct CPreferenceValues;
struct SOptionsContext;

// The grid of the "Trace Window" page: for 30 kinds of scored event the colour that marks them, for the
// first 21 their text colour and for the first 18 whether they are drawn as an outline. It edits a copy
// of the preference values.
class CRawdataPrefGridCtrl : public CALXGridCtrl
{
public:
    static constexpr int kRows = 30;
    static constexpr int kTextColourRows = 21;
    static constexpr int kOutlineRows = 18;
    enum ColumnId
    {
        IDC_ITEM = 300,
        IDC_COLOUR = 301,
        IDC_TEXT_COLOUR = 302,
        IDC_OUTLINE = 303
    };

    struct Values
    {
        std::array<int, kRows> colours{};
        std::array<int, kTextColourRows> textColours{};
        std::array<int, kOutlineRows> outlines{};
        bool operator==(const Values&) const = default;
    };

    explicit CRawdataPrefGridCtrl(QWidget* parent = nullptr);
    ~CRawdataPrefGridCtrl() override;

    // The values of the preference members; and back into them, only those that differ from `before`.
    // Returns how many were written.
    static Values FromPreferences(const CPreferenceValues& prefs);
    static int ToPreferences(const Values& values, const Values& before, CPreferenceValues& prefs);

    void SetValues(const Values& values) { m_values = values; }
    const Values& GetValues() const { return m_values; }

    CALXCellCtrl* GetCellCtrl(int column, int row) const override;
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

private:
    // False for the text colour and outline cells of the rows that have none.
    bool HasValue(int column, int row) const;

    Values m_values;
};

// "Trace Window": the event display colours and outlines of the trace window, in a grid.
class CRawdataPreferencesDialog : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 453;
    static constexpr unsigned kHelpTopic = 32160;
    static constexpr int IDC_FRAME = 1096;

    explicit CRawdataPreferencesDialog(SOptionsContext& context);

    void OnOK() override;
    CRawdataPrefGridCtrl& Grid() { return m_grid; }

protected:
    bool OnInitDialog() override;

private:
    SOptionsContext& m_context;
    CRawdataPrefGridCtrl m_grid;
    CRawdataPrefGridCtrl::Values m_shown;
};
