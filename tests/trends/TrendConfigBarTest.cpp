// The trend layout editor page: the file it reads and writes, the modified flag, the document's
// notifications and what each edit tells the document.
#include "tests/testmain/LocaleGuard.h"
#include "tests/trends/TrendTestSupport.h"

#include "foundation/AppServices.h"
#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/ui/ColourButton.h"
#include "platform/ui/PropertyGrid.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "trends/TrendConfigBar.h"
#include "trends/TrendCtrl.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Binary mode stops line ends from being translated, so comparisons hold byte for byte. A file
// that cannot be opened gives an empty string, not an error, so a save that wrote nothing shows up
// as a mismatch in the caller.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // page can read the complete file on the next line.
    std::ofstream(path, std::ios::binary) << text;
}

// Must stay above kLayout, whose initialiser reads this string; objects of one source file are
// initialised from top to bottom. No line break follows the declaration, since the saved text is
// compared whole.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// A layout as the page writes it: every setting, a line, an event and an average graph.
const std::string kLayout =
    kDeclaration +
    "<QVTREND version=\"1\"><GRID>TRUE</GRID><EPOCHMARKERS>TRUE</EPOCHMARKERS><GRIDCOLOUR>255</GRIDCOLOUR>"
    "<CURSORCOLOUR>65280</CURSORCOLOUR><EPOCHCOLOUR>16711680</EPOCHCOLOUR><BACKGROUNDCOLOUR>16777215"
    "</BACKGROUNDCOLOUR><GRAPHS><GRAPH><TYPE>CHN</TYPE><SIZE>2.5</SIZE><COLOUR>255</COLOUR><GRID>10.000000</"
    "GRID>"
    "<ID>Flow</ID><UPPER>80.00</UPPER><LOWER>-80.50</LOWER></GRAPH><GRAPH><TYPE>EVT</TYPE><SIZE>0.5</SIZE>"
    "<COLOUR>8421504</COLOUR><ID>13</ID></GRAPH><GRAPH><TYPE>EMG</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR>"
    "<MAX>40</MAX></GRAPH><GRAPH><TYPE>HYP</TYPE><SIZE>3</SIZE></GRAPH></GRAPHS></QVTREND>";

// Drives a real page against a fake document. Tests put state into the fake, announce it with
// Notify, then look at the page's controls, the saved file or what the fake recorded.
class TrendConfigBarTest : public ::testing::Test
{
protected:
    TrendConfigBarTest()
    {
        // The layout test measures against this size, and a child widget reports isVisible() only
        // while its parent is shown, so both calls are needed before any test body runs.
        page.resize(500, 700);
        page.show();
    }

    // Posted work is flushed before returning, so a test may check the result on its next line.
    void Notify(int code, std::intptr_t parameter = 0)
    {
        page.Notify(nullptr, code, parameter);
        FlushPosted();
    }

    // Writes a layout file and lets the page hear that the document loaded it.
    void LoadLayout(const std::string& text)
    {
        // The assignment inside the argument sets the path the document reports and names the file
        // in one step. Both have to be in place before the notification, which makes the page read
        // the file. Every load overwrites the same file.
        WriteFile(document.path = Path("Loaded.tnd.xml"), text);
        Notify(DN_TREND_LAYOUT_LOADED);
    }

