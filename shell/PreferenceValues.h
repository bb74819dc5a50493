/*
 * Keeps the name, store and default of a preference together in one macro list, so that a single
 * line there yields a data member and a row of the key table. The list takes its two row makers,
 * INT and REAL, as arguments: the struct passes makers that declare members, and another expansion
 * can pass makers that build rows. CPreferenceValues holds the values, and a PreferenceKey reaches
 * one of them through a pointer to member. MigratedEntry describes entries without such a member.
 * Both functions return spans, which refer to rows without owning them.
 */
#pragma once

#include <span>
#include <string_view>

// The preference values shared with the acquisition program: one list, from which both the members and
// the key table that loading, saving and migration walk are made. Each member is named after its key.
//
// INT(key, store, default) is an integer member; REAL(key, store, default text) is a real member that the
// store keeps as text. Stores:
//   Main          the main settings store, section "Settings"
//   MainReadOnly  the same, but never saved and never migrated
//   User          the current user's registry, section "Settings"
//   User16        the same, cut to 16 bits (sign-extended) when loaded
//   Security      the security store, section "Security"
#define TOLVANE_PREFERENCES(INT, REAL)                                                                       \
    INT(CentralApneaBColour, Main, 16689645)                                                                 \
    INT(CentralApneaTColour, Main, 4194304)                                                                  \
    INT(CentralApneaDisplayMode, Main, 0)                                                                    \
    INT(ObstructiveApneaBColour, Main, 16628921)                                                             \
    INT(ObstructiveApneaTColour, Main, 4194304)                                                              \
    INT(ObstructiveApneaDisplayMode, Main, 0)                                                                \
    INT(MixedApneaBColour, Main, 16577711)                                                                   \
    INT(MixedApneaTColour, Main, 4194304)                                                                    \
    INT(MixedApneaDisplayMode, Main, 0)                                                                      \
    INT(HypopneaApneaBColour, Main, 16117971)                                                                \
    INT(HypopneaApneaTColour, Main, 4194304)                                                                 \
    INT(HypopneaDisplayMode, Main, 0)                                                                        \
    INT(RERAApneaBColour, Main, 16117971)                                                                    \
    INT(RERAApneaTColour, Main, 4194304)                                                                     \
    INT(RERADisplayMode, Main, 0)                                                                            \
    INT(SnoreBColour, Main, 10406345)                                                                        \
    INT(SnoreTColour, Main, 4194304)                                                                         \
    INT(SnoreDisplayMode, Main, 0)                                                                           \
    INT(ArousalBColour, Main, 11206589)                                                                      \
    INT(ArousalTColour, Main, 4194304)                                                                       \
    INT(ArousalDisplayMode, Main, 0)                                                                         \
    INT(LimbBColour, Main, 16754386)                                                                         \
    INT(LimbTColour, Main, 4194304)                                                                          \
    INT(LimbDisplayMode, Main, 0)                                                                            \
    INT(DesatBColour, Main, 9342719)                                                                         \
    INT(DesatTColour, Main, 4194304)                                                                         \
    INT(SpO2DesatDisplayMode, Main, 0)                                                                       \
    INT(ArtifactBColour, Main, 10406345)                                                                     \
    INT(ArtifactTColour, Main, 4194304)                                                                      \
    INT(ArtifactDisplayMode, Main, 0)                                                                        \
    INT(BradycardiaBColour, Main, 16744576)                                                                  \
    INT(BradycardiaTColour, Main, 0)                                                                         \
    INT(BradycardiaDisplayMode, Main, 0)                                                                     \
    INT(TachycardiaBColour, Main, 16744576)                                                                  \
    INT(TachycardiaTColour, Main, 0)                                                                         \
    INT(TachycardiaDisplayMode, Main, 0)                                                                     \
    INT(ProximalPHBColour, Main, 8454143)                                                                    \
    INT(ProximalPHTColour, Main, 0)                                                                          \
    INT(ProximalPHDisplayMode, Main, 0)                                                                      \
    INT(DistalPHBColour, Main, 8454143)                                                                      \
    INT(DistalPHTColour, Main, 0)                                                                            \
    INT(DistalPHDisplayMode, Main, 0)                                                                        \
    INT(RespUnsureBColour, Main, 11337727)                                                                   \
    INT(RespUnsureTColour, Main, 0)                                                                          \
    INT(RespUnsureDisplayMode, Main, 0)                                                                      \
    INT(RespParadoxBColour, Main, 16711808)                                                                  \
    INT(RespParadoxTColour, Main, 0)                                                                         \
    INT(RespParadoxDisplayMode, Main, 0)                                                                     \
    INT(RespPeriodicBColour, Main, 16711808)                                                                 \
    INT(RespPeriodicTColour, Main, 0)                                                                        \
    INT(RespPeriodicDisplayMode, Main, 0)                                                                    \
    INT(PLMBColour, Main, 16711808)                                                                          \
    INT(PLMTColour, Main, 0)                                                                                 \
    INT(RespiratoryUserBColour, Main, 16117971)                                                              \
    INT(RespiratoryUserTColour, Main, 4194304)                                                               \
    INT(RespiratoryUserDisplayMode, Main, 0)                                                                 \
    INT(PTTBColour, Main, 9342719)                                                                           \
    INT(PTTTColour, Main, 4194304)                                                                           \
    INT(PTTDisplayMode, Main, 0)                                                                             \
    INT(BruxismBColour, Main, 11206589)                                                                      \
    INT(BruxismTColour, Main, 4194304)                                                                       \
    INT(BruxismDisplayMode, Main, 0)                                                                         \
    INT(DeltaWaveBColour, Main, 12648447)                                                                    \
    INT(DeltaWaveEMGBColour, Main, 16769023)                                                                 \
    INT(SpindleBColour, Main, 12648384)                                                                      \
    INT(EyeMovementSingularBColour, Main, 12632256)                                                          \
    INT(EyeMovementAntiPhaseBColour, Main, 16761024)                                                         \
    INT(EyeMovementInphaseBColour, Main, 12648384)                                                           \
    INT(EMGIncrementLowBColour, Main, 16769023)                                                              \
    INT(EMGIncrementMediumBColour, Main, 16761087)                                                           \
    INT(EMGIncrementHighBColour, Main, 16751871)                                                             \
    INT(UserEventBColour, Main, 8437824)                                                                     \
    INT(MWTDuration, Main, 40)                                                                               \
    INT(AllowRealTimeReport, Main, 0)                                                                        \
    INT(Tarn, MainReadOnly, 0)                                                                               \
    INT(DefaultRespEventLength, Main, 10)                                                                    \
    INT(DefaultRespArousalLength, Main, 3)                                                                   \
    INT(DefaultPLMLength, Main, 1)                                                                           \
    INT(DefaultSnoreLength, Main, 1)                                                                         \
    INT(AutoSave, Main, 120)                                                                                 \
    INT(AutoPagingInScoring, Main, 0)                                                                        \
    INT(AutoPLM, Main, 0)                                                                                    \
    REAL(MSLT_DEFAULT_SLEEP_LATENCY, Main, "1200")                                                           \
    INT(MSLT_LATENCY_RULE, Main, 2)                                                                          \
    INT(PSG_LATENCY_RULE, Main, 0)                                                                           \
    INT(HR_SD_SETTING, Main, 0)                                                                              \
    INT(AUTO_AROUSAL_ASSOCIATION, Main, 1)                                                                   \
    INT(CLASSIFY_HYPOPNEA, Main, 0)                                                                          \
    INT(AllowOverlappingArousals, Main, -1)                                                                  \
    INT(EventTooltip, User, 1)                                                                               \
    INT(UseTransparency, User, 1)                                                                            \
    INT(ReselectLastEventType, User, 0)                                                                      \
    INT(DisplayRespiratoryEvent, User, 1)                                                                    \
    INT(DisplaySnore, User, 1)                                                                               \
    INT(DisplayBruxism, User, 1)                                                                             \
    INT(DisplayREMDisorder, User, 1)                                                                         \
    INT(DisplayPLM, User, 1)                                                                                 \
    INT(DisplayArousal, User, 1)                                                                             \
    INT(DisplaySpindle, User, 1)                                                                             \
    INT(DisplayDeltaH, User, 1)                                                                              \
    INT(DisplayEyeMovement, User, 1)                                                                         \
    INT(DisplayGainChange, User, 1)                                                                          \
    INT(DisplayImpedanceTest, User, 1)                                                                       \
    INT(DisplayUserEvent, User, 1)                                                                           \
    INT(DisplayEtCO2Peak, User, 1)                                                                           \
    INT(DisplaypH, User, 1)                                                                                  \
    INT(DisplayLostPackets, User, 1)                                                                         \
    INT(DisplaySpO2Events, User, 1)                                                                          \
    INT(DisplayPTT, User, 1)                                                                                 \
    INT(DisplayArtifact, User, 1)                                                                            \
    INT(DisplaySleep, User, 1)                                                                               \
    INT(DisplayECG, User, 1)                                                                                 \
    INT(DisplayMontageChanges, User, 0)                                                                      \
    INT(DefaultPrimaryRespType, User, 0)                                                                     \
    INT(DefaultPrimary2RespType, User, 0)                                                                    \
    INT(DefaultEffort1RespType, User, 0)                                                                     \
    INT(DefaultEffort2RespType, User, 0)                                                                     \
    INT(Grid_Display_Mode, User, -1)                                                                         \
    INT(NUMERIC_PEAK_MODE, User16, 1)                                                                        \
    INT(USE_GRID_DIVISIONS, User16, 0)                                                                       \
    INT(OfflineMask, Security, 0)                                                                            \
    INT(OnlineMask, Security, 0)                                                                             \
    INT(OnlineTimeout, Security, 0)

