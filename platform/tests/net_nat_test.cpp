// Punch-through, relay and NAT type through a facilitator on loopback.
#include "platform/net_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tests/net_peers.h"

namespace {

using nettest::connect_pair;
using nettest::loopback_settings;
using nettest::message;
using nettest::peer;

// Only a server started with these settings introduces or relays; the clients keep the plain
// loopback settings.
net::transport_settings server_settings()
{
    net::transport_settings s = loopback_settings();
    s.serve_punchthrough = true;
    s.serve_relay = true;
    return s;
}

// A lobby server and two clients connected to it.
struct lobby {
    // Declared before the clients, so it is running when they connect and is destroyed after them.
    peer server{server_settings()};
    peer a, b;
    net::forward_notice_handler notices;

    lobby()
    {
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed connection is only reported here.
        EXPECT_TRUE(connect_pair(a, server));
        EXPECT_TRUE(connect_pair(b, server));
        // Relay requests are refused while a transport has no result handler.
        a.t.set_result_handler(&notices);
        b.t.set_result_handler(&notices);
    }
};

TEST(NetNat, PunchThroughTellsBothSidesAndTheAskerConnects)
{
    lobby l;
    // True means only that the request was taken up. The outcome arrives later as a packet, here
    // on both sides.
    ASSERT_TRUE(l.a.t.open_nat(l.b.t.my_guid(), l.server.address()));
    std::unique_ptr<net::packet> asked = l.a.wait_for(net::ID_NAT_PUNCHTHROUGH_SUCCEEDED);
    std::unique_ptr<net::packet> told = l.b.wait_for(net::ID_NAT_PUNCHTHROUGH_SUCCEEDED);
    ASSERT_TRUE(asked && told);
    ASSERT_EQ(asked->length(), 2u);
    // The second byte tells the roles apart: 1 for the side that asked, 0 for the side that was
    // told.
    EXPECT_EQ(asked->data()[1], 1);
    // Each notice names the other side, which gives the asker the address it connects to below.
    EXPECT_EQ(asked->guid, l.b.t.my_guid());
    EXPECT_EQ(asked->address, l.b.address());
    ASSERT_EQ(told->length(), 2u);
    EXPECT_EQ(told->data()[1], 0);
    EXPECT_EQ(told->guid, l.a.t.my_guid());
    EXPECT_EQ(told->address, l.a.address());

    // Punching opens the way but makes no connection. The asker must connect itself, while the
    // other side just waits for it.
    ASSERT_EQ(l.a.t.connect(net::address_to_string(asked->address, false), asked->address.port),
              net::connect_result::attempt_started);
    std::unique_ptr<net::packet> accepted = l.a.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->guid, l.b.t.my_guid());
    std::unique_ptr<net::packet> incoming = l.b.wait_for(net::ID_NEW_INCOMING_CONNECTION);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->guid, l.a.t.my_guid());
}

TEST(NetNat, PunchThroughFailures)
{
    lobby l;
    // A GUID the facilitator does not know.
    net::guid stranger{0x1234, 0};
    ASSERT_TRUE(l.a.t.open_nat(stranger, l.server.address()));
    std::unique_ptr<net::packet> p = l.a.wait_for(net::ID_NAT_TARGET_NOT_CONNECTED);
    ASSERT_TRUE(p);
    // The failure names the GUID that was asked for, so a caller with several requests can match
    // them.
    EXPECT_EQ(p->guid, stranger);
    EXPECT_EQ(p->data()[1], 1);

    // A second request while the first is under way.
    ASSERT_TRUE(l.a.t.open_nat(l.b.t.my_guid(), l.server.address()));
    ASSERT_TRUE(l.a.t.open_nat(l.b.t.my_guid(), l.server.address()));
    // The second call also returns true; its refusal comes as a packet of its own.
    std::unique_ptr<net::packet> twice = l.a.wait_for(net::ID_NAT_ALREADY_IN_PROGRESS);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->guid, l.b.t.my_guid());
    // The refused repeat must not disturb the first request, which still succeeds.
    EXPECT_TRUE(l.a.wait_for(net::ID_NAT_PUNCHTHROUGH_SUCCEEDED));

    // No facilitator connection: refused at once.
    EXPECT_FALSE(l.a.t.open_nat(l.b.t.my_guid(), l.b.address()));

    // A server that does not facilitate.
    peer plain, c;
    ASSERT_TRUE(connect_pair(c, plain));
    // The connection to this server exists, so the call itself succeeds and the refusal arrives as
    // a packet.
    ASSERT_TRUE(c.t.open_nat(plain.t.my_guid(), plain.address()));
    std::unique_ptr<net::packet> failed = c.wait_for(net::ID_NAT_PUNCHTHROUGH_FAILED);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->data()[1], 1);
}

