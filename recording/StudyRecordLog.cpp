// The study's tick log and its time-stamped entries: user, calibration, impedance and scored events,
// bi-level entries and montage changes.
#include "components/interfaces/Montage.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/com/ClassRegistry.h"
#include "recording/Study.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace
{
// The tick log is UTF-16 little endian, whatever the byte order of this computer.
QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text)
    {
        // Taking the bytes by mask and shift gives the low byte first on every computer: U+20AC
        // becomes AC 20. A character beyond 16 bits is two QChars, written one after the other.
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// The caller fills the record and then adds it to the list itself. An exception in between
// therefore leaves the list without an incomplete entry.
ComPtr<IQvStudyRecord> NewRecord(IQvStudyList* list)
{
    ComPtr<IUnknown> item;
    ThrowIfFailed(list->CreateItem(item.Put()));
    ComPtr<IQvStudyRecord> record = QueryAs<IQvStudyRecord>(item.Get());
    if (!record)
        throw ComError(E_NOINTERFACE);
    return record;
}
// A new event of the list with its type and time, not yet in the list.
ComPtr<IQvStudyRecord> NewEvent(IQvStudyList* list, std::int32_t type, double time)
{
    ComPtr<IQvStudyRecord> event = NewRecord(list);
    ThrowIfFailed(event->SetValue("Type", Variant(type)));
    ThrowIfFailed(event->SetValue("Time", Variant(CStudy::EventTime(time))));
    return event;
}
} // namespace

// --- Tick log ---

void CStudy::OpenTickLog()
{
    // Without a study folder, or when the file does not open, m_tickLog stays null and
    // WriteTickLine drops its lines; the study goes on without a log.
    CloseTickLog();
    if (m_studyFolder.empty())
        return;
    auto file = std::make_unique<QFile>(QString::fromStdString(JoinPath(m_studyFolder, kTickLogName)));
    // A new study starts the log afresh: lines of an earlier study in the same folder would be read as
    // this one's.
    const QIODevice::OpenMode mode =
        m_existingStudy ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file->open(mode))
        return;
    m_tickLog = std::move(file);
    // The byte order mark belongs at the very start of the file, so a log that is appended to does
    // not get a second one.
    if (!m_existingStudy)
        m_tickLog->write("\xFF\xFE", 2);
    std::uint32_t most = 0, least = 0;
    // The first number packs two parts of 16 bits each: 0x00020005 prints as 2.5.
    if (m_services.fileVersion(&most, &least))
        WriteTickLine(FormatString("version=%u.%u Build %u", most >> 16, most & 0xFFFFu, least));
    else
        WriteTickLine("unknown version");
    WriteTickLine(FormatString("Study create time = %s, PC Tick = %u", m_services.localTime().c_str(), Now()));
}

void CStudy::CloseTickLog()
{
    m_tickLog.reset();
}

void CStudy::WriteTickLine(const std::string& line)
{
    if (!m_tickLog)
        return;
    m_tickLog->write(Utf16Le(QString::fromStdString(line + "\n")));
    // Each line is handed to the system at once, so lines already written are not lost with the
    // program's own buffer if it ends abruptly.
    m_tickLog->flush();
}

void CStudy::LogFrameEvent(std::int32_t number, std::int32_t last, std::uint32_t tick)
{
    const char* mode = m_patientCalibration ? "PatientCal" : "Recording";
    // A last number of -1 means that no block came before, which makes this a start and not a
    // skip. Numbers are printed unsigned, so one that has become negative in 32 bits shows its
    // full value: -2 prints as 4294967294.
    if (last == -1)
        WriteTickLine(FormatString("%s Start: Data Tick=%u, PC Tick=%u", mode, static_cast<std::uint32_t>(number), tick));
    else
        WriteTickLine(FormatString("%s skip: Data Tick=%u, Last=%u, PC Tick=%u", mode, static_cast<std::uint32_t>(number),
                             static_cast<std::uint32_t>(last), tick));
}

void CStudy::LogRawSkip(std::int32_t number, std::int32_t last, std::uint32_t tick)
{
    WriteTickLine(FormatString("Raw data skip: Raw Tick=%u, Last=%u, PC Tick=%u", static_cast<std::uint32_t>(number),
                         static_cast<std::uint32_t>(last), tick));
}