// The members. They are zero until the preferences are first loaded.
struct CPreferenceValues
{
// An INT line becomes one int member: INT(MWTDuration, Main, 40) turns into int MWTDuration = 0.
// Store and default are dropped here, so a freshly made object holds 0 for MWTDuration and not 40.
#define TOLVANE_PREFERENCE_INT(key, store, defaultValue) int key = 0;
// The default of a REAL line is a string literal, which cannot initialise a double, so the member
// starts from 0.0 and the text is left to the key table. MSLT_DEFAULT_SLEEP_LATENCY is the one
// such line.
#define TOLVANE_PREFERENCE_REAL(key, store, defaultText) double key = 0.0;
    // Members are declared in list order. The list is one macro line joined by backslashes, so a
    // new entry needs a backslash unless it is the last, and a // comment inside the list would
    // swallow the entries after it, because lines are joined before comments are removed. The same
    // key twice fails to compile as a duplicate member. Both helper macros are undefined right
    // after use, which leaves their names free for other expansions.
    TOLVANE_PREFERENCES(TOLVANE_PREFERENCE_INT, TOLVANE_PREFERENCE_REAL)
#undef TOLVANE_PREFERENCE_INT
#undef TOLVANE_PREFERENCE_REAL
};

// The enumerator spellings equal the second argument of the list entries, so an expansion can form
// PreferenceStore::User from the bare word User, and renaming one here means changing the list as
// well. The struct's own expansion ignores that word, so a misspelt store shows up only where rows
// are built from it.
enum class PreferenceStore
{
    // Negative values are legitimate here: AllowOverlappingArousals has the default -1, so a
    // reader must not take a negative number for a failed read.
    Main,
    // Tarn is the one entry of this kind. A change made to its member in memory is lost with the
    // object, as no save writes it back.
    MainReadOnly,
    // Moving an entry between Main and User changes where it is looked up, so a value already
    // saved in the former store would no longer be found.
    User,
    // Only the low 16 bits count, read as a signed number, so the loaded range is -32768 to 32767:
    // a stored 65535 becomes -1, 40000 becomes 40000 - 65536 = -25536, and 65537 becomes 1.
    // NUMERIC_PEAK_MODE and USE_GRID_DIVISIONS use it, and their defaults 1 and 0 pass unchanged.
    // An entry that needs larger values, such as a colour, must not be given this store.
    User16,
    // Its section differs as well as its store, so a loop over all rows cannot work with one fixed
    // section name.
    Security
};

