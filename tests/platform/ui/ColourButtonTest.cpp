/*
 * Checks how colours are packed into integers and how a colour button reports what the user picks.
 * The fixture shows a button with both extra entries enabled and collects each colourPicked signal
 * in a list, so a test can tell a silent change from a reported one. Picks go through simulated
 * clicks on the popup, and a scoped replacement answers in place of the colour dialog.
 */
#include "platform/ui/ColourButton.h"
#include "platform/ui/PickerDialogs.h"
#include "tests/testmain/UiInput.h"

#include <QAbstractButton>
#include <gmock/gmock.h>

namespace
{
TEST(ColourRefTest, ConvertsBetweenStoredIntegersAndQColor)
{
    // Red sits in the low byte and blue in the third: 0x12 + (0x34 << 8) + (0x56 << 16) =
    // 0x563412.
    EXPECT_EQ(MakeColourRef(0x12, 0x34, 0x56), 0x563412);
    EXPECT_EQ(ToColourRef(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_EQ(ToQColor(0x563412), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ToColourRef(ToQColor(0x80)), 0x80); // pure red 128 stays in the low byte
    // An invalid QColor and kNoColour stand for each other in both directions.
    EXPECT_EQ(ToColourRef(QColor()), kNoColour);
    EXPECT_FALSE(ToQColor(kNoColour).isValid());
    EXPECT_EQ(ToColourRef(QColor(10, 20, 30, 0)), MakeColourRef(10, 20, 30)); // alpha dropped
}

class ColourButtonTest : public ::testing::Test
{
protected:
    ColourButtonTest()
    {
        m_button.EnableOtherButton(QStringLiteral("Other..."));
        m_button.EnableNoneButton(QStringLiteral("None"));
        m_button.resize(60, 22);
        m_button.show();
        QObject::connect(&m_button, &ColourButton::colourPicked,
                         [this](ColourRef colour) { m_picked.push_back(colour); });
    }

    ColourPopup* OpenPopup()
    {
        Click(&m_button);
        ColourPopup* popup = m_button.Popup();
        EXPECT_TRUE(popup && popup->isVisible());
        return popup;
    }

    ColourButton m_button;
    std::vector<ColourRef> m_picked;
};

TEST_F(ColourButtonTest, SettingFromCodeIsSilentAndKeepsTwentyFourBits)
{
    // Only the low 24 bits stay: the top byte 0x7F is dropped, leaving 0x0000FF. A negative value
    // such as -5 becomes kNoColour instead of being masked.
    m_button.SetColour(0x7F0000FF);
    EXPECT_EQ(m_button.GetColour(), 0x0000FF);
    m_button.SetColour(-5);
    EXPECT_EQ(m_button.GetColour(), kNoColour);
    EXPECT_TRUE(m_picked.empty());
}

TEST_F(ColourButtonTest, PaletteOtherAndNonePicksAreReportedOnce)
{
    ScopedColourDialog dialog(
        [](QWidget*, const QColor& initial) -> std::optional<QColor>
        {
            // Holds only because swatch 11 is picked before the Other button is clicked; the order
            // of the picks below matters.
            EXPECT_EQ(ToColourRef(initial),
                      StandardPaletteColours()[11].colour); // starts from the current colour
            return QColor(10, 20, 30);
        });

    ColourPopup* popup = OpenPopup();
    // Stops the test before index 11 is used on a list of another length.
    ASSERT_EQ(popup->Swatches().size(), StandardPaletteColours().size());
    Click(popup->Swatches()[11]);
    EXPECT_EQ(m_button.GetColour(), StandardPaletteColours()[11].colour);
    ASSERT_EQ(m_picked.size(), 1u);
    EXPECT_EQ(m_picked[0], StandardPaletteColours()[11].colour);
    QApplication::processEvents();
    EXPECT_FALSE(m_button.Popup() && m_button.Popup()->isVisible());

    Click(OpenPopup()->OtherButton());
    EXPECT_EQ(m_button.GetColour(), MakeColourRef(10, 20, 30));
    ASSERT_EQ(m_picked.size(), 2u);
    // 10, 20, 30 are 0x0A, 0x14, 0x1E, packed with red lowest.
    EXPECT_EQ(m_picked[1], 0x1E140A);

    Click(OpenPopup()->NoneButton());
    EXPECT_EQ(m_button.GetColour(), kNoColour);
    ASSERT_EQ(m_picked.size(), 3u);
    EXPECT_EQ(m_picked[2], -1);
}

TEST_F(ColourButtonTest, CancelledDialogAndClosedPopupChangeNothing)
{
    // An empty optional is how the replacement dialog says the user cancelled.
    ScopedColourDialog dialog([](QWidget*, const QColor&) { return std::optional<QColor>(); });
    m_button.SetColour(0x00FF00);
    Click(OpenPopup()->OtherButton());
    OpenPopup()->close();
    EXPECT_EQ(m_button.GetColour(), 0x00FF00);
    EXPECT_TRUE(m_picked.empty());
}

TEST_F(ColourButtonTest, EntriesAreOfferedOnlyWhenEnabledAndLaidOutInColumns)
{
    // A button of its own, because the fixture's has both extra entries enabled.
    ColourButton plain;
    plain.SetColumnsNumber(5);
    plain.show();
    Click(&plain);
    ColourPopup* popup = plain.Popup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->OtherButton(), nullptr);
    EXPECT_EQ(popup->NoneButton(), nullptr);
    // Five columns: the sixth swatch starts the second row.
    EXPECT_EQ(popup->Swatches()[5]->x(), popup->Swatches()[0]->x());
    EXPECT_GT(popup->Swatches()[5]->y(), popup->Swatches()[4]->y());
}
} // namespace
