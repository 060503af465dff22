// The network transport: one UDP socket (ENet underneath) that carries the
// lobby connection and every match connection of the process, with a random
// 64-bit GUID per transport exchanged in a handshake, connection notices that
// arrive as ordinary received packets, NAT punch-through, a relay through a
// coordinator's UDP forwarder, and the server side of both.
//
// Threads. The calling (main) thread owns the public operations. A service
// thread owns the ENet host: it sends, receives, answers pings and keeps
// every connection alive while the main thread is busy, and it queues what
// it receives. The two meet only in three places, each under its own mutex:
// the command queue (main to service, with an eventfd to wake the service
// thread), the received-packet queue (service to main) and the connection
// table (written by the service thread, read by the connection queries and
// by connect's synchronous checks). Host names are resolved on a resolver
// thread of their own. The local queue of pushed packets and the relay result
// handler belong to the main thread: the handler runs inside receive().
//
// Notices (first byte of a received packet; the packet's address and GUID
// name the other side):
//   16 accepted, 19 new incoming: only after the GUIDs were exchanged;
//   17 attempt failed, 18 already connected, 20 no free incoming connections,
//   23 banned, 24 invalid password, 25 incompatible protocol version: the
//      attempted address and the unassigned GUID;
//   21 the other side closed with a notification, 22 lost (timed out);
//   62 to 67 punch-through results: two bytes, byte 1 is 1 on the side that
//      asked; the GUID is the target's, the address where it was reached;
//   97 NAT type: two bytes, byte 1 0 none, 3 port restricted, 4 symmetric.
// No other transport message reaches the receiver. Game messages are passed
// on as they came, except that a message which is empty or starts with an
// identifier of the transport's own range (below 134) or of the local notices
// (254, 255) is dropped with a log line: a peer must not forge notices.
//
// Bad input of every kind (datagrams, control messages, forwarded traffic) is
// length-checked before it is read and dropped with one log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net_address.h"

