#pragma once

#include "platform/WindowMessages.h"

#include <cstdint>
#include <memory>
#include <string>

class CChannelList;
class CNyxarDoc;
class CTechNoteStore;
class IQvMontage;
class QWidget;

// What the document needs of the main frame. The frame implements it and hands itself to the document
// (CNyxarDoc::SetFrame); without a frame the document runs headless and skips these steps.
class IDocumentFrame
{
public:
    // The receiver of WM_DATATHREAD_NOTIFY; the frame forwards it to CNyxarDoc::OnDataThreadMessage.
    virtual HWND GetDataThreadReceiver() = 0;
    // The owner of the document's message boxes (null: the application).
    virtual QWidget* GetMessageOwner() = 0;
    // The document's title changed; the frame shows it in its caption.
    virtual void OnDocumentTitleChanged(const std::string& title) = 0;
    // The document's state or status line changed; the frame refreshes its status display ("Patient: %s"
    // and the status line).
    virtual void RefreshStatus() = 0;
    // What the live traces cannot show as the configuration has it, in the status bar while nothing else
    // is shown there; empty: nothing to tell.
    virtual void ShowLiveDataNotice(const std::string& text) = 0;
    // Registers every bar's notifier with the document (CNyxarDoc::AddNotifier skips duplicates).
    virtual void RegisterBarNotifiers() = 0;

    // Toolbar combo boxes.
    virtual void RefillTraceLayoutCombo() = 0;
    virtual void RefillTrendLayoutCombo() = 0;
    // Empty name: the first item.
    virtual void SelectTraceLayoutItem(const std::string& name) = 0;
    virtual void SelectTrendLayoutItem(const std::string& name) = 0;
    virtual void SelectObsChartItem(const std::string& name) = 0;
    // Observation chart, trace layout and trend layout combo boxes back to their first item.
    virtual void ResetDisplayCombos() = 0;

    // Loads the listed layout of that name (the trace layout through CNyxarDoc::SetMontage, the trend
    // layout through CNyxarDoc::LoadTrendLayout); a name not listed leaves the current one.
    virtual void LoadTraceLayoutByName(const std::string& name) = 0;
    virtual void LoadTrendLayoutByName(const std::string& name) = 0;
    // Rebuilds the trace panes from the montage (null: none).
    virtual void LoadTracePanes(IQvMontage* montage) = 0;
    // The trace layout as the panes show it, as the text of a layout file; empty when it cannot be made.
    // Asking changes nothing: what was modified stays modified.
    virtual std::string GetMontageText() { return {}; }
    // A load is no edit: the defaults bar forgets the change the loaded layouts made to it.
    virtual void ClearDefaultsModified() = 0;
    // Whether the defaults bar holds a change not saved; a load keeps a change made before it.
    virtual bool AreDefaultsModified() = 0;

    // Shows the layout manager for trace or trend layouts with the current layout's name; true when it
    // changed files, and then *currentName is the current layout's name after its renames and deletions.
    virtual bool ManageLayouts(bool traceLayouts, std::string* currentName) = 0;

    // Writes the configuration file; the writer reports its own failures.
    virtual bool WriteConfigurationFile(const std::string& path) = 0;
    virtual void SaveAllFiles(bool saveAs) = 0;
    virtual bool IsAnyFileModified() = 0;

    // The shared channel list (CSharedChannelList::RebuildChannelList); sets *rebuilt when it built a
    // new one, never clears it.
    virtual std::shared_ptr<CChannelList> RebuildChannelList(bool* rebuilt, bool keepCurrent) = 0;
    // Analysis settings values BODY POSITION CHANNEL and LIGHT CHANNEL.
    virtual int GetBodyPositionChannel() = 0;
    virtual int GetLightChannel() = 0;

protected:
    ~IDocumentFrame() = default;
};

// What the document reads of the application object.
class IDocumentApp
{
public:
    virtual std::string GetDriverName() = 0;
    virtual std::string GetDriverDisplayName() = 0;
    virtual std::string GetConnectionString() = 0;
    // The file named on the command line; empty when none.
    virtual std::string GetFileToOpen() = 0;
    // The m switch of the command line.
    virtual bool GetSwitchM() = 0;
    // The window-title text for the given text (null: none).
    virtual std::string MakeDriverTitle(const char* text) = 0;
    // The patient of the study New Study or Patient Details named last, as the program shows it.
    virtual std::string GetStudyTitle() { return {}; }
    // True while an automation client holds the application.
    virtual bool IsAutomated() = 0;
    // The technician-notes store handed out with DN_DOCUMENT_OPENED (null when there is none).
    virtual CTechNoteStore* GetTechnicianNotes() = 0;
    // True when trace grids are given as a number of divisions (else as a spacing).
    virtual bool IsGridByDivisions() { return false; }
    // The folder of the stored study the application was asked to work on; empty when none.
    virtual std::string GetStudyFolder() { return {}; }
    // The t switch of the command line: the device is connected through a serial link.
    virtual bool GetSwitchT() { return false; }
    // The recording mode of the last New Study (0 local, 1 ambulatory only, 2 both) and its ambulatory
    // settings, with which a data thread is made.
    virtual int GetStudyMode() { return 0; }
    virtual std::string GetAmbulatorySettings() { return {}; }

protected:
    ~IDocumentApp() = default;
};

// A view of the document: hears its update hints (shell/ViewHints.h).
class IDocumentView
{
public:
    virtual void OnUpdate(int hint, std::intptr_t argument) = 0;

protected:
    ~IDocumentView() = default;
};