TEST(NetNat, PunchThroughToASideThatStoppedIsUnresponsive)
{
    lobby l;
    // Read while the transport is still running.
    net::guid b = l.b.t.my_guid();
    // b vanishes without a word: the facilitator still lists it, but no probe is answered.
    l.b.t.shutdown(0);
    ASSERT_TRUE(l.a.t.open_nat(b, l.server.address()));
    // The loopback settings limit a punch to 1000 ms, so this wait leaves ample room for a slow
    // machine.
    std::unique_ptr<net::packet> p = l.a.wait_for(net::ID_NAT_TARGET_UNRESPONSIVE, 3000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->guid, b);
    EXPECT_EQ(p->data()[1], 1);
}

TEST(NetNat, RelayCarriesAConnectionBetweenTheTwoSides)
{
    lobby l;
    net::system_address unassigned = net::unassigned_system_address;
    // The source is left unassigned, and the asker itself becomes that end: the relay joins a with
    // b.
    ASSERT_TRUE(l.a.t.request_forwarding(l.server.address(), unassigned, l.b.address(), 16000));
    std::unique_ptr<net::packet> accepted = l.a.wait_for(net::ID_REQUEST_FORWARD_ACCEPTED);
    ASSERT_TRUE(accepted);
    // One identifier byte and the 20 bytes of a binary address, which is the relay's.
    ASSERT_EQ(accepted->length(), 21u);
    EXPECT_TRUE(accepted->was_generated_locally);
    EXPECT_EQ(accepted->address, l.b.address()); // the target's, not the relay's
    std::optional<net::system_address> relay = net::address_from_binary(accepted->data() + 1);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->ip, 0x7F000001u);
    // The relay listens on a port of its own, apart from the server's.
    EXPECT_NE(relay->port, l.server.port());
    EXPECT_NE(relay->port, 0);
    // Exactly one.
    for (auto& q : l.a.drain(100))
        EXPECT_NE(q->data()[0], net::ID_REQUEST_FORWARD_ACCEPTED);

    ASSERT_EQ(l.a.t.connect("127.0.0.1", relay->port), net::connect_result::attempt_started);
    std::unique_ptr<net::packet> a_side = l.a.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
    std::unique_ptr<net::packet> b_side = l.b.wait_for(net::ID_NEW_INCOMING_CONNECTION);
    ASSERT_TRUE(a_side && b_side);
    // Although a dialled the relay, it reaches b's GUID: the relay passes the handshake through
    // and does not answer it.
    EXPECT_EQ(a_side->guid, l.b.t.my_guid());
    EXPECT_EQ(a_side->address, *relay);
    EXPECT_EQ(b_side->guid, l.a.t.my_guid());
    EXPECT_EQ(b_side->address, *relay); // b sees a at the relay's address

    // 65536 bytes do not fit in one UDP datagram, so the message must cross the relay in pieces.
    // The short message tests the way back.
    ASSERT_TRUE(l.a.send(message(146, 64 << 10, 3), l.b.t.my_guid()));
    ASSERT_TRUE(l.b.send(message(146, 15, 4), l.a.t.my_guid()));
    std::unique_ptr<net::packet> at_b = l.b.wait_for(146);
    std::unique_ptr<net::packet> at_a = l.a.wait_for(146);
    ASSERT_TRUE(at_b && at_a);
    EXPECT_EQ(at_b->bytes, message(146, 64 << 10, 3));
    EXPECT_EQ(at_a->bytes, message(146, 15, 4));
}

