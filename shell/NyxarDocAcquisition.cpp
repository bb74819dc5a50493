// What the document does for a recording: copies into the study folder, the title, events, lost data,
// the bi-level entry, montage-change notes, the study placard, and the data thread's answers.
#include "shell/NyxarDoc.h"

#include "acquisition/BipapDialog.h"
#include "components/interfaces/Montage.h"
#include "components/interfaces/StudyStore.h"
#include "foundation/NumberFormat.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "recording/DataThread.h"
#include "recording/TechNoteStore.h"
#include "res/BroadcastCodes.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/DocumentFrame.h"
#include "shell/InterruptedStudy.h"
#include "shell/ViewHints.h"

#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{
// Passes what is entered or edited during a study on to the data thread, keeps the document's own
// copy of the latest event, title, bi-level values and montage note, and tells views and
// listeners. The data thread can be absent, so it is looked up again when needed, and without it a
// query gives a neutral value and a command usually does nothing. Typed notes are routed to the
// calibration or the recording by state. Montage edits gather in a flag and a note until a zero
// timer sends them as one change. OnStudyFilesCreated fills the study folder and sets the mark
// that ForgetStudyNote later takes back.
constexpr std::int32_t kLostDataEvent = 6;
constexpr std::int32_t kValueEvent = 15;

// Copies unless the target exists: a study's files are never replaced. The copy is whole or absent: it is
// written beside the target and moved there without replacing what may have appeared meanwhile. False,
// with the reason, when the source cannot be read or the copy cannot be made; a target that is there
// already is no failure.
bool CopyIfAbsent(const std::string& source, const std::string& target, std::string& error)
{
    std::string content;
    // An empty source means there is no such file to copy and counts as success, so a document
    // without, say, a trend layout reports no problem.
    if (source.empty() || FileExists(target))
        return true;
    if (!ReadFileText(source, content, &error))
        return false;
    const std::string part = target + ".part";
    if (!WriteFileAtomic(part, content, &error))
        return false;
    if (MoveFileNoReplace(part, target))
        return true;
    // errno is saved at once, because removing the part file below may overwrite it before it is
    // compared and turned into text.
    const int code = errno;
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    // Another writer made the target between the first check and the move. Its file stays and the
    // result is the same as if it had been there from the start.
    if (code == EEXIST)
        return true;
    error = "cannot move \"" + part + "\" to \"" + target + "\": " + std::strerror(code);
    return false;
}
} // namespace

// The member, the data thread and the document title are all set before the broadcast, so a
// listener that asks any of them gets the new title.
void CNyxarDoc::SetStudyTitle(const std::string& title)
{
    m_strStudyTitle = title;
    if (CDataThread* thread = GetDataThread())
        thread->SetStudyTitle(title);
    SetTitle(title.c_str());
    Broadcast(DN_STUDY_TITLE_CHANGED);
}

// Takes title and folder from the study the data thread holds, after the study has applied its
// settings through freshly created store, server and settings objects. The condition stops at the
// first failure and returns false with title and folder unchanged. Unlike SetStudyTitle it neither
// hands the title to the thread nor broadcasts.
bool CNyxarDoc::RefreshStudyTitle()
{
    CDataThread* thread = GetDataThread();
    CStudy* study = thread ? thread->GetStudy() : nullptr;
    ComPtr<IQvStudyStore> store;
    ComPtr<IQvStudyServer> server;
    ComPtr<IQvStudySettings> settings;
    if (!study || FAILED(CreateObservationStore(&store)) || !store ||
        FAILED(Registry().CreateInstance(kStudyServerProgId, &server)) ||
        FAILED(Registry().CreateInstance(kStudySettingsProgId, &settings)) ||
        !study->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0))
        return false;
    m_strStudyTitle = study->GetPatientName();
    SetTitle(m_strStudyTitle.c_str());
    m_strStudyFolder = study->GetStudyFolder();
    return true;
}

