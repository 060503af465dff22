// Two and three transports in one process, on loopback.
#include "platform/net_transport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/net_wire.h"
#include "platform/tests/net_peers.h"
#include "testsupport/temp_dir.h"

namespace {

using nettest::connect_pair;
using nettest::loopback_settings;
using nettest::message;
using nettest::peer;

TEST(NetTransport, HandshakeExchangesGuidsBeforeTheNotices)
{
    peer a, b;
    ASSERT_EQ(a.started, net::start_result::started);
    ASSERT_EQ(b.started, net::start_result::started);
    EXPECT_FALSE(a.t.my_guid() == b.t.my_guid());
    EXPECT_FALSE(a.t.my_guid().is_unassigned());
    EXPECT_NE(b.port(), 0);

    ASSERT_EQ(a.t.connect("127.0.0.1", b.port()), net::connect_result::attempt_started);
    std::unique_ptr<net::packet> accepted = a.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
    std::unique_ptr<net::packet> incoming = b.wait_for(net::ID_NEW_INCOMING_CONNECTION);
    ASSERT_TRUE(accepted && incoming);
    EXPECT_EQ(accepted->length(), 1u);
    EXPECT_EQ(accepted->guid, b.t.my_guid());
    EXPECT_EQ(accepted->address, b.address());
    EXPECT_NE(accepted->address.system_index, net::unassigned_index);
    EXPECT_EQ(incoming->guid, a.t.my_guid());
    EXPECT_EQ(incoming->address, a.address());
    EXPECT_FALSE(accepted->was_generated_locally);

    // The maps both ways, on both sides.
    EXPECT_EQ(a.t.get_guid_from_address(b.address()), b.t.my_guid());
    EXPECT_EQ(a.t.get_address_from_guid(b.t.my_guid()), b.address());
    EXPECT_EQ(b.t.get_guid_from_address(a.address()), a.t.my_guid());
    EXPECT_EQ(b.t.get_address_from_guid(a.t.my_guid()), a.address());
    EXPECT_EQ(a.t.get_connection_state(b.t.my_guid()), net::connection_state::connected);
    EXPECT_EQ(b.t.get_connection_state(a.address()), net::connection_state::connected);
    EXPECT_EQ(a.t.get_connection_state(net::guid{12345, 0}), net::connection_state::not_connected);
    EXPECT_EQ(a.t.number_of_connections(), 1);
    EXPECT_TRUE(a.t.get_guid_from_address(net::system_address{net::af_inet, 0x7F000001, 1, 0}).is_unassigned());

    // Nothing else (no handshake message) reached either side.
    EXPECT_TRUE(a.drain(100).empty());
    EXPECT_TRUE(b.drain(0).empty());
}

TEST(NetTransport, ThreeTransportsKeepTheirConnectionsApart)
{
    peer a, b, c;
    ASSERT_TRUE(connect_pair(a, b));
    ASSERT_TRUE(connect_pair(a, c));
    ASSERT_TRUE(connect_pair(c, b));
    EXPECT_EQ(a.t.number_of_connections(), 2);
    EXPECT_EQ(b.t.number_of_connections(), 2);
    EXPECT_EQ(c.t.number_of_connections(), 2);

    // Each sender's messages arrive in order and carry the sender's GUID.
    for (uint8_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(a.send(message(140, 3, i), b.t.my_guid()));
        ASSERT_TRUE(c.send(message(141, 3, i), b.t.my_guid()));
    }
    uint8_t from_a = 0, from_c = 0;
    for (int n = 0; n < 40; ++n) {
        std::unique_ptr<net::packet> p = b.wait_for(n % 2 ? 141 : 140);
        ASSERT_TRUE(p);
        if (p->data()[0] == 140) {
            EXPECT_EQ(p->guid, a.t.my_guid());
            EXPECT_EQ(p->data()[1], message(140, 3, from_a++)[1]);
        } else {
            EXPECT_EQ(p->guid, c.t.my_guid());
            EXPECT_EQ(p->data()[1], message(141, 3, from_c++)[1]);
        }
    }
    EXPECT_EQ(from_a, 20);
    EXPECT_EQ(from_c, 20);

    // A broadcast reaches everyone but the excluded GUID.
    std::vector<uint8_t> hello = message(150, 2, 9);
    ASSERT_TRUE(b.t.send(hello.data(), hello.size(), net::priority::high, net::reliability::reliable_ordered, 0,
                         c.t.my_guid(), true));
    EXPECT_TRUE(a.wait_for(150));
    EXPECT_FALSE(c.wait_for(150, 200));
}

TEST(NetTransport, OneByteAndOneMebibyteArriveWholeAndInOrder)
{
    peer a, b;
    ASSERT_TRUE(connect_pair(a, b));
    const size_t sizes[] = {1, 1 << 20, 1, 1500, 1 << 20, 1};
    for (size_t i = 0; i < std::size(sizes); ++i)
        ASSERT_TRUE(a.send(message(uint8_t(160 + i), sizes[i], uint8_t(i)), b.t.my_guid()));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::unique_ptr<net::packet> p = b.t.receive();
        for (int wait = 0; !p && wait < 5000; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            p = b.t.receive();
        }
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(p->bytes, message(uint8_t(160 + i), sizes[i], uint8_t(i))) << i;
        EXPECT_EQ(p->guid, a.t.my_guid());
    }
}

