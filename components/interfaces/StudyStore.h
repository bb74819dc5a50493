#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

// The study storage server: a recorded sleep study kept as a folder (a manifest of the study's
// description, named values and records, and one sample file per channel). Every object is reached
// through the study object, which is created by class id or ProgID. Methods are declared in the order of
// the server's published interfaces; methods the program never calls are left out, apart from the
// readers that let a stored study be read back. All objects of one study may be called from several
// threads at once.
//
// Samples handed to a stored channel are on disk when the call returns: a program that dies afterwards
// leaves them readable. Everything else (values, records, channel descriptions) is kept by Save, which
// replaces the manifest atomically, and by Commit, which appends what changed since to the study's journal;
// opening a study replays its journal over the manifest. What a commit or a save handed over is synced to
// the disk off the caller's thread.

inline constexpr char kStudyStoreProgId[] = "QvSleepStudy2.Study";
inline constexpr char kSummaryRecordProgId[] = "QvSleepStudy2.SummaryRecord";
inline constexpr char kStudyServerProgId[] = "QvSleepStudy2.StudyServer";
inline constexpr char kStudySettingsProgId[] = "QvSleepStudy2.StudySettings";

constexpr CLSID CLSID_QvStudyStore = MakeGuid("{52621C7C-7094-4721-B84B-8626803C187E}");
constexpr CLSID CLSID_QvSummaryRecord = MakeGuid("{8E3B1F52-4C7A-4D19-A0E6-5B2F9C71D304}");
constexpr CLSID CLSID_QvStudyServer = MakeGuid("{C41A7E06-93D2-4B58-8F1C-2E6A0D95B7E3}");
constexpr CLSID CLSID_QvStudySettings = MakeGuid("{6D0F2B94-1E85-4A37-B6C9-73A4E8F0215D}");

// A disk that is full: a write of samples or a save that found no room. What was stored before stays.
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
// A study folder or manifest that cannot be used; the store's last-error text says why.
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
// A write to a study that another study object writes (in this program or another): one writer at a time.
// The study may be read all the same; the store's last-error text names the writer.
constexpr HRESULT STG_E_LOCKVIOLATION = static_cast<HRESULT>(0x80030021u);
// A write through a study object that read the study before another writer changed it: what it holds is
// no longer what is stored, and it would overwrite that. The study must be opened again to be written.
constexpr HRESULT STG_E_NOTCURRENT = static_cast<HRESULT>(0x80030101u);
// A write through any object of a study that was closed: the object still reads, and writes nothing.
constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);

// A record of named values: a segment, an event, a montage change, a bi-level entry or a scored event. Values
// are numbers (VT_I2, VT_I4, VT_R4, VT_R8, VT_DATE, VT_BOOL), texts, or one-dimensional arrays of those; they
// read back with the type they were put with.
class IQvStudyRecord : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{3A9D51E7-0C84-4F2B-9E16-D7B5A03C8E42}");

    // Replaces or adds the value. E_INVALIDARG for an empty name or a value of another kind.
    virtual HRESULT SetValue(const BSTR& name, const Variant& value) = 0;
    // S_FALSE with an empty value when the record has none of that name.
    virtual HRESULT GetValue(const BSTR& name, Variant* value) = 0;

protected:
    ~IQvStudyRecord() = default;
};

// An ordered list of records; positions run from 1 to Count.
class IQvStudyList : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{F05B6C21-8D3E-4A79-B2C4-19E7A6D0F835}");

    // DISP_E_BADINDEX outside 1 .. Count; the index is a variant holding an integer.
    virtual HRESULT Item(const Variant& index, IUnknown** item) = 0;
    virtual HRESULT Count(std::int32_t* count) = 0;
    // Appends an item made by CreateItem (or a summary record made by ProgID). E_NOINTERFACE for an object
    // of another kind or of another server.
    virtual HRESULT Add(IUnknown* item) = 0;
    // A new item of the list's kind, not yet in the list.
    virtual HRESULT CreateItem(IUnknown** item) = 0;

protected:
    ~IQvStudyList() = default;
};

// A named data type that channels refer to by index.
class IQvDataType : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{9C27E4B0-5A61-4D8F-83B2-E0F61C4A7D59}");

    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetName(const BSTR& name) = 0;
    virtual HRESULT GetIndex(std::int32_t* index) = 0;
    virtual HRESULT SetIndex(std::int32_t index) = 0;