    std::string Path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }

    std::string SaveAndRead()
    {
        const std::string path = Path("Saved.tnd.xml");
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(page.SaveTrendLayout(path));
        return ReadFile(path);
    }

    // Clicks through the popup as a person would. The popup has to be shown before its swatches
    // can be reached. The ASSERT leaves only this helper, not the calling test, and swatch is an
    // unchecked index from zero.
    void PickColour(int id, int swatch)
    {
        ColourButton* button = page.ColourButtonOf(id);
        button->ShowPopup();
        ASSERT_NE(button->Popup(), nullptr);
        button->Popup()->Swatches()[static_cast<std::size_t>(swatch)]->click();
        FlushPosted();
    }

    // Rows count from zero in the order of the file: for kLayout 0 is the Flow channel, 1 the
    // event, 2 the EMG average and 3 the hypnogram.
    void SelectRow(int row)
    {
        page.Grid()->SetCurrentDataCell(1, row);
        FlushPosted();
    }

    std::vector<std::string> PropertyNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < page.Properties()->GetPropertyCount(); ++i)
            names.push_back(page.Properties()->GetProperty(i)->GetName().toStdString());
        return names;
    }

    QTemporaryDir folder;
    FakeTrendDocument document;
    // Declared last so that it is destroyed first: its callback hands out the address of document,
    // which must outlive the page.
    CTrendConfigBar page{[this](CNyxarDoc*) -> ITrendDocument* { return &document; }};
};

TOLVANE_THREADED_SUITE(TrendConfigBarTest);

TEST_F(TrendConfigBarTest, ALayoutReadIsWrittenBackToTheSameBytesInEveryLocale)
{
    for (std::span<const char* const> locale :
         {std::span<const char* const>(kCLocale), std::span<const char* const>(kCommaLocales)})
    {
        // Under a comma locale, careless number formatting would turn 2.5 into 2,5 and parsing
        // could stop at the point. Sizes, grid steps and limits in kLayout all have fractions to
        // catch this.
        LocaleGuard guard(locale);
        LoadLayout(kLayout);
        EXPECT_TRUE(page.GridMarkersCheck()->isChecked());
        EXPECT_TRUE(page.EpochMarkersCheck()->isChecked()) << "kept, though the person cannot see it";
        EXPECT_EQ(page.ColourButtonOf(CTrendConfigBar::kEpochColourId)->GetColour(), 16711680);
        EXPECT_EQ(page.Grid()->GetGraphCount(), 4);
        // Checked before saving, because a successful save clears the flag and would hide a load
        // that wrongly set it.
        EXPECT_FALSE(page.IsModified());
        EXPECT_EQ(SaveAndRead(), kLayout) << guard.Name();
    }
}

TEST_F(TrendConfigBarTest, ANewPageWritesItsDefaultsAndTheLabelWidthOfTheDocumentsLayout)
{
    const std::string settings =
        "<GRID>FALSE</GRID><EPOCHMARKERS>FALSE</EPOCHMARKERS><GRIDCOLOUR>9886890"
        "</GRIDCOLOUR><CURSORCOLOUR>128</CURSORCOLOUR><EPOCHCOLOUR>9881730</EPOCHCOLOUR>"
        "<BACKGROUNDCOLOUR>14546935</BACKGROUNDCOLOUR>";
    EXPECT_EQ(SaveAndRead(), kDeclaration + "<QVTREND version=\"1\">" + settings + "<GRAPHS/></QVTREND>")
        << "no document: no label width";
    // The width is set before the notification, as that is when the page takes it over. It then
    // appears between the colours and the graphs, with the other settings unchanged.
    document.labelWidth = 120;
    Notify(DN_CONFIG_LOADED);
    EXPECT_EQ(SaveAndRead(), kDeclaration + "<QVTREND version=\"1\">" + settings +
                                 "<LABELWIDTH>120</LABELWIDTH><GRAPHS/></QVTREND>");
}