TEST(NetTransport, CloseWithNotificationIsTwentyOneAndSilenceIsTwentyTwo)
{
    {
        peer a, b;
        ASSERT_TRUE(connect_pair(a, b));
        a.t.close_connection(b.t.my_guid(), true);
        EXPECT_NE(a.t.get_connection_state(b.t.my_guid()), net::connection_state::connected);
        std::unique_ptr<net::packet> p = b.wait_for(net::ID_DISCONNECTION_NOTIFICATION, 500);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->guid, a.t.my_guid());
        EXPECT_EQ(p->address, a.address());
        // The side that closed hears nothing of it.
        for (auto& q : a.drain(200))
            EXPECT_NE(q->data()[0], net::ID_DISCONNECTION_NOTIFICATION);
        EXPECT_EQ(a.t.get_connection_state(b.t.my_guid()), net::connection_state::not_connected);
        EXPECT_EQ(b.t.get_connection_state(a.t.my_guid()), net::connection_state::not_connected);
    }
    {
        peer a, b;
        ASSERT_TRUE(connect_pair(a, b));
        net::guid gone = b.t.my_guid();
        auto before = std::chrono::steady_clock::now();
        b.t.close_connection(a.t.my_guid(), false);
        std::unique_ptr<net::packet> p = a.wait_for(net::ID_CONNECTION_LOST, 4000);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->guid, gone);
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
        EXPECT_FALSE(a.wait_for(net::ID_DISCONNECTION_NOTIFICATION, 0));
    }
    {
        // Shutting down notifies every connected side, in bounded time.
        peer a, b, c;
        ASSERT_TRUE(connect_pair(a, b));
        ASSERT_TRUE(connect_pair(c, b));
        auto before = std::chrono::steady_clock::now();
        b.t.shutdown(30000);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        EXPECT_TRUE(a.wait_for(net::ID_DISCONNECTION_NOTIFICATION, 500));
        EXPECT_TRUE(c.wait_for(net::ID_DISCONNECTION_NOTIFICATION, 500));
        EXPECT_FALSE(b.t.is_active());
        EXPECT_EQ(b.t.receive(), nullptr);
        b.t.shutdown(1000); // harmless twice
    }
    {
        // What was sent before a close or a shut-down arrives before the notification.
        peer a, b, c;
        ASSERT_TRUE(connect_pair(a, b));
        ASSERT_TRUE(connect_pair(c, b));
        ASSERT_TRUE(b.send(message(140, 64 * 1024, 3), a.t.my_guid()));
        b.t.close_connection(a.t.my_guid(), true);
        ASSERT_TRUE(b.send(message(141, 9, 4), c.t.my_guid()));
        b.t.shutdown(3000);
        for (peer* side : {&a, &c}) {
            ASSERT_TRUE(side->wait_for(net::ID_DISCONNECTION_NOTIFICATION, 2000));
            ASSERT_EQ(side->seen.size(), 1u) << "the message, before the notification";
            EXPECT_EQ(side->seen[0]->length(), side == &a ? 64u * 1024 : 9u);
        }
    }
    {
        // Shutting down with no time to wait tells nobody: the other side times out.
        peer a, b;
        ASSERT_TRUE(connect_pair(a, b));
        b.t.shutdown(0);
        EXPECT_TRUE(a.wait_for(net::ID_CONNECTION_LOST, 4000));
    }
}