TEST(NetNat, RelayFailuresArriveAsLocalNoticesWithTheirReason)
{
    net::transport_settings one_relay = server_settings();
    // With room for a single relay, the first success below uses up the limit.
    one_relay.max_relays = 1;
    peer server(one_relay), a, b, c;
    ASSERT_TRUE(connect_pair(a, server));
    ASSERT_TRUE(connect_pair(b, server));
    ASSERT_TRUE(connect_pair(c, server));
    net::forward_notice_handler notices;
    a.t.set_result_handler(&notices);
    c.t.set_result_handler(&notices);
    // Yields the reason byte, or -1 when no notice of the right length comes, which matches none
    // of the expected reasons. wait_for removes the notice, so the next call sees the next
    // failure.
    auto reason = [](peer& p) -> int {
        std::unique_ptr<net::packet> n = p.wait_for(net::ID_REQUEST_FORWARD_FAILED);
        if (!n || n->length() != 2)
            return -1;
        return n->data()[1];
    };
    net::system_address none = net::unassigned_system_address;

    // No peer of the server has this address, which gives reason 2.
    net::system_address nobody{net::af_inet, 0x7F000001, 9, 0};
    ASSERT_TRUE(a.t.request_forwarding(server.address(), none, nobody, 1000));
    EXPECT_EQ(reason(a), 2);

    ASSERT_TRUE(a.t.request_forwarding(server.address(), none, b.address(), 1000));
    EXPECT_TRUE(a.wait_for(net::ID_REQUEST_FORWARD_ACCEPTED));
    // The same pair again gives 4 and not 3, although the limit is reached too, so a busy pair is
    // recognised before the limit counts.
    ASSERT_TRUE(a.t.request_forwarding(server.address(), none, b.address(), 1000));
    EXPECT_EQ(reason(a), 4);
    // A new pair meets only the limit and gets 3. This has to happen while the first relay is
    // open, within its idle time of 1000 ms.
    ASSERT_TRUE(c.t.request_forwarding(server.address(), none, b.address(), 1000));
    EXPECT_EQ(reason(c), 3);

    peer plain, d;
    ASSERT_TRUE(connect_pair(d, plain));
    d.t.set_result_handler(&notices);
    // Connected, but to a server that does not relay: reason 1.
    ASSERT_TRUE(d.t.request_forwarding(plain.address(), none, plain.address(), 1000));
    EXPECT_EQ(reason(d), 1);

    // Refused at once: no coordinator connection, or no handler.
    EXPECT_FALSE(d.t.request_forwarding(b.address(), none, plain.address(), 1000));
    // The connection to the server still stands, so only the missing handler can cause the
    // refusal.
    b.t.set_result_handler(nullptr);
    EXPECT_FALSE(b.t.request_forwarding(server.address(), none, a.address(), 1000));
}

TEST(NetNat, AnIdleRelayCloses)
{
    lobby l;
    ASSERT_TRUE(l.a.t.request_forwarding(l.server.address(), net::unassigned_system_address, l.b.address(), 300));
    std::unique_ptr<net::packet> accepted = l.a.wait_for(net::ID_REQUEST_FORWARD_ACCEPTED);
    ASSERT_TRUE(accepted);
    net::system_address relay = *net::address_from_binary(accepted->data() + 1);
    // Twice the idle time, with no traffic through the relay in between.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(l.server.log.contains("closed after 300 ms"));
    // Starting the attempt succeeds even though the relay is gone; the failure shows only in the
    // packet that follows.
    ASSERT_EQ(l.a.t.connect("127.0.0.1", relay.port, {}, 3, 100), net::connect_result::attempt_started);
    EXPECT_TRUE(l.a.wait_for(net::ID_CONNECTION_ATTEMPT_FAILED, 2000));
    // The same pair may ask again.
    ASSERT_TRUE(l.a.t.request_forwarding(l.server.address(), net::unassigned_system_address, l.b.address(), 300));
    // Had the old pair stayed listed, this would fail with reason 4 as in the test above.
    EXPECT_TRUE(l.a.wait_for(net::ID_REQUEST_FORWARD_ACCEPTED));
}

TEST(NetNat, NatTypeOnLoopbackIsNone)
{
    lobby l;
    ASSERT_TRUE(l.a.t.detect_nat_type(l.server.address()));
    std::unique_ptr<net::packet> p = l.a.wait_for(net::ID_NAT_TYPE_DETECTION_RESULT);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->length(), 2u);
    EXPECT_EQ(p->data()[1], 0);
    // The result comes under the server's GUID, not that of the client that asked.
    EXPECT_EQ(p->guid, l.server.t.my_guid());
    // The two clients have no connection to each other, so the call is refused without a packet.
    EXPECT_FALSE(l.a.t.detect_nat_type(l.b.address()));
}

} // namespace