// One row of the key table: an integer member (intMember) or a real kept as text (realMember).
struct PreferenceKey
{
    // Entry name in the store, and also the spelling of the member. Renaming a member in the list
    // therefore renames the key too, and a value saved under the old name is no longer found. A
    // view owns no characters, so the text must outlive the row, as a string literal does.
    std::string_view name;
    // Also decides whether the row takes part in saving and migration, so a loop over the rows has
    // to look at it before it writes.
    PreferenceStore store;
    // For integer rows, and not the same as the member's initial value: for AutoSave the list
    // gives 120, while a new CPreferenceValues holds 0.
    int defaultValue;
    // For real rows, the default in the same form as the stored value, so that one conversion from
    // text can serve both a found entry and a missing one.
    std::string_view defaultText;
    // Names a member without naming an object: values.*key.intMember reads or writes it in
    // whichever CPreferenceValues is at hand. Test it against nullptr first, as applying a null
    // member pointer is undefined behaviour. The test also holds for the first member,
    // CentralApneaBColour: a pointer to a member at offset 0 is still not null.
    int CPreferenceValues::*intMember;
    // Takes the place of intMember when the member is a double. The two pointer types do not
    // convert into each other, hence the two fields, and the one that is set tells which default
    // applies.
    double CPreferenceValues::*realMember;
};

// Every preference value, in the order of the list above.
std::span<const PreferenceKey> PreferenceKeys();

// Entries that migration copies although no member holds them; later read by the settings accessors and
// the acquisition program. A text entry has isText set and its default in defaultText.
struct MigratedEntry
{
    // A flag is enough for the two stores that occur here; the user and security stores of
    // PreferenceStore cannot be expressed by it.
    bool productStore; // false: the main store
    // Given for each entry, unlike in PreferenceKey, where the store implies the section. Store,
    // section and entry together identify a value.
    std::string_view section;
    // Like the section it is a view, so a name put together at run time needs storage that lives
    // as long as the span is used.
    std::string_view entry;
    // Chooses which of the two defaults below counts. An empty defaultText can be a valid default,
    // so emptiness cannot serve as the sign of a number.
    bool isText;
    int defaultValue;
    // Left out at the end of a braced row, it becomes an empty view, so a numeric entry needs no
    // value for it.
    std::string_view defaultText;
};

// In the order migration writes them; the timebase entries are made from the timebase table.
std::span<const MigratedEntry> MigratedEntries();