namespace net {

enum : uint8_t {
    ID_CONNECTION_REQUEST_ACCEPTED = 16,
    ID_CONNECTION_ATTEMPT_FAILED = 17,
    ID_ALREADY_CONNECTED = 18,
    ID_NEW_INCOMING_CONNECTION = 19,
    ID_NO_FREE_INCOMING_CONNECTIONS = 20,
    ID_DISCONNECTION_NOTIFICATION = 21,
    ID_CONNECTION_LOST = 22,
    ID_CONNECTION_BANNED = 23,
    ID_INVALID_PASSWORD = 24,
    ID_INCOMPATIBLE_PROTOCOL_VERSION = 25,
    ID_NAT_TARGET_NOT_CONNECTED = 62,
    ID_NAT_TARGET_UNRESPONSIVE = 63,
    ID_NAT_CONNECTION_TO_TARGET_LOST = 64,
    ID_NAT_ALREADY_IN_PROGRESS = 65,
    ID_NAT_PUNCHTHROUGH_FAILED = 66,
    ID_NAT_PUNCHTHROUGH_SUCCEEDED = 67,
    ID_NAT_TYPE_DETECTION_RESULT = 97,
    ID_USER_PACKET_ENUM = 134,
    ID_REQUEST_FORWARD_FAILED = 254,
    ID_REQUEST_FORWARD_ACCEPTED = 255,
};

constexpr uint16_t default_port = 30844;
constexpr int default_max_connections = 29;
constexpr uint16_t current_protocol_version = 1;
// The game's ordering channels; the transport's control channel lies above them.
constexpr uint8_t ordering_channels = 8;

struct transport_settings {
    std::string bind_address = "0.0.0.0"; // tests bind "127.0.0.1"
    uint16_t port = default_port;         // 0: a free port (see bound_address)
    int max_connections = default_max_connections;
    uint16_t protocol_version = current_protocol_version;
    // Without a datagram from the other side for this long a connection is lost (22).
    uint32_t timeout_ms = 10000;
    // An accepted connection must finish the handshake within this time.
    uint32_t handshake_timeout_ms = 5000;
    // Probes of a punch-through go out every 100 ms until this time passes (63).
    uint32_t punch_timeout_ms = 3000;
    // Server side, for the lobby tool: answer punch-through requests and open
    // relays (at most max_relays at once, each closed after at most
    // max_relay_idle_ms without a datagram, or the idle time the client asked for).
    bool serve_punchthrough = false;
    bool serve_relay = false;
    int max_relays = 32;
    uint32_t max_relay_idle_ms = 60000;
    // One line each, from any of the transport's threads; stderr when empty.
    std::function<void(const std::string&)> log;
    // Host name to IPv4 (host byte order), run on the resolver thread;
    // getaddrinfo when empty. Tests give their own.
    std::function<std::optional<uint32_t>(const std::string&)> resolve;
};

// The defaults with the environment applied: BRX_NET_PORT (1 to 65535) and
// BRX_NET_TIMEOUT_MS (100 to 600000); values that cannot be used are reported
// on stderr and ignored.
transport_settings settings_from_environment();

enum class start_result {
    started,
    already_started,
    invalid_socket_descriptors,
    invalid_max_connections,
    socket_family_not_supported,
    socket_port_already_in_use,
    socket_failed_to_bind,
    socket_failed_test_send,
    failed_to_create_network_thread,
    unknown_error,
};

enum class connect_result {
    attempt_started,
    invalid_parameter,
    cannot_resolve_domain_name,
    already_connected_to_endpoint,
    attempt_already_in_progress,
    security_initialization_failed,
};

enum class connection_state {
    pending,        // waiting for its host name or for the service thread
    connecting,     // ENet connect or handshake under way
    connected,      // handshake done, notice 16 or 19 queued
    disconnecting,  // closed by this side, not yet gone
    not_connected,
};

// Priorities are accepted for the callers' sake; the transport sends in order of calls.
enum class priority { immediate, high, medium, low };
enum class reliability { unreliable, unreliable_sequenced, reliable, reliable_ordered, reliable_sequenced };

struct packet {
    system_address address;
    net::guid guid;
    bool was_generated_locally = false;
    std::vector<uint8_t> bytes;

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    size_t length() const { return bytes.size(); }
};

class transport;

// Results of a relay request, called inside transport::receive on the main
// thread. Addresses: the coordinator, the source (this side as the coordinator
// saw it), the target; target_guid is what the transport knows for the
// target address (unassigned when nothing).
class udp_proxy_result_handler {
public:
    virtual ~udp_proxy_result_handler() = default;
    virtual void OnForwardingSuccess(const char* proxy_ip, uint16_t proxy_port, system_address coordinator,
                                     system_address source, system_address target, guid target_guid,
                                     transport& proxy_client) = 0;
    // Another side set up a relay towards this one.
    virtual void OnForwardingNotification(const char* proxy_ip, uint16_t proxy_port, system_address coordinator,
                                          system_address source, system_address target, guid target_guid,
                                          transport& proxy_client) = 0;
    virtual void OnNoServersOnline(system_address coordinator, system_address source, system_address target,
                                   guid target_guid, transport& proxy_client) = 0;
    virtual void OnRecipientNotConnected(system_address coordinator, system_address source, system_address target,
                                         guid target_guid, transport& proxy_client) = 0;
    virtual void OnAllServersBusy(system_address coordinator, system_address source, system_address target,
                                  guid target_guid, transport& proxy_client) = 0;
    virtual void OnForwardingInProgress(system_address coordinator, system_address source, system_address target,
                                        guid target_guid, transport& proxy_client) = 0;
};

// Turns relay results into the local notices, pushed at the head of the
// receive queue: 255 and the relay's 20-byte address; 254 and one reason byte
// (1 no relay, 2 target not connected, 3 all busy, 4 in progress). Their
// address is the target, their GUID the one known for it.
class forward_notice_handler : public udp_proxy_result_handler {
public:
    void OnForwardingSuccess(const char* proxy_ip, uint16_t proxy_port, system_address coordinator,
                             system_address source, system_address target, guid target_guid,
                             transport& proxy_client) override;
    void OnForwardingNotification(const char*, uint16_t, system_address, system_address, system_address, guid,
                                  transport&) override
    {
    }
    void OnNoServersOnline(system_address coordinator, system_address source, system_address target,
                           guid target_guid, transport& proxy_client) override;
    void OnRecipientNotConnected(system_address coordinator, system_address source, system_address target,
                                 guid target_guid, transport& proxy_client) override;
    void OnAllServersBusy(system_address coordinator, system_address source, system_address target,
                          guid target_guid, transport& proxy_client) override;
    void OnForwardingInProgress(system_address coordinator, system_address source, system_address target,
                                guid target_guid, transport& proxy_client) override;

private:
    void failed(uint8_t reason, system_address target, transport& proxy_client);
};

class transport {
public:
    transport();
    // Shuts down without notifying anyone when still running.
    ~transport();
    transport(const transport&) = delete;
    transport& operator=(const transport&) = delete;

