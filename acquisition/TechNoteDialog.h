#pragma once

#include "foundation/BCGPPSGDialog.h"

class CTechNoteStore;
class QComboBox;
class QPlainTextEdit;

// "Technician Note": the technician picks one of the stored notes, which closes the dialog at once, or
// types a description. After IDOK the caller reads m_strDescription.
class CTechNoteDialog : public CBCGPPSGDialog
{
public:
    static constexpr unsigned IDD = 186;
    static constexpr int IDC_NOTE_LIST = 1163;
    static constexpr int IDC_DESCRIPTION = 1002;
    static constexpr unsigned kHelpTopic = 40210;

    // The store is not owned and may be null.
    CTechNoteDialog(const CTechNoteStore* store, QWidget* parent);
    ~CTechNoteDialog() override;

    QString m_strDescription;

    QComboBox* NoteList() const { return m_noteList; }
    QPlainTextEdit* Description() const { return m_description; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnSelChangeNote(int index);

    const CTechNoteStore* m_pStore;
    QComboBox* m_noteList;
    QPlainTextEdit* m_description;
};
