// The transport's service thread and the calls of the main thread.
//
// Locks, taken in this order when nested: table_mutex (the connection records,
// the ban list, the password, the incoming limit; the service thread holds it
// for one whole pass over commands, ENet events and timers, never while it
// waits in poll), then cmd_mutex (the command queue) or queue_mutex (received
// packets and relay results). ENet's host, its peers, the punch-through
// records and the relays are the service thread's alone; the main thread
// touches the host only before the thread starts and after it ended.
#include "platform/net_transport.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include "platform/net_wire.h"

namespace net {
namespace {

// The number just past the game channels. send() refuses a channel of ordering_channels or more,
// so a game message cannot land on it, and on_receive_event hands what arrives there to
// on_control.
constexpr uint8_t control_channel = ordering_channels;
// Passed both to enet_host_create and to enet_host_connect, so an outgoing peer has the control
// channel as well as the game channels.
constexpr size_t channel_count = ordering_channels + 1;
// ENet slots beyond the connection limit, so that a full transport can still
// answer with a refusal (20) instead of staying silent.
constexpr int spare_slots = 4;
// Spacing of the probes of one punch-through. The service loop waits up to 5 ms in poll, so the
// real spacing can be slightly longer.
constexpr uint32_t probe_interval_ms = 100;
// Used when a relay request names no idle time (0). open_relay then still lowers it to
// settings.max_relay_idle_ms.
constexpr uint32_t default_relay_idle_ms = 16000;
// Largest game message: ENet allocates a fragmented message whole when its
// first fragment arrives, so a peer can make it allocate at most this much.
constexpr size_t max_message_size = 8u << 20;
// ENet's limit, per peer, on received data that waits to be dispatched.
constexpr size_t max_waiting_data = 16u << 20;
// Bounds how long one pass can spend on events while it holds table_mutex, which the main thread's
// queries need too. What is left over is taken in the next pass.
constexpr int max_events_per_pass = 4096;

// The steady clock, because deadlines are kept as absolute values of it: a change of the system's
// wall clock must not expire or prolong them.
uint64_t now_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// ENet keeps the host in network byte order but the port in host byte order, so the IP is swapped
// and the port is copied as it is.
ENetAddress to_enet(const system_address& a)
{
    ENetAddress e;
    e.host = htonl(a.ip);
    e.port = a.port;
    return e;
}

// The reverse of to_enet. The index stays unassigned for an endpoint that has no connection slot,
// such as the sender of a raw datagram or the bound address itself.
system_address from_enet(const ENetAddress& e, uint16_t index = unassigned_index)
{
    system_address a;
    a.ip = ntohl(e.host);
    a.port = e.port;
    a.system_index = index;
    return a;
}

// The static runs enet_initialize once per process, at the first call, however many transports are
// started. A failure is remembered and not tried again.
bool enet_ready()
{
    static const bool ready = enet_initialize() == 0;
    return ready;
}

// Two 32-bit draws fill the high and the low half. Zero and all ones are drawn again: all ones is
// the unassigned GUID, so a transport with that value would be refused by on_hello.
uint64_t random_guid()
{
    std::random_device device;
    for (;;) {
        uint64_t v = (uint64_t(device()) << 32) ^ uint64_t(device());
        if (v != 0 && v != ~uint64_t{0})
            return v;
    }
}

// Letters, digits, '-' and '.', at most 253 bytes, not starting with '.'.
bool could_be_host_name(const std::string& host)
{
    if (host.empty() || host.size() > 253 || host.front() == '.')
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.';
    });
}

// Blocks until the lookup ends, which is why it runs on the resolver thread. The hints ask for
// IPv4, so the cast to sockaddr_in fits, and the first address returned is taken. The result is in
// host byte order.
std::optional<uint32_t> resolve_with_getaddrinfo(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(result);
    return ip;
}

// Any 127.x.y.z counts as local by its top byte: 0x7F000001 >> 24 is 127. Other addresses are
// compared with the IPv4 addresses of the machine's interfaces; when these cannot be listed the
// answer is false.
bool is_local_ip(uint32_t ip)
{
    if ((ip >> 24) == 127)
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            found = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == ip;
    freeifaddrs(list);
    return found;
}

// Nothing when the variable is unset, and nothing plus a line on stderr when it is not a whole
// number in range. For "80x" strtol stops at the x, so *end is not the terminator and the value is
// refused.
std::optional<long> env_number(const char* name, long low, long high)
{
    const char* text = std::getenv(name);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an older error would
    // otherwise look like an overflow.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
        std::fprintf(stderr, "%s=\"%s\" is not a number from %ld to %ld; ignored\n", name, text, low, high);
        return std::nullopt;
    }
    return value;
}

} // namespace

// A variable that is unset or refused by env_number leaves the default of transport_settings in
// place. The ranges make the narrowing casts lossless.
transport_settings settings_from_environment()
{
    transport_settings settings;
    if (std::optional<long> port = env_number("BRX_NET_PORT", 1, 65535))
        settings.port = uint16_t(*port);
    if (std::optional<long> timeout = env_number("BRX_NET_TIMEOUT_MS", 100, 600000))
        settings.timeout_ms = uint32_t(*timeout);
    return settings;
}

// State shared by the main thread, the service thread and the resolver. The main thread checks a
// request against the table and posts a command; the service thread carries it out on ENet and
// answers through the network and results queues, which receive() empties.
struct transport::impl {
    // An outgoing attempt goes through resolving (host names only), queued, connecting,
    // handshaking and connected. An incoming connection gets its record at ENet's connect event
    // and starts at handshaking. Closing means the connection is on its way out and its end is no
    // longer reported.
    enum class phase { resolving, queued, connecting, handshaking, connected, closing };

    // While peer is set, peer->data points back at this record. erase() and on_disconnect_event
    // undo that link, so an ENet event cannot reach a record that is gone.
    struct connection {
        // Commands name a connection by this number and not by pointer, because the record may be
        // erased between posting and running. Numbers are handed out upwards, so a stale one finds
        // nothing.
        uint64_t serial = 0;
        ENetPeer* peer = nullptr; // service thread only
        // The IP is 0 while the name is resolved, which is why searches by address skip that
        // phase. The slot index is filled in at ENet's connect event.
        system_address address;
        // All ones until the handshake has been accepted.
        guid id;
        std::string host;     // the name while it is resolved
        std::string password; // what an outgoing attempt offers
        // Attempts times interval from connect(). It becomes ENet's timeout while the peer is
        // connecting, and on_connect_event replaces it with settings.timeout_ms.
        uint32_t budget_ms = 0;
        bool outgoing = false;
        phase state = phase::queued;
        uint64_t deadline = 0; // end of the handshake
        // The service thread has started ENet's disconnection. Until then a
        // connection the caller closed still takes the sends made before the close.
        bool disconnect_started = false;
    };

    // One request to the service thread. Each kind uses just some of the fields; the others keep
    // their defaults.
    struct command {
        enum class kind { connect, resolved, send, close, punch, forward, nat_type, stop } what;
        explicit command(kind k) : what(k) {}
        uint64_t serial = 0;
        // The answer of the resolver; empty when the name was not found.
        std::optional<uint32_t> ip;
        // Copies of a command share this pointer. Once posted, the packet belongs to the queue:
        // run_send gives it to ENet or destroys it, and shutdown destroys what was left unsent.
        ENetPacket* payload = nullptr;
        uint8_t channel = 0;
        // The receiver of a send, or the GUID to leave out when broadcast is set; for a punch, the
        // other side.
        guid target;
        bool broadcast = false;
        bool notify = false;
        // The connected system that is to do the work: the facilitator, the relay coordinator or
        // the server that detects the NAT type.
        system_address address;
        system_address source;
        system_address destination;
        // Milliseconds: the idle time of a relay for forward, the longest wait for stop.
        uint32_t number = 0;
    };

    // One running punch-through, found by the other side's GUID. A record this side asked for
    // waits for the facilitator with go unset; the start message sets go, and from then on probes
    // are sent.
    struct punch {
        guid other;
        system_address facilitator;
        // Where probes go. It stays unassigned until the facilitator's start message brings it.
        system_address endpoint;
        // Chosen by the facilitator and the same on both sides; on_raw drops datagrams that carry
        // another number.
        uint32_t id = 0;
        // True when this side called open_nat. It is reported as the byte after the notice
        // identifier.
        bool asked = false;
        bool go = false;
        uint64_t next_probe = 0;
        uint64_t deadline = 0;
    };

