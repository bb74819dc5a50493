/*
 * Builds and runs the trend layout editor page: a form of markers and colours, a grid of graphs
 * and a property list for the selected graph. Broadcasts come in through Notify, which resolves
 * the document anew before it acts, and go on to the controls and the grid. Edits go the other
 * way: clicks and colour picks mark the page modified and reach the document when there is one,
 * while the grid reports its own changes by WM_TRENDGRID_NOTIFY. Two helpers translate property
 * rows, one for each direction. BuildForm must run before a control is touched, because the widget
 * pointers start null.
 */
#include "trends/TrendConfigBar.h"

#include "foundation/AppServices.h"
#include "foundation/DluMapper.h"
#include "platform/StringConv.h"
#include "platform/com/ComError.h"
#include "platform/ui/ColourButton.h"
#include "platform/ui/PropertyGrid.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "trends/PolyTrendInfo.h"
#include "trends/TrendCtrl.h"
#include "trends/TrendDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>

namespace
{
constexpr unsigned kGridStyle = 0x50310000; // child, visible, both scroll bars, tab stop

// Where the controls stand on the page, in dialog units (left, top, width, height).
struct SControlPlace
{
    int id;
    QRect rect;
};
// The four colour rows must keep the order of `controls` in BuildForm: PlaceForm hands out the
// labels by a running count, so two rows swapped here would put a label beside the wrong button.
constexpr SControlPlace kPlaces[] = {
    {CTrendConfigBar::kGridMarkersId, {16, 8, 56, 10}},
    {CTrendConfigBar::kEpochMarkersId, {16, 24, 63, 10}},
    {CTrendConfigBar::kGridColourId, {173, 7, 42, 12}},
    {CTrendConfigBar::kEpochColourId, {173, 24, 42, 12}},
    {CTrendConfigBar::kCursorColourId, {173, 41, 42, 12}},
    {CTrendConfigBar::kBackgroundColourId, {173, 58, 42, 12}},
};
// The size of the page's dialog, in dialog units.
constexpr int kTemplateWidth = 232;
constexpr int kTemplateHeight = 88;
// The labels stand left of their colour buttons.
constexpr int kLabelLeft = 96;
// The label ends at 96 + 74 = 170, three units short of the buttons at 173; PlaceForm takes
// another 4 pixels off its right edge.
constexpr int kLabelWidth = 74;

// Makes the list row that shows one graph property. m_data goes into the row unread and comes back
// through PropertyOf, so it ties an edited row to its property. The caller takes over the new
// item; ShowGraphProperties hands it straight to the property list.
PropertyItem* MakePropertyItem(const STrendProperty& property)
{
    using Kind = STrendProperty::Kind;
    const QString name = ToQString(property.m_name);
    const QString description = ToQString(property.m_description);
    switch (property.m_kind)
    {
    case Kind::Colour:
    {
        auto* item = new ColourPropertyItem(name, property.m_value, description, property.m_data);
        item->EnableOtherButton(ToQString(property.m_otherLabel));
        return item;
    }
    case Kind::YesNo:
        return new PropertyItem(name, QVariant(property.m_value != 0), description, property.m_data);
    case Kind::Integer:
        return new PropertyItem(name, QVariant(static_cast<int>(property.m_value)), description,
                                property.m_data);
    case Kind::Choice:
    {
        auto* item = new PropertyItem(name, ToQString(property.m_text), description, property.m_data);
        for (const std::string& option : property.m_options)
            item->AddOption(ToQString(option));
        // The value has to come from the options just added, so free typing is switched off.
        item->AllowEdit(false);
        return item;
    }
    case Kind::Text:
    default:
        return new PropertyItem(name, ToQString(property.m_text), description, property.m_data);
    }
}

// The edited row as the graph record takes it.
STrendProperty PropertyOf(const PropertyItem& item)
{
    using Kind = STrendProperty::Kind;
    STrendProperty property;
    property.m_data = static_cast<std::uint32_t>(item.GetData());
    switch (item.GetKind())
    {
    case PropertyKind::Colour:
        property.m_kind = Kind::Colour;
        // The cast relies on the Colour kind being reported only by ColourPropertyItem, the class
        // MakePropertyItem creates for it.
        property.m_value = static_cast<const ColourPropertyItem&>(item).GetColour();
        break;
    case PropertyKind::Switch:
        property.m_kind = Kind::YesNo;
        // A switch comes back as 0 or 1 only: a property that held 5 was shown as true and returns
        // as 1.
        property.m_value = item.GetValue().toBool() ? 1 : 0;
        break;
    case PropertyKind::Integer:
        property.m_kind = Kind::Integer;
        property.m_value = item.GetValue().toInt();
        break;
    case PropertyKind::Text:
        // The list knows just one text kind, so the options tell the two apart: a row with options
        // is a Choice, a row without them is plain Text.
        property.m_kind = item.GetOptions().isEmpty() ? Kind::Text : Kind::Choice;
        property.m_text = FromQString(item.GetValue().toString());
        break;
    default:
        property.m_kind = Kind::Text;
        property.m_data = 0xFFFF; // a row no graph has
        break;
    }
    return property;
}
} // namespace