protected:
    ~IQvDataType() = default;
};

// One stored channel: its description and its samples.
class IQvStoredChannel : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{47E8A3D6-B21C-4F05-9A7E-6C3D0B8F14A2}");

    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetName(const BSTR& name) = 0;
    // 1 plain, 2 linear, 3 stepped; 0 until set.
    virtual HRESULT GetType(std::int32_t* type) = 0;
    virtual HRESULT SetType(std::int32_t type) = 0;
    virtual HRESULT GetSampleRate(std::int32_t* rate) = 0;
    // E_INVALIDARG for a rate below 1.
    virtual HRESULT SetSampleRate(std::int32_t rate) = 0;
    virtual HRESULT GetDataTypeIndex(std::int16_t* index) = 0;
    virtual HRESULT SetDataTypeIndex(std::int16_t index) = 0;
    virtual HRESULT GetUnit(BSTR* unit) = 0;
    virtual HRESULT SetUnit(const BSTR& unit) = 0;
    virtual HRESULT GetRange(double* range) = 0;
    virtual HRESULT SetRange(double range) = 0;
    virtual HRESULT GetUpper(double* upper) = 0;
    virtual HRESULT SetUpper(double upper) = 0;
    virtual HRESULT GetLower(double* lower) = 0;
    virtual HRESULT SetLower(double lower) = 0;
    // A variant holding a one-dimensional array of texts (a new array for the getter).
    virtual HRESULT GetStepNames(Variant* names) = 0;
    virtual HRESULT SetStepNames(const Variant& names) = 0;
    // Appends one packet: a number or a one-dimensional array of numbers (kept as 8-byte reals), never an
    // empty one (a packet has at least its time). On disk when the call returns. E_INVALIDARG for anything
    // else.
    virtual HRESULT WritePacket(const Variant& packet) = 0;
    // Appends every element of a one-dimensional VT_R4 array. On disk when the call returns; on any
    // failure nothing of the array is kept (STG_E_MEDIUMFULL for a full disk).
    virtual HRESULT WriteSamples(SafeArray* samples) = 0;
    virtual HRESULT GetUserInput(VARIANT_BOOL* userInput) = 0;
    virtual HRESULT SetUserInput(VARIANT_BOOL userInput) = 0;
    // Readers: the samples stored so far, and a new VT_R4 array (lower bound 0) of `count` of them from
    // `first` (0-based). E_INVALIDARG for a range outside what is stored.
    virtual HRESULT GetSampleCount(std::int64_t* count) = 0;
    virtual HRESULT ReadSamples(std::int64_t first, std::int32_t count, SafeArray** samples) = 0;
    // The packets stored so far, each as a VT_R8 array (lower bound 0).
    virtual HRESULT GetPacketCount(std::int32_t* count) = 0;
    virtual HRESULT ReadPacket(std::int32_t index, Variant* packet) = 0;
    // 1 discrete, 0 other: as given when the channel was created.
    virtual HRESULT GetKind(std::int32_t* kind) = 0;
    // The samples of `length` whole seconds from second `start` (0-based), as far as they are stored: a new
    // one-dimensional array (lower bound 0) of step numbers (VT_I2, rounded) for a stepped channel and of
    // floats (VT_R4) for any other. Fewer samples, or none, where the seconds are not all stored yet.
    // E_INVALIDARG for a negative start or length.
    virtual HRESULT ReadSeconds(std::int32_t start, std::int32_t length, Variant* samples) = 0;
    // Cuts the stored samples to `count`, or pads them with zeros up to it. What is cut of the samples a
    // commit or save may count (those stored when the last one began, or when the study was opened) is kept
    // first, synced, in the one copy beside the sample file named after it with ".cut" (each piece in it
    // named by the byte offset it was cut at); samples written since are cut without a copy, also on a full
    // disk. E_INVALIDARG below 0, STG_E_MEDIUMFULL when the padding or the copy found no room, E_FAIL when
    // what is cut could not be kept otherwise (the samples are then as they were).
    virtual HRESULT SetSampleCount(std::int64_t count) = 0;

protected:
    ~IQvStoredChannel() = default;
};