    // One socket that passes datagrams between a and b. The record does not close fd itself:
    // relay_timers does so when it expires, and run() when the thread ends.
    struct relay {
        int fd = -1;
        system_address a;
        system_address b;
        system_address address;
        // Time of the opening or of the last datagram passed on.
        uint64_t last = 0;
        uint32_t idle_ms = 0;
    };

    // A relay answer on its way to the main thread, where receive() turns it into a call of the
    // handler.
    struct proxy_result {
        uint8_t code = 0; // forward_reply result, or 5 for a notification
        system_address coordinator;
        system_address source;
        system_address target;
        system_address relay;
    };

    // Copied in start() before the threads exist and not changed while they run, so both sides
    // read it without a lock.
    transport_settings settings;
    guid own;
    system_address bound;
    ENetHost* host = nullptr;
    // An eventfd the service thread polls beside its sockets; wake() writes to it.
    int wake_fd = -1;
    std::thread service;
    bool running = false; // main thread's view

    mutable std::mutex table_mutex;
    // A list, because peer->data holds pointers to its elements: they must stay valid when other
    // connections are added or removed.
    std::list<connection> table;
    // Taken by connect() on the main thread and by on_connect_event on the service thread, both
    // under table_mutex.
    uint64_t next_serial = 1;
    // start() sets it to settings.max_connections, so a lower value has to be set after start().
    int max_incoming = default_max_connections;
    std::set<uint32_t> banned;
    std::string password;

    std::mutex cmd_mutex;
    std::vector<command> commands;

    std::mutex queue_mutex;
    std::deque<std::unique_ptr<packet>> network;
    std::deque<proxy_result> results;

    // What receive() hands out next. Packets from network are appended here, and packets pushed
    // back by the caller go here directly, without a lock.
    std::deque<std::unique_ptr<packet>> local; // main thread

    // Guards to_resolve and resolver_stop. connect() takes it while holding table_mutex; the
    // resolver lets go of it before it looks a name up and posts the answer, so it does not hold
    // it while taking another lock.
    std::mutex resolve_mutex;
    std::condition_variable resolve_wake;
    std::deque<std::pair<uint64_t, std::string>> to_resolve;
    bool resolver_stop = false;
    std::thread resolver;

    // Service thread only.
    std::vector<punch> punches;
    // run() builds its poll set from this list in each round, so a new relay is watched from the
    // next round on.
    std::vector<relay> relays;
    uint32_t next_punch_id = 1;
    bool stopping = false;
    uint64_t stop_deadline = 0;


    // The calls come from the service thread during a pass, with table_mutex held. A settings.log
    // function must therefore not call back into transport methods that lock the table, or it
    // would deadlock.
    void log(const std::string& line) const
    {
        if (settings.log)
            settings.log(line);
        else
            std::fprintf(stderr, "net: %s\n", line.c_str());
    }