// Works without a study in the data thread: it opens the application's study folder directly. True
// means that the store opened, not that a name was found. If either name is missing or is not a
// string, the old title stays while the folder is already the new one.
bool CNyxarDoc::LoadPatientName()
{
    const std::string folder = m_app ? m_app->GetStudyFolder() : std::string();
    ComPtr<IQvStudyStore> store;
    if (folder.empty() || FAILED(CreateObservationStore(&store)) || !store || FAILED(store->Open(folder)))
        return false;
    m_strStudyFolder = folder;
    ComPtr<IQvPatient> patient;
    Variant surname, givenName;
    if (SUCCEEDED(store->GetPatient(patient.Put())) && patient && SUCCEEDED(patient->GetValue("Surname", &surname)) &&
        SUCCEEDED(patient->GetValue("GivenName", &givenName)) && surname.Type() == VT_BSTR &&
        givenName.Type() == VT_BSTR)
    {
        // Surname comes first, so "Doe" and "Jane" give "Doe Jane".
        m_strStudyTitle = surname.Text() + " " + givenName.Text();
        if (CDataThread* thread = GetDataThread())
            thread->SetStudyTitle(m_strStudyTitle);
        SetTitle(m_strStudyTitle.c_str());
    }
    return true;
}

// Writes the name and value pairs to the study's patient and commits them together. Without a data
// thread or a study store there is nothing to write to, and that counts as success. `problem` may
// be null and is written only on failure.
bool CNyxarDoc::StoreStudyPatient(const std::vector<std::pair<std::string, std::string>>& values,
                                  std::string* problem)
{
    CDataThread* thread = GetDataThread();
    ComPtr<IQvStudyStore> store;
    if (!thread || FAILED(thread->GetStudyObject(&store)) || !store)
        return true;
    ComPtr<IQvPatient> patient;
    HRESULT hr = store->GetPatient(patient.Put());
    // The first failure stays in hr: the values after it are skipped and the commit is not
    // reached, so hr still holds the cause when the reason is built below.
    for (const auto& [name, value] : values)
        if (SUCCEEDED(hr))
            hr = patient->SetValue(name, Variant(value));
    if (SUCCEEDED(hr))
        hr = store->Commit();
    if (SUCCEEDED(hr))
        return true;
    // The store's own description is preferred. The general text for hr is used only when the
    // store has none or cannot give it.
    if (problem && (FAILED(store->GetLastError(problem)) || problem->empty()))
        *problem = ComError(hr).what();
    return false;
}

void CNyxarDoc::CopyConfigurationToStudy()
{
    CDataThread* thread = GetDataThread();
    if (!thread)
        return;
    const std::string studyFolder = thread->GetStudyName();
    if (studyFolder.empty())
        return;
    // The study records with the files New Study chose, which need not be the ones the document shows.
    const std::string config = thread->GetStudyConfigurationPath();
    const std::string traceLayout = thread->GetStudyTraceLayoutPath();
    std::string problems;
    // An empty path from the thread falls back to the document's own file. The trend layout always
    // comes from the document.
    if (CopyFilesToStudyFolder(studyFolder, config.empty() ? m_strConfigPath : config,
                               traceLayout.empty() ? m_strTraceLayoutPath : traceLayout, m_strTrendLayoutPath,
                               &problems))
        return;
    const std::string text = FileProblemText(LoadString(IDS_STUDY_FILES_NOT_COPIED), studyFolder, problems);
    qWarning("%s", text.c_str());
    // An automated run has nobody to close a message box, so there the problem goes to the log
    // alone.
    if (!IsAutomated())
        ShowMessage(text, MB_OK | MB_ICONWARNING);
}

// The recording is noted even if copying the configuration failed, since that failure is only
// reported. The folder must be known, because the note consists of it.
void CNyxarDoc::OnStudyFilesCreated()
{
    CopyConfigurationToStudy();
    const std::string folder = GetDataThread() ? GetDataThread()->GetStudyName() : std::string();
    if (folder.empty())
        return;
    InterruptedStudy::NoteRecording(folder);
    m_bStudyNoted = true;
}

