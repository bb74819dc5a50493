#pragma once

#include "foundation/BCGPDialog.h"

#include <QDateTime>

class QDateEdit;
class QLineEdit;
class QTimeEdit;

// Asks for an epoch number between 1 and a maximum.
class CGotoEpochDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 564;
    static constexpr int IDC_EPOCH = 1127;

    CGotoEpochDialog(int maximumEpoch, QWidget* parent);

    int m_nEpoch = 0;
    int MaximumEpoch() const { return m_nMaxEpoch; }
    // How often the dialog refused an entry with the error sound.
    int Refusals() const { return m_nRefusals; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnHelpInfo() override { return true; }

private:
    int m_nMaxEpoch;
    int m_nRefusals = 0;
    QLineEdit* m_edit;
};

// Asks for a date and a time of day and turns them into seconds after the recording's start (0 to a
// maximum).
class CGotoTimeDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 563;
    static constexpr int IDC_DATE = 1219;
    static constexpr int IDC_TIME = 1220;

    CGotoTimeDialog(const QDateTime& start, int maximumSeconds, double initialSeconds, QWidget* parent);

    double m_dSeconds;
    QDateTime m_resultTime;
    int Refusals() const { return m_nRefusals; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnHelpInfo() override { return true; }

private:
    QTimeEdit* m_timePicker;
    QDateEdit* m_datePicker;
    int m_nMaxSeconds;
    QDateTime m_start;
    int m_nRefusals = 0;
};