TEST(NetTransport, ConnectAnswersAtOnceForKnownEndpointsAndBadInput)
{
    peer a, b;
    ASSERT_TRUE(connect_pair(a, b));
    EXPECT_EQ(a.t.connect("127.0.0.1", b.port()), net::connect_result::already_connected_to_endpoint);

    // Nobody answers at this port: the attempt stays pending, a second one is
    // refused, and the failure names the attempted address with no GUID.
    int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&where), &size), 0);
    uint16_t silent_port = ntohs(where.sin_port);
    ASSERT_EQ(a.t.connect("127.0.0.1", silent_port, {}, 4, 100), net::connect_result::attempt_started);
    EXPECT_EQ(a.t.connect("127.0.0.1", silent_port), net::connect_result::attempt_already_in_progress);
    net::system_address attempted{net::af_inet, 0x7F000001, silent_port, 0};
    EXPECT_NE(a.t.get_connection_state(attempted), net::connection_state::not_connected);
    std::unique_ptr<net::packet> failed = a.wait_for(net::ID_CONNECTION_ATTEMPT_FAILED, 3000);
    ::close(silent);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->address, attempted);
    EXPECT_TRUE(failed->guid.is_unassigned());
    EXPECT_EQ(a.t.get_connection_state(attempted), net::connection_state::not_connected);

    struct Case {
        const char* host;
        uint16_t port;
        net::connect_result expected;
    };
    const Case cases[] = {
        {"", 5000, net::connect_result::invalid_parameter},
        {"127.0.0.1", 0, net::connect_result::invalid_parameter},
        {"127.0.0.1|5000", 5000, net::connect_result::invalid_parameter},
        {"bad name!", 5000, net::connect_result::cannot_resolve_domain_name},
        {".starts.with.dot", 5000, net::connect_result::cannot_resolve_domain_name},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a.t.connect(c.host, c.port), c.expected) << c.host;
    net::transport stopped;
    EXPECT_EQ(stopped.connect("127.0.0.1", 5000), net::connect_result::invalid_parameter);
    EXPECT_FALSE(stopped.send(reinterpret_cast<const uint8_t*>("\x86"), 1, net::priority::high,
                              net::reliability::reliable_ordered, 0, b.t.my_guid(), false));
}

TEST(NetTransport, HostNamesAreResolvedOffTheCallingThread)
{
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> resolved_elsewhere{false};
    net::transport_settings s = loopback_settings();
    s.resolve = [&](const std::string& name) -> std::optional<uint32_t> {
        resolved_elsewhere = std::this_thread::get_id() != main_thread;
        if (name == "peer.test")
            return 0x7F000001;
        return std::nullopt;
    };
    peer a(s), b;
    ASSERT_EQ(a.t.connect("peer.test", b.port()), net::connect_result::attempt_started);
    std::unique_ptr<net::packet> p = a.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->guid, b.t.my_guid());
    EXPECT_TRUE(resolved_elsewhere);
    EXPECT_TRUE(b.wait_for(net::ID_NEW_INCOMING_CONNECTION));

    // The same endpoint again by name: found out once the name is resolved.
    ASSERT_EQ(a.t.connect("peer.test", b.port()), net::connect_result::attempt_started);
    std::unique_ptr<net::packet> twice = a.wait_for(net::ID_ALREADY_CONNECTED);
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->guid.is_unassigned());

    ASSERT_EQ(a.t.connect("nowhere.test", 4000), net::connect_result::attempt_started);
    std::unique_ptr<net::packet> failed = a.wait_for(net::ID_CONNECTION_ATTEMPT_FAILED);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->guid.is_unassigned());
    EXPECT_EQ(failed->address.port, 4000);
    EXPECT_TRUE(a.log.contains("nowhere.test"));
}