void CNyxarDoc::ForgetStudyNote()
{
    // Only a note made by this document is withdrawn, and only once. The flag is cleared first, so
    // a further call does nothing.
    if (!m_bStudyNoted)
        return;
    m_bStudyNoted = false;
    InterruptedStudy::NoteClosed();
}

// Tries all three files even after a failure, so that one bad source does not keep the others out
// of the study. Each failure adds a line to `problems`, such as "ZelCfg.xml: reason", with a line
// break between entries and none before the first. `problems` may be null.
bool CNyxarDoc::CopyFilesToStudyFolder(const std::string& studyFolder, const std::string& configPath,
                                       const std::string& traceLayoutPath, const std::string& trendLayoutPath,
                                       std::string* problems)
{
    // The file names are appended directly to this text, so it has to end with a separator.
    const std::string folder = FolderText(studyFolder);
    bool copied = true;
    for (const auto& [source, name] : {std::pair{&configPath, "ZelCfg.xml"},
                                       std::pair{&traceLayoutPath, "ZelLayout.pol.xml"},
                                       std::pair{&trendLayoutPath, "ZelTrend.tnd.xml"}})
    {
        std::string error;
        if (CopyIfAbsent(*source, folder + name, error))
            continue;
        copied = false;
        if (problems)
            *problems += (problems->empty() ? "" : "\n") + std::string(name) + ": " + error;
    }
    return copied;
}

// Time and text are remembered before views and listeners are told, so both are current when they
// are asked for. This happens without a data thread too; only the stored event is left out then.
void CNyxarDoc::AddEventText(const std::string& text, double time)
{
    m_dEventTime = time;
    m_strEventText = text;
    if (CDataThread* thread = GetDataThread())
        thread->AddUserEvent(CStudy::kNoteEvent, time, text, 0);
    UpdateAllViews(HINT_STUDY_STATUS);
    Broadcast(DN_EVENT_ENTERED);
}

// Unlike AddEventText this leaves the last event's time and text alone and notifies nobody.
void CNyxarDoc::AddValueEvent(const std::string& text, double time)
{
    if (CDataThread* thread = GetDataThread())
        thread->AddUserEvent(kValueEvent, time, text, 0);
}

// The time is taken from the calibration clock, not from the caller. There is no broadcast here;
// AddNoteText sends it after this returns.
void CNyxarDoc::AddCalibrationEventText(const std::string& text)
{
    m_dEventTime = GetCalibrationSeconds();
    m_strEventText = text;
    if (CDataThread* thread = GetDataThread())
        thread->AddCalibrationEvent(m_dEventTime, text);
    UpdateAllViews(HINT_STUDY_STATUS);
}

// An index without an entry is ignored. The note goes through AddNoteText, so during a patient
// calibration it lands there and the recording time passed here is not used.
void CNyxarDoc::AddTechNoteEvent(int index)
{
    const CTechNoteStore* notes = GetTechnicianNotes();
    const CTechnicianEntry* entry = notes ? notes->GetEntry(index) : nullptr;
    if (entry)
        AddNoteText(entry->GetText(), GetRecordingSeconds());
}

void CNyxarDoc::AddNoteText(const std::string& text, double time)
{
    // Calibration events carry their own clock, so `time` is dropped on this path and counts only
    // for AddEventText.
    if (IsPatientCalibration())
    {
        AddCalibrationEventText(text);
        Broadcast(DN_EVENT_ENTERED);
        return;
    }
    AddEventText(text, time);
}

