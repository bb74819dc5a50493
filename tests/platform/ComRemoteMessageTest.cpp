// The messages between a component client and a local server: what travels comes back as it went, and
// anything that is not one whole message is refused.
#include "platform/com/RemoteMessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a message with a different number in each id field, 7, 3 and 2, so that fields swapped on
// the way would show. The error is left unset, so the body ends in the error flag alone.
RemoteMessage Invoke(std::vector<Variant> values)
{
    RemoteMessage message;
    message.kind = RemoteKind::Invoke;
    message.callId = 7;
    message.objectId = 3;
    message.dispid = 2;
    message.flags = DISPATCH_METHOD;
    message.values = std::move(values);
    return message;
}
} // namespace

TEST(ComRemoteMessageTest, ValuesTravelAsTheyWent)
{
    // Deliberately 1 and not VARIANT_TRUE, which is -1: a codec that turned the flag into a plain
    // true or false would lose the difference.
    VARIANT_BOOL cancel = 1;
    std::string text = "ref \xC3\xBC";
    // The text is given its length of 5 because it holds a zero byte, at which a codec relying on
    // a terminator would stop. The last two values point at the locals above, which must outlive
    // the encoding.
    RemoteMessage sent = Invoke({Variant(), Variant::Null(), Variant(std::int32_t{-5}), Variant(2.5),
                                 Variant(1.5f), Variant(std::string("a\0b\xC3\x9C", 5)), Variant::BoolOf(1),
                                 Variant::ByRef(VT_BOOL, &cancel), Variant::ByRef(VT_BSTR, &text)});
    sent.error =
        ErrorInfo{MakeGuid("{C26421AE-A724-447D-A65B-AD32A30D8B88}"), "Nyxar.Application.1", "why", "", 4};
    std::string body;
    ASSERT_EQ(EncodeRemoteMessage(sent, &body), S_OK);
    RemoteMessage got;
    std::string problem;
    ASSERT_TRUE(DecodeRemoteMessage(body, &got, &problem)) << problem;
    EXPECT_EQ(got.kind, RemoteKind::Invoke);
    EXPECT_EQ(got.callId, 7u);
    EXPECT_EQ(got.objectId, 3u);
    EXPECT_EQ(got.dispid, 2);
    ASSERT_EQ(got.values.size(), sent.values.size());
    // Values 0 to 6 went by value and compare equal as they are. Values 7 and 8 went by reference
    // and are checked apart.
    for (std::size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(got.values[i], sent.values[i]) << i;
        EXPECT_FALSE(got.byRef[i]) << i;
    }
    EXPECT_EQ(got.values[6].BoolValue(), 1) << "a VARIANT_BOOL keeps its value, 1 is not made true";
    // An address means nothing at the other end, so what travels is the value it points at, and
    // byRef tells the receiver that the sender passed a reference.
    EXPECT_TRUE(got.byRef[7] && got.byRef[8]);
    EXPECT_EQ(got.values[7].BoolValue(), 1);
    EXPECT_EQ(got.values[8].Text(), text);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->source, "Nyxar.Application.1");
    EXPECT_EQ(got.error->description, "why");
    EXPECT_EQ(got.error->helpContext, 4u);
}

TEST(ComRemoteMessageTest, ValuesThatCannotTravelAreRefusedBeforeSending)
{
    std::int16_t shortValue = 1;
    struct Case
    {
        const char* what;
        RemoteMessage message;
        HRESULT expected;
    };
    // The first two rows fail on the type of a value, the last two on size. The long text alone is
    // kMaxRemoteFrame bytes, so the fields around it push the body over the limit.
    const Case cases[] = {
        {"an I2 by reference", Invoke({Variant::ByRef(VT_I2, &shortValue)}), DISP_E_BADVARTYPE},
        {"an error code", Invoke({Variant::Error(E_FAIL)}), DISP_E_BADVARTYPE},
        {"too many values", Invoke(std::vector<Variant>(kMaxRemoteValues + 1, Variant(1))), E_INVALIDARG},
        {"a body beyond the limit", Invoke({Variant(std::string(kMaxRemoteFrame, 'x'))}), E_INVALIDARG},
    };
    for (const Case& c : cases)
    {
        std::string body;
        EXPECT_EQ(EncodeRemoteMessage(c.message, &body), c.expected) << c.what;
    }
}

TEST(ComRemoteMessageTest, AnythingButOneWholeMessageIsRefused)
{
    std::string body;
    ASSERT_EQ(EncodeRemoteMessage(Invoke({Variant(std::string("text"))}), &body), S_OK);
    // The kind is the first byte of a body. Changing only that byte leaves the rest well formed,
    // so a refusal can only be due to the kind.
    const auto withKind = [&](char kind)
    {
        std::string changed = body;
        changed[0] = kind;
        return changed;
    };
    // One value past the limit, made by hand as the encoder refuses to: the values of a message at the
    // limit, one more value spliced in after them and the count raised.
    const std::string pastTheLimit = []
    {
        std::string atLimit, none, one;
        EXPECT_EQ(EncodeRemoteMessage(Invoke(std::vector<Variant>(kMaxRemoteValues, Variant(1))), &atLimit),
                  S_OK);
        EXPECT_EQ(EncodeRemoteMessage(Invoke({}), &none), S_OK);
        EXPECT_EQ(EncodeRemoteMessage(Invoke({Variant(1)}), &one), S_OK);
        RemoteMessage decoded;
        EXPECT_TRUE(DecodeRemoteMessage(atLimit, &decoded, nullptr)) << "the limit itself is taken";
        // A body without values ends in a two-byte count and a one-byte error flag, so the count
        // starts three bytes from the end. Everything before it has the same length in all three
        // bodies, which makes the offset good for atLimit too.
        const std::size_t countAt = none.size() - 3; // the count, then the error flag
        // The bodies with one value and with none differ by exactly that value.
        const std::size_t valueSize = one.size() - none.size();
        // Values start right after the two-byte count. All of them are the same Variant(1), so it
        // does not matter where among them the extra one goes.
        atLimit.insert(countAt + 2, one.substr(countAt + 2, valueSize));
        const auto count = static_cast<std::uint16_t>(kMaxRemoteValues + 1);
        std::memcpy(atLimit.data() + countAt, &count, sizeof count);
        return atLimit;
    }();
    struct Case
    {
        const char* what;
        std::string body;
    };
    // Cutting three bytes takes the error flag and the tail of the value before it. The extra byte
    // checks the opposite: a decoder must use up the whole body, not just find a message at its
    // start.
    const Case cases[] = {
        {"more values than the limit", pastTheLimit},
        {"nothing", ""},
        {"cut short", body.substr(0, body.size() - 3)},
        {"a byte past the end", body + "x"},
        {"kind 0", withKind(0)},
        {"an unknown kind", withKind(42)},
    };
    for (const Case& c : cases)
    {
        RemoteMessage message;
        std::string problem;
        EXPECT_FALSE(DecodeRemoteMessage(c.body, &message, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}
