/*
 * Checks reference counting, interface queries and the text form of GUIDs. AlphaBeta implements
 * two separate interface branches, one of them two levels deep, so queries must cover a base
 * interface and return adjusted pointers. LiveComObjectCount is read before and after an inner
 * scope, which shows whether each reference taken inside was given back. The Guid tests compare
 * the run-time parser with MakeGuid and feed Guid::Parse near misses of the registry form.
 */
#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

#include <gtest/gtest.h>

namespace
{
class IAlpha : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{8F6A1C2D-3B4E-4F50-9A61-72B3C4D5E6F7}");
    virtual int Alpha() = 0;
};

class IBeta : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D}");
    virtual int Beta() = 0;
};

// AlphaBeta lists only IBetaPlus, and a template cannot discover the bases of a class by itself.
// The alias BaseInterface names the parent, so that a query for IBeta can be answered as well.
class IBetaPlus : public IBeta
{
public:
    static constexpr IID kIid = MakeGuid("{9C8B7A6D-5E4F-4321-8765-43210FEDCBA9}");
    using BaseInterface = IBeta;
    virtual int Plus() = 0;
};

// IUnknown is inherited once through IAlpha and once through IBetaPlus, so the object has two
// IUnknown parts. A query for IUnknown must settle on one of them, whichever interface it is asked
// through.
class AlphaBeta final : public ComObject<IAlpha, IBetaPlus>
{
public:
    int Alpha() override { return 1; }
    int Beta() override { return 2; }
    int Plus() override { return 3; }
};
} // namespace

TEST(ComObject, CountsReferencesAndFreesAtTheLastRelease)
{
    const long before = LiveComObjectCount();
    {
        ComPtr<AlphaBeta> object = MakeComObject<AlphaBeta>();
        EXPECT_EQ(LiveComObjectCount(), before + 1);
        EXPECT_EQ(object->AddRef(), 2u);
        EXPECT_EQ(object->Release(), 1u);

        ComPtr<IBeta> beta;
        ASSERT_EQ(object.As(&beta), S_OK);
        ComPtr<IBeta> copy = beta;
        // The move hands over the reference without counting: object, beta and copy made three,
        // and with moved in place of copy it is still three.
        ComPtr<IBeta> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(object->AddRef(), 4u); // object, beta, moved, and this one
        object->Release();

        // Detach gives up the pointer without a Release and Attach takes it without an AddRef. If
        // only one of them touched the count, the object would be freed too early or outlive the
        // scope.
        IBeta* raw = moved.Detach();
        ComPtr<IBeta> adopted = ComPtr<IBeta>::Attach(raw);
        EXPECT_EQ(adopted->Beta(), 2);
        object.Reset();
        beta.Reset();
        EXPECT_EQ(LiveComObjectCount(), before + 1); // `adopted` still holds it
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST(ComObject, AnswersQueriesForItsInterfacesAndTheirBasesOnly)
{
    const long before = LiveComObjectCount();
    {
        ComPtr<IAlpha> alpha = MakeComObject<AlphaBeta>().Get();
        struct Case
        {
            const char* name;
            IID iid;
            HRESULT expected;
        };
        const Case cases[] = {
            {"IUnknown", IUnknown::kIid, S_OK},
            {"IAlpha", IAlpha::kIid, S_OK},
            {"IBeta (base of IBetaPlus)", IBeta::kIid, S_OK},
            {"IBetaPlus", IBetaPlus::kIid, S_OK},
            {"IDispatch", IDispatch::kIid, E_NOINTERFACE},
            {"null id", GUID_NULL, E_NOINTERFACE},
        };
        for (const Case& c : cases)
        {
            // A non-null start value, so that null after a refused query proves the query cleared
            // it.
            void* found = reinterpret_cast<void*>(1);
            EXPECT_EQ(alpha->QueryInterface(c.iid, &found), c.expected) << c.name;
            EXPECT_EQ(found != nullptr, c.expected == S_OK) << c.name;
            // A successful query adds a reference for the caller, which has to go back or the
            // final count would not match.
            if (found)
                static_cast<IUnknown*>(found)->Release();
        }
        // IAlpha is supported, so the null output pointer is the only thing wrong here.
        EXPECT_EQ(alpha->QueryInterface(IAlpha::kIid, nullptr), E_POINTER);

        // The second base sits at another address: the answers must be adjusted pointers, and every
        // interface gives the same identity.
        const ComPtr<IBeta> beta = QueryAs<IBeta>(alpha.Get());
        const ComPtr<IBetaPlus> plus = QueryAs<IBetaPlus>(alpha.Get());
        ASSERT_TRUE(beta && plus);
        EXPECT_EQ(beta->Beta(), 2);
        EXPECT_EQ(plus->Plus(), 3);
        EXPECT_EQ(QueryAs<IUnknown>(beta.Get()).Get(), QueryAs<IUnknown>(alpha.Get()).Get());
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST(Guid, ParsesAndPrintsTheRegistryFormInUpperCase)
{
    const struct
    {
        const char* text;
        const char* printed;
    } cases[] = {
        {"{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1}", "{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1}"},
        {"{ffb9ca79-59cc-4d8e-b779-27dc2ea26970}", "{FFB9CA79-59CC-4D8E-B779-27DC2EA26970}"},
        {"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const auto& c : cases)
    {
        const std::optional<Guid> guid = Guid::Parse(c.text);
        ASSERT_TRUE(guid) << c.text;
        EXPECT_EQ(guid->ToString(), c.printed);
        // Compares two optionals, so a printed form that failed to parse would also fail here.
        EXPECT_EQ(Guid::Parse(guid->ToString()), guid);
    }
    // The first three groups are read as numbers, the rest as single bytes in text order:
    // B84B-8626803C187E starts with 0xB8 in data4[0] and ends with 0x7E in data4[7].
    const Guid parsed = *Guid::Parse("{52621C7C-7094-4721-B84B-8626803C187E}");
    EXPECT_EQ(parsed.data1, 0x52621C7Cu);
    EXPECT_EQ(parsed.data2, 0x7094u);
    EXPECT_EQ(parsed.data3, 0x4721u);
    EXPECT_EQ(parsed.data4[0], 0xB8u);
    EXPECT_EQ(parsed.data4[7], 0x7Eu);
    EXPECT_EQ(MakeGuid("{52621C7C-7094-4721-B84B-8626803C187E}"), parsed);
    // Differs in the last digit only, so the comparison has to reach the last byte.
    EXPECT_NE(parsed, MakeGuid("{52621C7C-7094-4721-B84B-8626803C187F}"));
}

TEST(Guid, RejectsTextThatIsNotTheRegistryForm)
{
    // The misplaced dash keeps the right length and number of dashes, so counting alone would not
    // catch it. The sign is one that number parsers such as strtoul accept.
    const char* const bad[] = {
        "",
        "A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1",    // no braces
        "{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1",   // no closing brace
        "{A3C0BA1E-302C-4EED-9C5BCB3E-9F9B49B1}",  // dash in the wrong place
        "{A3C0BA1G-302C-4EED-9C5B-CB3E9F9B49B1}",  // not hex
        "{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B}",   // short
        "{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B12}", // long
        " {A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1}", // blank
        "{+3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1}",  // sign
    };
    for (const char* text : bad)
        EXPECT_FALSE(Guid::Parse(text)) << '"' << text << '"';
}