// The handle comes first, then the widgets; ResetColours is last because it writes to the colour
// buttons that BuildForm makes.
CTrendConfigBar::CTrendConfigBar(DocumentResolver resolver, QWidget* parent)
    : QWidget(parent), m_resolver(std::move(resolver))
{
    setObjectName(QStringLiteral("trendConfigPage"));
    CreateHandle(this);
    BuildForm();
    OnMessage(WM_TRENDGRID_NOTIFY, &CTrendConfigBar::OnTrendGridNotify);
    ResetColours();
}

// The child widgets still exist in this body, since Qt deletes them later in the QWidget
// destructor; that is why m_grid can be used here.
CTrendConfigBar::~CTrendConfigBar()
{
    // The grid's last commit posts to this page: end it while both still stand.
    m_grid->PrepareDestroy();
    DestroyHandle();
}

void CTrendConfigBar::BuildForm()
{
    // The bars share the application's dialog background.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, AppServices().DialogBackgroundColour());
    setPalette(colours);
    setAutoFillBackground(true);

    m_gridMarkers = new QCheckBox(ToQString(LoadString(IDS_TREND_GRID_MARKERS)), this);
    m_epochMarkers = new QCheckBox(ToQString(LoadString(IDS_TREND_EPOCH_MARKERS)), this);
    m_gridMarkers->setObjectName(QString::number(kGridMarkersId));
    m_epochMarkers->setObjectName(QString::number(kEpochMarkersId));
    // Qt does not emit clicked for setChecked, so loading a layout or closing the configuration
    // does not count as an edit here. The epoch box gets no handler because it is hidden below.
    connect(m_gridMarkers, &QCheckBox::clicked, this, [this] { OnGridMarkersClicked(); });

    const QString other = ToQString(LoadString(IDS_PANE_OTHER_COLOUR));
    struct SColourControl
    {
        ColourButton** button;
        int id;
        unsigned label;
    };
    // The order fixes the label indices: 0 grid, 1 epoch, 2 cursor, 3 background. PlaceForm and
    // the hiding of the epoch label depend on it.
    const SColourControl controls[] = {
        {&m_gridColour, kGridColourId, IDS_TREND_GRID_COLOUR},
        {&m_epochColour, kEpochColourId, IDS_TREND_EPOCH_COLOUR},
        {&m_cursorColour, kCursorColourId, IDS_TREND_CURSOR_COLOUR},
        {&m_backgroundColour, kBackgroundColourId, IDS_TREND_BACKGROUND_COLOUR}};
    int index = 0;
    for (const SColourControl& control : controls)
    {
        auto* button = new ColourButton(this);
        button->setObjectName(QString::number(control.id));
        button->EnableOtherButton(other);
        *control.button = button;
        m_labels[index] = new QLabel(ToQString(LoadString(control.label)), this);
        m_labels[index]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ++index;
        if (control.id != kEpochColourId)
            connect(button, &ColourButton::colourPicked, this,
                    [this, id = control.id](ColourRef colour) { OnColourPicked(id, colour); });
    }
    // The epoch markers and their colour are kept in the file but not offered.
    m_epochMarkers->hide();
    m_epochColour->hide();
    m_labels[1]->hide();

    m_grid = new CTrendCtrl(this);
    // The empty rectangle is only a start; PlaceForm gives the grid its real place.
    m_grid->Create(0, kGridStyle, QRect(), this, kGridId);

    m_properties = new PropertyGrid(this);
    m_properties->setObjectName(QStringLiteral("trendProperties"));
    m_properties->EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    m_properties->hide();
    connect(m_properties, &PropertyGrid::propertyChanged, this,
            [this](PropertyItem* item) { OnPropertyEdited(item); });
    // Comes last because PlaceForm uses the check boxes, buttons, labels, grid and property list
    // without testing them for null.
    PlaceForm();
}