void CStudy::LogStall(std::int32_t number, std::int32_t last, std::int64_t silenceMs, std::int64_t numbered,
                      std::uint32_t tick)
{
    // At least 1, so that a rate not yet set cannot cause a division by zero. At 10 blocks a
    // second, 50 numbered blocks print as 5.0 s.
    const double perSecond = std::max(1, m_blocksPerSecond);
    WriteTickLine(FormatString("%s stall: no blocks for %.1f s, their numbers count %.1f s, Data Tick=%u, "
                               "Last=%u, PC Tick=%u",
                               m_patientCalibration ? "PatientCal" : "Recording", silenceMs / 1000.0,
                               static_cast<double>(numbered) / perSecond, static_cast<std::uint32_t>(number),
                               static_cast<std::uint32_t>(last), tick));
}

// --- Events ---

void CStudy::AddUserEvent(std::int32_t type, double time, const std::string& text, std::int32_t value)
{
    if (!m_recording || !m_open)
        return;
    try
    {
        ComPtr<IQvStudyList> events;
        ThrowIfFailed(m_study->GetUserEvents(events.Put()));
        const ComPtr<IQvStudyRecord> event = NewEvent(events.Get(), type, time);
        // Type 6 carries a number and no text or user; the other types carry the text and, if
        // known, the user.
        if (type == 6)
            ThrowIfFailed(event->SetValue("Value", Variant(value)));
        else
        {
            ThrowIfFailed(event->SetValue("Text", Variant(text)));
            // The user name is optional: its result is not checked, so a failure here does not
            // cost the event.
            if (!m_userName.empty())
                event->SetValue("User", Variant(m_userName));
        }
        ThrowIfFailed(events->Add(event.Get()));
    }
    catch (const ComError&)
    {
        // A note the study did not take is queued with its fate; for other types the failure ends
        // here.
        if (type == kNoteEvent)
            m_noteNews.push_back({text, time, SNoteFate::kLost});
        return;
    }
    // A lost-data mark is the program's own; everything else here a person entered.
    if (type != 6)
        CommitPersonEntry(text, time, type == kNoteEvent);
}

void CStudy::AddCalibrationEvent(double time, const std::string& text)
{
    // Calibration events have a list of their own and depend on the patient calibration, not on
    // m_recording.
    if (!m_patientCalibration || !m_open)
        return;
    try
    {
        ComPtr<IQvStudyList> events;
        ThrowIfFailed(m_study->GetCalibrationEvents(events.Put()));
        const ComPtr<IQvStudyRecord> event = NewEvent(events.Get(), std::int32_t{1}, time);
        ThrowIfFailed(event->SetValue("Text", Variant(text)));
        if (!m_userName.empty())
            event->SetValue("User", Variant(m_userName));
        ThrowIfFailed(events->Add(event.Get()));
    }
    catch (const ComError&)
    {
        return;
    }
    CommitPersonEntry(text, time, false);
}

void CStudy::AddImpedanceReading(double time, std::int32_t index, float impedance, float reference)
{
    if (!m_recording || !m_open)
        return;
    try
    {
        ComPtr<IQvStudyList> events;
        ThrowIfFailed(m_study->GetUserEvents(events.Put()));
        // An index of -1 gives type 26. For a single channel the type tells whether a reference
        // came with the reading: 5 without, 27 with. The mark -1.0f is exact in a float, so
        // comparing for equality works.
        const std::int32_t type = index == -1 ? 26 : (reference == -1.0f ? 5 : 27);
        const ComPtr<IQvStudyRecord> event = NewEvent(events.Get(), type, time);
        // Channels are stored from 1, which turns the index -1 into 0.
        ThrowIfFailed(event->SetValue("ChannelIndex", Variant(index + 1)));
        ThrowIfFailed(event->SetValue("Impedance", Variant(impedance)));
        if (reference != -1.0f)
            ThrowIfFailed(event->SetValue("RefImpedance", Variant(reference)));
        if (!m_userName.empty())
            event->SetValue("User", Variant(m_userName));
        ThrowIfFailed(events->Add(event.Get()));
    }
    catch (const ComError&)
    {
    }
}

ComPtr<IQvStudyRecord> CStudy::NewScoredEvent(std::int32_t type, double start, double end)
{
    // Uses m_scoredEvents untested, so callers must check it first. They also add the event to the
    // list.
    const ComPtr<IQvStudyRecord> event = NewRecord(m_scoredEvents.Get());
    ThrowIfFailed(event->SetValue("Type", Variant(type)));
    ThrowIfFailed(event->SetValue("Start", Variant(start)));
    ThrowIfFailed(event->SetValue("End", Variant(end)));
    return event;
}