// The study's channels; positions run from 1 to Count.
class IQvChannelList : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{B6D14F83-27A9-4E5C-9D01-8F3E72C5A6B0}");

    // The index is a variant holding an integer (DISP_E_BADINDEX outside 1 .. Count), or a text naming
    // the channel: the first whose name is exactly that text (DISP_E_BADINDEX when none is).
    virtual HRESULT Item(const Variant& index, IQvStoredChannel** channel) = 0;
    virtual HRESULT Count(std::int32_t* count) = 0;
    // A new channel, already at the end of the list, with an empty sample file. STG_E_MEDIUMFULL when the
    // disk has no room for its files (the study's last error says why).
    virtual HRESULT CreateChannel(std::int32_t kind, IQvStoredChannel** channel) = 0;

protected:
    ~IQvChannelList() = default;
};

// One flag byte per 30-second epoch.
class IQvEpochFlags : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{2F8C06B5-D47E-4913-A6B8-C05E1D93F72A}");

    // Epochs count from 0; setting an epoch beyond the end adds zero flags up to it. E_INVALIDARG below 0.
    virtual HRESULT GetFlag(std::int32_t epoch, std::uint8_t* flag) = 0;
    virtual HRESULT SetFlag(std::int32_t epoch, std::uint8_t flag) = 0;
    // Replaces every flag by the bytes of a one-dimensional VT_UI1 array, epoch 0 first.
    virtual HRESULT SetAllFlags(SafeArray* flags) = 0;
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    // Every flag, epoch 0 first, in a new one-dimensional VT_UI1 array (lower bound 0) that the caller
    // destroys.
    virtual HRESULT GetAllFlags(SafeArray** flags) = 0;

protected:
    ~IQvEpochFlags() = default;
};

// One epoch's summary: 16-bit fields addressed by their position, the even numbers 8 to 58. Fields never
// set read 0. Made by ProgID and added to a summary-record list.
class IQvSummaryRecord : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{0D6E3A59-C2B8-47F1-9A05-E83B1F64C7D2}");

    // E_INVALIDARG for a position that is not a field.
    virtual HRESULT GetField(std::int32_t position, std::int16_t* value) = 0;
    virtual HRESULT SetField(std::int32_t position, std::int16_t value) = 0;

protected:
    ~IQvSummaryRecord() = default;
};

// An epoch-data definition: what one analysis delivers per epoch, and its values.
class IQvEpochDefinition : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{E1B47C06-9F3D-4A82-B6E5-27C0D8A3F914}");

    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetName(const BSTR& name) = 0;
    virtual HRESULT GetConfiguration(BSTR* text) = 0;
    virtual HRESULT SetConfiguration(const BSTR& text) = 0;
    // The identifier of the analysis value, as text; empty until set.
    virtual HRESULT GetIdText(BSTR* id) = 0;
    virtual HRESULT SetIdText(const BSTR& id) = 0;
    virtual HRESULT GetUnit(BSTR* unit) = 0;
    virtual HRESULT SetUnit(const BSTR& unit) = 0;
    // Epochs count from 0; epochs never set read 0 with S_FALSE. E_INVALIDARG below 0.
    virtual HRESULT GetEpochValue(std::int32_t epoch, float* value) = 0;
    virtual HRESULT SetEpochValue(std::int32_t epoch, float value) = 0;
    virtual HRESULT GetEpochCount(std::int32_t* count) = 0;

protected:
    ~IQvEpochDefinition() = default;
};

// The study's epoch-data definitions; positions run from 0 to Count - 1.
class IQvEpochDefinitionList : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{7A5C92E4-3B16-4D0F-8E27-F49B61C0D583}");

    // DISP_E_BADINDEX outside 0 .. Count - 1; the index is a variant holding an integer.
    virtual HRESULT Item(const Variant& index, IQvEpochDefinition** definition) = 0;
    virtual HRESULT Count(std::int32_t* count) = 0;
    // A new definition, already at the end of the list.
    virtual HRESULT CreateDefinition(IQvEpochDefinition** definition) = 0;

protected:
    ~IQvEpochDefinitionList() = default;
};

// A scoring of the study: named texts, its scored events and its epoch flags.
class IQvScoring : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{D83A5E17-6B90-4C2F-8E4D-A1F07B36C925}");

    virtual HRESULT GetEpochFlags(IQvEpochFlags** flags) = 0;
    virtual HRESULT GetScoredEvents(IQvStudyList** events) = 0;
    virtual HRESULT GetText(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT SetText(const BSTR& name, const BSTR& value) = 0;
    // The scored events that lie in the window from `start` to `end` (seconds of the study), in list order,
    // as a new one-dimensional VT_R8 array (lower bound 0) of kEventValues values per event: its position
    // in the list, type, start, duration, value, first code, second code and flag. An event lies in the
    // window when it begins before the window's end and ends after its start (an event without duration:
    // when it begins in the window). `types` holds a one-dimensional VT_I4 array of the types wanted, or
    // nothing for every type. E_INVALIDARG for another kind of type filter or an end before the start.
    virtual HRESULT QueryEvents(double start, double end, const Variant& types, SafeArray** events) = 0;

    static constexpr int kEventValues = 8;

protected:
    ~IQvScoring() = default;
};

