#pragma once

#include <QDialog>
#include <vector>

class QCheckBox;
class QMainWindow;
class QToolBar;

// The toolbar customization sheet: which toolbars and bars of the frame are shown, and whether the
// toolbar buttons carry text labels. Modeless; every change applies at once.
class CCustomizeDialog : public QDialog
{
public:
    static constexpr unsigned kHelpTopic = 30480;

    // `bars` are the frame's toolbars and docks a person may show or hide, in the order listed.
    CCustomizeDialog(QMainWindow* frame, QToolBar* toolbar, const std::vector<QWidget*>& bars);

    // The check box of a listed bar, null for any other widget.
    QCheckBox* CheckBoxOf(const QWidget* bar) const;
    QCheckBox* LabelsCheckBox() const { return m_labels; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<std::pair<QWidget*, QCheckBox*>> m_boxes;
    QCheckBox* m_labels = nullptr;
};