TEST(NetTransport, RefusalsArriveAsTheirNoticesAndTheAcceptorAnnouncesNothing)
{
    struct Case {
        const char* what;
        std::function<void(net::transport_settings&)> acceptor_settings;
        std::function<void(net::transport&)> acceptor_setup;
        std::string password;
        uint8_t expected;
    };
    const Case cases[] = {
        {"protocol version", [](net::transport_settings& s) { s.protocol_version = 2; }, nullptr, "",
         net::ID_INCOMPATIBLE_PROTOCOL_VERSION},
        {"password", nullptr, [](net::transport& t) { t.set_incoming_password("open sesame"); }, "sesame",
         net::ID_INVALID_PASSWORD},
        {"banned", nullptr, [](net::transport& t) { t.add_to_ban_list("127.0.0.1"); }, "", net::ID_CONNECTION_BANNED},
        {"no incoming", nullptr, [](net::transport& t) { t.set_maximum_incoming_connections(0); }, "",
         net::ID_NO_FREE_INCOMING_CONNECTIONS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::transport_settings s = loopback_settings();
        if (c.acceptor_settings)
            c.acceptor_settings(s);
        peer a, b(s);
        if (c.acceptor_setup)
            c.acceptor_setup(b.t);
        ASSERT_EQ(a.t.connect("127.0.0.1", b.port(), c.password), net::connect_result::attempt_started);
        std::unique_ptr<net::packet> p = a.wait_for(c.expected);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->address, b.address());
        EXPECT_TRUE(p->guid.is_unassigned());
        EXPECT_FALSE(b.wait_for(net::ID_NEW_INCOMING_CONNECTION, 200));
        EXPECT_EQ(a.t.get_connection_state(b.address()), net::connection_state::not_connected);
    }
    // The right password passes.
    peer a, b;
    b.t.set_incoming_password("open sesame");
    ASSERT_EQ(a.t.connect("127.0.0.1", b.port(), "open sesame"), net::connect_result::attempt_started);
    EXPECT_TRUE(a.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED));
}

