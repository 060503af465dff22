// The pump against a hand-driven server (a bare transport): which packets
// count as the server's, malformed messages, the echo, the NAT type lines,
// the referral result and a login result that does not fit.
#include "online/online.h"

#include <gtest/gtest.h>

#include "online/protocol/messages.h"
#include "online/network_peer.h"
#include "online/tests/online_fixture.h"
#include "online/protocol/wire.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"
#include "util/memfile.h"

namespace {

using onlinetest::recording_hooks;

// Builds the bytes of an accepted login by hand. The values are a list of pairs and not a map, so
// that a test can send the same key twice.
std::vector<uint8_t> login_success(const std::string& name, std::vector<std::pair<uint32_t, int32_t>> values = {})
{
    stx::memfile::writer w;
    online_wire::write_u8(w, online_id::ID_LOGIN);
    // The result code; 0 is success.
    online_wire::write_u8(w, 0);
    online_wire::write_string8(w, name);
    online_wire::write_string8(w, "ann@example.org");
    online_wire::write_u32(w, 2);
    // The number of pairs goes ahead of them and tells the reader how many to expect.
    online_wire::write_u32(w, uint32_t(values.size()));
    for (auto [k, v] : values) {
        online_wire::write_u32(w, k);
        online_wire::write_i32(w, v);
    }
    return w.buffer();
}

// The server here is a bare peer that answers nothing by itself: each test sends its replies by
// hand. As the client is declared after the server and the hooks, it is destroyed before them.
class OnlinePump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is kept because logged() reads the program's log below it.
        appdata = testsupport::use_temporary_appdata();
        onlinetest::aim(client, hooks, server.port(), working.path(), user.path());
    }
    void TearDown() override { client.shutdown(); }

    // The client's login reaches the hand-driven server; its GUID on that side.
    net::guid accept_login()
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that has a result.
        EXPECT_TRUE(client.request_login("Ann"));
        net::guid them;
        // One thread drives both sides, so the server waits just 1 ms at a time and the client is
        // updated in between. Two things have to come true: the server knows the client's GUID,
        // and the client has armed its deadline for the reply.
        EXPECT_TRUE(onlinetest::pump_until(client, [&] {
            if (auto p = server.wait_for(net::ID_NEW_INCOMING_CONNECTION, 1))
                them = p->guid;
            return !them.is_unassigned() && client.login_deadline.armed();
        }));
        // Null if the message did not come, so a test has to check it before reading the bytes.
        login = server.wait_for(online_id::ID_LOGIN);
        return them;
    }
    // Takes the client to the logged-in state and leaves its GUID in to_client, which the tests
    // send to. A failed ASSERT leaves this function but not the test that called it.
    void log_in()
    {
        const net::guid them = accept_login();
        // Key 5 is sent twice with different values, to show which one the client keeps.
        server.send(login_success("Ann", {{5, -3}, {5, 4}}), them);
        ASSERT_TRUE(onlinetest::pump_until(client, [&] { return client.logged_in; }));
        to_client = them;
    }
    // Reads the log afresh at each call and compares whole lines, so a line that merely contains
    // the text does not count.
    bool logged(const std::string& line)
    {
        for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
            if (l == line)
                return true;
        return false;
    }

    std::string appdata;
    testsupport::temp_dir working;
    testsupport::temp_dir user;
    nettest::peer server;
    recording_hooks hooks;
    conline client;
    std::unique_ptr<net::packet> login;
    net::guid to_client;
};

