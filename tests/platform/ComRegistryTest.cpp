/*
 * Tests the class registry: lookup by class id and ProgID, object creation, categories, and
 * classes that come from shared-library modules. The fixture registers two classes before each of
 * its tests, which then work on that registry. The module tests fill registries of their own from
 * a folder; LoadModules returns a list of failures, so one broken module does not keep a working
 * one out. The last test cuts a working module short at chosen places of its ELF layout and
 * expects CheckModuleFile to name the part that is missing.
 */
#include "platform/com/ClassRegistry.h"
#include "platform/com/ModuleFile.h"
#include "tests/platform/modules/TestGreeter.h"
#include "tests/testmain/TempHome.h"

#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>

namespace
{
constexpr CATID CATID_Drivers = MakeGuid("{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1}");
constexpr CATID CATID_Other = MakeGuid("{3D4E5F60-7182-4934-A5B6-C7D8E9F0A1B2}");
constexpr CLSID CLSID_First = MakeGuid("{11111111-2222-4333-8444-555555555555}");
constexpr CLSID CLSID_Second = MakeGuid("{66666666-7777-4888-9999-AAAAAAAAAAAA}");

class Greeter final : public ComObject<ITestGreeter>
{
public:
    HRESULT Greet(std::string* text) override
    {
        *text = "hello";
        return S_OK;
    }
};

// Leaves the version-independent ProgID, the third value, empty; SetUp fills it in for the first
// class only.
ClassRegistration Registration(const CLSID& clsid, std::string progId, std::string display,
                               std::vector<CATID> categories)
{
    return {clsid, std::move(progId), "", std::move(display), std::move(categories), FactoryOf<Greeter>()};
}

class ClassRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClassRegistration first =
            Registration(CLSID_First, "Tolvane.First.1", "First driver", {CATID_Drivers});
        // A second name for the same class: "TOLVANE.first" finds CLSID_First although the class
        // was registered as "Tolvane.First.1".
        first.versionIndependentProgId = "Tolvane.First";
        // A fatal failure in SetUp keeps the test body from running on a half-filled registry. The
        // order of the two calls matters too, because the enumeration test expects it back.
        ASSERT_EQ(m_registry.Register(std::move(first)), S_OK);
        ASSERT_EQ(m_registry.Register(Registration(CLSID_Second, "Tolvane.Second", "Second driver",
                                                   {CATID_Other, CATID_Drivers})),
                  S_OK);
    }

    ClassRegistry m_registry;
};
} // namespace

