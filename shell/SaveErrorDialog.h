#pragma once

#include "acquisition/ConfigPromptSave.h"
#include "foundation/BCGPDialog.h"

#include <array>
#include <string>

// "Save Error": lists the files of one save pass that could not be written, in the order
// configuration, trace layout, trend layout, observation chart, each with its kind.
class CSaveErrorDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 616;
    static constexpr int IDC_HEADER = 1230;
    static constexpr int IDC_LINE_FIRST = 1231; // 1231 .. 1234

    // Failed names with their suffixes, in bit order.
    CSaveErrorDialog(int failureMask, const std::array<std::string, kConfigFileKindCount>& failedNames,
                     QWidget* parent);
    ~CSaveErrorDialog() override;

protected:
    bool OnInitDialog() override;

private:
    int m_nFailureMask;
    std::array<std::string, kConfigFileKindCount> m_strFailedNames;
};
