/*
 * Checks how a resizable dialog moves and stretches its controls, and how its size and place are
 * kept in the registry between openings. A dialog with six controls is run through a scripted
 * modal handler, whose callback executes the test's own code while the dialog is open and then
 * answers IDOK. Tests either prepare X, Y, CX and CY and open the dialog, or change the geometry
 * and read the stored values after closing. The section is deleted before each test, since stored
 * values would otherwise carry over.
 */
#include "foundation/ResizingDialog.h"
#include "foundation/AppServices.h"
#include "foundation/WinRegistry.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <functional>
#include <gmock/gmock.h>

namespace
{

// The section name is this id in lower-case hex, so both constants must change together.
constexpr unsigned kTemplate = 0x1A2B;
constexpr const char* kSection = "1a2b";

// A dialog with one control per anchor kind.
class AnchoredDialog : public CResizingDialog
{
public:
    explicit AnchoredDialog(bool rememberPosition) : CResizingDialog(kTemplate, nullptr, rememberPosition)
    {
        SetTemplateSize(200, 100);
        for (int id = 1; id <= 6; ++id)
            Place(new QLabel, id, 10 * id, 10, 20, 20);
        // Controls 1 and 2 combine moving and stretching along one axis, where stretching wins.
        AddControl(1, kAnchorMoveRight | kAnchorStretchRight);
        AddControl(2, kAnchorMoveDown | kAnchorStretchBottom);
        AddControl(3, kAnchorMoveRight);
        AddControl(4, kAnchorMoveDown);
        AddControl(5, kAnchorStretchRight | kAnchorStretchBottom);
        AddControl(6, 0);
    }
};

CWinRegistry Profile()
{
    return CWinRegistry(false, "Varnholt", "Nyxar");
}

class ResizingDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The product key may not exist yet, hence the check before deleting.
        RegistryKey product = Profile().OpenProductKey(false);
        if (product.IsOpen())
            product.DeleteTree(kSection);
    }

    // Opens a dialog through the modal seam, lets `act` work on it while shown, and closes it.
    static void Open(bool rememberPosition, const std::function<void(AnchoredDialog&)>& act)
    {
        // The declaration order matters: locals are destroyed in reverse, so the dialog goes
        // first, then the installation, and the handler last.
        ScriptedModalHandler handler;
        ScopedModalHandler install(handler);
        AnchoredDialog dialog(rememberPosition);
        handler.dialogAnswer = [&](QDialog&)
        {
            act(dialog);
            return IDOK;
        };
        dialog.DoModal();
    }

    // The odd default means "nothing stored". 0 or -1 could be mistaken for a real coordinate.
    static int Stored(const char* name) { return Profile().GetInt(kSection, name, -12345); }
};

TOLVANE_THREADED_SUITE(ResizingDialogTest);

TEST_F(ResizingDialogTest, AnchorsMoveOrStretchControls)
{
    Open(false,
         [](AnchoredDialog& d)
         {
             std::vector<QRect> before;
             for (int id = 1; id <= 6; ++id)
                 before.push_back(d.GetDlgItem(id)->geometry());
             // The two amounts differ, so that mixing up the axes would show.
             d.resize(d.size() + QSize(40, 30));
             EXPECT_EQ(d.GetDlgItem(1)->geometry(), before[0].adjusted(0, 0, 40, 0))
                 << "1 + 4 stretches only";
             EXPECT_EQ(d.GetDlgItem(2)->geometry(), before[1].adjusted(0, 0, 0, 30))
                 << "2 + 8 stretches only";
             EXPECT_EQ(d.GetDlgItem(3)->geometry(), before[2].translated(40, 0));
             EXPECT_EQ(d.GetDlgItem(4)->geometry(), before[3].translated(0, 30));
             EXPECT_EQ(d.GetDlgItem(5)->geometry(), before[4].adjusted(0, 0, 40, 30));
             EXPECT_EQ(d.GetDlgItem(6)->geometry(), before[5]) << "flags 0 register nothing";
         });
}

TEST_F(ResizingDialogTest, CannotBecomeSmallerThanItsTemplate)
{
    Open(false,
         [](AnchoredDialog& d)
         {
             const QSize original = d.size();
             d.resize(10, 10);
             EXPECT_EQ(d.size(), original);
         });
}

TEST_F(ResizingDialogTest, OnlyMovedWritesNothing)
{
    // A move alone does not count as a change worth storing, even with rememberPosition on.
    Open(true, [](AnchoredDialog& d) { d.move(d.pos() + QPoint(25, 25)); });
    EXPECT_EQ(Stored("CX"), -12345);
    EXPECT_EQ(Stored("X"), -12345);
}

