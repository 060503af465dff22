// The user account functions against the one online client and a
// hand-driven server: what they read, the requests they send and when, and
// what game scripts may not do.
#include "online/lua_user.h"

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

// Plays the server by hand for the process-wide online client. A test runs scripts in one of two
// states, interface_state with the login functions or game_state without them, and then looks at
// the client's fields and at the bytes that arrived at the server. log_in has to come first
// wherever a request is expected.
class UserAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        appdata = testsupport::use_temporary_appdata();
        onlinetest::aim(client(), hooks, server.port(), working.path(), user.path(), 0xC0FFEE);
    }
    // Shutdown comes first, while the hooks are still in place. The hooks are a member of this
    // fixture and die with it, so the client must let go of them here. The account fields are
    // cleared because the client outlives the test.
    void TearDown() override
    {
        client().shutdown();
        client().set_hooks(nullptr);
        client().logged_in = false;
        client().email.clear();
        client().online_values.clear();
        client().server_address = net::unassigned_system_address;
    }
    static conline& client() { return online_client(); }

    std::vector<std::string> run(const std::string& source, onlinetest::user_state& state)
    {
        bool ok = false;
        std::vector<std::string> lines = state.run(source, &ok);
        EXPECT_TRUE(ok) << source;
        return lines;
    }
    // Plays both sides of a login: the script call, the connection, the client's ID_LOGIN request
    // and the server's reply. It returns nothing because ASSERT_TRUE can only be used in a void
    // function; a failure there leaves this function, not the calling test.
    void log_in()
    {
        EXPECT_EQ(run("out(User_Login('Ann'))", interface_state), std::vector<std::string>{"true"});
        // The server's guid for the client is needed to address the reply, and the armed deadline
        // shows that the client itself has moved on to waiting for its login.
        ASSERT_TRUE(onlinetest::pump_until(client(), [&] {
            if (auto p = server.wait_for(net::ID_NEW_INCOMING_CONNECTION, 1))
                to_client = p->guid;
            return !to_client.is_unassigned() && client().login_deadline.armed();
        }));
        ASSERT_TRUE(server.wait_for(online_id::ID_LOGIN));
        stx::memfile::writer w;
        online_wire::write_u8(w, online_id::ID_LOGIN);
        // The reply's fields go out in this exact order. The tests read back the name, the e-mail
        // address and the large number from it.
        online_wire::write_u8(w, 0);
        online_wire::write_string8(w, "Ann");
        online_wire::write_string8(w, "ann@example.org");
        // The highest 32-bit value, chosen to show rounding: a single-precision script number
        // cannot hold 4294967295, so scripts see 4294967296.
        online_wire::write_u32(w, 4294967295u);
        online_wire::write_u32(w, 0);
        server.send(w.buffer(), to_client);
        ASSERT_TRUE(onlinetest::pump_until(client(), [&] { return client().logged_in; }));
    }
    // The next request the server receives, or an empty vector.
    std::vector<uint8_t> next_request()
    {
        std::vector<uint8_t> bytes;
        onlinetest::pump_until(client(), [&] {
            while (std::unique_ptr<net::packet> p = server.t.receive()) {
                // Identifiers below ID_USER_PACKET_ENUM belong to the network layer, such as
                // connection notices, and are dropped. Later requests stay queued for the next
                // call.
                if (p->bytes[0] >= net::ID_USER_PACKET_ENUM) {
                    bytes = p->bytes;
                    return true;
                }
            }
            return false;
        }, 300);
        // Running into the time limit is a normal outcome, which is why the result of pump_until
        // is not checked: tests use the empty vector to show that nothing was sent.
        return bytes;
    }
    // Appends the lowest byte first, so the id 26 becomes 1A hexadecimal followed by seven zero
    // bytes.
    static std::vector<uint8_t> with_u64(std::vector<uint8_t> head, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            head.push_back(uint8_t(v >> (8 * i)));
        return head;
    }

    std::string appdata;
    testsupport::temp_dir working;
    testsupport::temp_dir user;
    nettest::peer server;
    recording_hooks hooks;
    net::guid to_client;
    onlinetest::user_state interface_state{1};
    onlinetest::user_state game_state{0};
};

TEST_F(UserAccount, ReadsBeforeAndAfterTheLogin)
{
    // An online value that is not there is no value at all, not nil.
    const std::string read = "local v = {User_GetOnlineValue(5)} out(User_ID(), User_Name(), User_GetEmail(), "
                             "User_GetReferralCount() == 4294967296, v[1] ~= nil, GetServerAddress())";
    EXPECT_EQ(run(read, interface_state), std::vector<std::string>{"'' nil '' false false '127.0.0.1'"});
    log_in();
    for (onlinetest::user_state* state : {&interface_state, &game_state})
        EXPECT_EQ(run(read, *state), std::vector<std::string>{"'C0FFEE' 'Ann' 'ann@example.org' true true "
                                                              "'127.0.0.1'"});
    EXPECT_EQ(run("out(User_GetOnlineValue(5))", game_state), std::vector<std::string>{"0"});
    EXPECT_EQ(client().online_values.count(5), 1u) << "a key read is added with 0";
}

