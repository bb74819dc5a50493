#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SNoteFate;
class CImpedanceOwner;
class CMainFrame;
class CVideoWnd;
class CNyxarDoc;

// The acquisition menu of the main window: shown only when the program runs with acquisition commands,
// each command's rule for being enabled, and its handler. A command of the menu gets its handler and its
// rule here; one without a handler stays disabled.
//
// New Study asks about unsaved edits, takes the patient, the configuration and the trace layout, has the
// document's data thread load the configuration and then create the study; once the thread has created it,
// the study gets its settings and files and starts recording. Close Study ends it once the user agrees,
// Patient Details edits the current patient record, Impedance opens the impedance display and Bi-level
// Pressure enters the pressures into the study that records. Save workspace layout as default keeps the main
// window's layout as the workspace of the driver and connection; the program gives it back when it next
// connects to that driver and connection. Video opens the video window, which previews the video server's
// picture and records it timed from the start of the study that records. Technician Note enters a note into
// the study that records, and F5 to F9 enter the notes bound to them.
class CAcquisitionCommands
{
public:
    // The record the driver keeps for the patient of the current study.
    static constexpr std::int32_t kCurrentPatientRecord = 1;

    // True when the environment asks for the acquisition commands (TOLVANE_ACQUISITION=1).
    static bool IsRequested();
    // The commands of the acquisition menu.
    static bool Handles(unsigned command);

    explicit CAcquisitionCommands(CMainFrame& frame);
    ~CAcquisitionCommands();

    // The rule of a command of the menu; false for any other command.
    bool IsEnabled(unsigned command) const;
    // The data thread's notifications, after the document has seen them; takes what it handles.
    void OnDataThreadMessage(Message& message);

    enum class StudyState
    {
        None,
        Creating, // asked for, not yet recording
        Recording
    };
    StudyState GetStudyState() const { return m_state; }
    CImpedanceOwner* Impedance() const { return m_impedance.get(); }
    CVideoWnd* Video() const { return m_video.get(); }

    void OnNewStudy();
    void OnCloseStudy();
    // Close Study's question, or its close options while the device records by itself; false when the user
    // keeps the study (or there is none). *stopAmbulatory: the device's own recording ends too.
    bool ConfirmCloseStudy(bool* stopAmbulatory);
    // Has the data thread close the study, as Close Study does once the user agreed.
    void CloseStudy(bool stopAmbulatory);
    void OnPatientDetails();
    void OnImpedance();
    // Technician Note: the dialog's note, as a user event at the time the command was chosen (a calibration
    // event during patient calibration).
    void OnTechnicianNote();
    void OnVideo();
    void OnSaveWorkspace();

private:
    CNyxarDoc* Document() const;
    void OnConfigurationLoaded(bool loaded);
    void OnStudyCreated(bool created);
    void OnStudyFilesCreated(bool created);
    void Fail(const std::string& text);
    // A New Study that did not come about: the window names no patient of it.
    void ForgetNewStudy();
    // The status bar says what became of notes the data thread stored or kept (DTN_NOTE_FATE), with their
    // time as a clock time and the time in the study; the log has it too.
    void TellNoteNews(const CNyxarDoc& document, const std::vector<SNoteFate>& notes);

    CMainFrame& m_frame;
    StudyState m_state = StudyState::None;
    // The study asked for, while its configuration loads.
    struct SPendingStudy
    {
        std::string configPath;
        std::string patientXml;
        std::string traceLayoutPath;
    } m_pending;
    bool m_configurationLoading = false;
    // The workspace is given back at the first connection only: later ones keep what the user arranged.
    bool m_workspaceLoaded = false;
    std::unique_ptr<CImpedanceOwner> m_impedance;
    std::unique_ptr<CVideoWnd> m_video;
};
