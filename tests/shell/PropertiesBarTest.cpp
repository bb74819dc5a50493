/*
 * Docks the properties bar in a plain main window and checks what it passes on to its owner. A
 * recording notifier fills the object list and logs its calls as short strings, so a test can
 * compare a whole sequence at once. Those calls are provoked by setting an owner, by notifications
 * and by the bar's own widgets.
 */
#include "shell/PropertiesBar.h"
#include "platform/StringConv.h"
#include "platform/ui/PropertyGrid.h"
#include "res/BroadcastCodes.h"

#include <QComboBox>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace
{
class RecordingOwner : public CPropertiesNotifier
{
public:
    bool FillObjectList(QComboBox* objects, PropertyGrid*) override
    {
        calls.push_back("fill");
        // Adding items to an empty combo box makes the first one current, yet the expected log has
        // no selection right after a fill.
        objects->addItems({QStringLiteral("first"), QStringLiteral("second")});
        return true;
    }
    void OnPropertyChanged(PropertyGrid*, QComboBox*, PropertyItem*) override { calls.push_back("changed"); }
    void OnObjectSelected(PropertyGrid*, QComboBox* objects) override
    {
        calls.push_back("selected " + std::to_string(objects->currentIndex()));
    }

    std::vector<std::string> calls;
};

class PropertiesBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame.addDockWidget(Qt::LeftDockWidgetArea, &bar);
        ASSERT_TRUE(bar.Create(&frame));
        ownerWidget.setWindowTitle(QStringLiteral("Alerts"));
    }

    QMainWindow frame;
    // Docking makes the frame the bar's parent. Declared after the frame, the bar is destroyed
    // first and leaves the frame's children, which the frame would otherwise delete.
    CPropertiesBar bar{2000};
    QWidget ownerWidget;
    RecordingOwner owner;
};

TEST_F(PropertiesBarTest, WithoutAnOwnerSelectionsAndEditsGoNowhere)
{
    bar.Objects()->addItems({QStringLiteral("a"), QStringLiteral("b")});
    bar.Objects()->setCurrentIndex(1);
    emit bar.Properties()->propertyChanged(nullptr);
    bar.Notify(nullptr, DN_PROPERTIES_REFILL, 0);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(PropertiesBarTest, AnOwnerFillsTheBarAndHearsSelectionsAndEdits)
{
    bar.SetOwner(&ownerWidget, &owner);
    EXPECT_EQ(bar.Objects()->count(), 2);
    // Setting the same owner again does not refill the list: the log expects one fill up to here.
    bar.SetOwner(&ownerWidget, &owner);
    bar.Notify(nullptr, DN_PROPERTIES_SELECT, 1);
    // Index 1 is already current, so the repeated selection logs nothing.
    bar.Notify(nullptr, DN_PROPERTIES_SELECT, 1);
    bar.Objects()->setCurrentIndex(0);
    emit bar.Properties()->propertyChanged(nullptr);
    bar.Notify(nullptr, DN_PROPERTIES_REFILL, 0);
    bar.Notify(nullptr, DN_CONFIG_LOADED, 0);
    const std::vector<std::string> expected{"fill", "selected 1", "selected 0", "changed", "fill"};
    EXPECT_EQ(owner.calls, expected);

    bar.SetOwner(nullptr, nullptr);
    EXPECT_EQ(bar.Objects()->count(), 0);
}

TEST_F(PropertiesBarTest, AFloatingBarNamesItsOwner)
{
    bar.SetOwner(&ownerWidget, &owner);
    EXPECT_EQ(bar.MakeCaption(), "Properties");
    bar.setFloating(true);
    bar.Notify(nullptr, DN_STUDY_TITLE_CHANGED, 0);
    EXPECT_EQ(bar.Caption(), "Properties (Alerts)");
    bar.setFloating(false);
    EXPECT_EQ(bar.Caption(), "Properties");
}
} // namespace
