#pragma once

#include "foundation/BCGPPropertyPage.h"

#include <array>

class PropertyGrid;
class PropertyItem;
class QString;
struct SOptionsContext;

// A text row of an options page whose text must begin with a whole number ("12 s" is 12); other text
// is refused with a message and the row keeps its value.
PropertyItem* NewLeadingNumberItem(const QString& name, const QString& value, QWidget* messageOwner);

// "Scoring": ten scoring preferences as rows of a property list: the auto-save interval, five switches
// and four default event lengths. Only the values whose rows the person changed are written.
class CPreferScoringItemHandler : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 452;
    static constexpr unsigned kHelpTopic = 32180;
    static constexpr int IDC_FRAME = 1052;
    static constexpr int kRows = 10;
    using Values = std::array<int, kRows>;

    explicit CPreferScoringItemHandler(SOptionsContext& context);

    void OnOK() override;
    PropertyGrid* List() const { return m_list; }
    PropertyItem* Row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }

    // The rows' texts read back over `values`: the auto-save choices give their seconds (other texts keep
    // the value), "Yes" gives 1 and anything else 0, a length its leading whole number.
    virtual void ReadRows(Values& values) const;

protected:
    bool OnInitDialog() override;

private:
    Values FromPreferences() const;

    SOptionsContext& m_context;
    PropertyGrid* m_list = nullptr;
    std::array<PropertyItem*, kRows> m_rows{};
    Values m_shown{};
};
