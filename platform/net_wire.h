// The transport's own messages, never seen by the game.
//
// Control messages travel reliably on the private control channel of every
// connection (ENet channel `control_channel`, above the game's ordering
// channels). Integers are little-endian; an address is the 20-byte binary form
// and a GUID its u64 value (net_address.h). Every message has one exact length.
//
//   type  name             fields after the type byte                      sent by
//   1     hello            u32 magic "BRXN", u16 protocol version,         the connecting side,
//                          u64 GUID, u8 password length, password bytes    right after the connect
//   2     welcome          u32 magic, u16 protocol version, u64 GUID,      the accepting side
//                          address: the connector as the acceptor sees it
//   3     refuse           u8 notice (18, 20, 23, 24 or 25),               the accepting side,
//                          u16 protocol version of the refusing side       then it disconnects
//   10    punch_request    u64 target GUID                                 client to facilitator
//   11    punch_failed     u64 target GUID, u8 notice (62 to 66)           facilitator to client
//   12    punch_go         u64 other GUID, address of the other side as    facilitator to both
//                          the facilitator sees it, u32 punch id,          sides of a punch
//                          u8 1 for the side that asked, else 0
//   20    forward_request  address source (unassigned: the sender),        client to coordinator
//                          address target, u32 idle time-out in ms
//   21    forward_reply    u8 result (0 success, 1 no relay, 2 target not  coordinator to client
//                          connected, 3 all relays busy, 4 in progress),
//                          address source, address target, address relay
//   22    forward_notice   address source, address target, address relay   coordinator to target
//   30    nat_type_request nothing                                         client to server
//   31    nat_type_reply   address: the client as the server sees it       server to client
//
// The handshake: the connector sends hello; the acceptor answers welcome and
// announces the connection (notice 19), or refuse and closes with the notice
// as the disconnect data. The connector announces 16 on welcome, or the
// refusal's notice; no game message passes before that.
//
// Punch-through: the facilitator tells both sides each other's observed
// endpoint (punch_go, one punch id); each side sends probes to that endpoint
// and answers the probes it gets; the first probe or answer that arrives is
// the success (notice 67, its address the endpoint the datagram came from).
//
// Raw datagrams share the one UDP socket with ENet and start with the four
// bytes "~BRX" (0x7E first: an ENet header with the compression flag, which
// this transport never sets, so ENet's own datagrams never look like them):
//   type 1 probe, 2 probe_ack: u32 punch id, u64 sender GUID.
//
// Relay traffic needs no message of its own: the coordinator's forwarder
// passes every datagram between the two endpoints it was opened for, from its
// own port, until no datagram has passed for the idle time-out.
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net_address.h"

namespace net::wire {

constexpr uint32_t magic = 0x4E585242; // "BRXN" in byte order
constexpr uint8_t raw_magic[4] = {0x7E, 'B', 'R', 'X'};
constexpr size_t max_password = 255;

enum class control_type : uint8_t {
    hello = 1,
    welcome = 2,
    refuse = 3,
    punch_request = 10,
    punch_failed = 11,
    punch_go = 12,
    forward_request = 20,
    forward_reply = 21,
    forward_notice = 22,
    nat_type_request = 30,
    nat_type_reply = 31,
};

enum class raw_type : uint8_t { probe = 1, probe_ack = 2 };

// One control message; the fields its type does not carry keep their defaults.
struct control_message {
    control_type type = control_type::hello;
    uint16_t version = 0;
    uint64_t id = 0;            // hello, welcome: the sender; punch_*: the target or other side
    std::string password;       // hello
    uint8_t code = 0;           // refuse, punch_failed: notice; forward_reply: result; punch_go: asked
    uint32_t number = 0;        // punch_go: punch id; forward_request: idle time-out in ms
    system_address address;     // welcome, nat_type_reply: observed; punch_go: other side
    system_address source;      // forward_*
    system_address target;      // forward_*
    system_address relay;       // forward_reply, forward_notice
};

struct raw_message {
    raw_type type = raw_type::probe;
    uint32_t punch_id = 0;
    uint64_t sender = 0;
};

std::vector<uint8_t> encode(const control_message& message);
std::vector<uint8_t> encode(const raw_message& message);

// Nothing when the bytes are not exactly one valid message; then why, when
// given, says what was wrong (for the one log line of a dropped message).
std::optional<control_message> decode_control(const uint8_t* bytes, size_t length, std::string* why = nullptr);
// Raw datagrams: first tells whether bytes carry the raw prefix at all.
bool is_raw(const uint8_t* bytes, size_t length);
std::optional<raw_message> decode_raw(const uint8_t* bytes, size_t length, std::string* why = nullptr);

} // namespace net::wire