    // Ends the service thread's poll before its 5 ms run out. The eventfd adds the writes up, so
    // several wakes before one read cost a single round. A failed write is harmless: at worst the
    // command waits for the timeout.
    void wake()
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
    }

    // Commands run in the order they were posted. The lock is released before the wake, so the
    // service thread does not wake up just to wait for it.
    void post(command c)
    {
        {
            std::lock_guard<std::mutex> lock(cmd_mutex);
            commands.push_back(c);
        }
        wake();
    }

    // --- the table (callers hold table_mutex) ---

    connection* find_by_peer(ENetPeer* peer) { return static_cast<connection*>(peer->data); }

    // Null when the connection has ended since the command was posted; callers treat that as
    // nothing left to do.
    connection* find_by_serial(uint64_t serial)
    {
        for (connection& c : table)
            if (c.serial == serial)
                return &c;
        return nullptr;
    }

    // A connection whose name is still being resolved has IP 0 and just a port, so two names with
    // the same port would look like one address. Those records are skipped.
    const connection* find_by_address(const system_address& a) const
    {
        for (const connection& c : table)
            if (c.state != phase::resolving && c.address == a)
                return &c;
        return nullptr;
    }

    // Records before the end of the handshake hold the all-ones GUID, so a search for it would
    // find some unfinished connection. It is refused first.
    const connection* find_by_guid(guid id) const
    {
        if (id.is_unassigned())
            return nullptr;
        for (const connection& c : table)
            if (c.id == id && c.state != phase::resolving && c.state != phase::queued)
                return &c;
        return nullptr;
    }

    // Leaves out connections that are closing, so a send after close_connection with notify is
    // refused. The all-ones GUID finds nothing, because the handshake does not accept it.
    connection* find_connected_guid(guid id)
    {
        for (connection& c : table)
            if (c.state == phase::connected && c.id == id)
                return &c;
        return nullptr;
    }

    connection* find_connected_address(const system_address& a)
    {
        for (connection& c : table)
            if (c.state == phase::connected && c.address == a)
                return &c;
        return nullptr;
    }

    // Ends the record's life: c and references to it are invalid afterwards. The peer is unlinked
    // first, so that a late event for it finds no record and a reused ENet slot starts with null
    // data. Loops that call this advance their iterator beforehand.
    void erase(connection* c)
    {
        if (c->peer)
            c->peer->data = nullptr;
        table.remove_if([c](const connection& x) { return &x == c; });
    }

    // Folds the phases into the public states. No record at all means not connected.
    static connection_state state_of(const connection* c)
    {
        if (!c)
            return connection_state::not_connected;
        switch (c->state) {
        case phase::resolving:
        case phase::queued:
            return connection_state::pending;
        case phase::connecting:
        case phase::handshaking:
            return connection_state::connecting;
        case phase::connected:
            return connection_state::connected;
        case phase::closing:
            return connection_state::disconnecting;
        }
        return connection_state::not_connected;
    }

    // --- what the main thread receives ---

    void emit(uint8_t id, system_address address, guid g, const std::vector<uint8_t>& extra = {})
    {
        // Byte 0 is the notice identifier and extra follows it: a NAT type of 3 makes a packet of
        // two bytes. The packet is built before queue_mutex is taken, which keeps the lock short.
        auto p = std::make_unique<packet>();
        p->address = address;
        p->guid = g;
        p->bytes.reserve(1 + extra.size());
        p->bytes.push_back(id);
        p->bytes.insert(p->bytes.end(), extra.begin(), extra.end());
        std::lock_guard<std::mutex> lock(queue_mutex);
        network.push_back(std::move(p));
    }

    // A failed attempt has no slot and no known GUID, so the notice carries the address without
    // its index and the unassigned GUID. The main thread recognises the attempt by its address.
    void emit_failure(uint8_t id, const connection& c)
    {
        system_address attempted = c.address;
        attempted.system_index = unassigned_index;
        emit(id, attempted, unassigned_guid);
    }

    void emit_connection(uint8_t id, const connection& c)
    {
        emit(id, c.address, c.id);
    }

    // --- control messages ---

    void send_control(ENetPeer* peer, const wire::control_message& m)
    {
        // ENet copies the bytes, so the vector may go out of scope. When enet_peer_send fails, the
        // packet still belongs to the caller and is destroyed here; on success ENet owns it.
        std::vector<uint8_t> bytes = wire::encode(m);
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (p && enet_peer_send(peer, control_channel, p) != 0)
            enet_packet_destroy(p);
    }

    // Goes around ENet's protocol but leaves through its socket, so the datagram has the same
    // source port as the connections. Punch-through depends on that: the address the facilitator
    // saw belongs to this port. Nothing is repeated or acknowledged here.
    void send_raw(const system_address& to, const wire::raw_message& m)
    {
        std::vector<uint8_t> bytes = wire::encode(m);
        ENetAddress a = to_enet(to);
        ENetBuffer buffer;
        buffer.data = bytes.data();
        buffer.dataLength = bytes.size();
        enet_socket_send(host->socket, &a, &buffer, 1);
    }

    // The notice travels twice: in a refuse message, and as the disconnect data that
    // on_disconnect_event reads on the other side. disconnect_later lets the message go out first.
    // In the closing phase the final disconnect event is not reported to this side's caller.
    void refuse(connection& c, uint8_t notice)
    {
        wire::control_message m;
        m.type = wire::control_type::refuse;
        m.code = notice;
        m.version = settings.protocol_version;
        send_control(c.peer, m);
        enet_peer_disconnect_later(c.peer, notice);
        c.state = phase::closing;
    }

    // Counts finished handshakes alone; with incoming_only, connections this side opened are left
    // out.
    int count_connected(bool incoming_only) const
    {
        int n = 0;
        for (const connection& c : table)
            if (c.state == phase::connected && (!incoming_only || !c.outgoing))
                ++n;
        return n;
    }

    // The accepting side of the handshake. The version is checked first, then the password, the
    // identity and last the free places; the first check that fails decides the notice the caller
    // gets.
    void on_hello(connection& c, const wire::control_message& m)
    {
        if (c.outgoing || c.state != phase::handshaking) {
            log("hello out of turn from " + address_to_string(c.address, true) + " dropped");
            return;
        }
        guid other{m.id, c.address.system_index};
        if (m.version != settings.protocol_version)
            return refuse(c, ID_INCOMPATIBLE_PROTOCOL_VERSION);
        if (m.password != password)
            return refuse(c, ID_INVALID_PASSWORD);
        // The own GUID means this transport has connected to itself. A GUID that is already
        // connected would make searches by GUID ambiguous.
        if (other == own || find_connected_guid(other) || other.is_unassigned())
            return refuse(c, ID_ALREADY_CONNECTED);
        // Two limits apply. With max_connections 8 and max_incoming 4, a fifth incoming connection
        // is refused though only four places are used; with eight connections in total the second
        // test refuses whatever their direction.
        if (count_connected(true) >= std::min(max_incoming, settings.max_connections) ||
            count_connected(false) >= settings.max_connections)
            return refuse(c, ID_NO_FREE_INCOMING_CONNECTIONS);
        wire::control_message welcome;
        welcome.type = wire::control_type::welcome;
        welcome.version = settings.protocol_version;
        welcome.id = own.value;
        welcome.address = c.address;
        send_control(c.peer, welcome);
        // The GUID has to be stored before emit_connection, which reads it from the record.
        c.id = other;
        c.state = phase::connected;
        c.deadline = 0;
        emit_connection(ID_NEW_INCOMING_CONNECTION, c);
    }

    // The calling side of the handshake. It repeats the version and identity checks, because the
    // other side could not know, for example, that its GUID is already connected here under
    // another address.
    void on_welcome(connection& c, const wire::control_message& m)
    {
        if (!c.outgoing || c.state != phase::handshaking) {
            log("welcome out of turn from " + address_to_string(c.address, true) + " dropped");
            return;
        }
        guid other{m.id, c.address.system_index};
        uint8_t failure = 0;
        if (m.version != settings.protocol_version)
            failure = ID_INCOMPATIBLE_PROTOCOL_VERSION;
        else if (other == own || find_connected_guid(other) || other.is_unassigned())
            failure = ID_ALREADY_CONNECTED;
        if (failure) {
            // The other side already counts this connection as connected, so it is told with the
            // regular disconnect notice. The peer is left to finish ENet's disconnection without a
            // record, and its later events are ignored.
            emit_failure(failure, c);
            enet_peer_disconnect(c.peer, ID_DISCONNECTION_NOTIFICATION);
            c.peer->data = nullptr;
            erase(&c);
            return;
        }
        c.id = other;
        c.state = phase::connected;
        c.deadline = 0;
        emit_connection(ID_CONNECTION_REQUEST_ACCEPTED, c);
    }

    // The caller gets the code from the message. enet_peer_reset frees the slot without producing
    // a disconnect event, so the record has to be erased here, and the same refusal is not
    // reported a second time through the disconnect data.
    void on_refuse(connection& c, const wire::control_message& m)
    {
        if (!c.outgoing || c.state != phase::handshaking) {
            log("refusal out of turn from " + address_to_string(c.address, true) + " dropped");
            return;
        }
        emit_failure(m.code, c);
        enet_peer_reset(c.peer);
        erase(&c);
    }

    // Handshake messages are dispatched first and check the phase themselves; the others need a
    // connected peer. on_welcome and on_refuse may erase c, so the caller must not use the
    // connection after this returns.
    void on_control(connection& c, const uint8_t* bytes, size_t length)
    {
        std::string why;
        std::optional<wire::control_message> m = wire::decode_control(bytes, length, &why);
        if (!m) {
            log("malformed control message from " + address_to_string(c.address, true) + " dropped: " + why);
            return;
        }
        switch (m->type) {
        case wire::control_type::hello:
            return on_hello(c, *m);
        case wire::control_type::welcome:
            return on_welcome(c, *m);
        case wire::control_type::refuse:
            return on_refuse(c, *m);
        default:
            break;
        }
        if (c.state != phase::connected) {
            log("control message " + std::to_string(int(m->type)) + " before the handshake from " +
                address_to_string(c.address, true) + " dropped");
            return;
        }
        switch (m->type) {
        case wire::control_type::punch_request:
            return serve_punch(c, *m);
        case wire::control_type::punch_failed:
            return on_punch_failed(c, *m);
        case wire::control_type::punch_go:
            return on_punch_go(c, *m);
        case wire::control_type::forward_request:
            return serve_forward(c, *m);
        case wire::control_type::forward_reply:
        case wire::control_type::forward_notice: {
            proxy_result r;
            // A notice is told apart by 5, since its own code is the 0 of the successful reply it
            // was copied from.
            r.code = m->type == wire::control_type::forward_notice ? 5 : m->code;
            r.coordinator = c.address;
            r.source = m->source;
            r.target = m->target;
            r.relay = m->relay;
            if (r.relay.ip == 0)
                r.relay.ip = c.address.ip; // a coordinator bound to every address
            std::lock_guard<std::mutex> lock(queue_mutex);
            results.push_back(r);
            return;
        }
        case wire::control_type::nat_type_request: {
            // Tells the asker the address its packets arrive from, as seen after address
            // translation on the way.
            wire::control_message reply;
            reply.type = wire::control_type::nat_type_reply;
            reply.address = c.address;
            return send_control(c.peer, reply);
        }
        case wire::control_type::nat_type_reply:
            return on_nat_type(c, *m);
        default:
            return;
        }
    }

    void on_nat_type(connection& c, const wire::control_message& m)
    {
        uint8_t type = 4; // symmetric: the port changed on the way
        if (m.address.port == bound.port) {
            bool same_ip = m.address.ip == bound.ip || (bound.ip == 0 && is_local_ip(m.address.ip));
            type = same_ip ? 0 : 3; // one observer cannot tell the cone kinds apart
        }
        emit(ID_NAT_TYPE_DETECTION_RESULT, c.address, c.id, {type});
    }

    // --- punch-through ---

    void serve_punch(connection& c, const wire::control_message& m)
    {
        // The facilitator's side. The asker, c, names the target by GUID, and the answer repeats
        // that GUID so that the asker can find its record. Asking for itself is answered like a
        // target that is not connected.
        guid target{m.id, unassigned_index};
        wire::control_message reply;
        reply.id = m.id;
        connection* other = find_connected_guid(target);
        if (!settings.serve_punchthrough || !other || other == &c) {
            reply.type = wire::control_type::punch_failed;
            reply.code = settings.serve_punchthrough ? ID_NAT_TARGET_NOT_CONNECTED : ID_NAT_PUNCHTHROUGH_FAILED;
            return send_control(c.peer, reply);
        }
        // Both sides get the same number, which their probes carry.
        uint32_t id = next_punch_id++;
        wire::control_message go;
        go.type = wire::control_type::punch_go;
        go.number = id;
        go.id = other->id.value;
        // Each side is sent the other's address as this host sees it, hence the one outside its
        // NAT. Code 1 marks the side that asked and 0 the side that did not; on_punch_go treats
        // the two differently.
        go.address = other->address;
        go.code = 1;
        send_control(c.peer, go);
        go.id = c.id.value;
        go.address = c.address;
        go.code = 0;
        send_control(other->peer, go);
    }

    // The pointer goes into a vector: adding or ending a punch-through makes it invalid.
    punch* find_punch(guid other)
    {
        for (punch& p : punches)
            if (p.other == other)
                return &p;
        return nullptr;
    }

    // Reports the outcome and removes the record; p is invalid afterwards. The notice has to come
    // first, because where may refer to the record's own endpoint, as it does in punch_timers.
    void end_punch(punch* p, uint8_t notice, const system_address& where)
    {
        emit(notice, where, p->other, {uint8_t(p->asked ? 1 : 0)});
        punches.erase(punches.begin() + (p - punches.data()));
    }

    // Accepted just from the facilitator that was asked, and while its answer is awaited. After
    // the start message the probes and the deadline decide.
    void on_punch_failed(connection& c, const wire::control_message& m)
    {
        punch* p = find_punch(guid{m.id, unassigned_index});
        if (p && p->asked && !p->go && p->facilitator == c.address)
            end_punch(p, m.code, unassigned_system_address);
    }

    // The asker (code 1) needs a record that still waits, so a late or repeated start is dropped.
    // The other side (code 0) usually has none and gets a new one here.
    void on_punch_go(connection& c, const wire::control_message& m)
    {
        guid other{m.id, unassigned_index};
        punch* p = find_punch(other);
        if (m.code == 1 && (!p || !p->asked || p->go)) {
            log("punch-through start nobody asked for dropped");
            return;
        }
        if (!p) {
            punches.push_back(punch{});
            p = &punches.back();
            p->other = other;
        }
        p->facilitator = c.address;
        p->endpoint = m.address;
        p->id = m.number;
        p->asked = m.code == 1;
        p->go = true;
        // Zero is always in the past, so punch_timers sends the first probe in this same pass.
        p->next_probe = 0;
        // Replaces the longer deadline set when the request was posted: from here the time for
        // probing counts.
        p->deadline = now_ms() + settings.punch_timeout_ms;
    }

    // Takes the datagrams that intercept() kept from ENet. Sender GUID and punch number must both
    // match a record that has started; the source address is not compared, because a NAT may use
    // another port than the facilitator saw.
    void on_raw(const system_address& from, const uint8_t* bytes, size_t length)
    {
        std::string why;
        std::optional<wire::raw_message> m = wire::decode_raw(bytes, length, &why);
        if (!m) {
            log("datagram from " + address_to_string(from, true) + " dropped: " + why);
            return;
        }
        punch* p = find_punch(guid{m->sender, unassigned_index});
        if (!p || !p->go || p->id != m->punch_id) {
            if (m->type == wire::raw_type::probe_ack)
                return; // the answer to a probe after this side had succeeded already
            log("probe from " + address_to_string(from, true) + " for no punch-through dropped");
            return;
        }
        // The answer goes out before the record is removed. This side stops probing now, so the
        // acknowledgement is what lets the other side finish too.
        if (m->type == wire::raw_type::probe)
            send_raw(from, wire::raw_message{wire::raw_type::probe_ack, p->id, own.value});
        // Success reports the address the datagram really came from, which the caller can connect
        // to; it may differ from the endpoint the facilitator named.
        end_punch(p, ID_NAT_PUNCHTHROUGH_SUCCEEDED, from);
    }

    // Ends what is overdue and sends the probes that are due. end_punch moves the next record to
    // position i, so the index advances only when nothing was removed.
    void punch_timers(uint64_t now)
    {
        for (size_t i = 0; i < punches.size();) {
            punch& p = punches[i];
            if (now >= p.deadline) {
                end_punch(&p, ID_NAT_TARGET_UNRESPONSIVE, p.endpoint);
                continue;
            }
            if (p.go && now >= p.next_probe) {
                send_raw(p.endpoint, wire::raw_message{wire::raw_type::probe, p.id, own.value});
                p.next_probe = now + probe_interval_ms;
            }
            ++i;
        }
    }

    // --- relays (the coordinator's side) ---

    relay* find_relay(const system_address& a, const system_address& b)
    {
        // A relay serves both directions, so a pair in reverse order counts as the same relay.
        for (relay& r : relays)
            if ((r.a == a && r.b == b) || (r.a == b && r.b == a))
                return &r;
        return nullptr;
    }

    // Decides the reply code: 1 relays not served, 2 target not connected, 4 pair already relayed,
    // 3 no relay free or the socket failed, 0 opened. receive() maps the same numbers to handler
    // calls. open_relay is tried last, since it alone changes anything.
    void serve_forward(connection& c, const wire::control_message& m)
    {
        wire::control_message reply;
        reply.type = wire::control_type::forward_reply;
        // A request without a source stands for the asker itself, at the address seen here.
        reply.source = m.source.is_unassigned() ? c.address : m.source;
        reply.target = m.target;
        reply.relay.ip = 0;
        connection* target = find_connected_address(m.target);
        if (!settings.serve_relay)
            reply.code = 1;
        else if (!target)
            reply.code = 2;
        else if (find_relay(reply.source, reply.target))
            reply.code = 4;
        else if (int(relays.size()) >= settings.max_relays)
            reply.code = 3;
        else if (!open_relay(reply.source, reply.target, m.number, reply.relay))
            reply.code = 3;
        else
            reply.code = 0;
        send_control(c.peer, reply);
        if (reply.code == 0) {
            // The target learns of the relay as well, with the same addresses; the type alone
            // tells it that it did not ask.
            wire::control_message notice = reply;
            notice.type = wire::control_type::forward_notice;
            send_control(target->peer, notice);
        }
    }

    // Opens a UDP socket on the transport's own IP with a port the system picks. On success it
    // adds the relay and sets where; on failure it closes the socket and leaves where alone.
    bool open_relay(const system_address& a, const system_address& b, uint32_t idle_ms, system_address& where)
    {
        // Non-blocking, because pump_relay reads until nothing is left and must not hang there
        // with table_mutex held.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(bound.ip);
        local.sin_port = 0;
        socklen_t size = sizeof local;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
            ::close(fd);
            log("relay socket failed: " + std::string(std::strerror(errno)));
            return false;
        }
        relay r;
        r.fd = fd;
        r.a = a;
        r.b = b;
        r.address.ip = bound.ip;
        r.address.port = ntohs(local.sin_port);
        r.last = now_ms();
        // A request of 0 takes 16000 ms. Either value is then cut to the configured maximum: 60000
        // asked with a maximum of 30000 gives 30000.
        r.idle_ms = std::min(idle_ms ? idle_ms : default_relay_idle_ms, settings.max_relay_idle_ms);
        where = r.address;
        relays.push_back(r);
        log("relay " + address_to_string(r.address, true) + " opened between " + address_to_string(a, true) +
            " and " + address_to_string(b, true));
        return true;
    }

    void pump_relay(relay& r, uint64_t now)
    {
        // 65536 bytes hold the largest UDP datagram, so nothing is cut off. The relays share the
        // buffer, since the thread handles them one after the other.
        static thread_local std::vector<uint8_t> buffer(65536);
        // The limit keeps one busy relay from holding up the others and the connections. What
        // remains stays in the socket for the next pass.
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            ssize_t n = ::recvfrom(r.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0)
                return;
            system_address sender;
            sender.ip = ntohl(from.sin_addr.s_addr);
            sender.port = ntohs(from.sin_port);
            // A datagram from a goes to b and the other way round; the comparison ignores slot
            // indexes, so the bare sender address matches. Other senders are dropped.
            const system_address* to = sender == r.a ? &r.b : sender == r.b ? &r.a : nullptr;
            if (!to) {
                log("relay " + address_to_string(r.address, true) + ": datagram from " +
                    address_to_string(sender, true) + " dropped");
                continue;
            }
            // Sent from the relay's own socket, so the receiver sees the relay as the source and
            // its answers come back here.
            sockaddr_in dest{};
            dest.sin_family = AF_INET;
            dest.sin_addr.s_addr = htonl(to->ip);
            dest.sin_port = htons(to->port);
            ::sendto(r.fd, buffer.data(), size_t(n), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
            // Dropped datagrams do not get this far, so strangers cannot keep an idle relay open.
            r.last = now;
        }
    }

    // last is not later than now, because the pass reads the clock after the events that open
    // relays; the unsigned difference therefore does not wrap. With idle_ms 16000 a relay is
    // closed once more than 16000 ms have passed.
    void relay_timers(uint64_t now)
    {
        for (size_t i = 0; i < relays.size();) {
            if (now - relays[i].last > relays[i].idle_ms) {
                log("relay " + address_to_string(relays[i].address, true) + " closed after " +
                    std::to_string(relays[i].idle_ms) + " ms without data");
                ::close(relays[i].fd);
                relays.erase(relays.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
    }

    // --- ENet events ---

    void on_connect_event(ENetPeer* peer)
    {
        // A quarter of the timeout, kept between 50 and 500 ms: a timeout of 1000 gives 250, 100
        // gives 50 and 10000 gives 500. A quiet connection thus still hears from its peer before
        // the timeout.
        uint32_t ping = std::clamp<uint32_t>(settings.timeout_ms / 4, 50, 500);
        enet_peer_ping_interval(peer, ping);
        // start_attempt stored a record for an outgoing connection; an incoming one has none yet.
        // This relies on erase() and on_disconnect_event clearing data before ENet reuses a slot.
        connection* c = find_by_peer(peer);
        if (c) {
            // Replaces the attempt's budget by the timeout of a running connection. The 0 leaves
            // ENet's default for its retry limit.
            enet_peer_timeout(peer, 0, settings.timeout_ms, settings.timeout_ms);
            c->address.system_index = uint16_t(peer->incomingPeerID);
            c->state = phase::handshaking;
            c->deadline = now_ms() + settings.handshake_timeout_ms;
            wire::control_message hello;
            hello.type = wire::control_type::hello;
            hello.version = settings.protocol_version;
            hello.id = own.value;
            hello.password = c->password;
            // The calling side speaks first; the accepting side just waits for this hello until
            // its deadline.
            send_control(peer, hello);
            return;
        }
        connection in;
        in.serial = next_serial++;
        in.peer = peer;
        in.address = from_enet(peer->address, uint16_t(peer->incomingPeerID));
        in.state = phase::handshaking;
        in.deadline = now_ms() + settings.handshake_timeout_ms;
        table.push_back(in);
        // peer->data must point at the element in the list, not at the local variable it was
        // copied from.
        c = &table.back();
        peer->data = c;
        enet_peer_timeout(peer, 0, settings.timeout_ms, settings.timeout_ms);
        // The ban is checked after the record exists, because refuse() needs one to send the
        // notice and to follow the disconnection.
        if (banned.count(in.address.ip))
            refuse(*c, ID_CONNECTION_BANNED);
    }

    // The end of a connection as ENet reports it. What the caller hears depends on the phase: a
    // failed attempt, a lost or an orderly ended connection, or nothing when this side was closing
    // it.
    void on_disconnect_event(ENetPeer* peer, uint32_t data)
    {
        connection* c = find_by_peer(peer);
        if (!c)
            return;
        peer->data = nullptr;
        c->peer = nullptr;
        switch (c->state) {
        case phase::connecting:
        case phase::handshaking:
            if (c->outgoing) {
                // A refusal may arrive as disconnect data before its message was handled, so the
                // known notices are passed on. Other values, such as the 0 of a timeout, become a
                // plain failed attempt.
                bool refusal = data == ID_ALREADY_CONNECTED || data == ID_NO_FREE_INCOMING_CONNECTIONS ||
                               data == ID_CONNECTION_BANNED || data == ID_INVALID_PASSWORD ||
                               data == ID_INCOMPATIBLE_PROTOCOL_VERSION;
                emit_failure(refusal ? uint8_t(data) : uint8_t(ID_CONNECTION_ATTEMPT_FAILED), *c);
            }
            break;
        case phase::connected:
            emit_connection(data == ID_DISCONNECTION_NOTIFICATION ? ID_DISCONNECTION_NOTIFICATION
                                                                   : ID_CONNECTION_LOST,
                            *c);
            break;
        default:
            break;
        }
        // Has to run before erase(), since it reads the address from the record.
        lost_facilitator(c->address);
        erase(c);
    }

    // Ends the requests that still wait for this facilitator's answer. Once the start message is
    // there, the two sides probe each other directly and no longer need it.
    void lost_facilitator(const system_address& a)
    {
        for (size_t i = 0; i < punches.size();) {
            if (punches[i].asked && !punches[i].go && punches[i].facilitator == a)
                end_punch(&punches[i], ID_NAT_CONNECTION_TO_TARGET_LOST, unassigned_system_address);
            else
                ++i;
        }
    }

    // The payload belongs to this method, which destroys it on both ways out; what the main thread
    // gets is a copy.
    void on_receive_event(ENetPeer* peer, uint8_t channel, ENetPacket* payload)
    {
        connection* c = find_by_peer(peer);
        if (!c) {
            enet_packet_destroy(payload);
            return;
        }
        if (channel == control_channel) {
            // May erase the record, so c is not used after this call.
            on_control(*c, payload->data, payload->dataLength);
        } else if (c->state != phase::connected) {
            log("message before the handshake from " + address_to_string(c->address, true) + " dropped");
        } else if (payload->dataLength == 0) {
            log("empty message from " + address_to_string(c->address, true) + " dropped");
        } else if (payload->data[0] < ID_USER_PACKET_ENUM || payload->data[0] >= ID_REQUEST_FORWARD_FAILED) {
            // A message may start with an identifier from ID_USER_PACKET_ENUM up to, but not
            // including, ID_REQUEST_FORWARD_FAILED. The rest belong to the notices made on this
            // side, and a peer must not be able to imitate those.
            log("message with the transport's identifier " + std::to_string(payload->data[0]) + " from " +
                address_to_string(c->address, true) + " dropped");
        } else {
            auto p = std::make_unique<packet>();
            p->address = c->address;
            p->guid = c->id;
            p->bytes.assign(payload->data, payload->data + payload->dataLength);
            std::lock_guard<std::mutex> lock(queue_mutex);
            network.push_back(std::move(p));
        }
        enet_packet_destroy(payload);
    }

    // --- commands ---

    void start_attempt(connection& c)
    {
        // Needs a record that is already in the table, because the peer keeps a pointer to it.
        // When ENet has no free slot, the attempt is reported as failed and the record is gone on
        // return.
        ENetAddress a = to_enet(c.address);
        ENetPeer* peer = enet_host_connect(host, &a, channel_count, settings.protocol_version);
        if (!peer) {
            log("no free slot for a connection to " + address_to_string(c.address, true));
            emit_failure(ID_CONNECTION_ATTEMPT_FAILED, c);
            erase(&c);
            return;
        }
        peer->data = &c;
        c.peer = peer;
        c.state = phase::connecting;
        enet_peer_timeout(peer, 0, c.budget_ms, c.budget_ms);
    }

    // connect() could not look for duplicates while the address was unknown, so that check is made
    // up for here. A second connection to the same endpoint ends with ID_ALREADY_CONNECTED.
    void on_resolved(connection& c, std::optional<uint32_t> ip)
    {
        if (!ip) {
            log("host name \"" + c.host + "\" not resolved");
            emit_failure(ID_CONNECTION_ATTEMPT_FAILED, c);
            erase(&c);
            return;
        }
        c.address.ip = *ip;
        for (const connection& other : table) {
            if (&other != &c && other.state != phase::resolving && other.address == c.address) {
                emit_failure(ID_ALREADY_CONNECTED, c);
                erase(&c);
                return;
            }
        }
        c.state = phase::queued;
        start_attempt(c);
    }

    // An orderly end is for established connections closed with notify; the record then stays
    // until ENet's disconnect event. The closing phase is accepted too, since close_connection has
    // already set it on the main thread. In the other cases the peer is reset and the record
    // erased at once.
    void close(connection& c, bool notify)
    {
        if (c.peer && (c.state == phase::connected || c.state == phase::closing) && notify && !stopping) {
            // Later: what was sent before the close still goes out, then the notification.
            enet_peer_disconnect_later(c.peer, ID_DISCONNECTION_NOTIFICATION);
            // From here on ENet takes no more packets for this peer, so send_to and run_send leave
            // it out.
            c.disconnect_started = true;
            c.state = phase::closing;
            return;
        }
        if (c.peer)
            enet_peer_reset(c.peer);
        erase(&c);
    }

    // Closing still counts as long as the disconnection has not started: those are sends queued
    // before the close.
    void send_to(connection& c, const command& m)
    {
        if (!c.peer || c.disconnect_started || (c.state != phase::connected && c.state != phase::closing))
            return;
        enet_peer_send(c.peer, m.channel, m.payload); // a failure leaves it unreferenced: run_send frees it
    }

    void run_send(command& m)
    {
        if (!m.broadcast) {
            // The caller may have closed the connection after this send: the
            // close is queued behind it, so the message still goes first.
            for (connection& c : table) {
                if (c.id == m.target && c.peer && !c.disconnect_started &&
                    (c.state == phase::connected || c.state == phase::closing)) {
                    send_to(c, m);
                    break;
                }
            }
        } else {
            // A broadcast shares one packet between the peers, and ENet counts the references.
            // target names the connection to leave out; the unassigned GUID leaves out none.
            for (connection& c : table)
                if (c.state == phase::connected && !(c.id == m.target))
                    send_to(c, m);
        }
        // Zero references mean that no peer queued the packet, so ENet will not free it.
        if (m.payload->referenceCount == 0)
            enet_packet_destroy(m.payload);
    }

    // The connection may have ended or changed since the command was posted, so it is looked up
    // again here and its phase checked before anything is done.
    void run_command(command& m)
    {
        switch (m.what) {
        case command::kind::connect:
            if (connection* c = find_by_serial(m.serial); c && c->state == phase::queued)
                start_attempt(*c);
            return;
        case command::kind::resolved:
            if (connection* c = find_by_serial(m.serial); c && c->state == phase::resolving)
                on_resolved(*c, m.ip);
            return;
        case command::kind::send:
            return run_send(m);
        case command::kind::close:
            if (connection* c = find_by_serial(m.serial))
                close(*c, m.notify);
            return;
        case command::kind::punch: {
            connection* f = find_connected_address(m.address);
            // One punch-through per target: a second request is answered with a notice, and the
            // first goes on undisturbed.
            if (punch* p = find_punch(m.target)) {
                emit(ID_NAT_ALREADY_IN_PROGRESS, p->endpoint, m.target, {1});
                return;
            }
            if (!f) {
                emit(ID_NAT_CONNECTION_TO_TARGET_LOST, unassigned_system_address, m.target, {1});
                return;
            }
            punch p;
            p.other = m.target;
            p.facilitator = m.address;
            p.asked = true;
            // The time for the facilitator's answer is added to that for probing. on_punch_go sets
            // a fresh deadline once the answer is there.
            p.deadline = now_ms() + settings.punch_timeout_ms + settings.timeout_ms;
            punches.push_back(p);
            wire::control_message request;
            request.type = wire::control_type::punch_request;
            request.id = m.target.value;
            send_control(f->peer, request);
            return;
        }
        case command::kind::forward:
            if (connection* c = find_connected_address(m.address)) {
                wire::control_message request;
                request.type = wire::control_type::forward_request;
                request.source = m.source;
                request.target = m.destination;
                request.number = m.number;
                send_control(c->peer, request);
            }
            return;
        case command::kind::nat_type:
            if (connection* c = find_connected_address(m.address)) {
                wire::control_message request;
                request.type = wire::control_type::nat_type_request;
                send_control(c->peer, request);
            }
            return;
        case command::kind::stop:
            begin_stop(m.number);
            return;
        }
    }

    // With a wait, established connections get an orderly disconnect and run() goes on serving
    // them until they are gone or the time is up. With 0 they are reset at once. Unfinished
    // attempts are reset in both cases, without a notice.
    void begin_stop(uint32_t block_ms)
    {
        stopping = true;
        stop_deadline = now_ms() + block_ms;
        for (auto it = table.begin(); it != table.end();) {
            // The iterator moves on first, because erase() removes the element it pointed at.
            connection& c = *it++;
            if (block_ms > 0 && c.peer && (c.state == phase::connected || c.state == phase::closing)) {
                if (!c.disconnect_started)
                    enet_peer_disconnect_later(c.peer, ID_DISCONNECTION_NOTIFICATION);
                c.disconnect_started = true;
                c.state = phase::closing;
            } else {
                if (c.peer)
                    enet_peer_reset(c.peer);
                erase(&c);
            }
        }
    }

    // ENet's connection exists but the hello or its answer did not come in time. An outgoing
    // attempt is reported as failed; an incoming one was not announced to the caller, so it goes
    // with just a log line.
    void handshake_timers(uint64_t now)
    {
        for (auto it = table.begin(); it != table.end();) {
            connection& c = *it++;
            if (c.state != phase::handshaking || now < c.deadline)
                continue;
            log("handshake with " + address_to_string(c.address, true) + " timed out");
            if (c.outgoing)
                emit_failure(ID_CONNECTION_ATTEMPT_FAILED, c);
            enet_peer_disconnect_now(c.peer, 0); // tell the other side at once, expecting no answer
            // enet_peer_disconnect_now produces no event on this side, so the record must be
            // removed here.
            erase(&c);
        }
    }

    // --- the service thread ---

    void service_pass()
    {
        // Swapping takes the whole queue in one step, so the main thread can post again while the
        // commands run. Those posted meanwhile wait for the next pass.
        std::vector<command> batch;
        {
            std::lock_guard<std::mutex> lock(cmd_mutex);
            batch.swap(commands);
        }
        for (command& m : batch)
            run_command(m);
        ENetEvent event;
        // The timeout of 0 makes ENet do what is due and return; waiting happens in run(), without
        // the lock.
        for (int i = 0; i < max_events_per_pass && enet_host_service(host, &event, 0) > 0; ++i) {
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                on_connect_event(event.peer);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                on_disconnect_event(event.peer, event.data);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                on_receive_event(event.peer, event.channelID, event.packet);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
            }
        }
        // Read after commands and events, so times they stored are not later than this value.
        uint64_t now = now_ms();
        for (relay& r : relays)
            pump_relay(r, now);
        handshake_timers(now);
        punch_timers(now);
        relay_timers(now);
        // Sends what handlers and timers queued in this pass right away, not at the next pass up
        // to 5 ms later.
        enet_host_flush(host);
    }

    // ENet calls intercept without a pointer of ours, so the running transport is kept per thread.
    // Several transports can run at once, as each has its own service thread.
    static thread_local impl* serving;

    // ENet calls this for a received datagram before it reads it. Returning 1 means it was ours
    // and ENet skips it; 0 leaves it to ENet. It runs inside enet_host_service, hence with
    // table_mutex held.
    static int ENET_CALLBACK intercept(ENetHost* h, ENetEvent*)
    {
        impl* self = serving;
        if (!self || !wire::is_raw(h->receivedData, h->receivedDataLength))
            return 0;
        self->on_raw(from_enet(h->receivedAddress), h->receivedData, h->receivedDataLength);
        return 1;
    }

    // The service thread's loop: wait without the lock, then one pass with it. The 5 ms limit in
    // poll makes ENet's resends and the timers here run even when nothing arrives. The loop ends
    // after a stop command, once no connection is closing or the deadline has passed.
    void run()
    {
        serving = this;
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back(pollfd{host->socket, POLLIN, 0});
            // Has to stay at position 1, where the check after poll looks for it.
            fds.push_back(pollfd{wake_fd, POLLIN, 0});
            for (const relay& r : relays)
                fds.push_back(pollfd{r.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 5);
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                // The read sets the eventfd back to zero; otherwise poll would return at once in
                // each round.
                [[maybe_unused]] ssize_t n = ::read(wake_fd, &count, sizeof count);
            }
            std::lock_guard<std::mutex> lock(table_mutex);
            service_pass();
            if (stopping) {
                bool closing = std::any_of(table.begin(), table.end(),
                                           [](const connection& c) { return c.state == phase::closing; });
                if (!closing || now_ms() >= stop_deadline) {
                    // Reached with connections that did not finish closing in time or that came in
                    // during the stop. They are cut off without a notice.
                    for (auto it = table.begin(); it != table.end();) {
                        connection& c = *it++;
                        if (c.peer)
                            enet_peer_reset(c.peer);
                        erase(&c);
                    }
                    break;
                }
            }
        }
        for (relay& r : relays)
            ::close(r.fd);
        relays.clear();
        punches.clear();
        serving = nullptr;
    }

    // The resolver thread. The lookup runs without the lock, so connect() can queue more names
    // meanwhile. The answer goes to the service thread by serial; if the attempt was closed in
    // between, it finds no record and is dropped.
    void resolve_loop()
    {
        for (;;) {
            std::pair<uint64_t, std::string> job;
            {
                std::unique_lock<std::mutex> lock(resolve_mutex);
                resolve_wake.wait(lock, [this] { return resolver_stop || !to_resolve.empty(); });
                // Stopping comes before waiting names, which are then not looked up.
                if (resolver_stop)
                    return;
                job = std::move(to_resolve.front());
                to_resolve.pop_front();
            }
            command c(command::kind::resolved);
            c.serial = job.first;
            c.ip = settings.resolve ? settings.resolve(job.second) : resolve_with_getaddrinfo(job.second);
            post(c);
        }
    }
};

