/*
 * Reads and writes the message texts, each either behind a length field or running to the
 * message's end. The text readers all end in read_bytes, which holds the one bounds check, while
 * the writers cut a text to what its length field can express.
 */
#include "online/protocol/wire.h"

namespace online_wire {

std::string read_bytes(stx::abstract_reader& r, uint32_t n)
{
    // Compares with the bytes left instead of adding n to the position, since a claimed 0xFFFFFFFF
    // at position 4 would wrap to 3 and pass.
    if (n > r.size() - static_cast<uint32_t>(r.tell()))
        throw stx::abstract_reader::past_end_exception();
    std::string text(n, '\0');
    if (n > 0)
        r.read(text.data(), n);
    return text;
}

std::string read_string8(stx::abstract_reader& r) { return read_bytes(r, read_u8(r)); }

std::string read_string16(stx::abstract_reader& r) { return read_bytes(r, read_u16(r)); }

std::string read_string32(stx::abstract_reader& r) { return read_bytes(r, read_u32(r)); }

std::string read_string_varint(stx::abstract_reader& r)
{
    return read_bytes(r, stx::abstract_reader::read_varint(r));
}

std::string read_rest(stx::abstract_reader& r)
{
    return read_bytes(r, r.size() - static_cast<uint32_t>(r.tell()));
}

bool at_end(stx::abstract_reader& r) { return static_cast<uint32_t>(r.tell()) >= r.size(); }

void write_string8(stx::memfile::writer& w, const std::string& text)
{
    // Clamps before the cast, which would otherwise turn 256 into 0. The cut counts bytes, so it
    // can split a multibyte character.
    const uint8_t n = uint8_t(text.size() > 255 ? 255 : text.size());
    write_u8(w, n);
    if (n)
        w.write(text.data(), n);
}

void write_string16(stx::memfile::writer& w, const std::string& text)
{
    const uint16_t n = uint16_t(text.size() > 65535 ? 65535 : text.size());
    write_u16(w, n);
    if (n)
        w.write(text.data(), n);
}

void write_string32(stx::memfile::writer& w, const std::string& text)
{
    const uint32_t n = uint32_t(text.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : text.size());
    write_u32(w, n);
    if (n)
        w.write(text.data(), n);
}

void write_varint(stx::memfile::writer& w, uint32_t value)
{
    // Seven value bits per byte in bits 1 to 7, lowest group first; bit 0 says another byte follows.
    do {
        // 300 gives 44 in the low group, sent as 88 + 1 = 89, then 2, sent as 4. Testing after the
        // write lets 0 still produce one byte.
        uint8_t byte = uint8_t((value & 0x7F) << 1);
        value >>= 7;
        if (value)
            byte |= 1;
        write_u8(w, byte);
    } while (value);
}

void write_string_varint(stx::memfile::writer& w, const std::string& text)
{
    const uint32_t n = uint32_t(text.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : text.size());
    write_varint(w, n);
    if (n)
        w.write(text.data(), n);
}

// Writes no length, so it must be the message's last field: read_rest would swallow whatever
// followed.
void write_rest(stx::memfile::writer& w, const std::string& text) { w.write(text); }

} // namespace online_wire