bool CNyxarDoc::AddHotKeyEvent(int key)
{
    const CTechNoteStore* notes = GetTechnicianNotes();
    // Hot keys count only while recording. Otherwise the entry stays null and the false result
    // tells the caller that the key was not used.
    const CTechnicianEntry* entry = notes && IsRecording() ? notes->GetHotKeyEntry(key) : nullptr;
    if (entry)
        AddEventText(entry->GetText(), GetRecordingSeconds());
    return entry != nullptr;
}

// The setting decides how far a loss is reported: 1 shows it in the views only, 2 also stores and
// broadcasts it while recording, and other values ignore it. With 2 and no recording it is shown
// as with 1. For example, 3 packets with setting 2 during a recording set the plural text, store
// an event of kind 6 with the number 3, and then broadcast.
void CNyxarDoc::ReportLostData(std::int32_t packets)
{
    const int notify = GetLostPktNotify();
    const bool recording = IsRecording();
    if (notify != 1 && notify != 2)
        return;
    m_dEventTime = GetDataSeconds();
    m_strEventText = packets == 1 ? LoadString(IDS_LOST_ONE_PACKET)
                                  : FormatString(LoadString(IDS_LOST_PACKETS).c_str(), packets);
    if (notify == 1 || !recording)
    {
        UpdateAllViews(HINT_STUDY_STATUS);
        return;
    }
    // The stored event has no text, only the packet count, so the wording in m_strEventText is not
    // saved with the study.
    if (CDataThread* thread = GetDataThread())
        thread->AddUserEvent(kLostDataEvent, m_dEventTime, std::string(), packets);
    UpdateAllViews(HINT_STUDY_STATUS);
    Broadcast(DN_EVENT_ENTERED);
}

std::string CNyxarDoc::FormatBilevelText() const
{
    std::string oxygen;
    FormatLocaleNumber(m_bilevel.oxygen, 1, false, oxygen);
    // The arguments go in by position: a translated text must take two integers and then a string,
    // in this order.
    return FormatString(LoadString(IDS_BILEVEL_TEXT).c_str(), m_bilevel.ipap, m_bilevel.epap, oxygen.c_str());
}

// Offers the last entry as the starting values and hands the answers on as text. All parsing and
// storing is left to EnterBilevelValues, so a cancelled dialog leaves m_bilevel as it was.
void CNyxarDoc::OnBilevelPressure()
{
    const SBilevelValues& last = m_bilevel;
    CBipapDialog dialog(m_frame ? m_frame->GetMessageOwner() : nullptr);
    const auto decimal = [](int value) { return QString::number(value); };
    dialog.m_strIpap = decimal(last.ipap);
    dialog.m_strEpap = decimal(last.epap);
    dialog.m_strIpapMin = decimal(last.ipapMin);
    dialog.m_strIpapMax = decimal(last.ipapMax);
    dialog.m_strEpapMin = decimal(last.epapMin);
    dialog.m_strEpapMax = decimal(last.epapMax);
    dialog.m_strPressureSupport = decimal(last.pressureSupport);
    std::string oxygen;
    FormatLocaleNumber(last.oxygen, 1, false, oxygen);
    dialog.m_strO2 = ToQString(oxygen);
    dialog.m_strOther = ToQString(last.text);
    // The thread is looked up after the dialog has closed, so the check holds for the moment of
    // entry and not for the time the dialog was opened.
    if (dialog.DoModal() != IDOK || !GetDataThread())
        return;
    const auto text = [](const QString& value) { return FromQString(value); };
    // The order of this list must match the `fields` array in EnterBilevelValues, which assigns by
    // position.
    EnterBilevelValues({text(dialog.m_strIpap), text(dialog.m_strEpap), text(dialog.m_strIpapMin),
                        text(dialog.m_strIpapMax), text(dialog.m_strEpapMin), text(dialog.m_strEpapMax),
                        text(dialog.m_strPressureSupport)},
                       text(dialog.m_strO2), text(dialog.m_strOther));
}