TEST_F(TrendConfigBarTest, WhatAFileLacksLeavesTheControlAsItWas)
{
    LoadLayout(kLayout);
    struct Case
    {
        std::string root; // the children of QVTREND
        bool gridMarkers;
        ColourRef background;
        int graphs;
    };
    // The cases build on each other, so their order matters. The third turns the markers off,
    // since YES is not true, and reads 12abc as 12. The fourth can then show that True in mixed
    // case turns them on and that the first of two GRID elements wins. An empty colour element
    // reads as 0, while an absent one keeps the old colour. Graphs differ from settings: without a
    // GRAPHS element the list is emptied, from 1 to 0 in the third case.
    const Case cases[] = {
        {"<GRAPHS/>", true, 16777215, 0},
        {"<GRID>true</GRID><GRAPHS><GRAPH><TYPE>HYP</TYPE></GRAPH></GRAPHS>", true, 16777215, 1},
        {"<GRID>YES</GRID><BACKGROUNDCOLOUR>12abc</BACKGROUNDCOLOUR>", false, 12, 0},
        {"<GRID>True</GRID><GRID>FALSE</GRID><BACKGROUNDCOLOUR/><GRAPHS/>", true, 0, 0},
    };
    for (const Case& c : cases)
    {
        LoadLayout("<QVTREND>" + c.root + "</QVTREND>");
        EXPECT_EQ(page.GridMarkersCheck()->isChecked(), c.gridMarkers) << c.root;
        EXPECT_EQ(page.ColourButtonOf(CTrendConfigBar::kBackgroundColourId)->GetColour(), c.background)
            << c.root;
        EXPECT_EQ(page.Grid()->GetGraphCount(), c.graphs) << c.root;
    }
    // GRID is complete and says FALSE, yet the box keeps the check from the last case: nothing is
    // applied until the whole file has parsed.
    LoadLayout("<QVTREND><GRID>FALSE</GRID><GRAPHS><GRAPH>");
    EXPECT_TRUE(page.GridMarkersCheck()->isChecked()) << "a file that does not parse changes no setting";
    EXPECT_EQ(page.Grid()->GetGraphCount(), 0);
}

TEST_F(TrendConfigBarTest, ADocumentWithoutALayoutPathLeavesThePageAsItWas)
{
    LoadLayout(kLayout);
    document.path.clear();
    Notify(DN_TREND_LAYOUT_LOADED);
    EXPECT_EQ(page.Grid()->GetGraphCount(), 4);
}

TEST_F(TrendConfigBarTest, AFailedSaveKeepsEveryEditMarked)
{
    LoadLayout(kLayout);
    page.GridMarkersCheck()->click();
    // A second kind of edit, because the grid keeps a modified flag of its own. A failed save must
    // leave both flags set and a successful one must clear both.
    page.Grid()->DeleteGraph(0);
    // The folder "missing" is never created, which makes the save fail.
    EXPECT_FALSE(page.SaveTrendLayout(Path("missing/Night.tnd.xml")));
    EXPECT_TRUE(page.IsModified());
    EXPECT_TRUE(page.Grid()->IsModified());
    page.SetModified(true);
    ASSERT_TRUE(page.SaveTrendLayout(Path("Night.tnd.xml")));
    EXPECT_FALSE(page.IsModified());
    EXPECT_FALSE(page.Grid()->IsModified());
}

