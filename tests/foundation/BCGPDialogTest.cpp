#include "foundation/BCGPDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <functional>
#include <gmock/gmock.h>
#include <vector>

namespace
{

// What a dialog of the table has besides its fields and buttons.
enum Extra : unsigned
{
    kHiddenField = 1,     // a field hidden until the dialog shows it
    kSizeGrip = 2,        // the dialog's size grip
    kMinimumIsSize = 4,   // a minimum size as large as the template
    kPlacedWhileOpen = 8, // a field placed while the dialog is open
};

// Two fields at the top of a template and OK / Cancel in its bottom-right corner.
class FormDialog : public CBCGPDialog
{
public:
    FormDialog(int cx, int cy, unsigned extras = 0) : CBCGPDialog(0x3A4, nullptr)
    {
        SetTemplateSize(cx, cy);
        first = Place(new QLineEdit, 1000, 7, 7, 100, 12);
        second = Place(new QLineEdit, 1001, 7, 23, 100, 12);
        ok = AddPushButton(IDOK, QStringLiteral("OK"), cx - 111, cy - 21, 50, 14, true);
        cancel = AddPushButton(IDCANCEL, QStringLiteral("Cancel"), cx - 57, cy - 21, 50, 14);
        if (extras & kHiddenField)
        {
            hidden = Place(new QLineEdit, 1002, 7, 39, 100, 12);
            hidden->hide();
        }
        setSizeGripEnabled(extras & kSizeGrip);
        if (extras & kMinimumIsSize)
            setMinimumSize(size());
    }
    // A field at the template's place (7, 55), made now.
    QLineEdit* PlaceField() { return Place(new QLineEdit, 1003, 7, 55, 100, 12); }

    QLineEdit* first;
    QLineEdit* second;
    QPushButton* ok;
    QPushButton* cancel;
    QLineEdit* hidden = nullptr;
};

// Runs the dialog through the modal seam and lets `act` work on it while it is shown.
void WhileShown(FormDialog& dialog, const std::function<void()>& act)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    handler.dialogAnswer = [&](QDialog&)
    {
        act();
        return IDCANCEL;
    };
    dialog.DoModal();
}

std::vector<QWidget*> TabStops(QWidget& dialog)
{
    std::vector<QWidget*> stops;
    for (QWidget* at = dialog.nextInFocusChain(); at != &dialog; at = at->nextInFocusChain())
        if (at->focusPolicy() & Qt::TabFocus)
            stops.push_back(at);
    return stops;
}

QRect AvailableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

struct LargeCase
{
    const char* name;
    int cx;
    int cy;
    bool placedByItself; // moved before it is shown, so QDialog leaves its place alone
    bool scrollsAcross;  // the page wider than the screen: a scroll bar across, else none
    bool scrollsDown;
    unsigned extras = 0;
};