TEST(NetTransport, TheThirtiethPeerFindsNoFreeConnection)
{
    peer host;
    std::vector<std::unique_ptr<peer>> guests;
    for (int i = 0; i < net::default_max_connections + 1; ++i) {
        guests.push_back(std::make_unique<peer>());
        ASSERT_EQ(guests.back()->t.connect("127.0.0.1", host.port()), net::connect_result::attempt_started);
    }
    int accepted = 0, full = 0;
    for (auto& g : guests) {
        std::unique_ptr<net::packet> p;
        for (int wait = 0; !p && wait < 3000; ++wait) {
            p = g->t.receive();
            if (!p)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(p);
        accepted += p->data()[0] == net::ID_CONNECTION_REQUEST_ACCEPTED;
        full += p->data()[0] == net::ID_NO_FREE_INCOMING_CONNECTIONS;
    }
    EXPECT_EQ(accepted, net::default_max_connections);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(host.t.number_of_connections(), net::default_max_connections);
}

TEST(NetTransport, PushedPacketsComeBeforeNetworkPackets)
{
    peer a, b;
    ASSERT_TRUE(connect_pair(a, b));
    ASSERT_TRUE(b.send(message(140, 4, 1), a.t.my_guid()));
    ASSERT_TRUE(b.send(message(141, 4, 2), a.t.my_guid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // both queued on a's side

    std::unique_ptr<net::packet> tail = a.t.allocate_packet(1);
    tail->bytes[0] = 201;
    a.t.push_back_packet(std::move(tail), false);
    std::unique_ptr<net::packet> head = a.t.allocate_packet(2);
    head->bytes = {net::ID_REQUEST_FORWARD_FAILED, 3};
    head->was_generated_locally = true;
    a.t.push_back_packet(std::move(head), true);

    const uint8_t order[] = {net::ID_REQUEST_FORWARD_FAILED, 140, 141, 201};
    for (uint8_t id : order) {
        std::unique_ptr<net::packet> p = a.t.receive();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->data()[0], id);
    }
    EXPECT_EQ(a.t.receive(), nullptr);
}

TEST(NetTransport, TheServiceThreadKeepsConnectionsWhileTheMainThreadIsBlocked)
{
    // Time-out 1.5 s; the main threads do nothing for twice as long.
    peer a, b;
    ASSERT_TRUE(connect_pair(a, b));
    ASSERT_TRUE(a.send(message(146, 15, 0), b.t.my_guid()));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(a.t.get_connection_state(b.t.my_guid()), net::connection_state::connected);
    EXPECT_EQ(b.t.get_connection_state(a.t.my_guid()), net::connection_state::connected);
    std::vector<std::unique_ptr<net::packet>> got = b.drain(50);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->bytes, message(146, 15, 0));
    for (auto& p : a.drain(0))
        EXPECT_NE(p->data()[0], net::ID_CONNECTION_LOST);
}

TEST(NetTransport, ForgedNoticesAndStrayDatagramsAreDroppedWithALogLine)
{
    peer a, b;
    ASSERT_TRUE(connect_pair(a, b));
    // A peer's message that looks like a notice of the transport never reaches the receiver.
    ASSERT_TRUE(a.send({net::ID_DISCONNECTION_NOTIFICATION}, b.t.my_guid()));
    ASSERT_TRUE(a.send({net::ID_REQUEST_FORWARD_ACCEPTED, 1, 2}, b.t.my_guid()));
    ASSERT_TRUE(a.send({0}, b.t.my_guid()));
    ASSERT_TRUE(a.send({134}, b.t.my_guid()));

    // Datagrams that are not ENet's and not whole transport datagrams.
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(b.port());
    std::vector<std::vector<uint8_t>> junk = {
        {0x7E, 'B', 'R', 'X'},
        {0x7E, 'B', 'R', 'X', 1, 0, 0},
        net::wire::encode(net::wire::raw_message{net::wire::raw_type::probe, 5, 6}),
        {0x7E, 'B', 'R', 'X', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0xFF},
        std::vector<uint8_t>(3000, 0xAB),
    };
    for (const auto& d : junk)
        ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);

    std::unique_ptr<net::packet> p = b.wait_for(134);
    ASSERT_TRUE(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& q : b.drain(50))
        ADD_FAILURE() << "unexpected packet " << int(q->data()[0]);
    EXPECT_TRUE(b.log.contains("identifier 21"));
    EXPECT_TRUE(b.log.contains("identifier 255"));
    EXPECT_TRUE(b.log.contains("identifier 0"));
    EXPECT_GE(b.log.count(), 3u + 4u); // the datagrams that carry the prefix each leave a line
    EXPECT_EQ(b.t.get_connection_state(a.t.my_guid()), net::connection_state::connected);
    ASSERT_TRUE(a.send({140}, b.t.my_guid()));
    EXPECT_TRUE(b.wait_for(140));
}

// An ENet client of the test's own that speaks the control channel badly.
class raw_client {
public:
    explicit raw_client(uint16_t port)
    {
        enet_initialize();
        ENetAddress local;
        enet_address_set_host_ip(&local, "127.0.0.1");
        local.port = 0;
        host_ = enet_host_create(&local, 1, net::ordering_channels + 1, 0, 0);
        ENetAddress to;
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = port;
        peer_ = enet_host_connect(host_, &to, net::ordering_channels + 1, 0);
    }
    ~raw_client() { enet_host_destroy(host_); }

