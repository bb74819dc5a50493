#pragma once

#include "foundation/BCGPPropertyPage.h"

#include <QStringList>
#include <array>

class PropertyGrid;
class PropertyItem;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
struct SOptionsContext;

// The label of a respiratory event-type code; empty for codes without one. Codes 29 to 31 read "Hypopnea"
// unless hypopneas are classified.
QString RespiratoryTypeLabel(int code, bool classifyHypopnea);

// "User Preferences": the trace window's grid display, peak detection of numeric values, the meaning of
// the trace grid setting, which event kinds are displayed, and the default respiratory event types,
// whose rows follow the scoring mode of the open configuration. Only what the person changed is written.
class CPreferUserItemHandler : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 578;
    static constexpr unsigned kHelpTopic = 32410;
    enum ControlId
    {
        IDC_GRID_SPACING = 1046,
        IDC_GRID_DIVISIONS = 1047,
        IDC_FRAME = 1052,
        IDC_EVENT_LIST = 1093,
        IDC_PEAK_MODE = 1127,
        IDC_GRID_DISPLAY = 1329
    };
    static constexpr int kDisplayItems = 19;
    // Default type rows: primary, apnea detection, effort 1, effort 2.
    static constexpr int kTypeRows = 4;

    explicit CPreferUserItemHandler(SOptionsContext& context);

    void OnOK() override;

    QComboBox* GridDisplay() const { return m_gridDisplay; }
    QListWidget* EventList() const { return m_events; }
    PropertyGrid* TypeList() const { return m_types; }
    // Null for the apnea-detection row when it is not shown.
    PropertyItem* TypeRow(int index) const { return m_typeRows[static_cast<std::size_t>(index)]; }
    // The code a row's text stands for among the labels shown when the page was created; 0 for none.
    int TypeFromText(const QString& text) const;

protected:
    bool OnInitDialog() override;

private:
    struct Values
    {
        int gridDisplay = -1;
        bool peak = false;
        bool divisions = false;
        std::array<bool, kDisplayItems> display{};
        std::array<QString, kTypeRows> types;
        bool operator==(const Values&) const = default;
    };
    Values ReadControls() const;
    void BuildTypeRows(bool defaultScoring);

    SOptionsContext& m_context;
    QComboBox* m_gridDisplay = nullptr;
    QCheckBox* m_peak = nullptr;
    QButtonGroup* m_gridMeaning = nullptr;
    QListWidget* m_events = nullptr;
    PropertyGrid* m_types = nullptr;
    std::array<PropertyItem*, kTypeRows> m_typeRows{};
    // The labels offered when the page was created, and whether hypopneas were classified then: reading
    // back against them keeps a row's type even when the scoring page changes the classification.
    QStringList m_offered;
    bool m_classified = false;
    Values m_shown;
};
