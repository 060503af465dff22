#include "command/input_event.h"

#include "util/numeric.h"

#include <bit>

namespace {

using past_end = stx::abstract_reader::past_end_exception;

template <class T>
void WriteLittle(stx::abstract_writer& writer, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    writer.write(bytes, sizeof(T));
}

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

void WriteBytes(stx::abstract_writer& writer, const std::string& bytes)
{
    if (!bytes.empty())
        writer.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string ReadBytes(stx::abstract_reader& reader, uint32_t count)
{
    std::string bytes(count, '\0');
    if (count > 0)
        reader.read(bytes.data(), count);
    return bytes;
}

} // namespace

void WriteScriptValue(stx::abstract_writer& writer, const GScriptValue& v)
{
    WriteLittle(writer, stx::numeric_cast<uint8_t>(v.kind));
    switch (v.kind) {
    case GScriptValue::handle:
        WriteLittle(writer, static_cast<uint32_t>(v.handle_payload));
        break;
    case GScriptValue::number:
        WriteLittle(writer, std::bit_cast<uint32_t>(v.n));
        break;
    case GScriptValue::boolean:
        WriteLittle(writer, static_cast<uint8_t>(v.b ? 1 : 0));
        break;
    case GScriptValue::string:
        WriteLittle(writer, stx::numeric_cast<uint16_t>(v.s.size()));
        WriteBytes(writer, v.s);
        break;
    case GScriptValue::object_id:
        WriteLittle(writer, v.id);
        break;
    default:
        break;
    }
}

bool ReadScriptValue(stx::abstract_reader& reader, GScriptValue& v)
{
    const uint8_t kind = ReadLittle<uint8_t>(reader);
    if (kind > GScriptValue::object_id)
        return false;
    v = GScriptValue();
    v.kind = kind;
    switch (v.kind) {
    case GScriptValue::handle:
        v.handle_payload = ReadLittle<uint32_t>(reader);
        break;
    case GScriptValue::number:
        v.n = std::bit_cast<float>(ReadLittle<uint32_t>(reader));
        break;
    case GScriptValue::boolean:
        v.b = ReadLittle<uint8_t>(reader) != 0;
        break;
    case GScriptValue::string:
        v.s = ReadBytes(reader, ReadLittle<uint16_t>(reader));
        break;
    case GScriptValue::object_id:
        v.id = ReadLittle<uint32_t>(reader);
        break;
    default:
        break;
    }
    return true;
}

namespace {

GScriptValue ReadValue(stx::abstract_reader& reader)
{
    GScriptValue v;
    if (!ReadScriptValue(reader, v))
        throw past_end{};
    return v;
}

} // namespace

void GInputEvent::Write(stx::abstract_writer& writer) const
{
    WriteLittle(writer, stx::numeric_cast<uint8_t>(Type));
    WriteLittle(writer, stx::numeric_cast<uint16_t>(Arguments.size()));
    WriteLittle(writer, stx::numeric_cast<uint16_t>(NamedArguments.size()));
    for (const GScriptValue& argument : Arguments)
        WriteScriptValue(writer, argument);
    for (const auto& [key, value] : NamedArguments) {
        WriteLittle(writer, stx::numeric_cast<uint8_t>(key.size()));
        WriteBytes(writer, key);
        WriteScriptValue(writer, value);
    }
}

GInputEvent GInputEvent::Read(stx::abstract_reader& reader)
{
    GInputEvent event(ReadLittle<uint8_t>(reader));
    const uint16_t argument_count = ReadLittle<uint16_t>(reader);
    const uint16_t named_count = ReadLittle<uint16_t>(reader);
    // Counts are not trusted for a reservation: each value is read before it is kept.
    for (uint16_t i = 0; i < argument_count; ++i)
        event.Arguments.push_back(ReadValue(reader));
    for (uint16_t i = 0; i < named_count; ++i) {
        std::string key = ReadBytes(reader, ReadLittle<uint8_t>(reader));
        event.NamedArguments.insert_or_assign(std::move(key), ReadValue(reader));
    }
    return event;
}

int32_t InputKeyCode(float number)
{
    const int32_t code = stx::truncate_clamped<int32_t>(number);
    return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}