void PrintTo(const LargeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BCGPDialogLargeTest : public ::testing::TestWithParam<LargeCase>
{
};

TEST_P(BCGPDialogLargeTest, FitsTheScreenAndScrollsToEveryControl)
{
    const LargeCase& c = GetParam();
    FormDialog dialog(c.cx, c.cy, c.extras);
    const QSize templateSize(dialog.Dlu().dx(c.cx), dialog.Dlu().dy(c.cy));
    ASSERT_FALSE(AvailableArea().contains(QRect(AvailableArea().topLeft(), templateSize)));
    if (c.placedByItself)
        dialog.move(AvailableArea().center());
    WhileShown(
        dialog,
        [&]
        {
            EXPECT_TRUE(AvailableArea().contains(dialog.frameGeometry()))
                << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " "
                << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height();
            auto* scroll = dialog.findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_EQ(scroll->widget()->size(), templateSize) << "the page keeps the template's size";
            EXPECT_EQ(dialog.ok->geometry(), dialog.Dlu().Rect(c.cx - 111, c.cy - 21, 50, 14));
            EXPECT_EQ(dialog.GetDlgItem(IDOK), dialog.ok);
            EXPECT_EQ(dialog.focusWidget(), dialog.first) << "the focus the dialog opened with";
            // A scroll bar only for a way the page does not fit: one down takes its room beside the
            // page, not from it. The bars are shown once the dialog's layout has run.
            QApplication::processEvents();
            EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), c.scrollsAcross);
            EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrollsDown);
            if (dialog.hidden)
            {
                EXPECT_EQ(dialog.hidden->parentWidget(), scroll->widget());
                EXPECT_FALSE(dialog.hidden->isVisible()) << "hidden until the dialog shows it";
            }
            else
                EXPECT_THAT(TabStops(dialog),
                            ::testing::ElementsAre(dialog.first, dialog.second, dialog.ok, dialog.cancel));
            if (c.extras & kSizeGrip)
            {
                auto* grip = dialog.findChild<QSizeGrip*>();
                ASSERT_NE(grip, nullptr);
                EXPECT_EQ(grip->parentWidget(), &dialog);
                EXPECT_EQ(grip->geometry().bottomRight(), dialog.rect().bottomRight()) << "in its corner";
                EXPECT_EQ(dialog.childAt(grip->geometry().center()), grip) << "over the page";
            }
            if (c.extras & kPlacedWhileOpen)
            {
                QLineEdit* late = dialog.PlaceField();
                EXPECT_EQ(late->parentWidget(), scroll->widget()) << "on the page with the others";
                EXPECT_EQ(late->geometry(), dialog.Dlu().Rect(7, 55, 100, 12));
            }

            scroll->ensureWidgetVisible(dialog.cancel);
            const QRect shown(dialog.cancel->mapTo(scroll->viewport(), QPoint(0, 0)), dialog.cancel->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
                << "scrolled to " << shown.x() << "," << shown.y();
            EXPECT_TRUE(dialog.cancel->isVisible());

            // Return in a field still presses the default button through the scrolled page.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(dialog.second, &enter);
            EXPECT_EQ(dialog.result(), IDOK);
        });
}

INSTANTIATE_TEST_SUITE_P(
    Templates, BCGPDialogLargeTest,
    ::testing::Values(LargeCase{"Tall", 200, 1000, false, false, true},
                      LargeCase{"Wide", 1200, 100, false, true, false},
                      LargeCase{"TallAndWide", 1200, 1000, false, true, true},
                      LargeCase{"TallPlacedByItself", 200, 1000, true, false, true},
                      LargeCase{"TallWithAHiddenField", 200, 1000, false, false, true, kHiddenField},
                      LargeCase{"TallWithASizeGrip", 200, 1000, false, false, true, kSizeGrip},
                      LargeCase{"TallAndWideWithAMinimumSizeOfItsTemplate", 1200, 1000, false, true, true,
                                kMinimumIsSize},
                      LargeCase{"TallGivenAFieldWhileOpen", 200, 1000, false, false, true, kPlacedWhileOpen}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BCGPDialogTest, ADialogThatFitsKeepsItsControlsOnItself)
{
    FormDialog dialog(200, 100);
    WhileShown(dialog,
               [&]
               {
                   EXPECT_EQ(dialog.findChild<QScrollArea*>(), nullptr);
                   EXPECT_EQ(dialog.focusWidget(), dialog.first);
                   EXPECT_EQ(dialog.size(), QSize(dialog.Dlu().dx(200), dialog.Dlu().dy(100)));
                   EXPECT_EQ(dialog.ok->parentWidget(), &dialog);
                   EXPECT_EQ(dialog.ok->geometry(), dialog.Dlu().Rect(89, 79, 50, 14));
               });
}

// Makes a control of its own at each opening, as a dialog hosting a component does.
class HostDialog : public FormDialog
{
public:
    HostDialog() : FormDialog(200, 1000) {}
    QWidget* hosted = nullptr;

protected:
    bool OnInitDialog() override
    {
        hosted = new QLineEdit(this);
        hosted->setGeometry(Dlu().Rect(7, 900, 100, 12));
        hosted->show();
        return true;
    }
};

TEST(BCGPDialogTest, ControlsMadeAtEachOpeningJoinTheScrolledPage)
{
    HostDialog dialog;
    for (int opening = 1; opening <= 2; ++opening)
        WhileShown(dialog,
                   [&]
                   {
                       auto* scroll = dialog.findChild<QScrollArea*>();
                       ASSERT_NE(scroll, nullptr);
                       EXPECT_EQ(dialog.hosted->parentWidget(), scroll->widget()) << "opening " << opening;
                       EXPECT_EQ(dialog.hosted->geometry(), dialog.Dlu().Rect(7, 900, 100, 12));
                       EXPECT_TRUE(dialog.hosted->isVisible()) << "opening " << opening;
                   });
}

} // namespace