TEST_F(TrendConfigBarTest, EveryEditIsMarkedAndReachesTheDocument)
{
    // The fake records colours as decimal numbers. Taking the value from the palette keeps the
    // expectation in step with swatch 0, which PickColour clicks.
    const std::string firstSwatch = std::to_string(StandardPaletteColours().front().colour);
    struct Case
    {
        const char* label;
        std::function<void()> edit;
        std::vector<std::string> calls;
        bool modified;
    };
    // kLayout has four graphs, rows 0 to 3. An insert at 9 is therefore reported as 4, the end of
    // the list, while a delete at 4 hits no row and changes nothing. A move made in the live view
    // marks the page but is not sent back, as the document already has it.
    const Case cases[] = {
        {"grid markers", [&] { page.GridMarkersCheck()->click(); }, {"markers off"}, true},
        {"grid colour",
         [&] { PickColour(CTrendConfigBar::kGridColourId, 0); },
         {"grid colour " + firstSwatch},
         true},
        {"cursor colour",
         [&] { PickColour(CTrendConfigBar::kCursorColourId, 0); },
         {"cursor colour " + firstSwatch},
         true},
        {"background colour",
         [&] { PickColour(CTrendConfigBar::kBackgroundColourId, 0); },
         {"background colour " + firstSwatch},
         true},
        {"insert", [&] { page.OnTrendGridNotify(TGN_INSERT_GRAPH, 9); }, {"added 4"}, true},
        {"delete", [&] { page.OnTrendGridNotify(TGN_DELETE_GRAPH, 1); }, {"removed 1"}, true},
        {"delete past the rows", [&] { page.OnTrendGridNotify(TGN_DELETE_GRAPH, 4); }, {}, false},
        {"move in the live view", [&] { Notify(DN_TREND_GRAPH_MOVED, 3 | (0 << 16)); }, {}, true},
    };
    for (const Case& c : cases)
    {
        LoadLayout(kLayout);
        // Cleared after the load, so that only the calls of the edit itself are compared.
        // Reloading for each case also brings back four graphs and an unmodified page.
        document.calls.clear();
        c.edit();
        EXPECT_EQ(document.calls, c.calls) << c.label;
        EXPECT_EQ(page.IsModified(), c.modified) << c.label;
    }
}

TEST_F(TrendConfigBarTest, AChangedGraphReachesTheDocumentAsItsElement)
{
    LoadLayout(kLayout);
    SelectRow(2);
    EXPECT_THAT(PropertyNames(), ElementsAre("Colour", "Max value"));
    ASSERT_TRUE(page.Properties()->isVisible());
    PropertyItem* max = page.Properties()->GetProperty(1);
    max->SetValue(33);
    // The signal is sent by hand once the item holds its new value, so the page builds the element
    // from 33 and not from the old 40. The other children of the element stay as loaded.
    emit page.Properties()->propertyChanged(max);
    FlushPosted();
    ASSERT_THAT(document.graphs,
                ElementsAre(std::pair<int, std::string>{
                    2, "<GRAPH><TYPE>EMG</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>33</MAX></GRAPH>"}));
    EXPECT_TRUE(page.IsModified());

    SelectRow(3);
    EXPECT_FALSE(page.Properties()->isVisible()) << "a hypnogram has no settings";
    page.OnTrendGridNotify(TGN_GRAPH_CHANGED, 7);
    // The one entry is still the earlier EMG change, so neither selecting the hypnogram nor naming
    // row 7 of four sent anything.
    EXPECT_EQ(document.graphs.size(), 1u) << "no graph, nothing to tell";
}

TEST_F(TrendConfigBarTest, MovesAndSizesOfTheLiveViewAreTakenOver)
{
    LoadLayout(kLayout);
    // The low 16 bits hold the row moved and the high bits its new place. Moving 3 to 1 gives
    // Flow, hypnogram, event, EMG, and the heights below follow that order.
    Notify(DN_TREND_GRAPH_MOVED, 3 | (1 << 16));
    EXPECT_EQ(page.Grid()->GetGraph(1)->GetName(), "Hypnogram");
    // Three values for four graphs: the negative one ends the list, so the event in row 2 keeps
    // its 0.5. The array travels as a plain address and must stay alive during the call.
    const float sizes[] = {2.0f, 1.0f, -1.0f};
    Notify(DN_TREND_GRAPH_SIZES, reinterpret_cast<std::intptr_t>(sizes));
    EXPECT_EQ(page.Grid()->GetGraph(0)->GetSizeText(), "2");
    EXPECT_EQ(page.Grid()->GetGraph(1)->GetSize(), 1);
    EXPECT_EQ(page.Grid()->GetGraph(2)->GetSize(), 0.5f);

    // A border drag may give heights the file cannot hold as they are: below what one decimal writes, or
    // above the kind's limit (the hypnogram's is 50, an event graph's 30). The file gets the nearest height
    // that reads back.
    const float dragged[] = {0.04f, 60.0f, 45.0f, 1.5f};
    Notify(DN_TREND_GRAPH_SIZES, reinterpret_cast<std::intptr_t>(dragged));
    const std::string saved = SaveAndRead();
    std::vector<std::string> heights;
    // Six is the length of the opening tag. Searching again from at + 1 finds the next element, so
    // the heights come out in row order.
    for (std::size_t at = saved.find("<SIZE>"); at != std::string::npos; at = saved.find("<SIZE>", at + 1))
        heights.push_back(saved.substr(at + 6, saved.find("</SIZE>", at) - at - 6));
    EXPECT_THAT(heights, ElementsAre("0.1", "50", "30", "1.5"));
}

