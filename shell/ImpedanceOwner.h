#pragma once

#include "platform/Window.h"

#include <QWidget>

class CDataThreadOwner;
class CImpedanceData;
class CImpedanceWnd;

// The acquisition side's impedance display: a tool window around CImpedanceWnd that puts the device
// into impedance checking while it is open, shows each measurement, saves the readings to the study and
// hands a rested threshold to the data thread.
class CImpedanceOwner : public QWidget, public MessageWindow
{
public:
    // The document's data thread must run.
    CImpedanceOwner(CDataThreadOwner& document, QWidget* parent);
    ~CImpedanceOwner() override;

    // A DTN_IMPEDANCE record; the caller keeps ownership.
    void OnImpedance(const CImpedanceData& data);
    CImpedanceWnd& Window() const { return *m_window; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The device checks only while the window is open: an amplifier's check disturbs what it records.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // F1 anywhere in the window opens the impedance page, not the page of the main window behind it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    LRESULT OnImpedanceNotify(WPARAM code, LPARAM);

    CDataThreadOwner& m_document;
    CImpedanceWnd* m_window;
};
