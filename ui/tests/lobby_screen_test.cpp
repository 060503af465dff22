// An online screen written as an interface script: once logged in to a lobby
// server on loopback it joins a chat channel and speaks there, lists the
// channel's clients, joins the battle queue and founds and lists alliances,
// all through the interface's lobby functions, and shows what the hooks hand
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "online/online.h"
#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"
#include "ui/interface.h"
#include "ui/tests/interface_fixture.h"

namespace {

// Everything starts from the login hook, as the requests are sent only after a success. The
// channel is joined before speaking on it, and the alliance is founded before the list is asked
// for, so that Wolves can be in it. Each hook writes a line beginning with "screen:", which the
// test looks for in the log.
const char* const screen = R"(
CallBack.OnLoginResult = function(text)
  Interface:DebugOutput("screen: login " .. text)
  if text == "success" then
    AddToChatChannel(0)
    SendChat(0, "hello lobby")
    RequestClientList(0)
    JoinBattleQueue(1, 1, 0, 2, 0, false)
    CreateAlliance("Wolves", "WOLF", "Howl", 3, 7)
    RequestAllAllianceData()
  end
end
CallBack.OnReceivedChat = function(time, channel, id, name, text)
  Interface:DebugOutput("screen: chat " .. channel .. " " .. name .. ": " .. text)
end
CallBack.OnReceivedClientList = function(channel, clients)
  Interface:DebugOutput("screen: clients on " .. channel .. ": " .. clients[1].Name .. " " .. clients[1].ID)
end
CallBack.OnPlayerJoinRoom = function(name, level, race)
  Interface:DebugOutput("screen: in the queue " .. name)
end
CallBack.OnCreateAlliance = function(text)
  Interface:DebugOutput("screen: alliance " .. text)
end
CallBack.OnRequestAllAllianceData = function(alliances)
  local a = alliances[1]
  Interface:DebugOutput("screen: alliance " .. a.Name .. " [" .. a.Tag .. "] led by " .. a.LeaderName)
end
)";

class LobbyScreen : public uitest::InterfaceFixture {
protected:
    // The client holds a pointer to the interface as its hooks, so it is shut down and the pointer
    // removed before the base fixture takes the interface down.
    void TearDown() override
    {
        online_client().shutdown();
        online_client().set_hooks(nullptr);
        online_client().logged_in = false;
        server.stop();
        uitest::InterfaceFixture::TearDown();
    }
    // Reads the log anew at each call, so lines written since the last one are found. The whole
    // line has to match.
    bool logged(const std::string& line)
    {
        const std::vector<std::string> lines = testsupport::log_lines(appdata() + "/brx/Log1.txt");
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static std::string appdata() { return testsupport::use_temporary_appdata(); }

    onlinetest::lobby_thread server;
    // Serves as the hooks that the client is first aimed with; the test then puts the interface in
    // their place.
    onlinetest::recording_hooks unused;
};

TEST_F(LobbyScreen, ChatsListsClientsQueuesAndSeesAlliances)
{
    ASSERT_TRUE(server.started());
    GInterface& ui = Start(screen);
    conline& client = online_client();
    // The 0x5C given here comes back in the client list as the ID text 5C.
    onlinetest::aim(client, unused, server.port(), work.path(), user.path(), 0x5C);
    client.set_hooks(&ui);
    ASSERT_TRUE(client.request_login("Scout"));
    const std::vector<std::string> wanted = {
        "screen: login success",
        "screen: chat 0 Scout: hello lobby",
        "screen: clients on 0: Scout 5C",
        "screen: in the queue Scout",
        "screen: alliance success",
        "screen: alliance Wolves [WOLF] led by Scout",
    };
    // Replies arrive while the client is pumped, and their order doesn't matter, since the wait
    // ends once all wanted lines are in the log. The loop after it names the lines that are
    // missing.
    EXPECT_TRUE(onlinetest::pump_until(client, [&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& line) { return logged(line); });
    }));
    for (const std::string& line : wanted)
        EXPECT_TRUE(logged(line)) << line;
}

} // namespace