    start_result start(const transport_settings& settings);
    // Limits the incoming connections below the total; the total when larger.
    void set_maximum_incoming_connections(int count);
    // Notifies every connected side (21) and waits up to block_ms for the
    // notifications to be acknowledged; 0 drops every connection silently
    // (the other sides see 22 after their time-out). Then the threads end and
    // the socket closes; queued packets are discarded. Harmless when stopped.
    void shutdown(uint32_t block_ms);
    bool is_active() const;

    // Starts an attempt towards a dotted address or host name (resolved off
    // this thread). The outcome arrives as a notice. Checks made at once:
    // a bad or empty host or port 0 (invalid_parameter), a name that cannot be
    // a host name (cannot_resolve_domain_name), an endpoint already connected
    // or being connected (already_connected_to_endpoint,
    // attempt_already_in_progress). The attempt gives up after attempts x interval_ms.
    connect_result connect(const std::string& host, uint16_t port, const std::string& password = {},
                           int attempts = 12, uint32_t interval_ms = 500);
    // False when not running, the message is empty, the channel is not one of
    // the ordering channels or the target is not connected. Broadcast sends
    // to every connected side except target (all of them when it is unassigned).
    bool send(const uint8_t* data, size_t length, priority priority, reliability reliability, uint8_t channel,
              guid target, bool broadcast);
    // Closes a connection or a pending attempt; with notify the other side
    // gets 21, else it sees 22 after its time-out. Nothing is reported here.
    void close_connection(guid target, bool notify);
    void close_connection(const system_address& target, bool notify);

    // The next packet: packets pushed at the head first, then local packets,
    // then what the network brought. Relay results are handed to the result
    // handler first. Null when nothing is queued.
    std::unique_ptr<packet> receive();
    std::unique_ptr<packet> allocate_packet(size_t length);
    void push_back_packet(std::unique_ptr<packet> p, bool push_at_head);

    connection_state get_connection_state(guid id) const;
    connection_state get_connection_state(const system_address& address) const;
    // Unassigned when no connection (connected or being connected) has it.
    guid get_guid_from_address(const system_address& address) const;
    system_address get_address_from_guid(guid id) const;
    int number_of_connections() const;
    guid my_guid() const { return guid_; }
    // The bound address: the port actually bound (also with port 0 asked).
    system_address bound_address() const { return bound_; }

    void add_to_ban_list(const std::string& dotted_ip);
    void set_incoming_password(const std::string& password);

    // Punch-through through a connected facilitator towards a GUID the
    // facilitator knows; results are notices 62 to 67. False at once when
    // the facilitator is not connected.
    bool open_nat(guid target, const system_address& facilitator);
    // Asks a connected coordinator to relay between this side (or source when
    // assigned) and target, closed after idle_ms without data. Results go to
    // the handler. False when the coordinator is not connected or no handler is set.
    bool request_forwarding(const system_address& coordinator, const system_address& source,
                            const system_address& target, uint32_t idle_ms);
    void set_result_handler(udp_proxy_result_handler* handler) { handler_ = handler; }
    // Asks a connected server how it sees this side; the result is notice 97.
    bool detect_nat_type(const system_address& server);

    struct impl;

private:
    std::unique_ptr<impl> impl_;
    guid guid_;
    system_address bound_;
    udp_proxy_result_handler* handler_ = nullptr;
};

} // namespace net
