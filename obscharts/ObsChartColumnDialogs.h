#pragma once

#include "foundation/BCGPDialog.h"

#include <QString>
#include <string>
#include <vector>

class CRecordingConfig;
class QComboBox;
class QLineEdit;
class QListWidget;

// One column of the template being edited: its title and its type ("(none)" or a channel name).
struct COLUMN_INFORMATION
{
    std::string m_name;
    std::string m_type;
    bool operator==(const COLUMN_INFORMATION&) const = default;
};

// "New Column": the name and type of one new column. The types offered are "(none)" and the loaded
// configuration's synchronous linear and stepped channels; choosing a channel takes its name and locks the
// name field, "(none)" unlocks it again. Nothing is checked here: the editor refuses duplicates.
class CNewObsChartColDlg : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 198;
    static constexpr int IDC_NAME = 1127;
    static constexpr int IDC_TYPE = 1130;

    // `configuration` may be null (then only "(none)" is offered). After IDOK `name` holds the name field's
    // text and `type` the chosen type (unchanged when no item is chosen).
    CNewObsChartColDlg(std::string& name, std::string& type, const CRecordingConfig* configuration,
                       QWidget* parent = nullptr);
    ~CNewObsChartColDlg() override;

    QLineEdit* NameEdit() const { return m_name; }
    QComboBox* TypeList() const { return m_type; }
    void OnTypeChanged();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillTypeList();

    std::string& m_strName;
    std::string& m_strType;
    const CRecordingConfig* m_pConfig;
    QLineEdit* m_name;
    QComboBox* m_type;
};

// "Select Columns to Delete": moves columns between "Available Columns" (every column but the first, the
// time column) and "Deletion Set". The set names the columns in the order they were moved there, each with
// its index in the column list, so that a column is deleted by its place even when two share a title.
class DeleteObsChartDlg : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 201;
    static constexpr int IDC_AVAILABLE = 1136;
    static constexpr int IDC_DELETION_SET = 1141;
    static constexpr int IDC_ADD = 1138;
    static constexpr int IDC_REMOVE = 1139;
    static constexpr int IDC_DELETE_ALL = 1140;

    struct SDeletion
    {
        std::string m_name;
        int m_index;
        bool operator==(const SDeletion&) const = default;
    };

    DeleteObsChartDlg(const std::vector<COLUMN_INFORMATION>& columns, std::vector<SDeletion>& deletionSet,
                      QWidget* parent = nullptr);
    ~DeleteObsChartDlg() override;

    // The index of the first column from the second on with that name; -1 when none.
    int FindColumn(const std::string& name) const;

    QListWidget* Available() const { return m_available; }
    QListWidget* DeletionSetList() const { return m_deletionList; }
    void OnAdd();
    void OnRemove();
    void OnDeleteAll();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;

private:
    // Moves the items of `from` (the selected ones, or all) to the end of `to`, in list order.
    std::vector<SDeletion> MoveItems(QListWidget* from, QListWidget* to, bool all);

    const std::vector<COLUMN_INFORMATION>& m_columns;
    std::vector<SDeletion>& m_deletionSet;
    QListWidget* m_available;
    QListWidget* m_deletionList;
};