TEST_F(OnlinePump, TheLoginMessageAndItsResult)
{
    log_in();
    ASSERT_TRUE(login);
    // 134, u16 8, u64 user id, the name.
    std::vector<uint8_t> expected = {134, 8, 0, 0xE9, 0x03, 0, 0, 0, 0, 0, 0, 'A', 'n', 'n'};
    // The id 1001 is 0x03E9, lowest byte first: E9 03 and six zeros. With the id byte, the two
    // bytes of the u16 and the three letters that makes 14 bytes. The name has no length of its
    // own and runs to the end of the packet.
    EXPECT_EQ(login->bytes, expected);
    EXPECT_EQ(client.email, "ann@example.org");
    EXPECT_EQ(client.referral_count, 2u);
    EXPECT_EQ(client.online_values, (std::map<uint32_t, int32_t>{{5, 4}})) << "a repeated key keeps the last value";
    EXPECT_TRUE(logged("send_login(1001,Ann)"));
    EXPECT_TRUE(logged("Connecting to Server 127.0.0.1|" + std::to_string(server.port())));
}

TEST_F(OnlinePump, AStrangersPacketsBeforeAcceptanceAreNotTheServers)
{
    // An attempt towards a port where nobody answers stays pending.
    nettest::peer silent;
    // The peer is used to get a port and then shut down, so the number is valid but has no
    // listener.
    const uint16_t nobody = silent.port();
    silent.t.shutdown(0);
    client.port = nobody;
    ASSERT_TRUE(client.request_login("Ann"));
    // request_login creates the peer, whose bound port the stranger needs below.
    ASSERT_TRUE(client.peer);

    nettest::peer stranger;
    ASSERT_EQ(stranger.t.connect("127.0.0.1", client.peer->transport().bound_address().port),
              net::connect_result::attempt_started);
    std::unique_ptr<net::packet> accepted;
    ASSERT_TRUE(onlinetest::pump_until(client, [&] {
        accepted = stranger.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED, 1);
        return accepted != nullptr;
    }));
    // Each of these three would call a hook or log the client in if it came from the server, so an
    // empty list shows that none was taken.
    stranger.send({online_id::ID_SERVER_SHUTDOWN, 1, 0, 0, 0}, accepted->guid);
    stranger.send({online_id::ID_ANNOUNCEMENT, 'h', 'i'}, accepted->guid);
    stranger.send(login_success("Mallory"), accepted->guid);
    // Nothing is expected to arrive, so the test waits for a fixed time before it looks.
    onlinetest::pump_for(client, 300);
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_FALSE(client.logged_in);
    EXPECT_TRUE(client.server_address.is_unassigned());
}

TEST_F(OnlinePump, AfterAcceptanceOnlyTheServersAddressCounts)
{
    log_in();
    nettest::peer stranger;
    ASSERT_EQ(stranger.t.connect("127.0.0.1", client.peer->transport().bound_address().port),
              net::connect_result::attempt_started);
    std::unique_ptr<net::packet> accepted;
    ASSERT_TRUE(onlinetest::pump_until(client, [&] {
        accepted = stranger.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED, 1);
        return accepted != nullptr;
    }));
    // The stranger's message is sent ahead of the server's, and the extra pumping after the second
    // hook call gives it time to show up late.
    stranger.send({online_id::ID_ANNOUNCEMENT, 'n', 'o'}, accepted->guid);
    server.send({online_id::ID_ANNOUNCEMENT, 'y', 'e', 's'}, to_client);
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return hooks.calls.size() >= 2; }));
    onlinetest::pump_for(client, 100);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)", "OnAnnouncement(yes)"}));
}

TEST_F(OnlinePump, MalformedMessagesAreLoggedAndTheNextOneIsHandled)
{
    log_in();
    server.send({online_id::ID_SERVER_SHUTDOWN, 1, 2}, to_client); // u32 cut short
    server.send({online_id::ID_REFERRAL}, to_client);              // no code
    server.send({online_id::ID_SERVER_SHUTDOWN, 7, 0, 0, 0}, to_client);
    server.send({online_id::ID_REFERRAL, 1}, to_client);
    server.send({online_id::ID_REFERRAL, 9}, to_client);
    // Four calls are the login and the three well-formed messages; the two cut ones add none.
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return hooks.calls.size() >= 4; }));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)", "OnServerShutdown(7)",
                                                     "OnReferralResult(invalid)", "OnReferralResult(already set)"}));
    // The number at the end is the id of the packet that could not be read, so each of the two cut
    // messages has a line of its own.
    EXPECT_TRUE(logged("Network: Malformed Packet 137"));
    EXPECT_TRUE(logged("Network: Malformed Packet 169"));
    EXPECT_TRUE(logged("OnServerShutdown(7)"));
}

