#pragma once

#include "foundation/Notifiers.h"
#include "platform/Window.h"
#include "platform/ui/ColourRef.h"
#include "trends/TrendLayoutFile.h"

#include <QWidget>
#include <functional>
#include <string>

class CPolyTrendInfo;
class CTrendCtrl;
class ColourButton;
class ITrendDocument;
class PropertyItem;
class QCheckBox;
class QLabel;
struct STrendProperty;

// The trend layout editor page of the "View Configuration" group: the trend view's grid switch and
// colours, the graphs (CTrendCtrl) and the settings of the selected graph in a property list. It reads
// the trend layout file the document loaded, writes the file when the frame saves the trend layout, hands
// every edit that the live trend view must follow to the document, takes over graph moves and sizes from
// the live view, and says whether anything changed since the last load or save. It is the content of the
// page's docking bar, which the main frame makes.
class CTrendConfigBar : public QWidget,
                        public MessageWindow,
                        public CToolBarNotifier,
                        public CPropertiesNotifier
{
public:
    // Turns the document of a broadcast into the services the page uses.
    using DocumentResolver = std::function<ITrendDocument*(CNyxarDoc*)>;

    static constexpr int kGridMarkersId = 1066;
    static constexpr int kEpochMarkersId = 1067;
    static constexpr int kBackgroundColourId = 1070;
    static constexpr int kGridColourId = 1071;
    static constexpr int kEpochColourId = 1072;
    static constexpr int kCursorColourId = 1073;
    static constexpr int kGridId = 512;
    static constexpr unsigned kHelpTopic = 30250;

    // The page's own colours (COLORREF) before a layout is read and after the configuration closes.
    static constexpr ColourRef kDefaultBackground = 0xDDF7F7;
    static constexpr ColourRef kDefaultGrid = 0x96DCAA;
    static constexpr ColourRef kDefaultCursor = 0x80;
    static constexpr ColourRef kDefaultEpoch = 0x96C882;

    explicit CTrendConfigBar(DocumentResolver resolver, QWidget* parent = nullptr);
    ~CTrendConfigBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;
    ITrendDocument* GetDocument() const { return m_document; }

    // Fills the page from a trend layout file. An element the file lacks leaves its control as it was; a
    // file without GRAPHS leaves no graphs.
    void LoadTrendLayout(const std::string& path);
    // True when the file was written; only then are the page and its graphs unmodified.
    bool SaveTrendLayout(const std::string& path);
    bool IsModified() const;
    // Clearing clears the graphs' flag too.
    void SetModified(bool modified);
    void ResetColours();
    // The view settings the controls hold, as the file gets them.
    STrendViewSettings CurrentViewSettings() const;

    // CPropertiesNotifier: nothing in the program asks a trend page for these.
    bool FillObjectList(QComboBox* objects, PropertyGrid* properties) override;
    void OnPropertyChanged(PropertyGrid* properties, QComboBox* objects, PropertyItem* edited) override {}
    void OnObjectSelected(PropertyGrid* properties, QComboBox* objects) override {}

    // WM_TRENDGRID_NOTIFY from the graph grid.
    LRESULT OnTrendGridNotify(WPARAM code, LPARAM row);
    void ShowGraphProperties(const CPolyTrendInfo& graph);
    // Hands graph `row` to the live view through the document.
    void OnGraphChanged(int row);
    // The property list's report of a row the person changed.
    void OnPropertyEdited(PropertyItem* item);

    // The widgets, for tests.
    CTrendCtrl* Grid() const { return m_grid; }
    PropertyGrid* Properties() const { return m_properties; }
    QCheckBox* GridMarkersCheck() const { return m_gridMarkers; }
    QCheckBox* EpochMarkersCheck() const { return m_epochMarkers; }
    ColourButton* ColourButtonOf(int id) const;

    // The dialog's own size; at least its controls and a few rows of graphs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildForm();
    void PlaceForm();
    void OnGridMarkersClicked();
    void OnColourPicked(int id, ColourRef colour);
    void OnConfigClosed();

    DocumentResolver m_resolver;
    CTrendCtrl* m_grid = nullptr;
    QCheckBox* m_gridMarkers = nullptr;
    QCheckBox* m_epochMarkers = nullptr;
    ColourButton* m_backgroundColour = nullptr;
    ColourButton* m_gridColour = nullptr;
    ColourButton* m_cursorColour = nullptr;
    ColourButton* m_epochColour = nullptr;
    QLabel* m_labels[4] = {};
    PropertyGrid* m_properties = nullptr;
    ITrendDocument* m_document = nullptr;
    bool m_bModified = false;
};