TEST_F(ClassRegistryTest, FindsClassesByProgIdWithoutRegardToCase)
{
    const struct
    {
        const char* progId;
        HRESULT expected;
        CLSID clsid;
    } cases[] = {
        {"Tolvane.First.1", S_OK, CLSID_First}, {"TOLVANE.first", S_OK, CLSID_First},
        {"tolvane.second", S_OK, CLSID_Second}, {"Tolvane.Third", CO_E_CLASSSTRING, GUID_NULL},
        {"", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const auto& c : cases)
    {
        CLSID clsid;
        EXPECT_EQ(m_registry.CLSIDFromProgID(c.progId, &clsid), c.expected) << c.progId;
        // For an unknown name only the result code is checked, so this test promises nothing about
        // clsid after a failure.
        if (c.expected == S_OK)
        {
            EXPECT_EQ(clsid, c.clsid) << c.progId;
        }
    }
    std::string progId;
    // The way back gives the versioned name, not the version-independent "Tolvane.First".
    EXPECT_EQ(m_registry.ProgIDFromCLSID(CLSID_First, &progId), S_OK);
    EXPECT_EQ(progId, "Tolvane.First.1");
    EXPECT_EQ(m_registry.ProgIDFromCLSID(MakeGuid("{00000000-0000-0000-0000-000000000001}"), &progId),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ClassRegistryTest, CreatesObjectsWithoutLeakingOnRefusedInterfaces)
{
    const long before = LiveComObjectCount();
    {
        ComPtr<ITestGreeter> greeter;
        ASSERT_EQ(m_registry.CreateInstance("tolvane.second", &greeter), S_OK);
        std::string text;
        EXPECT_EQ(greeter->Greet(&text), S_OK);
        EXPECT_EQ(text, "hello");

        void* object = nullptr;
        // A category id serves as an interface that Greeter does not implement. The class itself
        // is known, so the refusal concerns the interface, and an object made for the call must be
        // gone again when the count is compared.
        EXPECT_EQ(m_registry.CreateInstance(CLSID_First, CATID_Other, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(m_registry.CreateInstance(MakeGuid("{00000000-0000-0000-0000-000000000002}"),
                                            ITestGreeter::kIid, &object),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(m_registry.CreateInstance("No.Such.Class", &greeter), CO_E_CLASSSTRING);
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST_F(ClassRegistryTest, RefusesDuplicateAndIncompleteRegistrations)
{
    // Each row breaks one rule. "tolvane.first" collides with the version-independent name of the
    // first class, so both kinds of ProgID share one set of names, compared without regard to
    // case.
    const struct
    {
        const char* what;
        ClassRegistration registration;
    } cases[] = {
        {"taken class id", Registration(CLSID_First, "Tolvane.Other", "", {})},
        {"taken ProgID in another case",
         Registration(MakeGuid("{77777777-7777-4777-8777-777777777777}"), "tolvane.first", "", {})},
        {"null class id", Registration(GUID_NULL, "Tolvane.Null", "", {})},
        {"no factory",
         {MakeGuid("{88888888-8888-4888-8888-888888888888}"), "Tolvane.NoFactory", "", "", {}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_registry.Register(c.registration), E_INVALIDARG) << c.what;
    CLSID clsid;
    // "Tolvane.Other" was a free name offered with a taken class id. Had Register stored the name
    // before refusing the id, it would be found now.
    EXPECT_EQ(m_registry.CLSIDFromProgID("Tolvane.Other", &clsid),
              CO_E_CLASSSTRING); // nothing half-registered
}

TEST_F(ClassRegistryTest, EnumeratesTheClassesOfACategoryInRegistrationOrder)
{
    // The second class names CATID_Drivers as the last of its two categories and is still listed,
    // so the whole list of a class counts.
    const std::vector<ClassDescription> drivers = m_registry.ClassesOfCategory(CATID_Drivers);
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0].clsid, CLSID_First);
    EXPECT_EQ(drivers[0].progId, "Tolvane.First.1");
    EXPECT_EQ(drivers[0].displayName, "First driver");
    EXPECT_EQ(drivers[1].displayName, "Second driver");
    // The second class appears under both of its categories. A category that no class names gives
    // an empty list, not an error.
    ASSERT_EQ(m_registry.ClassesOfCategory(CATID_Other).size(), 1u);
    EXPECT_TRUE(m_registry.ClassesOfCategory(GUID_NULL).empty());
}

TEST(ComponentModules, LoadsWorkingModulesAndReportsBrokenOnes)
{
    ClassRegistry registry;
    const std::vector<ModuleFailure> failures = registry.LoadModules(TOLVANE_TEST_COMPONENTS);
    // The checks below index the failures by position, so LoadModules has to visit the files in a
    // fixed order; a directory listing by itself promises none.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].path.find("ComFailingModule.so"), std::string::npos);
    EXPECT_NE(failures[0].reason.find("registration failed"), std::string::npos) << failures[0].reason;
    EXPECT_NE(failures[1].path.find("ComNoEntryModule.so"), std::string::npos);
    EXPECT_NE(failures[1].reason.find("entry point"), std::string::npos) << failures[1].reason;

    // The failing module registered a class before failing: none of it may remain.
    EXPECT_FALSE(registry.Describe(CLSID_FailingModuleGreeter, nullptr));
    const std::vector<ClassDescription> greeters = registry.ClassesOfCategory(CATID_TestGreeters);
    ASSERT_EQ(greeters.size(), 1u);
    EXPECT_EQ(greeters[0].clsid, CLSID_ModuleGreeter);
    EXPECT_EQ(greeters[0].displayName, "Module greeter");
    // The registry started empty, so this text can only have come with a module.
    EXPECT_EQ(registry.CategoryDescription(CATID_TestGreeters), "Test greeters");

    // Objects of the module count among the program's live objects: they share its state.
    const long before = LiveComObjectCount();
    {
        // The object's code lives in the loaded module, so it is released in this scope, while the
        // registry that loaded the module still exists.
        ComPtr<ITestGreeter> greeter;
        ASSERT_EQ(registry.CreateInstance("TolvaneTest.ModuleGreeter", &greeter), S_OK);
        EXPECT_EQ(LiveComObjectCount(), before + 1);
        std::string text;
        EXPECT_EQ(greeter->Greet(&text), S_OK);
        EXPECT_EQ(text, "hello from a module");
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST(ComponentModules, TheProgramsFolderIsBesideTheExecutable)
{
    // The test modules are built into a folder beside this test program.
    const std::string testModules = BuildPath(TOLVANE_TEST_COMPONENTS);
    // Cuts the folder's own name off the end: "/build/test_components/" becomes "/build/", and
    // "/build/components/" is expected below. This needs the path to end with a slash.
    const std::string beside =
        testModules.substr(0, testModules.size() - std::string("test_components/").size());
    EXPECT_EQ(ComponentsFolder(), beside + "components/");
}

TEST(ComponentModules, AFileThatIsNoModuleOrAMissingFolderIsReported)
{
    TempHome home;
    const std::string junk = home.WriteFile("components/junk.so", "not a shared library");
    home.WriteFile("components/readme.txt", "ignored");
    ClassRegistry registry;
    // No closing slash here, unlike in TOLVANE_TEST_COMPONENTS; LoadModules has to take both
    // forms.
    std::vector<ModuleFailure> failures = registry.LoadModules(home.Path() + "components");
    // Two files but one failure: the text file is passed over, not reported as a broken module.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, junk);
    EXPECT_NE(failures[0].reason.find("cannot load"), std::string::npos) << failures[0].reason;

    // A missing folder counts as a failure of its own, so it can be told from an empty one.
    failures = registry.LoadModules(home.Path() + "absent");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].reason.find("components folder"), std::string::npos);
}

namespace
{
// A working module cut short at several places: each is refused with the reason, before the loader could
// map the missing part (which would crash the process).
TEST(ComponentModules, AModuleCutShortIsRefusedWithoutLoadingIt)
{
    const std::string intact = ReadWholeFile(std::string(TOLVANE_TEST_COMPONENTS) + "ComTestModule.so");
    ASSERT_GT(intact.size(), 4096u);
    std::string reason;
    // The whole module must pass first; otherwise the refusals below could have a cause other than
    // the cut.
    EXPECT_TRUE(CheckModuleFile(std::string(TOLVANE_TEST_COMPONENTS) + "ComTestModule.so", &reason)) << reason;

    Elf64_Ehdr header;
    // Copied out instead of cast, because the bytes of a string need not be aligned for the header
    // type.
    std::memcpy(&header, intact.data(), sizeof header);
    // The first loaded segment that starts after the headers: a cut inside it leaves the segment short.
    std::size_t insideSegment = 0;
    for (int i = 0; i < header.e_phnum && insideSegment == 0; ++i)
    {
        Elf64_Phdr segment;
        // Entry i of the program header table lies at e_phoff plus i entries. The step is the size
        // of the struct, which is the entry size in a 64-bit ELF file.
        std::memcpy(&segment, intact.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // An offset above 0 skips the segment that starts with the ELF header itself. More than 32
        // bytes in the file ensure that a cut 16 bytes in loses part of the segment: with p_offset
        // 4096 the copy is 4112 bytes long.
        if (segment.p_type == PT_LOAD && segment.p_offset > 0 && segment.p_filesz > 32)
            insideSegment = segment.p_offset + 16;
    }
    ASSERT_NE(insideSegment, 0u);
    // A cut also loses what lies behind it, so the expected reasons fix the order of the checks:
    // ELF header (64 bytes, of which 20 are left), program header table, segments, section header
    // table. The last row removes a single byte and relies on the section header table ending the
    // file.
    const struct
    {
        std::size_t length;
        const char* reason;
    } cuts[] = {
        {20, "the ELF header ends at byte"},
        {static_cast<std::size_t>(header.e_phoff) + 10, "the program header table ends at byte"},
        {insideSegment, "segment"},
        {intact.size() - 1, "the section header table ends at byte"},
    };
    TempHome home;
    for (const auto& cut : cuts)
    {
        // The length in the name, as in "cut20.so", keeps the copies apart; they must all remain
        // in the folder for LoadModules below.
        const std::string name = "components/cut" + std::to_string(cut.length) + ".so";
        home.WriteFile(name, intact.substr(0, cut.length));
        EXPECT_FALSE(CheckModuleFile(home.Path() + name, &reason));
        EXPECT_NE(reason.find(cut.reason), std::string::npos) << cut.length << ": " << reason;
        EXPECT_NE(reason.find("cut short"), std::string::npos) << reason;
    }
    ClassRegistry registry;
    const std::vector<ModuleFailure> failures = registry.LoadModules(home.Path() + "components");
    // One failure for each cut, so a refused file does not stop the search of the folder.
    ASSERT_EQ(failures.size(), std::size(cuts));
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix: the loader's own words followed by the reason from the file check.
    for (const ModuleFailure& failure : failures)
        EXPECT_EQ(failure.reason.rfind("cannot load the module: the file is cut short", 0), 0u) << failure.reason;
    EXPECT_TRUE(registry.ClassesOfCategory(CATID_TestGreeters).empty());
}
} // namespace
