// Fields of the online protocol's messages: little-endian integers and texts
// with a u8, u16, u32 or varint length or running to the end of the message. Readers throw
// stx::abstract_reader::past_end_exception at the end of the message; a length
// a message claims is checked against the bytes that remain before anything
// is allocated for it.
#pragma once

#include <cstdint>
#include <string>

#include "util/memfile.h"
#include "util/stream.h"

namespace online_wire {

template <class T>
T read_le(stx::abstract_reader& r)
{
    uint8_t bytes[sizeof(T)];
    r.read(bytes, sizeof(T));
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(bytes[i]) << (8 * i);
    return static_cast<T>(v);
}

inline uint8_t read_u8(stx::abstract_reader& r) { return read_le<uint8_t>(r); }
inline uint16_t read_u16(stx::abstract_reader& r) { return read_le<uint16_t>(r); }
inline uint32_t read_u32(stx::abstract_reader& r) { return read_le<uint32_t>(r); }
inline int32_t read_i32(stx::abstract_reader& r) { return read_le<int32_t>(r); }
inline uint64_t read_u64(stx::abstract_reader& r) { return read_le<uint64_t>(r); }
inline int8_t read_i8(stx::abstract_reader& r) { return read_le<int8_t>(r); }

std::string read_bytes(stx::abstract_reader& r, uint32_t n);
std::string read_string8(stx::abstract_reader& r);
std::string read_string16(stx::abstract_reader& r);
std::string read_string32(stx::abstract_reader& r);
std::string read_string_varint(stx::abstract_reader& r);
std::string read_rest(stx::abstract_reader& r);
bool at_end(stx::abstract_reader& r);

template <class T>
void write_le(stx::memfile::writer& w, T value)
{
    uint8_t bytes[sizeof(T)];
    const uint64_t v = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = uint8_t(v >> (8 * i));
    w.write(bytes, sizeof(T));
}

inline void write_u8(stx::memfile::writer& w, uint8_t v) { write_le(w, v); }
inline void write_u16(stx::memfile::writer& w, uint16_t v) { write_le(w, v); }
inline void write_u32(stx::memfile::writer& w, uint32_t v) { write_le(w, v); }
inline void write_i32(stx::memfile::writer& w, int32_t v) { write_le(w, v); }
inline void write_u64(stx::memfile::writer& w, uint64_t v) { write_le(w, v); }

// Texts longer than their length field can say are cut to what it can say.
void write_string8(stx::memfile::writer& w, const std::string& text);
void write_string16(stx::memfile::writer& w, const std::string& text);
void write_string32(stx::memfile::writer& w, const std::string& text);
void write_varint(stx::memfile::writer& w, uint32_t value);
void write_string_varint(stx::memfile::writer& w, const std::string& text);
void write_rest(stx::memfile::writer& w, const std::string& text);

} // namespace online_wire
