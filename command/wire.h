// Little-endian fields of the command wire forms (input events and script
// values), shared by their writers and readers.
#pragma once

#include "util/stream.h"

#include <cstdint>
#include <string>

namespace command_wire {

// Shifts the value instead of copying its memory, so the result does not depend on the machine's
// byte order: uint16_t 258 gives 02 01.
template <class T>
void WriteLittle(stx::abstract_writer& writer, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    writer.write(bytes, sizeof(T));
}

// Rebuilds from the last byte down: 02 01 gives 1, then 1 * 256 + 2 = 258.
template <class T>
T ReadLittle(stx::abstract_reader& reader)
{
    uint8_t bytes[sizeof(T)];
    reader.read(bytes, sizeof(T));
    uint64_t value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = (value << 8) | bytes[i];
    return static_cast<T>(value);
}

// Writes no length; the caller has to send it first.
inline void WriteBytes(stx::abstract_writer& writer, const std::string& bytes)
{
    if (!bytes.empty())
        writer.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The caller must bound count, as the whole string is allocated before reading.
inline std::string ReadBytes(stx::abstract_reader& reader, uint32_t count)
{
    std::string bytes(count, '\0');
    if (count > 0)
        reader.read(bytes.data(), count);
    return bytes;
}

} // namespace command_wire