// Without a data thread nothing changes, not even the remembered values. Otherwise m_bilevel is
// replaced as a whole, the entry is stored, and listeners are told last.
void CNyxarDoc::EnterBilevelValues(const std::vector<std::string>& integers, const std::string& oxygen,
                                   const std::string& text)
{
    CDataThread* thread = GetDataThread();
    if (!thread)
        return;
    int* const fields[] = {&m_bilevel.ipap,    &m_bilevel.epap,    &m_bilevel.ipapMin,        &m_bilevel.ipapMax,
                           &m_bilevel.epapMin, &m_bilevel.epapMax, &m_bilevel.pressureSupport};
    // Missing entries become 0 instead of keeping the previous value: a list of "12" and "6" sets
    // ipap to 12, epap to 6 and the other five to 0.
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = i < integers.size() ? ParseLeadingInt(integers[i]) : 0;
    m_bilevel.text = text;
    // Reset first because the parser's result is not checked: the oxygen value of the previous
    // entry must not slip into this one.
    m_bilevel.oxygen = 0;
    ParseLocaleNumber(oxygen, m_bilevel.oxygen);
    // Oxygen is the third argument here, between the pressures and the limits, unlike the order in
    // `fields`. The limits are all integers, so the compiler would not notice two of them swapped.
    thread->AddBilevelEntry(m_bilevel.ipap, m_bilevel.epap, m_bilevel.oxygen, m_bilevel.ipapMin, m_bilevel.ipapMax,
                            m_bilevel.epapMin, m_bilevel.epapMax, m_bilevel.pressureSupport, m_bilevel.text);
    Broadcast(DN_BILEVEL_ENTRY);
}

// Gathers what SendNotedMontageChange will send. False drops both flag and note. True with an
// empty text sets only the flag, so the change is still sent, with whatever note there is. Outside
// a recording nothing is gathered.
void CNyxarDoc::NoteMontageChange(bool changed, const std::string& text)
{
    if (!IsRecording())
        return;
    m_bMontageChanged = changed;
    if (!changed)
    {
        m_strMontageNote.clear();
        return;
    }
    if (text.empty())
        return;
    // A text already in the note is not added again, so ten edits of the same layout leave one
    // line. Different texts are separated by line breaks.
    if (m_strMontageNote.empty())
        m_strMontageNote = text;
    else if (m_strMontageNote.find(text) == std::string::npos)
        m_strMontageNote += "\n" + text;
}

void CNyxarDoc::SendMontageChange(const std::string& montage)
{
    CDataThread* thread = GetDataThread();
    if (!thread)
        return;
    // The note is cleared only after it has been handed over. Without a thread the early return
    // above keeps it for a later call.
    thread->ChangeMontage(montage, m_strMontageNote);
    m_strMontageNote.clear();
}

// Turns a burst of layout broadcasts into one montage change. For example, if a pane change, a
// loaded layout "A" and a trace change arrive before the event loop runs again, the load wipes the
// pane's note and writes "A", the trace change is skipped, and a single change with the note "A"
// is sent. Other codes, and edits outside a recording, are ignored.
void CNyxarDoc::NoteMontageEdit(int code)
{
    if ((code != DN_TRACE_LAYOUT_LOADED && code != DN_PANES_CHANGED && code != DN_TRACE_CHANGED &&
         code != DN_PANE_CHANGED) ||
        !IsRecording())
        return;
    std::string name = GetTraceLayoutName();
    if (name.empty())
        name = LoadString(IDS_MONTAGE_UNNAMED);
    if (code == DN_TRACE_LAYOUT_LOADED)
    {
        // A layout loaded replaces what the panes showed: the edits its loading makes, before or after this,
        // are no change of their own.
        NoteMontageChange(false, {});
        // The call before this one emptied the note, so the layout's name is now its only line.
        NoteMontageChange(true, name);
        m_bMontageLoadNoted = true;
    }
    else if (!m_bMontageLoadNoted)
        NoteMontageChange(true, FormatString(LoadString(IDS_MONTAGE_EDITED).c_str(), name.c_str()));
    // One queued timer serves all edits that come before it fires. They only add to the note.
    if (m_bMontageSendQueued)
        return;
    m_bMontageSendQueued = true;
    // A zero timer fires once control is back in the event loop, when the layout calls now running
    // have finished. The context object ties the callback to its own lifetime: once it is
    // destroyed, the lambda no longer runs with a stale `this`.
    QTimer::singleShot(0, m_montageSendContext.get(),
                       [this]
                       {
                           // Both flags are reset before sending, so an edit made during the send
                           // queues a new timer and is not taken for part of the earlier load.
                           m_bMontageSendQueued = false;
                           m_bMontageLoadNoted = false;
                           SendNotedMontageChange();
                       });
}