// The scorings of a study; a new study has one.
class IQvScoringList : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{5E0B92C8-F136-4D7A-B25E-6A8D3C01F4B7}");

    // DISP_E_BADINDEX outside 1 .. Count.
    virtual HRESULT Item(std::int32_t index, IQvScoring** scoring) = 0;
    virtual HRESULT Count(std::int32_t* count) = 0;

protected:
    ~IQvScoringList() = default;
};

// The patient of a study: named values ("Surname", "GivenName", ...).
class IQvPatient : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{A0C47D3E-82F5-4B1A-9C6E-D5B80F2A7E13}");

    // An empty value when the patient has none of that name.
    virtual HRESULT GetValue(const BSTR& name, Variant* value) = 0;
    virtual HRESULT SetValue(const BSTR& name, const Variant& value) = 0;

protected:
    ~IQvPatient() = default;
};

// One row of the observation chart as a study keeps it: Reset empties it, SetValue appends a (column title,
// cell text) pair in column order (a title may come twice), Commit adds the row under its chart row index to
// the study's observations and commits the study, so that a study reopened after the program died has it.
// A record may be committed again after a Reset, as a new observation.
class IQvObservationRecord : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{5B0E7C39-A1D4-4F62-8E93-D27C40B1F6A8}");

    virtual HRESULT Reset() = 0;
    virtual HRESULT SetValue(const BSTR& name, const BSTR& value) = 0;
    virtual HRESULT Commit(std::int32_t row) = 0;

protected:
    ~IQvObservationRecord() = default;
};

