// The network peer over the transport on loopback: its start and connect
// texts, sends and closes, and the relay request with its local notices.
#include "online/network_peer.h"

#include <gtest/gtest.h>

#include "platform/tests/net_peers.h"
#include "util/exception.h"
#include "util/memfile.h"

namespace {

// Loopback settings with a log function that drops its text, so the peers in these tests print
// nothing.
net::transport_settings quiet()
{
    net::transport_settings s = nettest::loopback_settings();
    s.log = [](const std::string&) {};
    return s;
}

// The next packet of the peer with that identifier, within timeout_ms.
std::unique_ptr<net::packet> wait_for(network::peer& p, uint8_t id, int timeout_ms = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // Empties the queue before sleeping again. Packets with another identifier are dropped, so
        // a test must wait for its packets in the order they arrive. Null means the time ran out.
        while (std::unique_ptr<net::packet> packet = p.transport().receive())
            if (packet->bytes[0] == id)
                return packet;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// A failed start throws, and the text ends in the name of the result. Two failures are provoked: a
// port that another peer holds, and a second start of a running peer.
TEST(NetworkPeer, AFailedStartNamesItsResult)
{
    network::peer first;
    first.start(quiet());
    net::transport_settings same = quiet();
    // The first peer's real port is read back after its start, which makes the clash certain.
    same.port = first.transport().bound_address().port;
    network::peer second;
    try {
        second.start(same);
        FAIL() << "the port is taken";
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "raknet peer failed to start SOCKET_PORT_ALREADY_IN_USE");
    }
    try {
        first.start(quiet());
        FAIL() << "started twice";
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "raknet peer failed to start RAKNET_ALREADY_STARTED");
    }
    EXPECT_STREQ(network::start_result_name(net::start_result::unknown_error), "UNKNOWN_ERROR");
}

// A refused connect returns false and leaves its reason in last_error(). The order matters: the
// second attempt follows at once, while the first is still open, and the third waits until the
// connection is accepted, which changes the reason.
TEST(NetworkPeer, RefusedConnectsLeaveTheirText)
{
    nettest::peer server;
    network::peer p;
    p.start(quiet());
    EXPECT_TRUE(p.connect("127.0.0.1", server.port()));
    EXPECT_FALSE(p.connect("127.0.0.1", server.port()));
    EXPECT_EQ(p.last_error(), "connection attempt already in progress");
    ASSERT_TRUE(wait_for(p, net::ID_CONNECTION_REQUEST_ACCEPTED));
    EXPECT_FALSE(p.connect(server.address()));
    EXPECT_EQ(p.last_error(), "already connected");
    EXPECT_FALSE(p.connect("127.0.0.1", 0));
    EXPECT_EQ(p.last_error(), "invalide parameter");
    EXPECT_FALSE(p.connect("not a host!", 5));
    EXPECT_EQ(p.last_error(), "can not resolve domain name");
}

// The close comes straight after the send, with no wait between them. The message must still
// arrive, followed by the notification that the connection was closed.
TEST(NetworkPeer, SendsWritersAndClosesWithANotification)
{
    nettest::peer other;
    network::peer p;
    p.start(quiet());
    ASSERT_TRUE(p.connect("127.0.0.1", other.port()));
    std::unique_ptr<net::packet> accepted = wait_for(p, net::ID_CONNECTION_REQUEST_ACCEPTED);
    ASSERT_TRUE(accepted);
    stx::memfile::writer w;
    const uint8_t bytes[] = {146, 1, 2, 3};
    w.write(bytes, sizeof bytes);
    p.send(accepted->guid, w);
    p.send(accepted->guid, stx::memfile::writer()); // nothing to send
    p.close_connection(accepted->guid);
    std::unique_ptr<net::packet> got = other.wait_for(146);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_TRUE(other.wait_for(net::ID_DISCONNECTION_NOTIFICATION));
}

TEST(NetworkPeer, RelayRequests)
{
    network::peer p;
    p.start(quiet());
    // Asking for a relay before set_up_relay_client() throws, whereas a request without a
    // connection to the coordinator merely returns false.
    EXPECT_THROW(p.request_forwarding(net::unassigned_system_address, net::unassigned_system_address),
                 stx::critical_exception);
    p.set_up_relay_client();

    net::transport_settings coordinator_settings = quiet();
    coordinator_settings.serve_relay = true;
    nettest::peer coordinator(coordinator_settings);
    nettest::peer target;
    // Not connected to the coordinator: nothing is sent.
    EXPECT_FALSE(p.request_forwarding(coordinator.address(), target.address()));

    ASSERT_TRUE(p.connect("127.0.0.1", coordinator.port()));
    ASSERT_TRUE(wait_for(p, net::ID_CONNECTION_REQUEST_ACCEPTED));
    // The target must be connected to the coordinator too, since the relay is set up only between
    // peers it knows.
    ASSERT_TRUE(nettest::connect_pair(target, coordinator));
    ASSERT_TRUE(p.request_forwarding(coordinator.address(), target.address()));
    std::unique_ptr<net::packet> accepted = wait_for(p, net::ID_REQUEST_FORWARD_ACCEPTED);
    ASSERT_TRUE(accepted);
    // The notice is made by the peer itself out of the coordinator's answer, so it does not arrive
    // as a packet from the target, although it carries the target's address.
    EXPECT_TRUE(accepted->was_generated_locally);
    // One byte of identifier and 20 of binary address, which is why the address is read from
    // data() + 1.
    ASSERT_EQ(accepted->length(), 21u);
    std::optional<net::system_address> relay = net::address_from_binary(accepted->data() + 1);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->ip, 0x7F000001u);
    EXPECT_NE(relay->port, coordinator.port()) << "the relay's own port";
    EXPECT_EQ(accepted->address, target.address()) << "the notice names the target, not the relay";
    EXPECT_FALSE(wait_for(p, net::ID_REQUEST_FORWARD_ACCEPTED, 200)) << "exactly one";

    // A target the coordinator does not know: reason 2.
    nettest::peer stranger;
    // True only means that the request was sent. The refusal comes later as a notice of two bytes,
    // the identifier and the reason.
    ASSERT_TRUE(p.request_forwarding(coordinator.address(), stranger.address()));
    std::unique_ptr<net::packet> failed = wait_for(p, net::ID_REQUEST_FORWARD_FAILED);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->bytes, (std::vector<uint8_t>{254, 2}));
}

TEST(NetworkPeer, TextForms)
{
    // The port follows the IP after a bar, not a colon, and is left out when the flag is false. A
    // GUID is printed as an unsigned decimal, so the value with all 64 bits set does not turn into
    // -1.
    net::system_address a{net::af_inet, 0x7F000001, 30844};
    EXPECT_EQ(network::address_to_string(a, true), "127.0.0.1|30844");
    EXPECT_EQ(network::address_to_string(a, false), "127.0.0.1");
    EXPECT_EQ(network::guid_to_string(net::guid{18446744073709551615ull}), "18446744073709551615");
}

} // namespace
