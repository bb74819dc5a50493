#pragma once

#include "obscharts/ObsChartColumnDialogs.h"
#include "obscharts/ObsChartDocument.h"
#include "shell/DockingBar.h"
#include "shell/FileSaveInterfaces.h"

#include <string>
#include <vector>

class CObsChartPreviewCtrl;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The "Observation Chart" page of the "Recording Configuration" group: the template of the configuration's
// observation chart, its columns (with a preview of them), the interval at which rows fall due and how the
// person is told. It loads the template whenever the document names a chart, writes it when the frame saves
// it, and says whether it holds changes and whether it has columns that can be deleted.
class CObsChartConfigBar : public CDockingBar, public IDisplayFileWriter
{
public:
    static constexpr int IDC_FREQUENCY = 1192;
    static constexpr int IDC_NOTIFY_GROUP = 1194;
    static constexpr int IDC_OPEN_CHART = 1182;
    static constexpr int IDC_TRAY_MESSAGE = 1193;
    static constexpr int IDC_ADD_COLUMN = 1128;
    static constexpr int IDC_DELETE_COLUMN = 1129;
    static constexpr int IDC_PREVIEW_LABEL = 1197;
    static constexpr int kLoadedColumnCtrlId = 1000; // + column
    static constexpr unsigned kHelpTopic = 30210;

    // Without a resolver the bar reads the program's document.
    CObsChartConfigBar(int controlId, const std::string& caption, ObsChartDocumentResolver resolver = {});
    ~CObsChartConfigBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // 1 when the template was read; 0 leaves the page as it was (or, for a file read but holding no Entry,
    // without any column).
    int LoadTemplate(const std::string& path);
    // 1 when the template was written; only then is the page unmodified.
    int SaveXML(const std::string& path);
    // The page's empty template: the time column alone, no interval, the chart opened on a new row.
    void ClearTemplate();
    void OnAddColumn();
    void OnDeleteColumn();
    // True when the template has a column besides the time column.
    bool HasColumns() const { return m_bHasColumns; }
    // True when the file exists and can be opened for reading.
    static bool FileExists(const std::string& path);

    // IDisplayFileWriter.
    bool SaveDisplayFile(const std::string& path) override { return SaveXML(path) == 1; }
    bool IsDisplayFileModified() const override { return IsModified(); }
    void SetDisplayFileModified(bool modified) override { SetModified(modified); }

    // For tests and the frame: the columns as the template holds them, the preview and the controls.
    const std::vector<COLUMN_INFORMATION>& Columns() const { return m_columns; }
    CObsChartPreviewCtrl* Preview() const { return m_preview; }
    QLineEdit* FrequencyEdit() const { return m_frequency; }
    QRadioButton* OpenChartRadio() const { return m_openChart; }
    QRadioButton* TrayMessageRadio() const { return m_trayMessage; }
    QPushButton* AddColumnButton() const { return m_addColumn; }
    QPushButton* DeleteColumnButton() const { return m_deleteColumn; }

protected:
    bool OnCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildPage();
    void PlacePage();
    void ResetTemplate();
    void LoadChart(const std::string& name);
    void SetHasColumns(bool hasColumns);
    void SetFrequencyText(const QString& text);
    void SetPageBackground(const QBrush& brush);
    // Appends a preview column and makes the single data row again; its index.
    int AppendPreviewColumn(int width, const std::string& title);
    void DeletePreviewColumn(int column);

    ObsChartDocumentResolver m_resolver;
    IObsChartDocument* m_document = nullptr;
    QWidget* m_page = nullptr;
    QLabel* m_frequencyLabel = nullptr;
    QLineEdit* m_frequency = nullptr;
    QGroupBox* m_notifyGroup = nullptr;
    QRadioButton* m_openChart = nullptr;
    QRadioButton* m_trayMessage = nullptr;
    QPushButton* m_addColumn = nullptr;
    QPushButton* m_deleteColumn = nullptr;
    QLabel* m_previewLabel = nullptr;
    CObsChartPreviewCtrl* m_preview = nullptr;
    std::vector<COLUMN_INFORMATION> m_columns;
    std::string m_strChartName;
    std::string m_strFolder;
    bool m_bHasColumns = false;
    // Off while the page itself writes the Frequency field.
    bool m_bNotifyChanges = true;
};