thread_local transport::impl* transport::impl::serving = nullptr;

transport::transport() : impl_(std::make_unique<impl>()) {}

// Does nothing when not running; otherwise it ends the connections at once, without notifying the
// peers.
transport::~transport() { shutdown(0); }

// Checks the settings, opens the host and the eventfd, fills the shared state and starts the
// threads last. A failure undoes the earlier steps, so start() can be called again.
start_result transport::start(const transport_settings& settings)
{
    impl& s = *impl_;
    if (s.running)
        return start_result::already_started;
    if (settings.max_connections < 1 || settings.max_connections > 4000)
        return start_result::invalid_max_connections;
    // settings.port applies when bind_address names no port of its own.
    std::optional<system_address> bind_to = parse_address(settings.bind_address, settings.port);
    if (!bind_to)
        return start_result::invalid_socket_descriptors;
    if (!enet_ready())
        return start_result::unknown_error;
    ENetAddress address = to_enet(*bind_to);
    // Cleared so that the test after a failure does not read EADDRINUSE from some earlier call.
    errno = 0;
    ENetHost* host = enet_host_create(&address, size_t(settings.max_connections + spare_slots), channel_count, 0, 0);
    if (!host)
        return errno == EADDRINUSE ? start_result::socket_port_already_in_use : start_result::socket_failed_to_bind;
    host->intercept = &impl::intercept;
    host->maximumPacketSize = max_message_size;
    host->maximumWaitingData = max_waiting_data;
    ENetAddress actual;
    // Asks the socket for its real address: with port 0 the system has chosen one.
    if (enet_socket_get_address(host->socket, &actual) != 0) {
        enet_host_destroy(host);
        return start_result::socket_failed_to_bind;
    }
    int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        enet_host_destroy(host);
        return start_result::failed_to_create_network_thread;
    }
    // The threads do not exist yet, so these need no lock; starting a thread makes them visible to
    // it.
    s.settings = settings;
    s.max_incoming = settings.max_connections;
    s.host = host;
    s.wake_fd = wake_fd;
    s.stopping = false;
    s.resolver_stop = false;
    // A new identity with each start.
    guid_ = guid{random_guid(), unassigned_index};
    bound_ = from_enet(actual);
    s.own = guid_;
    s.bound = bound_;
    try {
        s.service = std::thread([&s] { s.run(); });
        s.resolver = std::thread([&s] { s.resolve_loop(); });
    } catch (const std::system_error&) {
        // The service thread may already run when the resolver could not be started. It uses the
        // host, so it has to be stopped and joined before the host is destroyed.
        if (s.service.joinable()) {
            s.post(impl::command(impl::command::kind::stop));
            s.service.join();
        }
        enet_host_destroy(host);
        ::close(wake_fd);
        s.host = nullptr;
        return start_result::failed_to_create_network_thread;
    }
    s.running = true;
    return start_result::started;
}