// Gives null for an id that is no colour button. PlaceForm uses the result untested, so a new
// colour row in kPlaces needs a case here as well.
ColourButton* CTrendConfigBar::ColourButtonOf(int id) const
{
    switch (id)
    {
    case kBackgroundColourId:
        return m_backgroundColour;
    case kGridColourId:
        return m_gridColour;
    case kEpochColourId:
        return m_epochColour;
    case kCursorColourId:
        return m_cursorColour;
    default:
        return nullptr;
    }
}

void CTrendConfigBar::PlaceForm()
{
    // Made anew on each call, so the layout follows the font the page has at that moment.
    const DluMapper dlu(font());
    int label = 0;
    for (const SControlPlace& place : kPlaces)
    {
        const QRect rect = dlu.Rect(place.rect.x(), place.rect.y(), place.rect.width(), place.rect.height());
        if (place.id == kGridMarkersId || place.id == kEpochMarkersId)
        {
            (place.id == kGridMarkersId ? m_gridMarkers : m_epochMarkers)->setGeometry(rect);
            continue;
        }
        ColourButtonOf(place.id)->setGeometry(rect);
        m_labels[label++]->setGeometry(
            dlu.Rect(kLabelLeft, place.rect.y(), kLabelWidth, place.rect.height()).adjusted(0, 0, -4, 0));
    }
    // The graphs fill the page below the background colour; the property list takes the bottom third
    // when the room left is larger than the part above it.
    const int top = m_backgroundColour->geometry().bottom() + 1 + 20;
    // Never negative, even when the page is shorter than the form above the graphs.
    const int free = std::max(0, height() - top);
    // With top at 120 and a height of 500, 380 pixels are free: the list gets 126 and the grid
    // 254, which includes the rounding remainder. At a height of 200 only 80 are free, so the grid
    // takes them all and the list is not placed.
    const int listHeight = free > top ? free / 3 : 0;
    const int gridHeight = free - listHeight;
    m_grid->setGeometry(0, top, width(), gridHeight);
    if (listHeight > 0)
        m_properties->setGeometry(0, top + gridHeight, width(), listHeight);
}

QSize CTrendConfigBar::minimumSizeHint() const
{
    // Tall enough that the property list always gets its third below the graphs: a group too small for
    // the page scrolls it rather than laying the list over the graphs.
    const QRect colours = m_backgroundColour->geometry();
    // Must match the calculation of top in PlaceForm. With top at 120 the minimum height is 300,
    // which leaves 180 free: more than 120, so the list gets 60 and the grid 120.
    const int top = colours.bottom() + 1 + 20;
    return {colours.right() + 1 + 8, 2 * top + 60};
}

QSize CTrendConfigBar::sizeHint() const
{
    const DluMapper dlu(font());
    // expandedTo takes the larger value of each dimension, so the preferred size does not fall
    // below the minimum.
    return minimumSizeHint().expandedTo(QSize(dlu.dx(kTemplateWidth), dlu.dy(kTemplateHeight) + 240));
}

void CTrendConfigBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The widget already has its new size when the event arrives, so PlaceForm can read width()
    // and height().
    PlaceForm();
}

