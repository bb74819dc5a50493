#pragma once

#include "foundation/DluMapper.h"
#include "platform/ModalService.h"
#include "platform/Window.h"

#include <QDialog>
#include <QPointer>
#include <map>

class QAbstractButton;
class QPushButton;
class QScrollArea;

// The kit's dialog: a QDialog laid out in code from a template in dialog units, with controls found by
// id, OnInitDialog when its window comes up, OK / Cancel / close routing, F1 help and a background colour.
// DoModal runs it through the modal service, so tests answer it without blocking.
class CBCGPDialog : public QDialog, public MessageWindow
{
public:
    CBCGPDialog(unsigned templateId, QWidget* parent);
    ~CBCGPDialog() override;

    // Brings the window up (OnInitDialog), runs it modally and takes it down (OnDestroy); returns the id
    // the dialog was ended with.
    virtual int DoModal();
    // Ends the dialog with a result (IDOK, IDCANCEL or any other id).
    void EndDialog(int result);

    unsigned TemplateId() const { return m_templateId; }
    // True between OnInitDialog and OnDestroy.
    bool IsWindowCreated() const { return m_windowCreated; }

    QWidget* GetDlgItem(int id) const;
    QString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const QString& text);

    void SetHelpID(unsigned helpId) { m_helpId = helpId; }
    unsigned GetHelpID() const { return m_helpId; }

    void SetBackgroundColor(const QColor& colour, bool repaint = true);

    const DluMapper& Dlu() const { return m_dlu; }

    // Runs OnInitDialog as DoModal does, for a dialog that is shown without it.
    void CreateWindowPart();

protected:
    // Returns true to let the first control take the focus.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // The close box or Alt+F4.
    virtual void OnClose() { OnCancel(); }
    // A button was clicked; by default OK and Cancel go to OnOK and OnCancel.
    virtual void OnCommand(int id);
    // F1: the help call for the dialog's help id (nothing without one). Returns true when handled.
    virtual bool OnHelpInfo();
    virtual void OnDestroy() {}

    // Client size from the template, in dialog units.
    void SetTemplateSize(int cx, int cy);
    // Puts a control at its template place (dialog units) and gives it an id; -1 means no id.
    template <class W> W* Place(W* control, int id, int x, int y, int cx, int cy)
    {
        PlaceWidget(control, id, x, y, cx, cy);
        return control;
    }
    // A push button whose clicks go to OnCommand(id).
    QPushButton* AddPushButton(int id, const QString& text, int x, int y, int cx, int cy,
                               bool isDefault = false);
    void ConnectCommand(QAbstractButton* button, int id);
    void RegisterControl(int id, QWidget* control);
    // The widget the controls live on: the dialog itself, or the scrolled page of a dialog whose template
    // does not fit its screen.
    QWidget* ControlParent();
    bool IsContentScrolled() const { return m_page != nullptr; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceWidget(QWidget* control, int id, int x, int y, int cx, int cy);
    void DestroyWindowPart();
    void FitToScreen();
    void MoveControlsToPage();

    unsigned m_templateId;
    unsigned m_helpId = 0;
    bool m_windowCreated = false;
    DluMapper m_dlu;
    std::map<int, QPointer<QWidget>> m_controls;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QWidget> m_page;
};

// `rect` moved (not resized) as little as it takes to lie inside `area`, as far as it can.
QRect KeptInside(const QRect& rect, const QRect& area);