// A negative count means none. Connections that exist are kept; on_hello applies the limit to new
// ones, together with max_connections.
void transport::set_maximum_incoming_connections(int count)
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    impl_->max_incoming = std::max(0, count);
}

// Main thread. Blocks for about block_ms at most for the connections, plus a name lookup that is
// still running. Packets not yet received are discarded; the ban list and the password stay for
// the next start.
void transport::shutdown(uint32_t block_ms)
{
    impl& s = *impl_;
    if (!s.running)
        return;
    impl::command stop(impl::command::kind::stop);
    stop.number = block_ms;
    s.post(stop);
    // The service thread goes first, since it uses the host. The resolver may still post and wake
    // after that, so the eventfd is closed only when it has ended too.
    s.service.join();
    {
        // Setting the flag under the lock keeps the resolver from missing it between its check and
        // its wait.
        std::lock_guard<std::mutex> lock(s.resolve_mutex);
        s.resolver_stop = true;
    }
    s.resolve_wake.notify_all();
    s.resolver.join();
    // Both threads have ended, so no locks are needed. Sends posted too late to run still own
    // their packets.
    for (impl::command& c : s.commands)
        if (c.payload && c.payload->referenceCount == 0)
            enet_packet_destroy(c.payload);
    s.commands.clear();
    s.to_resolve.clear();
    s.table.clear();
    s.network.clear();
    s.results.clear();
    s.local.clear();
    enet_host_destroy(s.host);
    s.host = nullptr;
    ::close(s.wake_fd);
    s.wake_fd = -1;
    s.running = false;
}

