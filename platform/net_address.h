// Addresses and GUIDs of the network transport, with their binary and text forms.
//
// A system address is an IPv4 endpoint plus the index of the connection slot
// that carries it (0xFFFF when none). Two addresses are equal when their
// family, IPv4 address and port are; the slot index and the debug port of the
// binary form never take part.
//
// Binary forms (what messages carry):
//   address, 20 bytes: u16 family (2, little-endian), u16 port (network order),
//     4 address bytes (network order), 8 zero bytes, u16 port (little-endian,
//     the "debug port"), u16 slot index (little-endian);
//   GUID, 16 bytes: u64 value (little-endian), u16 slot index (little-endian),
//     6 zero bytes.
// Text forms: "a.b.c.d" or "a.b.c.d|port"; the GUID's value in decimal.
//
// Plain values: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

constexpr uint16_t af_inet = 2;
constexpr uint16_t unassigned_index = 0xFFFF;

struct system_address {
    uint16_t family = af_inet;
    uint32_t ip = 0; // host byte order: 127.0.0.1 is 0x7F000001
    uint16_t port = 0;
    uint16_t system_index = unassigned_index;

    bool is_unassigned() const { return ip == 0 && port == 0; }
    friend bool operator==(const system_address& a, const system_address& b)
    {
        return a.family == b.family && a.ip == b.ip && a.port == b.port;
    }
    friend bool operator<(const system_address& a, const system_address& b)
    {
        if (a.ip != b.ip)
            return a.ip < b.ip;
        return a.port < b.port;
    }
};

// Family 2, 0.0.0.0, port 0, slot 0xFFFF.
inline constexpr system_address unassigned_system_address{};

struct guid {
    uint64_t value = ~uint64_t{0};
    uint16_t system_index = unassigned_index;

    bool is_unassigned() const { return value == ~uint64_t{0}; }
    friend bool operator==(const guid& a, const guid& b) { return a.value == b.value; }
    friend bool operator<(const guid& a, const guid& b) { return a.value < b.value; }
};

// All ones, slot 0xFFFF.
inline constexpr guid unassigned_guid{};

constexpr size_t address_binary_size = 20;
constexpr size_t guid_binary_size = 16;

std::array<uint8_t, address_binary_size> to_binary(const system_address& address);
std::array<uint8_t, guid_binary_size> to_binary(const guid& id);
// Reads exactly the binary size from bytes (the caller checked the length).
// Nothing when the family is not 2.
std::optional<system_address> address_from_binary(const uint8_t* bytes);
guid guid_from_binary(const uint8_t* bytes);

// "a.b.c.d", followed by "|" and the port in decimal when with_port is set.
std::string address_to_string(const system_address& address, bool with_port);
std::string guid_to_string(const guid& id);

// Parses "a.b.c.d" or "a.b.c.d|port" (also "a.b.c.d:port"); nothing for
// anything else, including host names. A text without port keeps default_port.
std::optional<system_address> parse_address(std::string_view text, uint16_t default_port = 0);
// Decimal digits of a 64-bit value; nothing for anything else.
std::optional<guid> parse_guid(std::string_view text);

} // namespace net