void CNyxarDoc::SendNotedMontageChange()
{
    // Checked again because the recording may have ended between the edit and the timer.
    if (!m_bMontageChanged || !IsRecording())
        return;
    m_bMontageChanged = false;
    // The frame's montage text is preferred. The document's montage object is asked only if the
    // frame is absent or gives nothing.
    std::string montage = m_frame ? m_frame->GetMontageText() : std::string();
    if (montage.empty() && m_montage)
    {
        try
        {
            // Failure can come as a result code or as a ComError. Either way a half-written text
            // is discarded, and the change is still sent with its note and an empty montage.
            if (FAILED(m_montage->SaveToText(&montage)))
                montage.clear();
        }
        catch (const ComError&)
        {
            montage.clear();
        }
    }
    SendMontageChange(montage);
}

// Scales everything from the height, so the placard looks alike at any size. A height of 240 gives
// a pen of 2, letters of 70 pixels, and lines starting at x 48 with y 26 and y 120. The painter's
// state is saved and restored for the caller.
void CNyxarDoc::DrawStudyPlacard(QPainter& painter, int width, int height) const
{
    painter.save();
    // The lower limit of 1 matters below a height of 100, where the division gives 0. The font
    // size has the same limit, because Qt accepts only pixel sizes above zero.
    const int pen = std::max(1, height / 100);
    painter.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, height * 7 / 24));
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    // Both corners belong to the rectangle, hence the extra 1: a width of 400 with a pen of 2 runs
    // from x 2 to x 397.
    painter.drawRect(QRect(QPoint(pen, pen), QPoint(width - pen - 1, height - pen - 1)));
    // Text positions are the top left of each line.
    const auto drawAt = [&painter](int x, int y, const QString& text)
    { painter.drawText(QRect(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text); };
    drawAt(height / 5, height / 9,
           ToQString(LoadString(IDS_PLACARD_PATIENT_NAME) + " " + m_strStudyTitle));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(GetRecordingStartTime().time_since_epoch()).count());
    // "%A, %B %d, %Y" in the user's language.
    const QString date = QLocale().toString(start.date(), QStringLiteral("dddd, MMMM dd, yyyy"));
    // The label holds a date format after its wording. Only the part before the first percent sign
    // is kept, so "Date: %A" gives "Date: ", and the localized date follows.
    drawAt(height / 5, height / 2, ToQString(LoadString(IDS_PLACARD_STUDY_DATE)).section(QLatin1Char('%'), 0, 0) + date);
    painter.restore();
}

// False if there was nothing to delete or something is left afterwards. If the recycle bin refuses
// the item, it is deleted permanently instead.
bool CNyxarDoc::DeleteFileOrFolder(const std::string& path, bool toRecycleBin)
{
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and can be deleted.
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path)))
        return false;
    if (toRecycleBin && QFile::moveToTrash(ToQString(path)))
        return true;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error && !std::filesystem::exists(std::filesystem::symlink_status(path));
}

void CNyxarDoc::NotifyViewsOfFlag(bool flag)
{
    UpdateAllViews(HINT_VIEW_FLAG, flag ? 1 : 0);
}