bool transport::is_active() const { return impl_->running; }

// Starts an attempt and returns; the outcome comes later as a notice from receive(). A dotted
// address goes straight to the service thread, a name first to the resolver. The record is in the
// table before either hears of it.
connect_result transport::connect(const std::string& host, uint16_t port, const std::string& password, int attempts,
                                  uint32_t interval_ms)
{
    impl& s = *impl_;
    if (!s.running || host.empty() || port == 0 || attempts < 1 || interval_ms == 0 ||
        password.size() > wire::max_password)
        return connect_result::invalid_parameter;
    std::optional<system_address> dotted = parse_address(host, port);
    if (dotted && host.find_first_of("|:") != std::string::npos)
        return connect_result::invalid_parameter; // the port comes separately
    if (!dotted && !could_be_host_name(host))
        return connect_result::cannot_resolve_domain_name;
    // Held from the duplicate check to the insertion, so no incoming connection can take the same
    // address in between.
    std::lock_guard<std::mutex> lock(s.table_mutex);
    if (dotted) {
        if (const impl::connection* c = s.find_by_address(*dotted)) {
            return c->state == impl::phase::connected || c->state == impl::phase::closing
                       ? connect_result::already_connected_to_endpoint
                       : connect_result::attempt_already_in_progress;
        }
    }
    impl::connection c;
    c.serial = s.next_serial++;
    c.outgoing = true;
    c.password = password;
    // Multiplied in 64 bits so that large arguments do not overflow, then cut to ten minutes: 12
    // attempts of 500 ms give 6000.
    c.budget_ms = uint32_t(std::min<uint64_t>(uint64_t(attempts) * interval_ms, 600000));
    c.address = dotted ? *dotted : system_address{af_inet, 0, port, unassigned_index};
    c.state = dotted ? impl::phase::queued : impl::phase::resolving;
    c.host = host;
    s.table.push_back(c);
    if (dotted) {
        impl::command m(impl::command::kind::connect);
        m.serial = c.serial;
        s.post(m);
    } else {
        {
            std::lock_guard<std::mutex> resolve_lock(s.resolve_mutex);
            s.to_resolve.emplace_back(c.serial, host);
        }
        s.resolve_wake.notify_one();
    }
    return connect_result::attempt_started;
}