void CTrendConfigBar::keyPressEvent(QKeyEvent* event)
{
    // Only plain F1 is taken; with a modifier, as in Shift+F1, the key goes on to QWidget.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, kHelpTopic);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CTrendConfigBar::ResetColours()
{
    m_backgroundColour->SetColour(kDefaultBackground);
    m_gridColour->SetColour(kDefaultGrid);
    m_cursorColour->SetColour(kDefaultCursor);
    // The epoch button is hidden but reset too, since CurrentViewSettings still passes its colour
    // on to the file.
    m_epochColour->SetColour(kDefaultEpoch);
}

bool CTrendConfigBar::IsModified() const
{
    // The form and the grid keep separate flags; an edit in either one makes the page modified.
    return m_bModified || m_grid->IsModified();
}

void CTrendConfigBar::SetModified(bool modified)
{
    // Setting the flag marks the page alone, whereas clearing it has to reach the grid, or
    // IsModified would stay true.
    m_bModified = modified;
    if (!modified)
        m_grid->SetModified(false);
}

void CTrendConfigBar::Notify(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    // Done for each broadcast, even one the switch ignores, so that page and grid work with the
    // same document. It becomes null when there is no resolver or the resolver finds nothing; the
    // page does not own it.
    m_document = m_resolver ? m_resolver(document) : nullptr;
    m_grid->SetDocument(m_document);
    switch (code)
    {
    case DN_TREND_LAYOUT_LOADED:
        // A document that could not read its layout has no path: the page keeps what it shows.
        if (m_document)
            if (const std::string path = m_document->GetTrendLayoutPath(); !path.empty())
                LoadTrendLayout(path);
        break;
    case DN_TREND_GRAPH_MOVED:
    {
        // Two 16-bit numbers share the parameter, the low half being the first argument:
        // 0x00020005 becomes MoveGraph(5, 2). The unsigned type keeps the shift free of sign bits.
        const auto value = static_cast<std::uintptr_t>(parameter);
        m_grid->MoveGraph(static_cast<int>(value & 0xFFFF), static_cast<int>((value >> 16) & 0xFFFF));
        break;
    }
    case DN_TREND_GRAPH_SIZES:
        // The parameter is the address of a float array and no count comes with it; the reader has
        // to find the end by the -1 that closes the heights.
        m_grid->SetGraphSizes(reinterpret_cast<const float*>(parameter));
        break;
    case DN_CONFIG_CLOSED:
        OnConfigClosed();
        break;
    default:
        break;
    }
}

void CTrendConfigBar::OnConfigClosed()
{
    m_grid->Reset();
    ResetColours();
    m_gridMarkers->setChecked(false);
    m_epochMarkers->setChecked(false);
    m_properties->RemoveAll();
    m_properties->hide();
    // What the page shows now belongs to no file: nothing is left to save.
    m_bModified = false;
}

STrendViewSettings CTrendConfigBar::CurrentViewSettings() const
{
    STrendViewSettings settings;
    settings.m_gridMarkers = m_gridMarkers->isChecked();
    settings.m_epochMarkers = m_epochMarkers->isChecked();
    settings.m_gridColour = m_gridColour->GetColour();
    settings.m_cursorColour = m_cursorColour->GetColour();
    settings.m_epochColour = m_epochColour->GetColour();
    settings.m_backgroundColour = m_backgroundColour->GetColour();
    // The page has no control for the label width, so the document supplies it; without a document
    // 0 goes into the settings.
    settings.m_labelWidth = m_document ? m_document->GetTrendLabelWidth() : 0;
    return settings;
}

void CTrendConfigBar::LoadTrendLayout(const std::string& path)
{
    m_bModified = false;
    XmlDocument document;
    // A file that does not parse reads as an empty document: every element is absent.
    document.Load(path);
    try
    {
        // Reads all settings before a control changes: a ComError here leaves the form and graphs
        // as they were, while one from LoadGraphs comes after the form has taken its new values.
        const STrendViewSettingsRead read = ReadTrendViewSettings(document);
        if (read.m_gridMarkers)
            m_gridMarkers->setChecked(*read.m_gridMarkers);
        if (read.m_epochMarkers)
            m_epochMarkers->setChecked(*read.m_epochMarkers);
        // The pairs refer to the optionals inside `read`, which must therefore outlive the loop.
        // An empty optional leaves its button alone.
        const std::pair<const std::optional<ColourRef>&, ColourButton*> colours[] = {
            {read.m_backgroundColour, m_backgroundColour},
            {read.m_gridColour, m_gridColour},
            {read.m_cursorColour, m_cursorColour},
            {read.m_epochColour, m_epochColour}};
        for (const auto& [colour, button] : colours)
            if (colour)
                button->SetColour(*colour);
        m_grid->LoadGraphs(document.SelectSingleNode("./QVTREND/GRAPHS"));
    }
    catch (const ComError&)
    {
        // What was read stays.
    }
}

bool CTrendConfigBar::SaveTrendLayout(const std::string& path)
{
    // Both ways to fail, a ComError while building the document and a Save that returns false,
    // leave before the flags are cleared.
    try
    {
        XmlDocument document;
        XmlNode graphs = WriteTrendViewSettings(document, CurrentViewSettings());
        m_grid->SaveGraphs(document, graphs);
        if (!document.Save(path))
            return false;
    }
    catch (const ComError&)
    {
        return false;
    }
    // Only a file on disk holds the edits: a failed save leaves them marked.
    SetModified(false);
    return true;
}

bool CTrendConfigBar::FillObjectList(QComboBox* objects, PropertyGrid*)
{
    if (!objects)
        return false;
    // The names are added in row order, after whatever the box already holds; it is not emptied
    // first.
    for (int row = 0; row < m_grid->GetGraphCount(); ++row)
        objects->addItem(ToQString(m_grid->GetGraph(row)->GetName()));
    return true;
}

LRESULT CTrendConfigBar::OnTrendGridNotify(WPARAM code, LPARAM row)
{
    const int graphRow = static_cast<int>(row);
    // The grid is changed first and the document told afterwards, so its listeners hear of a
    // change already made. Without a document the grid is still edited.
    switch (static_cast<int>(code))
    {
    case TGN_GRAPH_SELECTED:
        if (const CPolyTrendInfo* graph = m_grid->GetGraph(graphRow))
            ShowGraphProperties(*graph);
        else
        {
            // No graph is selected: no settings of a former one stay on show.
            m_properties->RemoveAll();
            m_properties->hide();
        }
        break;
    case TGN_INSERT_GRAPH:
    {
        const int inserted = m_grid->InsertGraph(graphRow);
        // Passes on the row InsertGraph returned, not the one that was asked for.
        if (m_document)
            m_document->NotifyTrendGraphAdded(inserted);
        break;
    }
    case TGN_DELETE_GRAPH:
        // The document hears of a removal only when the grid did delete the row; otherwise the
        // live view would drop a graph that the editor still has.
        if (m_grid->DeleteGraph(graphRow) && m_document)
            m_document->NotifyTrendGraphRemoved(graphRow);
        break;
    case TGN_GRAPH_CHANGED:
        OnGraphChanged(graphRow);
        break;
    default:
        break;
    }
    return 0;
}

void CTrendConfigBar::ShowGraphProperties(const CPolyTrendInfo& graph)
{
    const int count = graph.GetPropertyCount();
    // Emptied before the count is tested, so a graph without properties does not leave the rows of
    // the previous one behind.
    m_properties->RemoveAll();
    if (count == 0)
    {
        m_properties->hide();
        return;
    }
    for (int row = 0; row < count; ++row)
        m_properties->AddProperty(MakePropertyItem(graph.CreateProperty(row)));
    m_properties->show();
}

void CTrendConfigBar::OnGraphChanged(int row)
{
    // A row the grid does not have gives null and is ignored.
    const CPolyTrendInfo* graph = m_grid->GetGraph(row);
    if (!graph || !m_document)
        return;
    std::string text;
    try
    {
        // A scratch document holds just this graph, written by the graph's own SaveToXml; its
        // GRAPH element as text is what the document receives. If the writing throws, nothing is
        // sent, so no half-written graph goes out.
        XmlDocument document;
        XmlNode element = document.AppendChild(document.CreateElement("GRAPH"));
        graph->SaveToXml(document, element);
        text = element.Xml();
    }
    catch (const ComError&)
    {
        return;
    }
    if (!text.empty())
        m_document->SetSelectedTrendGraph(row, text);
}

void CTrendConfigBar::OnPropertyEdited(PropertyItem* item)
{
    if (!item)
        return;
    // The row's m_data travels along and tells which property of the graph is meant.
    m_grid->ApplyPropertyChange(PropertyOf(*item));
    m_bModified = true;
}

void CTrendConfigBar::OnGridMarkersClicked()
{
    // Set before the document is looked at, because the edit has to be saved even when no live
    // view can follow it.
    m_bModified = true;
    if (m_document)
        m_document->SetTrendGridMarkers(m_gridMarkers->isChecked());
}

void CTrendConfigBar::OnColourPicked(int id, ColourRef colour)
{
    // The colours are part of the file: a new one is an edit to save.
    m_bModified = true;
    if (!m_document)
        return;
    // Three ids are enough here: BuildForm connects no handler to the epoch button.
    const auto value = static_cast<std::uint32_t>(colour);
    if (id == kGridColourId)
        m_document->SetTrendGridColour(value);
    else if (id == kCursorColourId)
        m_document->SetTrendCursorColour(value);
    else if (id == kBackgroundColourId)
        m_document->SetTrendBackgroundColour(value);
}
