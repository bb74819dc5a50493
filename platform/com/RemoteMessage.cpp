/*
 * Turns a RemoteMessage into the body that travels between the two ends, and a received body back
 * into a message. EncodeRemoteMessage appends the fields through a Writer and DecodeRemoteMessage
 * takes them off through a Reader in the same order, the values and the optional error information
 * last. Nothing in the bytes names a field, so a change to the order or width on one side needs
 * the same change on the other. Both fill their output only when the whole message has passed.
 * RemoteFrame then puts the length in front of a finished body.
 */
#include "platform/com/RemoteMessage.h"

#include <cstring>

namespace
{
class Writer
{
public:
    // The width on the wire is that of T, so the casts at the call sites are part of the format.
    // Bytes go in the machine's own order.
    template <class T> void Put(T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_out.append(bytes, sizeof(T));
    }
    void PutText(const std::string& text)
    {
        Put(static_cast<std::uint32_t>(text.size()));
        m_out += text;
    }
    void PutGuid(const Guid& guid)
    {
        Put(guid.data1);
        Put(guid.data2);
        Put(guid.data3);
        m_out.append(reinterpret_cast<const char*>(guid.data4.data()), guid.data4.size());
    }
    std::string& Out() { return m_out; }

private:
    std::string m_out;
};

// Consumes a view from the front without owning it, so the body must outlive the reader. A failed
// Get takes nothing, but a failed GetText or GetGuid may have taken its first part; decoding has
// to stop there.
class Reader
{
public:
    explicit Reader(std::string_view in) : m_in(in) {}
    template <class T> bool Get(T* value)
    {
        if (m_in.size() < sizeof(T))
            return false;
        std::memcpy(value, m_in.data(), sizeof(T));
        m_in.remove_prefix(sizeof(T));
        return true;
    }
    bool GetText(std::string* text)
    {
        std::uint32_t size = 0;
        // The claimed length is held against the bytes that remain before anything is copied, so a
        // huge length in a short body costs no allocation.
        if (!Get(&size) || m_in.size() < size)
            return false;
        text->assign(m_in.substr(0, size));
        m_in.remove_prefix(size);
        return true;
    }
    bool GetGuid(Guid* guid)
    {
        if (!Get(&guid->data1) || !Get(&guid->data2) || !Get(&guid->data3) ||
            m_in.size() < guid->data4.size())
            return false;
        std::memcpy(guid->data4.data(), m_in.data(), guid->data4.size());
        m_in.remove_prefix(guid->data4.size());
        return true;
    }
    bool AtEnd() const { return m_in.empty(); }

private:
    std::string_view m_in;
};

// The value a variant holds, or points at; DISP_E_BADVARTYPE for a type that does not travel.
HRESULT PutVariant(Writer& out, const Variant& value)
{
    const VARTYPE base = static_cast<VARTYPE>(value.Type() & ~VT_BYREF);
    Variant plain;
    if (value.IsByRef())
    {
        if (base != VT_BOOL && base != VT_I4 && base != VT_R8 && base != VT_BSTR)
            return DISP_E_BADVARTYPE;
        // An address means nothing to the other end, so the value behind it is copied into plain.
        // A null reference and a failed conversion both give E_POINTER.
        if (!value.Ref() || FAILED(value.ChangeType(base, &plain)))
            return E_POINTER;
        if (base == VT_BOOL)
            plain = Variant::BoolOf(*static_cast<const VARIANT_BOOL*>(value.Ref()));
    }
    else
        plain = value;
    // The type keeps its VT_BYREF bit: a referenced VT_I4 goes as VT_BYREF | VT_I4, then the four
    // bytes of the number. For a type refused below, these bytes are already written, so the
    // caller must discard the output.
    out.Put(value.Type());
    switch (base)
    {
    case VT_EMPTY:
    case VT_NULL:
        return S_OK;
    case VT_I2:
        out.Put(static_cast<std::int16_t>(plain.ToInt32()));
        return S_OK;
    case VT_BOOL:
        out.Put(plain.BoolValue());
        return S_OK;
    case VT_I4:
        out.Put(plain.I4());
        return S_OK;
    case VT_R4:
        out.Put(plain.R4());
        return S_OK;
    case VT_R8:
        out.Put(plain.R8());
        return S_OK;
    case VT_BSTR:
        out.PutText(plain.Text());
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

// Reads what PutVariant wrote. A by-reference value arrives as a plain one, with *byRef telling
// that the sender passed a reference.
bool GetVariant(Reader& in, Variant* value, bool* byRef)
{
    VARTYPE type = 0;
    if (!in.Get(&type))
        return false;
    *byRef = (type & VT_BYREF) != 0;
    const VARTYPE base = static_cast<VARTYPE>(type & ~VT_BYREF);
    // The same four types PutVariant lets through by reference; a VT_I2 travels by value only.
    if (*byRef && base != VT_BOOL && base != VT_I4 && base != VT_R8 && base != VT_BSTR)
        return false;
    switch (base)
    {
    case VT_EMPTY:
        *value = Variant();
        return true;
    case VT_NULL:
        *value = Variant::Null();
        return true;
    case VT_I2:
    case VT_BOOL:
    {
        // Both types share this read, so PutVariant must write a VT_BOOL in two bytes, like a
        // VT_I2.
        std::int16_t number = 0;
        if (!in.Get(&number))
            return false;
        *value = base == VT_BOOL ? Variant::BoolOf(number) : Variant::Integer(VT_I2, number);
        return true;
    }
    case VT_I4:
    {
        std::int32_t number = 0;
        if (!in.Get(&number))
            return false;
        *value = Variant(number);
        return true;
    }
    case VT_R4:
    {
        float number = 0;
        if (!in.Get(&number))
            return false;
        *value = Variant(number);
        return true;
    }
    case VT_R8:
    {
        double number = 0;
        if (!in.Get(&number))
            return false;
        *value = Variant(number);
        return true;
    }
    case VT_BSTR:
    {
        std::string text;
        if (!in.GetText(&text))
            return false;
        *value = Variant(std::move(text));
        return true;
    }
    default:
        return false;
    }
}
} // namespace

HRESULT EncodeRemoteMessage(const RemoteMessage& message, std::string* body)
{
    // Checked before the count is narrowed to 16 bits below.
    if (message.values.size() > kMaxRemoteValues)
        return E_INVALIDARG;
    Writer out;
    out.Put(static_cast<std::uint8_t>(message.kind));
    out.Put(message.callId);
    out.Put(message.objectId);
    out.PutGuid(message.guid);
    out.PutGuid(message.guid2);
    out.Put(message.dispid);
    out.Put(message.flags);
    out.Put(message.number);
    out.Put(message.hr);
    out.Put(static_cast<std::uint16_t>(message.values.size()));
    for (const Variant& value : message.values)
        if (const HRESULT hr = PutVariant(out, value); FAILED(hr))
            return hr;
    out.Put(static_cast<std::uint8_t>(message.error ? 1 : 0));
    if (message.error)
    {
        out.PutGuid(message.error->iid);
        out.PutText(message.error->source);
        out.PutText(message.error->description);
        out.PutText(message.error->helpFile);
        out.Put(static_cast<std::uint32_t>(message.error->helpContext));
    }
    // The limit covers the body alone, without the length RemoteFrame adds.
    if (out.Out().size() > kMaxRemoteFrame)
        return E_INVALIDARG;
    *body = std::move(out.Out());
    return S_OK;
}

// On failure *message stays as it was and *problem, which may be null, gets the reason.
bool DecodeRemoteMessage(std::string_view body, RemoteMessage* message, std::string* problem)
{
    const auto fail = [problem](const char* reason)
    {
        if (problem)
            *problem = reason;
        return false;
    };
    if (body.size() > kMaxRemoteFrame)
        return fail("the message is too long");
    Reader in(body);
    RemoteMessage result;
    std::uint8_t kind = 0;
    std::uint16_t count = 0;
    if (!in.Get(&kind) || !in.Get(&result.callId) || !in.Get(&result.objectId) || !in.GetGuid(&result.guid) ||
        !in.GetGuid(&result.guid2) || !in.Get(&result.dispid) || !in.Get(&result.flags) ||
        !in.Get(&result.number) || !in.Get(&result.hr) || !in.Get(&count))
        return fail("the message is cut short");
    // Relies on Create being the lowest kind and Error the highest; a new kind has to lie between
    // them.
    if (kind < static_cast<std::uint8_t>(RemoteKind::Create) ||
        kind > static_cast<std::uint8_t>(RemoteKind::Error))
        return fail("the message is of no known kind");
    result.kind = static_cast<RemoteKind>(kind);
    if (count > kMaxRemoteValues)
        return fail("the message has too many values");
    for (std::uint16_t i = 0; i < count; ++i)
    {
        Variant value;
        bool byRef = false;
        if (!GetVariant(in, &value, &byRef))
            return fail("a value of the message is cut short or of a type that does not travel");
        result.values.push_back(std::move(value));
        // byRef runs parallel to values, one entry for each. Encoding ignores it and takes the bit
        // from the variant's own type.
        result.byRef.push_back(byRef);
    }
    std::uint8_t hasError = 0;
    if (!in.Get(&hasError) || hasError > 1)
        return fail("the message's error information is malformed");
    if (hasError)
    {
        ErrorInfo info;
        std::uint32_t context = 0;
        if (!in.GetGuid(&info.iid) || !in.GetText(&info.source) || !in.GetText(&info.description) ||
            !in.GetText(&info.helpFile) || !in.Get(&context))
            return fail("the message's error information is cut short");
        info.helpContext = context;
        result.error = std::move(info);
    }
    // Leftover bytes mean the two ends disagree on the layout, so the message is refused even
    // though every field was read.
    if (!in.AtEnd())
        return fail("the message has bytes past its end");
    *message = std::move(result);
    return true;
}

// The length counts the body only: a 10-byte body gives a 14-byte frame that starts with the
// number 10.
std::string RemoteFrame(std::string_view body)
{
    const auto size = static_cast<std::uint32_t>(body.size());
    // The explicit size matters, since the length's bytes may include zeros that would end a C
    // string early.
    std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += body;
    return frame;
}