// True means queued, not delivered. A broadcast is accepted even when nobody is connected. The
// priority is not used.
bool transport::send(const uint8_t* data, size_t length, priority, reliability how, uint8_t channel, guid target,
                     bool broadcast)
{
    impl& s = *impl_;
    if (!s.running || !data || length == 0 || length > max_message_size || channel >= ordering_channels)
        return false;
    {
        std::lock_guard<std::mutex> lock(s.table_mutex);
        if (!broadcast && !s.find_connected_guid(target))
            return false;
    }
    // ENet's plain packets (0) are unreliable but sequenced: late ones are dropped. UNSEQUENCED
    // gives up the order as well. The three reliable kinds are sent alike, in order within their
    // channel.
    enet_uint32 flags = 0;
    switch (how) {
    case reliability::unreliable:
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
        break;
    case reliability::unreliable_sequenced:
        flags = 0;
        break;
    case reliability::reliable:
    case reliability::reliable_ordered:
    case reliability::reliable_sequenced:
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    }
    impl::command m(impl::command::kind::send);
    // Copies the data, so the caller may reuse its buffer at once. From post() on the packet
    // belongs to the service thread.
    m.payload = enet_packet_create(data, length, flags);
    if (!m.payload)
        return false;
    m.channel = channel;
    m.target = target;
    m.broadcast = broadcast;
    s.post(m);
    return true;
}

// The phase changes here, so that states and sends see the close immediately; the service thread
// does the rest when the command runs. Sends queued earlier come before it and still go out. An
// unknown GUID is ignored.
void transport::close_connection(guid target, bool notify)
{
    impl& s = *impl_;
    if (!s.running)
        return;
    std::lock_guard<std::mutex> lock(s.table_mutex);
    for (impl::connection& c : s.table) {
        if (c.id == target && !target.is_unassigned()) {
            if (c.state == impl::phase::connected && notify)
                c.state = impl::phase::closing;
            impl::command m(impl::command::kind::close);
            m.serial = c.serial;
            m.notify = notify;
            s.post(m);
            return;
        }
    }
}