    bool wait_connected()
    {
        ENetEvent e;
        for (int i = 0; i < 200; ++i)
            if (enet_host_service(host_, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)
                return true;
        return false;
    }
    void send(const std::vector<uint8_t>& bytes, uint8_t channel = net::ordering_channels)
    {
        enet_peer_send(peer_, channel, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host_);
    }
    // Services for ms; the control messages received and whether it was disconnected.
    std::vector<std::vector<uint8_t>> pump(int ms, bool* disconnected = nullptr)
    {
        std::vector<std::vector<uint8_t>> got;
        ENetEvent e;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (enet_host_service(host_, &e, 5) <= 0)
                continue;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                got.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && disconnected) {
                *disconnected = true;
            }
        }
        return got;
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

TEST(NetTransport, MalformedHandshakesAreDroppedAndAValidOneStillPasses)
{
    peer b;
    raw_client c(b.port());
    ASSERT_TRUE(c.wait_connected());
    net::wire::control_message hello;
    hello.type = net::wire::control_type::hello;
    hello.version = net::current_protocol_version;
    hello.id = 0x5555;
    std::vector<uint8_t> good = net::wire::encode(hello);
    std::vector<uint8_t> short_hello(good.begin(), good.end() - 1);
    std::vector<uint8_t> long_hello = good;
    long_hello.push_back(0);
    net::wire::control_message welcome;
    welcome.type = net::wire::control_type::welcome;
    c.send({});
    c.send(short_hello);
    c.send(long_hello);
    c.send({77, 1, 2});
    c.send(net::wire::encode(welcome)); // the wrong side's message
    c.send({140, 1});                    // a game message before the handshake
    c.pump(200);
    EXPECT_FALSE(b.wait_for(net::ID_NEW_INCOMING_CONNECTION, 0));
    EXPECT_TRUE(b.drain(0).empty());
    EXPECT_GE(b.log.count(), 6u);

    c.send(good);
    std::vector<std::vector<uint8_t>> replies = c.pump(200);
    ASSERT_EQ(replies.size(), 1u);
    std::optional<net::wire::control_message> w = net::wire::decode_control(replies[0].data(), replies[0].size());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->type, net::wire::control_type::welcome);
    EXPECT_EQ(w->id, b.t.my_guid().value);
    std::unique_ptr<net::packet> in = b.wait_for(net::ID_NEW_INCOMING_CONNECTION);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->guid.value, 0x5555u);
    c.send(good); // a second hello changes nothing
    c.pump(100);
    EXPECT_TRUE(b.drain(0).empty());
}

TEST(NetTransport, AConnectionThatNeverSaysHelloIsDroppedSilently)
{
    peer b;
    raw_client c(b.port());
    ASSERT_TRUE(c.wait_connected());
    bool disconnected = false;
    c.pump(2500, &disconnected); // the handshake time-out is 1.5 s
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(b.drain(0).empty());
    EXPECT_TRUE(b.log.contains("handshake"));
}

TEST(NetTransport, StartResults)
{
    peer a;
    ASSERT_EQ(a.started, net::start_result::started);
    EXPECT_EQ(a.t.start(loopback_settings()), net::start_result::already_started);

    net::transport_settings same_port = loopback_settings();
    same_port.port = a.port();
    net::transport b;
    EXPECT_EQ(b.start(same_port), net::start_result::socket_port_already_in_use);

    net::transport_settings bad = loopback_settings();
    bad.bind_address = "not an address";
    EXPECT_EQ(b.start(bad), net::start_result::invalid_socket_descriptors);
    bad = loopback_settings();
    bad.max_connections = 0;
    EXPECT_EQ(b.start(bad), net::start_result::invalid_max_connections);
    EXPECT_FALSE(b.is_active());
    EXPECT_EQ(b.start(loopback_settings()), net::start_result::started);
}

TEST(NetTransport, SettingsFromTheEnvironment)
{
    struct Case {
        const char* port;
        const char* timeout;
        uint16_t expected_port;
        uint32_t expected_timeout;
    };
    const Case cases[] = {
        {nullptr, nullptr, 30844, 10000},
        {"40000", "1500", 40000, 1500},
        {"0", "99", 30844, 10000},
        {"65536", "600001", 30844, 10000},
        {"12ab", "", 30844, 10000},
        {"-1", "-5", 30844, 10000},
    };
    for (const Case& c : cases) {
        testsupport::scoped_env port("BRX_NET_PORT", c.port);
        testsupport::scoped_env timeout("BRX_NET_TIMEOUT_MS", c.timeout);
        net::transport_settings s = net::settings_from_environment();
        EXPECT_EQ(s.port, c.expected_port) << (c.port ? c.port : "unset");
        EXPECT_EQ(s.timeout_ms, c.expected_timeout) << (c.timeout ? c.timeout : "unset");
        EXPECT_EQ(s.max_connections, 29);
        EXPECT_EQ(s.bind_address, "0.0.0.0");
    }
}

} // namespace