TEST_F(ResizingDialogTest, SizeIsRememberedAndPositionOnlyWhenAsked)
{
    QRect closedAt;
    Open(true,
         [&](AnchoredDialog& d)
         {
             // The size has to change along with the place, because a move alone would store
             // nothing.
             d.setGeometry(QRect(d.pos() + QPoint(7, 9), d.size() + QSize(60, 50)));
             closedAt = d.geometry();
         });
    EXPECT_EQ(Stored("CX"), closedAt.width());
    EXPECT_EQ(Stored("CY"), closedAt.height());
    EXPECT_EQ(Stored("X"), closedAt.x());
    EXPECT_EQ(Stored("Y"), closedAt.y());

    Open(true, [&](AnchoredDialog& d) { EXPECT_EQ(d.geometry(), closedAt); });
    QPoint movedTo;
    // The flag is off here, yet the size is restored and X is written again on closing.
    Open(false,
         [&](AnchoredDialog& d)
         {
             EXPECT_EQ(d.size(), closedAt.size());
             d.move(d.pos() + QPoint(30, 30));
             movedTo = d.geometry().topLeft();
         });
    // Applying the stored size was a change, so closing stored again, with the new place.
    EXPECT_EQ(Stored("CX"), closedAt.width());
    EXPECT_EQ(Stored("X"), movedTo.x());
}

TEST_F(ResizingDialogTest, StoredZeroSizeIsIgnored)
{
    CWinRegistry profile = Profile();
    profile.WriteInt(kSection, "X", 3);
    profile.WriteInt(kSection, "Y", 4);
    profile.WriteInt(kSection, "CX", 900);
    // One zero is enough to discard the stored size as a whole: the dialog must open at its
    // template size and not 900 wide.
    profile.WriteInt(kSection, "CY", 0);
    QSize templateSize;
    {
        // The probe is built but not shown, and its own scope ends it before the real dialog
        // opens.
        AnchoredDialog probe(false);
        templateSize = probe.size();
    }
    Open(true, [&](AnchoredDialog& d) { EXPECT_EQ(d.size(), templateSize); });
    EXPECT_EQ(Stored("CX"), 900) << "nothing resized, nothing written";
}

TEST_F(ResizingDialogTest, PositionNowOffScreenComesBackOnScreen)
{
    CWinRegistry profile = Profile();
    profile.WriteInt(kSection, "X", 5000);
    // WriteInt takes an unsigned value, so -4000 is stored as 4294963296 and has to be read back
    // as a negative coordinate.
    profile.WriteInt(kSection, "Y", static_cast<std::uint32_t>(-4000));
    profile.WriteInt(kSection, "CX", 420);
    profile.WriteInt(kSection, "CY", 260);
    Open(true,
         [](AnchoredDialog& d)
         {
             const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
             EXPECT_TRUE(screen.contains(d.geometry())) << d.geometry().x() << "," << d.geometry().y();
             // Only the place may be corrected; the stored size stays.
             EXPECT_EQ(d.size(), QSize(420, 260));
         });
}

TEST_F(ResizingDialogTest, SizeTallerThanTheScreenScrollsAndKeepsItsLayout)
{
    QSize templateSize;
    QRect templatePlace;
    {
        AnchoredDialog probe(false);
        templateSize = probe.size();
        // Control 4 moves with the bottom edge, so its place reveals the height the layout was
        // made for.
        templatePlace = probe.GetDlgItem(4)->geometry();
    }
    CWinRegistry profile = Profile();
    // The template's own width is stored, so that only the height differs.
    profile.WriteInt(kSection, "CX", static_cast<std::uint32_t>(templateSize.width()));
    profile.WriteInt(kSection, "CY", 3000);
    Open(false,
         [&](AnchoredDialog& d)
         {
             const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
             // The window is cut down to the screen while the layout keeps its full height of 3000
             // inside a scroll area.
             EXPECT_TRUE(screen.contains(d.frameGeometry()));
             ASSERT_NE(d.findChild<QScrollArea*>(), nullptr);
             // Where the remembered size put it, not moved back up by the fitting.
             EXPECT_EQ(d.GetDlgItem(4)->geometry(),
                       templatePlace.translated(0, 3000 - templateSize.height()));
         });
}

TEST_F(ResizingDialogTest, ProfileSectionIsTheTemplateIdInLowerCaseHex)
{
    // 228 is 14 * 16 + 4, which gives "e4" without prefix or padding.
    CResizingDialog dialog(228, nullptr, false);
    std::string section;
    dialog.GetProfileSection(section);
    EXPECT_EQ(section, "e4");
}

} // namespace
