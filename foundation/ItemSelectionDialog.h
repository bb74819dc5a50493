#pragma once

#include "foundation/ResizingDialog.h"

#include <QStringList>

class QListWidget;

// Lets the user pick several texts from a sorted list; the caller fills m_items before DoModal and reads
// m_selectedItems after IDOK.
class CItemSelectionDialog : public CResizingDialog
{
public:
    static constexpr unsigned IDD = 228;
    static constexpr int IDC_LIST = 1008;

    CItemSelectionDialog(const QString& caption, QWidget* parent);
    ~CItemSelectionDialog() override;

    QStringList m_items;
    QStringList m_selectedItems;

    QListWidget* List() const { return m_list; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnSelChangeList();

    QListWidget* m_list;
    QString m_caption;
};