// The stored study.
class IQvStudyStore : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{B92F0C83-B670-4D49-980B-C0E1FEA5AC4A}");

    // A new study in a folder that does not exist yet (its parent is created as needed):
    // STG_E_FILEALREADYEXISTS when it exists, unless it holds only what a creation cut short left (this
    // store's own files, and no manifest or one without channels or seconds), which is made anew. The
    // empty manifest is written at once.
    virtual HRESULT Create(const BSTR& folder) = 0;
    // A stored study: STG_E_INVALIDHEADER when its manifest is missing or not one this server wrote.
    // Samples written after the last save are all there, up to the seconds the study counts for every channel
    // that held exactly the counted seconds when they were counted. Opening reads only (read-only files and
    // media open too); the study's files are opened for writing by the first write, which makes this study
    // object the study's one writer until it is closed (STG_E_LOCKVIOLATION for every write while another is;
    // Create makes its study object the writer at once). A first write finds the study as it was read, or
    // is refused with every later one (STG_E_NOTCURRENT: another writer changed it meanwhile, and the study
    // must be opened again to be written). S_FALSE when it opened
    // but something could not be read (a damaged record, journal entry or end of a packet file), which
    // GetLastError then names with its file and offset; the rest is there and the files stay as they were.
    // Also S_FALSE, saying so, when the study counted seconds that not every such channel holds (a power
    // cut took what was not on the disk yet: the study is taken back to the seconds they all hold). What
    // such a channel holds after the counted seconds (a hand-over never counted) is not read, and the first
    // write keeps it in a cut file beside the channel's file before it writes. A study that its writer saves
    // while it is opened opens as it was before the save or after it: an open that finds the manifest
    // replaced or the journal changed while it read them reads them again, a few times at most.
    virtual HRESULT Open(const BSTR& folder) = 0;
    // Lets go of the study without saving anything; the object is not used again (its writes give
    // E_UNEXPECTED, the last error saying it was closed). Objects handed out before keep reading, and a
    // channel's sample file closes with the last one of them; a channel's writes give STG_E_REVERTED. S_FALSE
    // when no study was open; E_FAIL, the last error saying which file, when what was written could not all
    // be handed to the disk (the study is closed all the same).
    virtual HRESULT Close() = 0;
    // Why the last Create, Open or Save failed, or what an Open that gave S_FALSE could not read; empty
    // after success.
    virtual HRESULT GetLastError(BSTR* text) = 0;

    virtual HRESULT GetScorings(IQvScoringList** scorings) = 0;
    virtual HRESULT GetFolder(BSTR* folder) = 0;
    virtual HRESULT GetPatient(IQvPatient** patient) = 0;
    virtual HRESULT GetChannels(IQvChannelList** channels) = 0;
    // Dates are days since 30 December 1899 (VT_DATE); 0 until set.
    virtual HRESULT GetStartTime(double* date) = 0;
    virtual HRESULT SetStartTime(double date) = 0;
    virtual HRESULT GetScoreType(BSTR* type) = 0;
    virtual HRESULT SetScoreType(const BSTR& type) = 0;
    virtual HRESULT GetUserEvents(IQvStudyList** events) = 0;
    // Keeps the trace layout of the montage object (its text).
    virtual HRESULT SetMontage(IUnknown* montage) = 0;
    virtual HRESULT GetMontageText(BSTR* text) = 0;
    virtual HRESULT GetSegments(IQvStudyList** segments) = 0;
    virtual HRESULT GetDataTypes(IQvStudyList** dataTypes) = 0;
    // Named study values; S_FALSE with an empty value for a name never set.
    virtual HRESULT GetValue(const BSTR& name, Variant* value) = 0;
    virtual HRESULT SetValue(const BSTR& name, const Variant& value) = 0;
    // Summary records of one kind (each kind is its own list), which takes IQvSummaryRecord objects.
    virtual HRESULT GetSummaryRecords(std::int32_t kind, IQvStudyList** records) = 0;
    virtual HRESULT GetCalibrationEvents(IQvStudyList** events) = 0;
    virtual HRESULT GetCalibrationTime(double* date) = 0;
    virtual HRESULT SetCalibrationTime(double date) = 0;
    virtual HRESULT GetBilevelEntries(IQvStudyList** entries) = 0;
    virtual HRESULT GetSectionValue(const BSTR& section, const BSTR& name, BSTR* value) = 0;
    virtual HRESULT SetSectionValue(const BSTR& section, const BSTR& name, const BSTR& value) = 0;
    // Writes the manifest atomically; on failure the last saved one stays.
    virtual HRESULT Save() = 0;
    virtual HRESULT GetRecordedSeconds(std::int32_t* seconds) = 0;
    virtual HRESULT AddRecordedSeconds(std::int32_t seconds) = 0;
    virtual HRESULT GetCalibrationSeconds(std::int32_t* seconds) = 0;
    virtual HRESULT AddCalibrationSeconds(std::int32_t seconds) = 0;
    virtual HRESULT GetMontageChanges(IQvStudyList** changes) = 0;
    virtual HRESULT GetEpochDefinitions(IQvEpochDefinitionList** definitions) = 0;
    // Appends to the study's journal what changed since the last Save or Commit, in one write: a study
    // opened after the program died has it. Nothing is rewritten, so it costs what changed, not what the
    // study holds. STG_E_MEDIUMFULL when the disk had no room (the journal is then as it was).
    virtual HRESULT Commit() = 0;
    // A new, empty observation record of this study.
    virtual HRESULT NewObservation(IQvObservationRecord** record) = 0;
    // The committed observations in commit order, each an IQvStudyRecord holding "ROW" (VT_I4) and the
    // pairs as two arrays of texts, "NAMES" and "VALUES".
    virtual HRESULT GetObservations(IQvStudyList** observations) = 0;

protected:
    ~IQvStudyStore() = default;
};

// The timed entries a stored study holds: events, calibration events, bi-level entries, montage changes and
// observations.
inline std::int32_t CountStudyEntries(IQvStudyStore& study)
{
    std::int32_t entries = 0;
    for (HRESULT (IQvStudyStore::*list)(IQvStudyList**) :
         {&IQvStudyStore::GetUserEvents, &IQvStudyStore::GetCalibrationEvents,
          &IQvStudyStore::GetBilevelEntries, &IQvStudyStore::GetMontageChanges,
          &IQvStudyStore::GetObservations})
    {
        ComPtr<IQvStudyList> items;
        std::int32_t count = 0;
        if (SUCCEEDED((study.*list)(items.Put())) && items && SUCCEEDED(items->Count(&count)))
            entries += count;
    }
    return entries;
}

