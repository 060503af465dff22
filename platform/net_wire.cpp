/*
 * Turns the transport's control messages and raw probe datagrams into bytes and back. Encoding
 * appends fields to a writer in a fixed order for each type; decoding checks the type byte, then
 * pulls the same fields through a bounds-checked reader. Reads do not report failure one by one:
 * the reader remembers the first failure, and decode_control looks at it once after the last
 * field. A message is accepted only if its values pass the checks and its bytes are used up
 * exactly. The layout lives in both encode and read_fields, so the two must change together.
 */
#include "platform/net_wire.h"

#include <cstring>

namespace net::wire {
namespace {

class writer {
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void address(const system_address& a)
    {
        auto b = to_binary(a);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    // Writes a length byte and then the characters. Text longer than max_password is cut, because
    // the length has to fit one byte: 300 characters go out as the length 255 and the first 255
    // characters.
    void text8(const std::string& s)
    {
        size_t n = s.size() < max_password ? s.size() : max_password;
        u8(uint8_t(n));
        bytes.insert(bytes.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    }
    std::vector<uint8_t> bytes;

private:
    void put(uint64_t v, int n)
    {
        // Lowest byte first, whatever the host's byte order: put(0x1234, 2) appends 0x34, then
        // 0x12.
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
};

// Reads within [p, end); every read checks the room first and a failed read
// leaves ok false for good.
class reader {
public:
    reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool ok = true;

    uint8_t u8() { return uint8_t(get(1)); }
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    uint64_t u64() { return get(8); }
    // Fails in two ways that look the same to the caller: too few bytes left, or bytes that
    // address_from_binary rejects. Both clear ok and give a default address.
    system_address address()
    {
        if (!room(address_binary_size))
            return {};
        std::optional<system_address> a = address_from_binary(p_);
        p_ += address_binary_size;
        if (!a) {
            ok = false;
            return {};
        }
        // The index is set here on every decoded address, so it never comes from the sender.
        a->system_index = unassigned_index;
        return *a;
    }
    std::string text(size_t n)
    {
        if (!room(n))
            return {};
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    bool at_end() const { return p_ == end_; }

private:
    bool room(size_t n)
    {
        // Compares the remaining count instead of computing p_ + n, which could point beyond the
        // buffer. The subtraction cannot go negative because p_ advances only after this check has
        // passed.
        if (!ok || size_t(end_ - p_) < n) {
            ok = false;
            return false;
        }
        return true;
    }
    // Gives 0 and leaves p_ where it was when fewer than n bytes remain, so a caller must consult
    // ok before trusting a zero. The bytes 0x34 0x12 read as 0x1234.
    uint64_t get(int n)
    {
        if (!room(size_t(n)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(p_[i]) << (8 * i);
        p_ += n;
        return v;
    }
    const uint8_t* p_;
    const uint8_t* end_;
};

// Returns false in every case, so a caller can record the reason and fail in one statement; a null
// why just drops the text.
bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

// Fills in the fields that m.type carries. False means a wrong value, with the reason already in
// why; input that is too short still returns true and shows only in in.ok. That is why each value
// check also tests in.ok: a missing field reads as 0 and would otherwise be reported as a bad
// value instead of a short message.
bool read_fields(reader& in, control_message& m, std::string* why)
{
    switch (m.type) {
    case control_type::hello: {
        // The read is the left operand, so in.ok already reflects it when tested.
        if (in.u32() != magic && in.ok)
            return fail(why, "bad magic");
        m.version = in.u16();
        m.id = in.u64();
        // A one-byte length cannot exceed max_password, and 0 gives an empty password.
        uint8_t n = in.u8();
        m.password = in.text(n);
        return true;
    }
    case control_type::welcome:
        if (in.u32() != magic && in.ok)
            return fail(why, "bad magic");
        m.version = in.u16();
        m.id = in.u64();
        m.address = in.address();
        return true;
    case control_type::refuse:
        m.code = in.u8();
        m.version = in.u16();
        if (in.ok && m.code != 18 && m.code != 20 && m.code != 23 && m.code != 24 && m.code != 25)
            return fail(why, "unknown refusal " + std::to_string(m.code));
        return true;
    case control_type::punch_request:
        m.id = in.u64();
        return true;
    case control_type::punch_failed:
        m.id = in.u64();
        m.code = in.u8();
        if (in.ok && (m.code < 62 || m.code > 66))
            return fail(why, "unknown punch failure " + std::to_string(m.code));
        return true;
    case control_type::punch_go:
        m.id = in.u64();
        m.address = in.address();
        m.number = in.u32();
        m.code = in.u8();
        if (in.ok && m.code > 1)
            return fail(why, "bad requester flag");
        return true;
    case control_type::forward_request:
        m.source = in.address();
        m.target = in.address();
        m.number = in.u32();
        return true;
    case control_type::forward_reply:
        m.code = in.u8();
        m.source = in.address();
        m.target = in.address();
        m.relay = in.address();
        if (in.ok && m.code > 4)
            return fail(why, "unknown forwarding result " + std::to_string(m.code));
        return true;
    case control_type::forward_notice:
        m.source = in.address();
        m.target = in.address();
        m.relay = in.address();
        return true;
    case control_type::nat_type_request:
        return true;
    case control_type::nat_type_reply:
        m.address = in.address();
        return true;
    }
    return fail(why, "unknown type");
}

// Any byte may be cast, since the enum's underlying type is uint8_t; values without a case fall
// through to false. A new type needs a case here as well as in read_fields and encode, or
// decode_control drops it.
bool known_type(uint8_t t)
{
    switch (control_type(t)) {
    case control_type::hello:
    case control_type::welcome:
    case control_type::refuse:
    case control_type::punch_request:
    case control_type::punch_failed:
    case control_type::punch_go:
    case control_type::forward_request:
    case control_type::forward_reply:
    case control_type::forward_notice:
    case control_type::nat_type_request:
    case control_type::nat_type_reply:
        return true;
    }
    return false;
}

} // namespace

// The order of the calls is the wire format. A hello with a 3-character password takes 1 + 4 + 2 +
// 8 + 1 + 3 = 19 bytes.
std::vector<uint8_t> encode(const control_message& m)
{
    writer out;
    out.u8(uint8_t(m.type));
    switch (m.type) {
    case control_type::hello:
        out.u32(magic);
        out.u16(m.version);
        out.u64(m.id);
        out.text8(m.password);
        break;
    case control_type::welcome:
        out.u32(magic);
        out.u16(m.version);
        out.u64(m.id);
        out.address(m.address);
        break;
    case control_type::refuse:
        out.u8(m.code);
        out.u16(m.version);
        break;
    case control_type::punch_request:
        out.u64(m.id);
        break;
    case control_type::punch_failed:
        out.u64(m.id);
        out.u8(m.code);
        break;
    case control_type::punch_go:
        out.u64(m.id);
        out.address(m.address);
        out.u32(m.number);
        out.u8(m.code);
        break;
    case control_type::forward_request:
        out.address(m.source);
        out.address(m.target);
        out.u32(m.number);
        break;
    case control_type::forward_reply:
        out.u8(m.code);
        out.address(m.source);
        out.address(m.target);
        out.address(m.relay);
        break;
    case control_type::forward_notice:
        out.address(m.source);
        out.address(m.target);
        out.address(m.relay);
        break;
    case control_type::nat_type_request:
        break;
    case control_type::nat_type_reply:
        out.address(m.address);
        break;
    }
    // A member of a local object is not moved implicitly on return; without std::move the vector
    // would be copied.
    return std::move(out.bytes);
}

std::vector<uint8_t> encode(const raw_message& m)
{
    writer out;
    for (uint8_t b : raw_magic)
        out.u8(b);
    out.u8(uint8_t(m.type));
    out.u32(m.punch_id);
    out.u64(m.sender);
    return std::move(out.bytes);
}

std::optional<control_message> decode_control(const uint8_t* bytes, size_t length, std::string* why)
{
    // Must come first, as the next check reads bytes[0].
    if (length == 0) {
        fail(why, "empty control message");
        return std::nullopt;
    }
    if (!known_type(bytes[0])) {
        fail(why, "unknown control type " + std::to_string(bytes[0]));
        return std::nullopt;
    }
    control_message m;
    m.type = control_type(bytes[0]);
    reader in(bytes + 1, length - 1);
    if (!read_fields(in, m, why))
        return std::nullopt;
    // Tested before at_end, because a failed read leaves its bytes unread and would be reported as
    // too long.
    if (!in.ok) {
        fail(why, "control message " + std::to_string(bytes[0]) + " too short or bad address (" +
                      std::to_string(length) + " bytes)");
        return std::nullopt;
    }
    // Leftover bytes reject the message: a punch_request is 1 + 8 = 9 bytes, so one of 10 fails
    // here.
    if (!in.at_end()) {
        fail(why, "control message " + std::to_string(bytes[0]) + " too long (" + std::to_string(length) +
                      " bytes)");
        return std::nullopt;
    }
    return m;
}

bool is_raw(const uint8_t* bytes, size_t length)
{
    // The length test comes first to keep memcmp inside the buffer.
    return length >= sizeof raw_magic && std::memcmp(bytes, raw_magic, sizeof raw_magic) == 0;
}

std::optional<raw_message> decode_raw(const uint8_t* bytes, size_t length, std::string* why)
{
    // Prefix, type, punch id and sender: 4 + 1 + 4 + 8 = 17 bytes.
    constexpr size_t size = sizeof raw_magic + 1 + 4 + 8;
    if (!is_raw(bytes, length)) {
        fail(why, "not a transport datagram");
        return std::nullopt;
    }
    if (length != size) {
        fail(why, "transport datagram of " + std::to_string(length) + " bytes");
        return std::nullopt;
    }
    raw_message m;
    uint8_t type = bytes[sizeof raw_magic];
    if (type != uint8_t(raw_type::probe) && type != uint8_t(raw_type::probe_ack)) {
        fail(why, "unknown transport datagram " + std::to_string(type));
        return std::nullopt;
    }
    m.type = raw_type(type);
    // Exactly 12 bytes remain after the length check, just what the two reads take, so in.ok needs
    // no test.
    reader in(bytes + sizeof raw_magic + 1, length - sizeof raw_magic - 1);
    m.punch_id = in.u32();
    m.sender = in.u64();
    return m;
}

} // namespace net::wire