TEST_F(OnlinePump, EchoesGoBackUnchanged)
{
    log_in();
    const std::vector<uint8_t> echo = {online_id::ID_ECHO, 1, 2, 3, 4, 5, 6, 7, 8};
    server.send(echo, to_client);
    std::unique_ptr<net::packet> back;
    // The predicate stores the packet as it tests it, so back is set when the wait succeeds.
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return (back = server.wait_for(online_id::ID_ECHO, 1)) != nullptr; }));
    EXPECT_EQ(back->bytes, echo);
}

TEST_F(OnlinePump, NatTypeLinesWhateverTheSender)
{
    struct nat_case {
        uint8_t value;
        std::string line;
    };
    const std::vector<nat_case> cases = {
        {0, "NAT type none"}, {1, "NAT type full cone"}, {3, "NAT type port restricted"},
        {4, "NAT type symmetric"}, {'Z', "NAT type found misc Z"},
    };
    // The first pump sets the peer up; then the notices come from nowhere in particular.
    ASSERT_TRUE(client.request_login("Ann"));
    for (const nat_case& c : cases) {
        // The packets are put straight into the client's own queue, as no peer on loopback could
        // send from the address given to them.
        auto p = client.peer->transport().allocate_packet(2);
        // An unlisted value is logged as a character: 'Z' appears as "misc Z" and not as its
        // number.
        p->bytes = {net::ID_NAT_TYPE_DETECTION_RESULT, c.value};
        p->address = *net::parse_address("10.1.2.3|999");
        client.peer->transport().push_back_packet(std::move(p), true);
    }
    // One update is enough for the whole queue, since every line is looked for right after it.
    client.update();
    for (const nat_case& c : cases)
        EXPECT_TRUE(logged(c.line)) << c.line;
}

TEST_F(OnlinePump, ACutLoginResultChangesNothingAndEndsTheLogin)
{
    const net::guid them = accept_login();
    std::vector<uint8_t> cut = login_success("Eve", {{1, 1}});
    // The last two bytes belong to the value of the last pair. Name, email and counts are still
    // readable, so the checks below show that nothing is taken over until the whole message has
    // been read.
    cut.resize(cut.size() - 2);
    server.send(cut, them);
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return !hooks.calls.empty(); }));
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"OnLoginResult(misc error)"});
    EXPECT_FALSE(client.logged_in);
    // Still the name given to request_login, not the "Eve" of the cut message.
    EXPECT_EQ(client.name, "Ann");
    EXPECT_EQ(client.email, "");
    EXPECT_TRUE(client.server_id.is_unassigned());
    EXPECT_TRUE(logged("Network: Malformed Packet 134"));
    // The server connection was closed.
    EXPECT_TRUE(server.wait_for(net::ID_DISCONNECTION_NOTIFICATION, 2000));
}

TEST_F(OnlinePump, ALoginResultNobodyWaitsForIsIgnored)
{
    log_in();
    // The login is over and its deadline disarmed, so this complete and valid result has no
    // request to answer.
    server.send(login_success("Again"), to_client);
    onlinetest::pump_for(client, 200);
    EXPECT_EQ(client.name, "Ann");
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"OnLoginResult(success)"});
}

TEST_F(OnlinePump, NothingRunsBeforeTheFirstLogin)
{
    // Armed and long past, it would report a missing response if update() looked at it. Without a
    // peer update() does nothing, so the deadline is still armed afterwards.
    client.login_deadline.time = 1; // long past
    client.update();
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_TRUE(client.login_deadline.armed());
    // No login was started that would clear the deadline, so the test takes back what it set
    // before TearDown runs.
    client.login_deadline.disarm();
}

} // namespace