// No data thread means no recording, so the answer is false and callers need no check of their
// own. The other yes-or-no queries passed on to the thread follow the same rule.
bool CNyxarDoc::IsRecording() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsRecording();
}

bool CNyxarDoc::IsRecordingOrAmbulatory() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsRecordingOrAmbulatory();
}

bool CNyxarDoc::HasStudy() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->HasStudy();
}

bool CNyxarDoc::IsAmbulatory() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsAmbulatory();
}

bool CNyxarDoc::IsPatientCalibration() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsPatientCalibration();
}

bool CNyxarDoc::IsAmbulatoryRecording() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsAmbulatoryRecording();
}

std::chrono::system_clock::time_point CNyxarDoc::GetRecordingStartTime() const
{
    const CDataThread* thread = GetDataThread();
    // Without a thread this is the clock's epoch and not an error, so a caller that needs a real
    // start must check for a study first.
    return thread ? thread->GetRecordingStartTime() : std::chrono::system_clock::time_point();
}

// This clock stamps lost data, while typed notes use GetRecordingSeconds and calibration notes use
// GetCalibrationSeconds.
double CNyxarDoc::GetDataSeconds() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetDataSeconds() : 0;
}

std::int32_t CNyxarDoc::GetStudyDuration() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetStudyDurationSeconds() : 0;
}

double CNyxarDoc::GetRecordingSeconds() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetRecordingSeconds() : 0;
}

double CNyxarDoc::GetCalibrationSeconds() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetCalibrationSeconds() : 0;
}

namespace
{
// The data thread's answer to `query`, or `neutral` without a thread.
template <class T>
T DataThreadValueOr(const CDataThread* thread, T (CDataThread::*query)() const, T neutral)
{
    // T is deduced from the getter and from `neutral` alike, so the two must agree exactly: a
    // float getter needs 0.0f, and a plain 0 or 0.0 would not compile.
    return thread ? (thread->*query)() : neutral;
}
} // namespace

std::int32_t CNyxarDoc::GetAirflowChannel() const
{
    // The channel getters answer -1 without a thread, whereas the filter getters answer 0.
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetAirflowChannel, -1);
}

float CNyxarDoc::GetAirflowHighPass() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetAirflowHighPass, 0.0f);
}

float CNyxarDoc::GetAirflowLowPass() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetAirflowLowPass, 0.0f);
}

std::int32_t CNyxarDoc::GetAirflowNotch() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetAirflowNotch, 0);
}

std::int32_t CNyxarDoc::GetEffort1Channel() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort1Channel, -1);
}

float CNyxarDoc::GetEffort1HighPass() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort1HighPass, 0.0f);
}

float CNyxarDoc::GetEffort1LowPass() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort1LowPass, 0.0f);
}

std::int32_t CNyxarDoc::GetEffort1Notch() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort1Notch, 0);
}

std::int32_t CNyxarDoc::GetEffort2Channel() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort2Channel, -1);
}

float CNyxarDoc::GetEffort2HighPass() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort2HighPass, 0.0f);
}

float CNyxarDoc::GetEffort2LowPass() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort2LowPass, 0.0f);
}

std::int32_t CNyxarDoc::GetEffort2Notch() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetEffort2Notch, 0);
}

std::int32_t CNyxarDoc::GetPluginCount() const
{
    return DataThreadValueOr(GetDataThread(), &CDataThread::GetPluginCount, 0);
}

std::string CNyxarDoc::GetPluginName(std::int32_t index) const
{
    std::string name;
    // The call's result is not passed on. Without a thread the name stays empty.
    if (const CDataThread* thread = GetDataThread())
        thread->GetPluginName(index, &name);
    return name;
}

