// The driver's study controls as the acquisition dialogs reach them: the wrappers' dispatch calls against
// the simulated drivers' substitutes.
#include "components/studycontrols/StudyControls.h"
#include "acquisition/ControlWrappers.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "tests/testmain/UiInput.h"

#include <QLineEdit>
#include <gtest/gtest.h>

// The simulated drivers' names, which name their controls.
constexpr char kPsgType[] = "TolvanePSG";
constexpr char kHstType[] = "TolvaneHST";

namespace
{
// Every test gets its own registry, with the controls registered over /data/studies, and a host
// widget to parent their windows. ClearAll is a static call, so the records it clears are shared
// by the tests: clearing before and after keeps a record written in one test out of the next.
class StudyControlsTest : public ::testing::Test
{
protected:
    StudyControlsTest()
    {
        EXPECT_EQ(RegisterStudyControlClasses(&registry, "/data/studies"), S_OK);
        CPatientRecords::ClearAll();
    }
    ~StudyControlsTest() override { CPatientRecords::ClearAll(); }

    // Finds an edit field by its object name: in the new study control the patient element's name
    // (SURNAME), in the study information control the record field's name (Surname). The control
    // must have been created, since the search starts at its window.
    QLineEdit* Entry(const CControlWnd& control, const char* name) const
    {
        return control.GetControlWindow()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    ClassRegistry registry;
    QWidget host;
};

TEST_F(StudyControlsTest, TheNewStudyControlAnswersItsDispatchTable)
{
    CNewStudyCtrl control(kPsgType);
    EXPECT_EQ(control.GetProgId(), "TolvanePSG.NewStudyCtrl");
    ASSERT_TRUE(control.Create(QRect(5, 5, 300, 200), &host, 125, registry));
    EXPECT_EQ(ControlWindowId(control.GetControlWindow()), 125);
    EXPECT_EQ(control.GetControlWindow()->geometry(), QRect(5, 5, 300, 200));
    int changes = 0;
    // Event 1 adds 1 and any other id adds 100, so one number checks both how many events came and
    // which: a stray event beside the expected one would give 101.
    ASSERT_TRUE(control.ConnectEvents(DIID_StudyControlEvents, [&](DISPID id) { changes += id == 1 ? 1 : 100; }));

    EXPECT_FALSE(control.IsValid());
    // The whole record is set in one call and raises one event, not one for each of its four
    // fields. The surname is escaped here and compared unescaped below, which covers reading and
    // writing the entity.
    control.SetProperty("PatientXml", Variant("<PATIENT><SURNAME>Ode &amp; Sons</SURNAME><GIVENNAME>Ann</GIVENNAME>"
                                              "<ID>P-17</ID><ROOTPATH>/data/studies/P-17</ROOTPATH></PATIENT>"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(control.IsValid());
    control.SetScoreType("PEDIATRIC");
    control.SetApplicationObject(nullptr);

    XmlDocument patient;
    // This call gives a whole patient document to parse, while GetText("ID") further down gives
    // the plain text of one field.
    ASSERT_TRUE(patient.LoadXml(control.GetText("")));
    const auto text = [&](const char* path) { return patient.Node().SelectSingleNode(path).Text(); };
    EXPECT_EQ(text("./PATIENT/ROOTPATH"), "/data/studies/P-17");
    EXPECT_EQ(text("./PATIENT/SURNAME"), "Ode & Sons");
    EXPECT_EQ(text("./PATIENT/SCORETYPE"), "PEDIATRIC");
    EXPECT_EQ(control.GetText("ID"), "P-17");
    EXPECT_EQ(control.GetProperty("PatientDisplayName").Text(), "Ode & Sons, Ann");
    XmlDocument ambulatory;
    ASSERT_TRUE(ambulatory.LoadXml(control.GetProperty("AmbulatorySettings").Text()));
    EXPECT_EQ(ambulatory.Node().SelectSingleNode("./AMBULATORY/PATIENTID").Text(), "P-17");
    control.SetProperty("PatientSummary", Variant("Ann Ode, born 1970"));

    // Ids, kinds and argument counts the control does not have fail as the host's ComError.
    const auto fails = [&](DISPID id, unsigned short kind, std::initializer_list<Variant> arguments)
    {
        // Turns a thrown ComError into its code, so that the calls below read as a table; S_OK
        // means that nothing was thrown. The lambda's return type is deduced, so both returns must
        // have the same type.
        try
        {
            control.InvokeHelper(id, kind, arguments);
        }
        catch (const ComError& error)
        {
            return error.Error();
        }
        return S_OK;
    };
    EXPECT_EQ(fails(8, DISPATCH_PROPERTYGET, {Variant("NoSuchName")}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(fails(8, DISPATCH_PROPERTYPUT, {Variant("PatientXml"), Variant("<PATIENT")}), E_INVALIDARG);
    EXPECT_EQ(fails(1, DISPATCH_PROPERTYGET, {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(fails(7, DISPATCH_PROPERTYGET, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(fails(99, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    // A valid id read the right way still succeeds after the five failures, which also shows that
    // the helper does not report an error for every call.
    EXPECT_EQ(fails(DISPID_VALID, DISPATCH_PROPERTYGET, {}), S_OK);
}

TEST_F(StudyControlsTest, TypingRaisesEventOneAndANewPatientsFolderFollowsItsId)
{
    CNewStudyCtrl control(kPsgType);
    ASSERT_TRUE(control.Create(QRect(0, 0, 300, 200), &host, 125, registry));
    int changes = 0;
    control.ConnectEvents(DIID_StudyControlEvents, [&](DISPID) { ++changes; });
    TypeText(Entry(control, "SURNAME"), QStringLiteral("Lee"));
    TypeText(Entry(control, "ID"), QStringLiteral("7"));
    // Three keys for "Lee" and one for "7" make four events. The folder that the id fills in by
    // itself adds none.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(control.GetText("ROOTPATH"), "/data/studies/7");
    EXPECT_TRUE(control.IsValid());
    // A folder the user typed stays when the id changes.
    Entry(control, "ROOTPATH")->clear();
    // The field held the proposed /data/studies/7 and was cleared first, so that it now holds just
    // the typed path.
    TypeText(Entry(control, "ROOTPATH"), QStringLiteral("/x"));
    TypeText(Entry(control, "ID"), QStringLiteral("8"));
    EXPECT_EQ(control.GetText("ROOTPATH"), "/x");
}

TEST_F(StudyControlsTest, TheFolderProposedForAnyIdIsOneFolderInsideTheStudiesFolder)
{
    const std::string longId = std::string(300, 'x');
    // An id of 254 letters and one two-byte letter: the cut falls inside the letter, which goes whole.
    const std::string splitId = std::string(254, 'y') + "\xC3\xA9z";
    // Separators and control characters become underscores, and blanks at the ends are dropped
    // while inner ones stay. "." and ".." are replaced whole, because as folder names they would
    // mean the studies folder itself or its parent; in "../P1" the dots can stay once the slash is
    // gone. Names are cut to 255 bytes, not letters: the split id has 257 bytes and its two-byte
    // letter takes bytes 255 and 256, so only the 254 letters before it remain.
    const struct
    {
        std::string id;
        std::string folder; // "" for no proposal
    } cases[] = {
        {"P-17", "/data/studies/P-17"},
        {"../P1", "/data/studies/.._P1"},
        {"..", "/data/studies/__"},
        {".", "/data/studies/_"},
        {"2024/17", "/data/studies/2024_17"},
        {"a\\b", "/data/studies/a_b"},
        {"/etc", "/data/studies/_etc"},
        {"x\ty\x01z\x7F", "/data/studies/x_y_z_"},
        {"  P 9  ", "/data/studies/P 9"},
        {"   ", ""},
        {"M\xC3\xBCller", "/data/studies/M\xC3\xBCller"},
        {longId, "/data/studies/" + longId.substr(0, 255)},
        {splitId, "/data/studies/" + std::string(254, 'y')},
    };
    for (const auto& c : cases)
    {
        // A new control for each case, because insert() adds to what the field already holds and
        // the folder of one id must not carry over to the next.
        CNewStudyCtrl control(kPsgType);
        ASSERT_TRUE(control.Create(QRect(0, 0, 300, 200), &host, 125, registry));
        // Pasted: control characters come no other way.
        Entry(control, "ID")->insert(QString::fromUtf8(c.id.data(), static_cast<int>(c.id.size())));
        EXPECT_EQ(control.GetText("ROOTPATH"), c.folder) << c.id;
    }
    // A folder the user types stays as typed, also one outside the studies folder.
    CNewStudyCtrl control(kPsgType);
    ASSERT_TRUE(control.Create(QRect(0, 0, 300, 200), &host, 125, registry));
    // The folder is typed before the id, so the id finds it already there; in an empty field the
    // same id would have proposed /data/studies/.._P1.
    TypeText(Entry(control, "ROOTPATH"), QStringLiteral("/data/studies/../elsewhere"));
    TypeText(Entry(control, "ID"), QStringLiteral("../P1"));
    EXPECT_EQ(control.GetText("ROOTPATH"), "/data/studies/../elsewhere");
}

// A patient handed over as a record (the command line's) gets the folder its id proposes, as typing the id
// does; a folder the record names stays. A birth date is optional, but one given must be a date.
TEST_F(StudyControlsTest, APatientRecordWithoutAFolderGetsTheFolderOfItsIdAndABirthDateMustBeADate)
{
    CNewStudyCtrl control(kPsgType);
    ASSERT_TRUE(control.Create(QRect(0, 0, 300, 200), &host, 125, registry));
    control.SetProperty("PatientXml", Variant("<PATIENT><SURNAME>Ode</SURNAME><ID>PT/0043</ID></PATIENT>"));
    EXPECT_EQ(control.GetText("ROOTPATH"), "/data/studies/PT_0043");
    // Surname and id, with the folder derived from the id, are enough: this record has neither a
    // given name nor a birth date.
    EXPECT_TRUE(control.IsValid());
    control.SetProperty("PatientXml", Variant("<PATIENT><SURNAME>Ode</SURNAME><ID>P-2</ID><ROOTPATH>/x/y"
                                              "</ROOTPATH></PATIENT>"));
    EXPECT_EQ(control.GetText("ROOTPATH"), "/x/y");
    // The folder the record named is the user's: a new id typed keeps it.
    TypeText(Entry(control, "ID"), QStringLiteral("3"));
    EXPECT_EQ(control.GetText("ROOTPATH"), "/x/y");

    // The date must be written year-month-day and exist in the calendar. 1972-02-29 passes because
    // 1972 is a leap year, while 1970-02-30 has the right form but names no day.
    const struct
    {
        const char* typed;
        bool valid;
    } dates[] = {{"", true},
                 {"1970-02-28", true},
                 {"1972-02-29", true},
                 {"1970-02-30", false},
                 {"28.02.1970", false},
                 {"1970", false},
                 {"yesterday", false}};
    for (const auto& date : dates)
    {
        Entry(control, "BIRTHDATE")->setText(QString::fromLatin1(date.typed));
        EXPECT_EQ(control.IsValid(), date.valid) << date.typed;
    }
    XmlDocument patient;
    ASSERT_TRUE(patient.LoadXml(control.GetText("")));
    // The loop leaves "yesterday" in the field. IsValid reports it, but the patient text still
    // carries it as typed, so a caller has to ask IsValid before using the text.
    EXPECT_EQ(patient.Node().SelectSingleNode("./PATIENT/BIRTHDATE").Text(), "yesterday");
}

// Control characters pasted into a patient field reach the patient text as their pictures, written so: the
// study server and the store take the text as it is.
TEST_F(StudyControlsTest, ControlCharactersInThePatientFieldsAreWrittenAsTheirPictures)
{
    CNewStudyCtrl control(kPsgType);
    ASSERT_TRUE(control.Create(QRect(0, 0, 300, 200), &host, 125, registry));
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and "d" and "e" are hex digits. The other split literals in this test are split for the same
    // reason or to match.
    Entry(control, "SURNAME")
        ->insert(QString::fromUtf8("O\x01"
                                   "de\x1b"));
    Entry(control, "ID")
        ->insert(QString::fromUtf8("P\x02"
                                   "7"));
    const std::string text = control.GetText("");
    // The picture of a control character lies at U+2400 plus its code: 0x01 gives U+2401, in UTF-8
    // E2 90 81, and 0x1B gives U+241B, in UTF-8 E2 90 9B.
    EXPECT_NE(text.find("<SURNAME>O\xE2\x90\x81"
                        "de\xE2\x90\x9B</SURNAME>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<ID>P\xE2\x90\x82"
                        "7</ID>"),
              std::string::npos)
        << text;
    // "&#" is searched for as well, because a numeric character reference would bring the control
    // character back when the text is parsed, and XML 1.0 does not allow these even as references.
    for (const char* raw : {"\x01", "\x02", "\x1b", "&#"})
        EXPECT_EQ(text.find(raw), std::string::npos) << raw;
}

TEST_F(StudyControlsTest, TheHostAnswersTheBackColourQuery)
{
    CNewStudyCtrl control(kHstType);
    // The handler is set before Create, and the palette is checked right after it with no call in
    // between, so the colour has to be fetched while the control is being created. Other ambient
    // ids are answered with false.
    control.SetAmbientHandler(
        [](DISPID id, Variant* value)
        {
            if (id != DISPID_AMBIENT_BACKCOLOR)
                return false;
            *value = Variant(std::int32_t{0x00332211});
            return true;
        });
    ASSERT_TRUE(control.Create(QRect(0, 0, 100, 100), &host, 125, registry));
    // The value holds red in its lowest byte, then green, then blue: 0x00332211 gives red 0x11,
    // green 0x22 and blue 0x33.
    EXPECT_EQ(control.GetControlWindow()->palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
}

TEST_F(StudyControlsTest, AnUnknownPrefixCreatesNothingAndEveryCallFails)
{
    CNewStudyCtrl control("");
    EXPECT_FALSE(control.Create(QRect(0, 0, 100, 100), &host, 125, registry));
    EXPECT_FALSE(control.IsCreated());
    // Without a control behind it the wrapper throws rather than answering false, so "not created"
    // cannot be mistaken for "not valid".
    EXPECT_THROW(control.IsValid(), ComError);
    CStudyInformationCtrl information;
    // This wrapper takes the full ProgID from its caller, whereas CNewStudyCtrl builds its own
    // from the prefix given to its constructor.
    EXPECT_FALSE(information.Create("Nobody.StudyInformationCtrl", QRect(), &host, 113, registry));
}

TEST_F(StudyControlsTest, TheStudyInformationControlCommitsItsRecord)
{
    ComPtr<IPatientRecords> records;
    // The records object and the control work on the same records: what is set here under id 4
    // appears in the control once it is given that id.
    ASSERT_EQ(registry.CreateInstance(std::string(kPsgType) + ".PatientRecords", &records), S_OK);
    records->SetRecordField(4, "Surname", Variant("Ode"));

    CStudyInformationCtrl control;
    ASSERT_TRUE(control.Create(std::string(kPsgType) + ".StudyInformationCtrl", QRect(0, 0, 300, 200),
                               &host, 113, registry));
    int changes = 0;
    control.ConnectEvents(DIID_StudyControlEvents, [&](DISPID id) { changes += id == 1 ? 1 : 100; });
    control.SetRecordId(4);
    EXPECT_EQ(Entry(control, "Surname")->text(), QStringLiteral("Ode"));
    TypeText(Entry(control, "GivenName"), QStringLiteral("Jo"));
    // Two keys, two events. The handler was connected before SetRecordId, so this also shows that
    // loading a record raises none.
    EXPECT_EQ(changes, 2);

    Variant given;
    records->GetRecordField(4, "GivenName", &given);
    EXPECT_EQ(given.Type(), VT_EMPTY); // nothing kept before the commit
    control.Commit();
    records->GetRecordField(4, "GivenName", &given);
    EXPECT_EQ(given.Text(), "Jo");
    // The record's id is shown, not edited; its birth date is edited as the names are.
    records->SetRecordField(4, "PatientID", Variant("PT/0043"));
    // Giving the same id again reads the record anew, which brings in the PatientID set after the
    // first load.
    control.SetRecordId(4);
    EXPECT_EQ(Entry(control, "PatientID")->text(), QStringLiteral("PT/0043"));
    EXPECT_TRUE(Entry(control, "PatientID")->isReadOnly());
    TypeText(Entry(control, "BirthDate"), QStringLiteral("1970-02-28"));
    control.Commit();
    Variant id, born;
    records->GetRecordField(4, "PatientID", &id);
    records->GetRecordField(4, "BirthDate", &born);
    EXPECT_EQ(id.Text(), "PT/0043");
    EXPECT_EQ(born.Text(), "1970-02-28");
    // Commit takes no arguments, and one too many is refused rather than ignored.
    EXPECT_THROW(control.InvokeHelper(DISPID_STUDYINFO_COMMIT, DISPATCH_METHOD, {Variant(1)}), ComError);
}
} // namespace
