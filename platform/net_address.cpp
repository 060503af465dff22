/*
 * Converts addresses and GUIDs between their structs, a fixed binary layout and text. The binary
 * forms are built byte by byte, so they do not depend on the byte order or struct padding of the
 * machine. The text parsers take the whole input or return nothing, and rely on parse_number for
 * digits and range.
 */
#include "platform/net_address.h"

#include <charconv>

namespace net {
namespace {

void put16le(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

uint16_t get16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// One decimal number of at most max, the whole text.
template <class T>
std::optional<T> parse_number(std::string_view text, T max)
{
    // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. from_chars
    // takes no blanks and, for unsigned types, no sign; a value too large for T is an error, and
    // text left over fails the end test.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    T value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parse_dotted(std::string_view text)
{
    uint32_t ip = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes all the remaining text, so a fifth number leaves a dot in it and
        // parse_number refuses it.
        size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || dot == 0 || dot > 3)
            return std::nullopt;
        std::optional<uint32_t> byte = parse_number<uint32_t>(text.substr(0, dot), 255);
        if (!byte)
            return std::nullopt;
        ip = (ip << 8) | *byte;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return ip;
}

} // namespace

std::array<uint8_t, address_binary_size> to_binary(const system_address& address)
{
    // Zeroed because bytes 8 to 15 are not written below.
    std::array<uint8_t, address_binary_size> out{};
    put16le(&out[0], address.family);
    // The port is stored twice, high byte first here and low byte first at offset 16: port 80
    // gives 00 50 here and 50 00 there.
    out[2] = uint8_t(address.port >> 8);
    out[3] = uint8_t(address.port);
    out[4] = uint8_t(address.ip >> 24);
    out[5] = uint8_t(address.ip >> 16);
    out[6] = uint8_t(address.ip >> 8);
    out[7] = uint8_t(address.ip);
    put16le(&out[16], address.port);
    put16le(&out[18], address.system_index);
    return out;
}

std::array<uint8_t, guid_binary_size> to_binary(const guid& id)
{
    std::array<uint8_t, guid_binary_size> out{};
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(id.value >> (8 * i));
    put16le(&out[8], id.system_index);
    return out;
}

// Reads up to byte 19, so the caller must supply address_binary_size bytes. The port comes from
// bytes 2 and 3; its second copy and the bytes from 8 to 15 are ignored.
std::optional<system_address> address_from_binary(const uint8_t* bytes)
{
    system_address address;
    address.family = get16le(bytes);
    if (address.family != af_inet)
        return std::nullopt;
    address.port = uint16_t((bytes[2] << 8) | bytes[3]);
    address.ip = (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) |
                 uint32_t(bytes[7]);
    address.system_index = get16le(bytes + 18);
    return address;
}

// Reads ten bytes, the value with its low byte first and then the index; no bit pattern is
// refused.
guid guid_from_binary(const uint8_t* bytes)
{
    guid id;
    id.value = 0;
    for (int i = 0; i < 8; ++i)
        id.value |= uint64_t(bytes[i]) << (8 * i);
    id.system_index = get16le(bytes + 8);
    return id;
}

std::string address_to_string(const system_address& address, bool with_port)
{
    std::string text = std::to_string(address.ip >> 24) + "." + std::to_string((address.ip >> 16) & 255) +
                       "." + std::to_string((address.ip >> 8) & 255) + "." + std::to_string(address.ip & 255);
    if (with_port)
        text += "|" + std::to_string(address.port);
    return text;
}

// Leaves out system_index, so a GUID read back by parse_guid has the default index.
std::string guid_to_string(const guid& id) { return std::to_string(id.value); }

std::optional<system_address> parse_address(std::string_view text, uint16_t default_port)
{
    system_address address;
    address.port = default_port;
    size_t bar = text.find_first_of("|:");
    if (bar != std::string_view::npos) {
        // A port in the text replaces default_port, but a separator with nothing after it is an
        // error and does not fall back to the default.
        std::optional<uint16_t> port = parse_number<uint16_t>(text.substr(bar + 1), 65535);
        if (!port)
            return std::nullopt;
        address.port = *port;
        text = text.substr(0, bar);
    }
    std::optional<uint32_t> ip = parse_dotted(text);
    if (!ip)
        return std::nullopt;
    address.ip = *ip;
    return address;
}

std::optional<guid> parse_guid(std::string_view text)
{
    std::optional<uint64_t> value = parse_number<uint64_t>(text, ~uint64_t{0});
    if (!value)
        return std::nullopt;
    guid id;
    id.value = *value;
    return id;
}

} // namespace net
