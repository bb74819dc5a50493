/*
 * Builds the menu trees and the standard toolbar's button list in code and hands them out by
 * resource id. Small helpers make the shapes a MenuItem can take, and one builder per menu nests
 * them into a tree. LoadMenuResource keeps the built trees in static storage and
 * LoadToolBarResource does the same for its flat list of ids, so callers share const lists and
 * must copy one before changing it.
 */
#include "res/Menus.h"

#include "res/CommandIds.h"

namespace
{
// The empty item list makes this a plain command, since IsPopup tests only that list.
MenuItem Item(unsigned command, std::string text)
{
    return {command, std::move(text), {}};
}

// A default MenuItem has command 0 and no text, the pair IsSeparator tests for.
MenuItem Separator()
{
    return {};
}

// The command is 0, so the text must not be empty, or IsSeparator would hold as well. With an
// empty item list the result would be neither a popup nor a separator.
MenuItem Popup(std::string text, std::vector<MenuItem> items)
{
    return {0, std::move(text), std::move(items)};
}

std::vector<MenuItem> EditorMenu()
{
    return {
        Popup("&File",
              {Item(ID_NEW_CONFIGURATION, "&New Configuration..."),
               Item(ID_OPEN_CONFIGURATION, "&Open Configuration..."),
               Item(ID_FILE_SAVE, "&Save Configuration..."),
               Item(ID_FILE_SAVE_AS, "Save Configuration &As..."), Separator(),
               Item(ID_FILE_PRINT_DIRECT, "&Print..."), Item(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
               Separator(), Item(ID_APP_EXIT, "E&xit")}),
        Popup("&View", {Popup("&Toolbars", {Item(ID_TOOLBARS_PLACEHOLDER, "&Toolbars")}),
                        Item(ID_VIEW_RECORDING_CONFIGURATION, "&Recording Configuration"),
                        Item(ID_VIEW_VIEW_CONFIGURATION, "&View Configuration"), Separator(),
                        Item(ID_VIEW_TREND, "&Trend"), Item(ID_VIEW_METER_BAR, "&Meter Bar")}),
        Popup("&Layouts",
              {Item(ID_MANAGE_TRACE_LAYOUTS, "Manage &Trace Layouts..."),
               Item(ID_SAVE_TRACE_LAYOUT, "&Save Trace Layout..."),
               Item(ID_ADD_TRACE_PANE, "&Add Trace Pane"), Item(ID_DELETE_TRACE_PANE, "&Delete Trace Pane"),
               Separator(), Item(ID_MANAGE_TREND_LAYOUTS, "Manage &Trend Layouts"),
               Item(ID_SAVE_TREND_LAYOUT, "Save T&rend Layout"), Separator(),
               Item(ID_MANAGE_OBS_CHARTS, "&Manage Observation Charts"),
               Item(ID_SAVE_OBS_CHART, "Save O&bservation Chart")}),
        Popup("&Tools", {Item(ID_OPTIONS, "Options..."), Item(ID_CUSTOMIZE, "&Customize...")}),
        Popup("&Help",
              {Item(ID_HELP_CONTENTS, "Contents..."), Item(ID_HELP_INDEX, "Index..."),
               Item(ID_HELP_SEARCH, "Search..."), Separator(), Item(ID_APP_ABOUT, "&About Tolvane...")}),
    };
}

// The acquisition commands. Entries are added here, in the order the menu shows them.
std::vector<MenuItem> AcquisitionMenu()
{
    return {Popup("&Acquisition",
                  {Item(ID_NEW_STUDY, "&New Study..."), Item(ID_CLOSE_STUDY, "&Close Study..."), Separator(),
                   Item(ID_PATIENT_DETAILS, "&Patient Details..."), Item(ID_IMPEDANCE, "&Impedance..."),
                   Item(ID_BILEVEL_PRESSURE, "&Bi-level Pressure..."),
                   Item(ID_TECHNICIAN_NOTE, "&Technician Note..."), Item(ID_VIDEO, "&Video..."), Separator(),
                   Item(ID_USER_INPUTS, "&User Inputs"), Separator(),
                   Item(ID_SAVE_WORKSPACE_DEFAULT, "Save workspace layout as default")})};
}

// Unlike the other builders, this gives a flat list with no popup around it, so each toolbar is a
// top-level item.
std::vector<MenuItem> ToolbarListMenu()
{
    std::vector<MenuItem> items{Item(IDR_STANDARD_TOOLBAR, "Standard Toolbar")};
    // Both ends are included, and the ids must be consecutive. Labels count from 1:
    // ID_USER_TOOLBAR_FIRST gives 0 + 1, "User Toolbar 1", and the next id "User Toolbar 2".
    for (unsigned id = ID_USER_TOOLBAR_FIRST; id <= ID_USER_TOOLBAR_LAST; ++id)
        items.push_back(Item(id, "User Toolbar " + std::to_string(id - ID_USER_TOOLBAR_FIRST + 1)));
    return items;
}
std::vector<MenuItem> TrendGraphMenu()
{
    return {Popup("Trend Graph", {Item(ID_INSERT_TREND_GRAPH, "&Insert Trend Graph"),
                                  Item(ID_DELETE_TREND_GRAPH, "&Delete Trend Graph")})};
}
std::vector<MenuItem> TraceViewMenu()
{
    return {Popup("Trace", {Item(ID_AUTO_SCALE, "Auto Scale"), Item(ID_FREEZE_TRACES, "Free&ze Traces"),
                            Item(ID_ADJUST_OFFSET, "&Adjust Offset")})};
}
} // namespace

const std::vector<MenuItem>& LoadMenuResource(unsigned id)
{
    // The first call builds all the menus, whichever id it asks for; later calls only pick one.
    // Being static, the lists outlive the call and the returned references stay valid.
    static const std::vector<MenuItem> editor = EditorMenu();
    static const std::vector<MenuItem> toolbars = ToolbarListMenu();
    static const std::vector<MenuItem> trendGraph = TrendGraphMenu();
    static const std::vector<MenuItem> acquisition = AcquisitionMenu();
    static const std::vector<MenuItem> traceView = TraceViewMenu();
    // Gives unknown ids a lasting object to refer to; returning a temporary empty list would leave
    // the caller a dangling reference.
    static const std::vector<MenuItem> none;
    switch (id)
    {
    case IDR_EDITOR_MENU:
        return editor;
    case IDR_TOOLBAR_LIST_MENU:
        return toolbars;
    case IDR_TREND_GRAPH_MENU:
        return trendGraph;
    case IDR_ACQUISITION_MENU:
        return acquisition;
    case IDR_TRACE_VIEW_MENU:
        return traceView;
    default:
        return none;
    }
}

const std::vector<unsigned>& LoadToolBarResource(unsigned id)
{
    // The first 0 parts five configuration commands from three groups, each a manage command
    // followed by its combo id.
    static const std::vector<unsigned> standard{ID_NEW_CONFIGURATION,
                                                ID_OPEN_CONFIGURATION,
                                                ID_FILE_SAVE,
                                                ID_VIEW_RECORDING_CONFIGURATION,
                                                ID_VIEW_VIEW_CONFIGURATION,
                                                0,
                                                ID_MANAGE_TRACE_LAYOUTS,
                                                ID_TRACE_LAYOUT_COMBO,
                                                0,
                                                ID_MANAGE_TREND_LAYOUTS,
                                                ID_TREND_LAYOUT_COMBO,
                                                0,
                                                ID_MANAGE_OBS_CHARTS,
                                                ID_OBS_CHART_COMBO};
    static const std::vector<unsigned> none;
    // Both operands are const vectors of the same type, so the conditional yields a reference to
    // one of them, not a copy.
    return id == IDR_STANDARD_TOOLBAR ? standard : none;
}
