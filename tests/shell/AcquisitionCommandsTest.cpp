// The acquisition menu of the main window: shown only on request, and its commands' rules.
#include "res/CommandIds.h"
#include "shell/AcquisitionCommands.h"
#include "tests/shell/FrameTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
// Sets TOLVANE_ACQUISITION (or removes it) while it lives.
class ScopedAcquisitionVariable
{
public:
    explicit ScopedAcquisitionVariable(const char* value)
    {
        if (const char* old = std::getenv(kName))
            m_previous = old;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    ~ScopedAcquisitionVariable()
    {
        if (m_previous)
            setenv(kName, m_previous->c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    static constexpr char kName[] = "TOLVANE_ACQUISITION";
    std::optional<std::string> m_previous;
};

std::vector<std::string> TopMenus(QMenuBar* bar)
{
    std::vector<std::string> titles;
    for (QAction* top : bar->actions())
        titles.push_back(FromQString(top->text()));
    return titles;
}

class AcquisitionMenuTest : public FrameFixtureBase, public ::testing::TestWithParam<const char*>
{
};

TEST_P(AcquisitionMenuTest, TheMenuIsLoadedOnlyForTheValueOne)
{
    const ScopedAcquisitionVariable variable(GetParam());
    MakeFrame(true);
    const bool shown = GetParam() && std::string(GetParam()) == "1";
    EXPECT_EQ(frame->AcquisitionCommands() != nullptr, shown);
    std::vector<std::string> expected{"&File", "&View", "&Layouts", "&Tools", "&Help"};
    if (shown)
        expected.insert(expected.begin() + 3, "&Acquisition");
    EXPECT_EQ(TopMenus(frame->menuBar()), expected);
    // Without the menu New Study stays off as in the editor alone.
    if (!shown)
    {
        EXPECT_FALSE(frame->IsCommandEnabled(ID_NEW_STUDY));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, AcquisitionMenuTest, ::testing::Values(nullptr, "0", "", "yes", "1"));

class AcquisitionCommandsTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    ScopedAcquisitionVariable variable{"1"};
};

TEST_F(AcquisitionCommandsTest, TheMenuListsItsCommandsInOrder)
{
    MakeFrame(true);
    QMenu* menu = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QStringLiteral("&Acquisition"))
            menu = top->menu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<unsigned, std::string>> items;
    for (QAction* item : menu->actions())
        items.emplace_back(item->isSeparator() ? 0u : item->property("commandId").toUInt(),
                           FromQString(item->text()));
    const std::vector<std::pair<unsigned, std::string>> expected{{ID_NEW_STUDY, "&New Study..."},
                                                                 {ID_CLOSE_STUDY, "&Close Study..."},
                                                                 {0u, ""},
                                                                 {ID_PATIENT_DETAILS, "&Patient Details..."},
                                                                 {ID_IMPEDANCE, "&Impedance..."}};
    EXPECT_EQ(items, expected);
    for (unsigned command : {ID_NEW_STUDY, ID_CLOSE_STUDY, ID_PATIENT_DETAILS, ID_IMPEDANCE})
        EXPECT_TRUE(CAcquisitionCommands::Handles(command)) << command;
    EXPECT_FALSE(CAcquisitionCommands::Handles(ID_OPTIONS));
}
} // namespace
