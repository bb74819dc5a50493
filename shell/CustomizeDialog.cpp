/*
 * Builds a sheet of check boxes wired straight to the widgets they control: toggling one shows or
 * hides a bar, or switches the toolbar's button style, with no OK step to apply or undo it. The
 * constructor does all the wiring, and CheckBoxOf later finds a box by its bar.
 */
#include "shell/CustomizeDialog.h"

#include "foundation/AppServices.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>

CCustomizeDialog::CCustomizeDialog(QMainWindow* frame, QToolBar* toolbar, const std::vector<QWidget*>& bars)
    : QDialog(frame)
{
    setWindowTitle(QStringLiteral("Customize"));
    // Closing deletes the dialog, so a plain pointer kept to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Toolbars and bars"), this);
    auto* list = new QVBoxLayout(group);
    for (QWidget* bar : bars)
    {
        auto* box = new QCheckBox(bar->windowTitle(), group);
        // Set before the connection is made, so that the starting state does not call setVisible
        // on the bar.
        box->setChecked(bar->isVisible());
        connect(box, &QCheckBox::toggled, bar, &QWidget::setVisible);
        list->addWidget(box);
        m_boxes.emplace_back(bar, box);
    }
    layout->addWidget(group);
    m_labels = new QCheckBox(QStringLiteral("Show text labels on toolbar buttons"), this);
    // Any style other than icons alone counts as labelled.
    m_labels->setChecked(toolbar->toolButtonStyle() != Qt::ToolButtonIconOnly);
    connect(m_labels, &QCheckBox::toggled, toolbar,
            [toolbar](bool on)
            { toolbar->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly); });
    layout->addWidget(m_labels);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

QCheckBox* CCustomizeDialog::CheckBoxOf(const QWidget* bar) const
{
    for (const auto& [listed, box] : m_boxes)
        if (listed == bar)
            return box;
    return nullptr;
}

void CCustomizeDialog::keyPressEvent(QKeyEvent* event)
{
    // Keys that are not the help key must reach QDialog, which closes on Escape.
    if (!HandleHelpKey(this, *event, kHelpTopic))
        QDialog::keyPressEvent(event);
}