void CStudy::AddScoredEvent(std::int32_t type, double start, double end, std::int32_t firstCode,
                            std::int32_t secondCode, std::int32_t value)
{
    if (!m_recording || !m_open || !m_scoredEvents)
        return;
    try
    {
        const ComPtr<IQvStudyRecord> event = NewScoredEvent(type, start, end);
        ThrowIfFailed(event->SetValue("Flag", Variant::Integer(VT_I2, 0)));
        // Both codes are kept as 16-bit integers, so only their low 16 bits are stored.
        ThrowIfFailed(event->SetValue("FirstCode", Variant::Integer(VT_I2, static_cast<std::int16_t>(firstCode))));
        ThrowIfFailed(event->SetValue("SecondCode", Variant::Integer(VT_I2, static_cast<std::int16_t>(secondCode))));
        // The value arrives in hundredths: 9550 is stored as 95.5.
        ThrowIfFailed(event->SetValue("Value", Variant(value / 100.0)));
        // Adding comes last, so an event with a field that failed is dropped whole.
        ThrowIfFailed(m_scoredEvents->Add(event.Get()));
    }
    catch (const ComError&)
    {
    }
}

void CStudy::AddSimpleEvent(std::int32_t type, double start, double end)
{
    if (!m_recording || !m_open || !m_scoredEvents)
        return;
    try
    {
        // Such an event has only its type, start and end; the flag, codes and value of
        // AddScoredEvent are not set.
        m_scoredEvents->Add(NewScoredEvent(type, start, end).Get());
    }
    catch (const ComError&)
    {
    }
}

void CStudy::AddBilevelEntry(const std::array<double, 8>& values, const std::string& text)
{
    if (!m_study)
        return;
    // Declared outside the try because the commit after it needs the same time as the entry.
    double time = 0.0;
    try
    {
        time = GetRecordingTime();
        std::string folder;
        m_study->GetFolder(&folder);
        ComPtr<IQvStudyList> entries;
        ThrowIfFailed(m_study->GetBilevelEntries(entries.Put()));
        const ComPtr<IQvStudyRecord> entry = NewRecord(entries.Get());
        ThrowIfFailed(entry->SetValue("Time", Variant(EventTime(time))));
        // The eight values go into fields named Value1 to Value8.
        for (std::size_t i = 0; i < values.size(); ++i)
            ThrowIfFailed(entry->SetValue("Value" + std::to_string(i + 1), Variant(values[i])));
        ThrowIfFailed(entry->SetValue("Text", Variant(text)));
        ThrowIfFailed(entries->Add(entry.Get()));
        // The list keeps the folder its entries belong to.
        m_study->SetValue("BilevelFolder", Variant(folder));
    }
    catch (const ComError&)
    {
        return;
    }
    CommitPersonEntry(text, time, false);
}

void CStudy::AddMontageChange(const std::string& montageText, const std::string& name)
{
    if (!m_study)
        return;
    double time = 0.0;
    try
    {
        ComPtr<IQvMontage> montage;
        ThrowIfFailed(m_services.registry->CreateInstance(kMontageProgId, &montage));
        // The text passes through a montage object and back. Text the object cannot load is
        // refused before a record is made, and what is stored is the object's own form of it.
        ThrowIfFailed(montage->LoadFromText(montageText));
        std::string text;
        ThrowIfFailed(montage->SaveToText(&text));
        ComPtr<IQvStudyList> changes;
        ThrowIfFailed(m_study->GetMontageChanges(changes.Put()));
        const ComPtr<IQvStudyRecord> change = NewRecord(changes.Get());
        time = GetRecordingTime();
        // Whole seconds, cut and not rounded: 12.9 is stored as 12.
        ThrowIfFailed(change->SetValue("Time", Variant(static_cast<std::int32_t>(time))));
        ThrowIfFailed(change->SetValue("Montage", Variant(text)));
        ThrowIfFailed(changes->Add(change.Get()));
    }
    catch (const ComError&)
    {
        return;
    }
    // Reached only when the change was stored. The same moment also becomes a user event of type
    // 15 that carries the montage's name, and AddUserEvent does the commit, so there is none here.
    AddUserEvent(15, time, name, 0);
}