TEST_F(TrendConfigBarTest, ClosingTheConfigurationShowsThePagesDefaults)
{
    LoadLayout(kLayout);
    // Selecting a graph with settings first makes the property list visible and filled, so the
    // checks below prove that closing empties it.
    SelectRow(0);
    page.GridMarkersCheck()->click();
    Notify(DN_CONFIG_CLOSED);
    EXPECT_EQ(page.Grid()->GetGraphCount(), 0);
    EXPECT_FALSE(page.GridMarkersCheck()->isChecked());
    EXPECT_FALSE(page.EpochMarkersCheck()->isChecked());
    EXPECT_FALSE(page.Properties()->isVisible());
    EXPECT_EQ(page.Properties()->GetPropertyCount(), 0);
    // The same defaults that a new page writes in decimal: 0xDDF7F7 is 14546935, for example.
    for (const auto& [id, colour] : {std::pair{CTrendConfigBar::kBackgroundColourId, 0xDDF7F7},
                                     std::pair{CTrendConfigBar::kGridColourId, 0x96DCAA},
                                     std::pair{CTrendConfigBar::kCursorColourId, 0x80},
                                     std::pair{CTrendConfigBar::kEpochColourId, 0x96C882}})
        EXPECT_EQ(page.ColourButtonOf(id)->GetColour(), colour) << id;
    EXPECT_FALSE(page.IsModified()) << "nothing that belongs to a file is left to save";
}

TEST_F(TrendConfigBarTest, TheGraphsFillThePageBelowTheColoursWithTheSettingsUnderThem)
{
    LoadLayout(kLayout);
    // A selected graph with settings is needed for the property list to take its share of the
    // page.
    SelectRow(0);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the first row
    // below the button, then a gap of 20.
    const int top = page.ColourButtonOf(CTrendConfigBar::kBackgroundColourId)->geometry().bottom() + 1 + 20;
    const int free = page.height() - top;
    // Integer division leaves a remainder, which goes to the graphs. With 500 free the settings
    // get 166 and the graphs 334, so the two always fill the space exactly.
    EXPECT_EQ(page.Grid()->geometry(), QRect(0, top, page.width(), free - free / 3));
    EXPECT_EQ(page.Properties()->geometry(), QRect(0, top + free - free / 3, page.width(), free / 3));
    EXPECT_FALSE(page.EpochMarkersCheck()->isVisible());
    EXPECT_FALSE(page.ColourButtonOf(CTrendConfigBar::kEpochColourId)->isVisible());
}

TEST_F(TrendConfigBarTest, F1OpensTheHelpTopicOfThePage)
{
    CDefaultAppServices services;
    services.SetDebugHelp(true);
    // Declared after the object it refers to, as is boxScope below, so each scope ends before its
    // object is destroyed.
    ScopedAppServices scope(services);
    ScriptedModalHandler boxes;
    ScopedModalHandler boxScope(boxes);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the results can be checked straight after.
    QCoreApplication::sendEvent(&page, &f1);
    // ASSERT, because the next line indexes the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Help topic id = 30250");
    ASSERT_EQ(services.HelpCalls().size(), 1u);
    EXPECT_EQ(services.HelpCalls()[0].data, 30250u);
}
} // namespace