// Whether the study, which its Open answered with `opened`, is one that recorded nothing: it read whole
// (S_OK), describes its channels, and holds no second of recording or calibration and no timed entry. A New
// Study whose program ended before its study recorded anything leaves one. The store's creation with
// kCreateOverUnrecordedStudy makes such a study anew, and New Study goes ahead over it: both judge by this.
inline bool RecordsNothing(IQvStudyStore& study, HRESULT opened)
{
    std::int32_t recorded = 0, calibration = 0, channelCount = 0;
    ComPtr<IQvChannelList> channels;
    return opened == S_OK && SUCCEEDED(study.GetRecordedSeconds(&recorded)) && recorded == 0 &&
           SUCCEEDED(study.GetCalibrationSeconds(&calibration)) && calibration == 0 &&
           SUCCEEDED(study.GetChannels(channels.Put())) && channels &&
           SUCCEEDED(channels->Count(&channelCount)) && channelCount > 0 && CountStudyEntries(study) == 0;
}

// What the study object tells its writer of the files it hands to the disk off the writer's thread, and
// the lengths it takes its channels back to when the writer takes the study up again.
class IQvStudySync : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{0C7E4B21-95A3-4D6F-8B12-6E3F9D0A4C57}");

    // What the last pass could not hand to the disk, in the words of the last error (the next pass tries it
    // again); empty once a pass handed everything over.
    virtual HRESULT GetSyncFailure(BSTR* text) = 0;
    // Takes the channels `channels` names (a one-dimensional VT_I4 array of channel numbers, 1 to Count)
    // back to the study's seconds as Open does the channels whose counts the study stores: the study is
    // taken back to the last whole second that every one of them holds (from its recorded seconds first),
    // and no more of a longer one is read (the first write keeps the rest in a cut file beside it). For a
    // writer that knows which of its channels take a sample per second's share, in a study that stores no
    // counts (an older writer's); where Open took them back already, nothing changes. Nothing is made up: a
    // short channel is never padded. S_FALSE when seconds were taken back, the last error saying so in Open's
    // words. E_INVALIDARG for another kind of list or a number that names no channel; E_UNEXPECTED once a
    // channel named was written through this object, or when no study is open.
    virtual HRESULT TakeBackSeconds(const Variant& channels) = 0;

protected:
    ~IQvStudySync() = default;
};

// The application's study-settings object: named values handed to the study server.
class IQvStudySettings : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{E47B2A90-3C16-4F8D-B5E2-09D6A1C8F374}");

    // Puts the value; `result` receives the value that was replaced (empty when none).
    virtual HRESULT SetValue(const BSTR& name, const Variant& value, Variant* result) = 0;
    virtual HRESULT GetValue(const BSTR& name, Variant* value) = 0;

protected:
    ~IQvStudySettings() = default;
};

// The patient a study keeps: each value of its IQvPatient, by name, from an element of the study settings'
// <PATIENT>. The driver's patient records name their fields the same way.
inline constexpr char kPatientIdValue[] = "PatientID";
inline constexpr std::pair<const char*, const char*> kPatientValueElements[] = {
    {"SURNAME", "Surname"}, {"GIVENNAME", "GivenName"}, {"ID", kPatientIdValue}, {"BIRTHDATE", "BirthDate"}};

// CreateStudy's flags. kCreateOverUnrecordedStudy: the folder may also hold what a creation of the caller
// left when its program died before the study recorded anything: a study that describes itself (channels,
// patient, segments) but holds no second and no entry, with an empty journal and no sample or packet, and
// beside it the caller's own files, which the caller names in the settings value kCreatorFilesValue (names
// separated by '|'). The study is made anew over it, and the caller's files of the earlier creation go.
inline constexpr std::int32_t kCreateOverUnrecordedStudy = 1;
inline constexpr char kCreatorFilesValue[] = "CreatorFiles";

// The application's study server: makes a stored study from the study settings.
class IQvStudyServer : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{71F3C5D8-0A2E-4B96-8C4F-E2A9B60D1357}");

    // Creates the study object's study in the folder named by "./PATIENT/ROOTPATH" of the settings'
    // "StudySettingsXMLString", with the patient's values the settings give (kPatientValueElements).
    // E_INVALIDARG when the text is not XML or names no folder; the study's own failures otherwise. `flags`:
    // kCreateOverUnrecordedStudy or 0.
    virtual HRESULT CreateStudy(IQvStudySettings* settings, IQvStudyStore* study, std::int32_t flags) = 0;

protected:
    ~IQvStudyServer() = default;
};
