#pragma once

#include "foundation/BCGPDialog.h"

#include <optional>

class QLabel;

// Shows what a long task is doing, with a Cancel button that becomes Exit once the task has finished.
class CStatusDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 209;
    static constexpr int IDC_STATUS = 1184;

    CStatusDialog(const QString& statusText, QWidget* parent);
    ~CStatusDialog() override;

    // Shows a new text; no text ends the dialog as Cancel does. Nothing happens before the window is up.
    void SetStatusText(const std::optional<QString>& text);
    void SetFinished();
    bool IsFinished() const { return m_bFinished; }

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bFinished = false;
    QString m_strStatus;
};