TEST_F(UserAccount, RequestsGoOutOnlyWhileLoggedIn)
{
    // All three calls run without a script error although nobody is logged in; only the e-mail
    // address changes, and it changes locally.
    run("User_SetEmail('new@example.org') AddFriend('1A', true) GetRoomCounts()", interface_state);
    EXPECT_EQ(run("out(User_GetEmail())", interface_state), std::vector<std::string>{"'new@example.org'"})
        << "the e-mail changes also when not logged in";
    log_in();
    // Checked after the login, so that a request held back and sent later would be caught as well.
    EXPECT_TRUE(next_request().empty()) << "nothing was sent before the login";

    struct request {
        const char* source;
        std::vector<uint8_t> bytes;
    };
    // Ids are hexadecimal text with or without 0x, so '1A' and '0x1a' both give 26. -2.9 is cut
    // towards zero to -2, sent as FE FF FF FF. The e-mail address is sent without a length or a
    // closing zero.
    const std::vector<request> cases = {
        {"AddFriend('1A', true)", with_u64({151, 3}, 26)},
        {"AddFriend('0x1a', false)", with_u64({151, 1}, 26)},
        {"DeleteFriend('1A')", with_u64({151, 0}, 26)},
        {"User_SetReferrer('FF')", with_u64({169}, 255)},
        {"GetRoomCounts()", {171}},
        {"GetCurrentPoll()", {177}},
        {"GetNews(1, 4294967295)", {167, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"GetNews(-1, 5e9)", {167, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}, // unsigned fields saturate
        {"User_SetOnlineValue(7, -2.9)", {147, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"User_SetEmail('bo@example.org')", {168, 'b', 'o', '@', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r',
                                             'g'}},
    };
    // One call, then one receive: each request must be taken off the queue before the next call,
    // or the comparisons would shift by one.
    for (const request& c : cases) {
        SCOPED_TRACE(c.source);
        run(c.source, interface_state);
        EXPECT_EQ(next_request(), c.bytes);
    }
    EXPECT_EQ(client().online_values.at(7), -2);
    // The same e-mail again sends nothing.
    run("User_SetEmail('bo@example.org')", interface_state);
    EXPECT_TRUE(next_request().empty());
    EXPECT_TRUE(onlinetest::pump_until(client(), [] { return true; }));
    bool found = false;
    // The log shows the id in decimal, 255, although the script passed the text FF.
    for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
        found = found || l == "send_set_referrer(255)";
    EXPECT_TRUE(found);
}

TEST_F(UserAccount, GameScriptsMayNotChangeTheAccount)
{
    // The login makes sure that a missing request comes from the refusal and not from being logged
    // out.
    log_in();
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"User_SetEmail('x@example.org')", "User_SetEmail"},
        {"User_SetOnlineValue(1, 2)", "User_SetOnlineValue"},
        {"User_SetReferrer('FF')", "User_SetReferrer"},
        {"AddFriend('1A', true)", "AddFriend"},
        {"DeleteFriend('1A')", "DeleteFriend"},
    };
    for (const auto& [source, name] : refused) {
        SCOPED_TRACE(source);
        bool ok = true;
        game_state.run(source, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(next_request().empty());
    }
    // The refusal comes before any local change, so the address from the login reply is still
    // there and no online value was added.
    EXPECT_EQ(client().email, "ann@example.org");
    EXPECT_TRUE(client().online_values.empty());
    bool named = false;
    for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
        named = named || l.find("User_SetEmail is not available to game scripts") != std::string::npos;
    EXPECT_TRUE(named);
    // The login functions are not theirs at all.
    EXPECT_EQ(run("out(User_Login, User_LoginLocal, User_Logout, User_ID ~= nil)", game_state),
              std::vector<std::string>{"nil nil nil true"});
}

// Covers missing arguments, a number where a boolean or a text is expected, and one argument too
// many. The test logs in first, since logged-out calls would send nothing anyway.
TEST_F(UserAccount, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    log_in();
    for (const char* source : {"AddFriend('1A')", "AddFriend('1A', 1)", "GetNews(1)", "User_SetEmail(5)",
                               "User_Login()", "GetRoomCounts(1)"}) {
        SCOPED_TRACE(source);
        bool ok = true;
        interface_state.run(source, &ok);
        EXPECT_FALSE(ok);
    }
    // One look after the loop is enough, because a request from any of the calls would still be
    // waiting in the queue.
    EXPECT_TRUE(next_request().empty());
}

} // namespace