// The requested interface is not looked at: the caller gets IPSGStudy whatever it asked for. The
// object is made on the first request and kept, so later callers share it. By COM's rules the
// caller must release the pointer it receives.
HRESULT CNyxarDoc::GetAutomationStudy(const IID&, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!m_automationStudy)
    {
        // The owner is set before the pointer is handed out, so no caller meets the object without
        // its document.
        m_automationStudy = MakeComObject<CPSGStudy>();
        m_automationStudy->SetOwner(this);
    }
    return m_automationStudy->QueryInterface(IPSGStudy::kIid, object);
}

std::string CNyxarDoc::GetCustomSettingsText() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetCustomSettingsText() : std::string();
}

void CNyxarDoc::SetCalSignal(bool on)
{
    // Without a thread the setting is lost: the document keeps no copy to apply later. The same
    // holds for the custom configuration and impedance setters below.
    if (CDataThread* thread = GetDataThread())
        thread->SetCalSignal(on);
}

void CNyxarDoc::SetCustomConfig(bool on)
{
    if (CDataThread* thread = GetDataThread())
        thread->SetCustomConfig(on);
}

void CNyxarDoc::SetCustomSettings(const std::string& text)
{
    if (CDataThread* thread = GetDataThread())
        thread->SetCustomSettings(text);
}

void CNyxarDoc::SetImpedanceThreshold(float kOhm)
{
    if (CDataThread* thread = GetDataThread())
        thread->SetImpedanceThreshold(kOhm);
}

void CNyxarDoc::AddUserInputPoint(std::int32_t input, double value)
{
    if (CDataThread* thread = GetDataThread())
        thread->AddUserInputPoint(input, value);
}

void CNyxarDoc::InvokePlugin(std::int32_t index, std::int32_t flags)
{
    if (CDataThread* thread = GetDataThread())
        thread->InvokePlugin(index, flags);
}

// Takes the flags as text and refuses what does not parse or lies outside 0 to 15: "15" is passed
// on, "16" and "-1" are not. True means that the plugin call was made, not that the plugin
// succeeded.
bool CNyxarDoc::InvokePlugin(std::int32_t index, const std::string& flags)
{
    std::int32_t value = 0;
    CDataThread* thread = GetDataThread();
    if (!thread || !ParseVariantInt(flags, value) || value < 0 || value > 15)
        return false;
    thread->InvokePlugin(index, value);
    return true;
}

void CNyxarDoc::SetEpochFlag(std::int32_t epoch, std::int32_t value)
{
    if (CDataThread* thread = GetDataThread())
        thread->SetEpochFlag(epoch, value);
}

bool CNyxarDoc::IsFlashInserted() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsFlashInserted();
}

bool CNyxarDoc::IsStudyOnDevice() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsStudyOnDevice();
}

bool CNyxarDoc::IsAmbulatoryActive() const
{
    const CDataThread* thread = GetDataThread();
    return thread && thread->IsAmbulatoryActive();
}

// Reports a start of -1 and a length of 0 when there is no range. Data from 10 to 70 gives start
// 10 and length 60. Either pointer may be null if the caller needs only one value.
void CNyxarDoc::GetDataTimeRange(double* start, double* length) const
{
    double first = -1.0;
    double end = -1.0;
    if (!GetDataThread() || !m_dataThread.GetDataTimeRange(&first, &end))
    {
        // Set again because a failing call may already have written one of the two.
        first = -1.0;
        end = -1.0;
    }
    if (start)
        *start = first;
    if (length)
        *length = first == -1.0 ? 0.0 : end - first;
}

void CNyxarDoc::SetLatestDataTime(double seconds)
{
    // The value only moves forward here: 90 after 120 leaves 120, so late or repeated reports do
    // no harm.
    m_dLatestDataTime = std::max(m_dLatestDataTime, seconds);
}

void CNyxarDoc::SetDeviceFlag(bool on)
{
    CDataThread* thread = GetDataThread();
    if (!thread)
        return;
    // The document's flag changes only when there is a thread to receive it, so the document does
    // not record a setting that was never passed on.
    m_bDeviceFlag = on;
    thread->SetDeviceFlag(on);
}