// Also ends attempts that have no GUID yet. For these notify is dropped, and close() resets them
// without a notice. A name still being resolved cannot be found by address.
void transport::close_connection(const system_address& target, bool notify)
{
    impl& s = *impl_;
    if (!s.running)
        return;
    std::lock_guard<std::mutex> lock(s.table_mutex);
    for (impl::connection& c : s.table) {
        if (c.state != impl::phase::resolving && c.address == target) {
            bool was_connected = c.state == impl::phase::connected;
            if (was_connected && notify)
                c.state = impl::phase::closing;
            impl::command m(impl::command::kind::close);
            m.serial = c.serial;
            m.notify = notify && was_connected;
            s.post(m);
            return;
        }
    }
}

// Main thread. Relay results are turned into handler calls first, then the next packet is
// returned, or null when there is none. Without a handler the results are dropped.
std::unique_ptr<packet> transport::receive()
{
    impl& s = *impl_;
    std::deque<impl::proxy_result> results;
    {
        std::lock_guard<std::mutex> lock(s.queue_mutex);
        // Taken out in one step, because the handlers run without the lock: they may call
        // push_back_packet or get_guid_from_address, which lock for themselves.
        results.swap(s.results);
    }
    for (const impl::proxy_result& r : results) {
        if (!handler_)
            continue;
        guid target_guid = get_guid_from_address(r.target);
        // Keeps the text alive during the handler call; a handler that needs it longer has to copy
        // it.
        std::string ip = address_to_string(r.relay, false);
        switch (r.code) {
        case 0:
            handler_->OnForwardingSuccess(ip.c_str(), r.relay.port, r.coordinator, r.source, r.target, target_guid,
                                          *this);
            break;
        case 1:
            handler_->OnNoServersOnline(r.coordinator, r.source, r.target, target_guid, *this);
            break;
        case 2:
            handler_->OnRecipientNotConnected(r.coordinator, r.source, r.target, target_guid, *this);
            break;
        case 3:
            handler_->OnAllServersBusy(r.coordinator, r.source, r.target, target_guid, *this);
            break;
        case 4:
            handler_->OnForwardingInProgress(r.coordinator, r.source, r.target, target_guid, *this);
            break;
        default:
            handler_->OnForwardingNotification(ip.c_str(), r.relay.port, r.coordinator, r.source, r.target,
                                               target_guid, *this);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(s.queue_mutex);
        while (!s.network.empty()) {
            s.local.push_back(std::move(s.network.front()));
            s.network.pop_front();
        }
    }
    if (s.local.empty())
        return nullptr;
    std::unique_ptr<packet> p = std::move(s.local.front());
    s.local.pop_front();
    return p;
}

// The bytes start as zeros; the caller fills them in and passes the packet to push_back_packet.
std::unique_ptr<packet> transport::allocate_packet(size_t length)
{
    auto p = std::make_unique<packet>();
    p->bytes.resize(length);
    return p;
}

// Main thread, since local has no lock. At the head the packet is the next one receive() returns.
// At the tail the packets already received are moved over first, so that it comes after them.
void transport::push_back_packet(std::unique_ptr<packet> p, bool push_at_head)
{
    impl& s = *impl_;
    if (!p)
        return;
    if (push_at_head) {
        s.local.push_front(std::move(p));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.queue_mutex);
        while (!s.network.empty()) {
            s.local.push_back(std::move(s.network.front()));
            s.network.pop_front();
        }
    }
    s.local.push_back(std::move(p));
}

connection_state transport::get_connection_state(guid id) const
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    return impl::state_of(impl_->find_by_guid(id));
}

connection_state transport::get_connection_state(const system_address& address) const
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    return impl::state_of(impl_->find_by_address(address));
}

// A connection that has not finished its handshake is found too, but its GUID is still the
// unassigned one.
guid transport::get_guid_from_address(const system_address& address) const
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    const impl::connection* c = impl_->find_by_address(address);
    return c ? c->id : unassigned_guid;
}

system_address transport::get_address_from_guid(guid id) const
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    const impl::connection* c = impl_->find_by_guid(id);
    return c ? c->address : unassigned_system_address;
}

int transport::number_of_connections() const
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    return impl_->count_connected(false);
}

// The port in the text does not matter, and text that is not an address is ignored. The ban
// applies to new incoming connections; existing ones stay.
void transport::add_to_ban_list(const std::string& dotted_ip)
{
    std::optional<system_address> a = parse_address(dotted_ip);
    if (!a)
        return;
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    impl_->banned.insert(a->ip);
}

// Cut to the length connect() allows, since a longer password could not be offered. It applies to
// the hellos that arrive from now on.
void transport::set_incoming_password(const std::string& password)
{
    std::lock_guard<std::mutex> lock(impl_->table_mutex);
    impl_->password = password.substr(0, wire::max_password);
}

// True means the request was queued. The facilitator may still leave before the service thread
// runs it, which checks again; the outcome comes as a notice from receive().
bool transport::open_nat(guid target, const system_address& facilitator)
{
    impl& s = *impl_;
    if (!s.running || target.is_unassigned())
        return false;
    {
        std::lock_guard<std::mutex> lock(s.table_mutex);
        if (!s.find_connected_address(facilitator))
            return false;
    }
    impl::command m(impl::command::kind::punch);
    m.target = guid{target.value, unassigned_index};
    m.address = facilitator;
    s.post(m);
    return true;
}

// Needs a handler, because the outcome is delivered through it and not as a notice. idle_ms 0
// leaves the time to the coordinator.
bool transport::request_forwarding(const system_address& coordinator, const system_address& source,
                                   const system_address& target, uint32_t idle_ms)
{
    impl& s = *impl_;
    if (!s.running || !handler_)
        return false;
    {
        std::lock_guard<std::mutex> lock(s.table_mutex);
        if (!s.find_connected_address(coordinator))
            return false;
    }
    impl::command m(impl::command::kind::forward);
    m.address = coordinator;
    m.source = source;
    m.destination = target;
    m.number = idle_ms;
    s.post(m);
    return true;
}

// The result arrives as ID_NAT_TYPE_DETECTION_RESULT with the type in the byte after it.
bool transport::detect_nat_type(const system_address& server)
{
    impl& s = *impl_;
    if (!s.running)
        return false;
    {
        std::lock_guard<std::mutex> lock(s.table_mutex);
        if (!s.find_connected_address(server))
            return false;
    }
    impl::command m(impl::command::kind::nat_type);
    m.address = server;
    s.post(m);
    return true;
}

// --- the standard relay result handler ---

void forward_notice_handler::OnForwardingSuccess(const char* proxy_ip, uint16_t proxy_port, system_address,
                                                 system_address, system_address target, guid,
                                                 transport& proxy_client)
{
    // 21 bytes: the identifier and the relay's address in its 20-byte binary form.
    std::unique_ptr<packet> p = proxy_client.allocate_packet(1 + address_binary_size);
    system_address relay = parse_address(proxy_ip ? proxy_ip : "", proxy_port).value_or(unassigned_system_address);
    relay.port = proxy_port;
    auto bytes = to_binary(relay);
    p->bytes[0] = ID_REQUEST_FORWARD_ACCEPTED;
    std::copy(bytes.begin(), bytes.end(), p->bytes.begin() + 1);
    p->address = target;
    p->guid = proxy_client.get_guid_from_address(target);
    p->was_generated_locally = true;
    // receive() calls the handler before it takes a packet from local, so this one is returned by
    // that same call.
    proxy_client.push_back_packet(std::move(p), true);
}

// Makes a packet of two bytes, the identifier and the reason. The reasons used below, 1 to 4, are
// the codes the coordinator put in its reply.
void forward_notice_handler::failed(uint8_t reason, system_address target, transport& proxy_client)
{
    std::unique_ptr<packet> p = proxy_client.allocate_packet(2);
    p->bytes[0] = ID_REQUEST_FORWARD_FAILED;
    p->bytes[1] = reason;
    p->address = target;
    p->guid = proxy_client.get_guid_from_address(target);
    p->was_generated_locally = true;
    proxy_client.push_back_packet(std::move(p), true);
}

void forward_notice_handler::OnNoServersOnline(system_address, system_address, system_address target, guid,
                                               transport& proxy_client)
{
    failed(1, target, proxy_client);
}

void forward_notice_handler::OnRecipientNotConnected(system_address, system_address, system_address target, guid,
                                                     transport& proxy_client)
{
    failed(2, target, proxy_client);
}

void forward_notice_handler::OnAllServersBusy(system_address, system_address, system_address target, guid,
                                              transport& proxy_client)
{
    failed(3, target, proxy_client);
}

void forward_notice_handler::OnForwardingInProgress(system_address, system_address, system_address target, guid,
                                                    transport& proxy_client)
{
    failed(4, target, proxy_client);
}

} // namespace net
