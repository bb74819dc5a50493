#pragma once

#include "foundation/BCGPDialog.h"

class QLineEdit;

// Asks for a new name when a layout or chart is copied or renamed; OK needs a name other than the one
// it started with.
class CCopyPolyDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 444;
    static constexpr int IDC_LABEL = 1187;
    static constexpr int IDC_NAME = 1188;

    // The context is kept for the caller and never used by the dialog.
    CCopyPolyDialog(void* context, QWidget* parent);
    ~CCopyPolyDialog() override;

    // Set before DoModal; the name is read back after IDOK.
    QString m_strLabel;
    QString m_strName;
    QString m_strCaption;

    void* Context() const { return m_pContext; }
    void UpdateOkButton();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void* m_pContext;
    QString m_strInitialName;
    QLineEdit* m_edit;
};
