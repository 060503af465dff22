// A client in this process logs in from a script to brx-lobby processes on
// loopback: through a redirect from one server process to another, then the
// second one's shutdown notice when its lifetime ends.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

extern char** environ;

namespace {

// brx-lobby with its arguments; the port it reports, its output after that.
class lobby_process {
public:
    explicit lobby_process(std::vector<std::string> args)
    {
        args.insert(args.begin(), BRX_LOBBY_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        const std::string line = read_line();
        const size_t bar = line.rfind('|');
        if (line.rfind("brx-lobby listening on 127.0.0.1|", 0) == 0 && bar != std::string::npos)
            port_ = uint16_t(std::stoi(line.substr(bar + 1)));
    }
    ~lobby_process()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            wait();
        }
        if (out_)
            fclose(out_);
    }
    uint16_t port() const { return port_; }
    std::string read_line()
    {
        char buffer[256];
        if (!out_ || !fgets(buffer, sizeof buffer, out_))
            return {};
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    // The exit status once the process ended.
    int wait()
    {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
            pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    uint16_t port_ = 0;
};

TEST(LobbyProcess, AScriptLogsInThroughARedirectAndHearsTheShutdown)
{
    testsupport::use_temporary_appdata();
    testsupport::temp_dir working;
    testsupport::temp_dir user;
    lobby_process second({"--port", "0", "--lifetime-ms", "6000", "--shutdown-value", "42", "--announce",
                          "Second server"});
    ASSERT_NE(second.port(), 0);
    lobby_process first({"--port", "0", "--lifetime-ms", "20000", "--redirect",
                         "Ann=127.0.0.1|" + std::to_string(second.port())});
    ASSERT_NE(first.port(), 0);
    // The client finds the first server in the working folder's file.
    working.write("server_address.txt", "127.0.0.1|" + std::to_string(first.port()) + "\n");

    conline& client = online_client();
    onlinetest::recording_hooks hooks;
    client.set_hooks(&hooks);
    net::transport_settings s = nettest::loopback_settings();
    s.log = [](const std::string&) {};
    client.set_peer_settings(s);
    client.set_folders(working.path(), user.path());
    client.set_user_id_source([] { return 77; });

    onlinetest::user_state script(1);
    bool ok = false;
    EXPECT_EQ(script.run("out(User_Login('Ann'))", &ok), std::vector<std::string>{"true"});
    ASSERT_TRUE(ok);
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return hooks.calls.size() >= 2; }));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)", "OnAnnouncement(Second server)"}));
    EXPECT_EQ(script.run("out(User_ID(), User_Name(), GetServerAddress())"),
              std::vector<std::string>{"'4D' 'Ann' '127.0.0.1'"});
    EXPECT_EQ(client.port, second.port());
    EXPECT_EQ(user.read("server_address.txt"), "") << "the working folder's file names the server";

    // The second server's lifetime ends: its notice, then the disconnection.
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return !client.logged_in; }, 10000));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)", "OnAnnouncement(Second server)",
                                                     "OnServerShutdown(42)", "OnServerDisconnected(disconnected)"}));
    EXPECT_EQ(second.read_line(), "brx-lobby stopped: 1 logins, 1 echoes returned");
    EXPECT_EQ(second.wait(), 0);
    client.shutdown();
    client.set_hooks(nullptr);
}

} // namespace

namespace {

// A UDP port that was free a moment ago.
uint16_t free_udp_port()
{
    nettest::peer probe;
    const uint16_t port = probe.port();
    probe.t.shutdown(0);
    return port;
}

// brx itself logs in from its first frame (BRX_LOGIN_NAME stands in for the
// interface's online screen) and its frame loop pumps the client.
TEST(LobbyProcess, BrxLogsInToBrxLobby)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    lobby_process lobby({"--port", "0", "--lifetime-ms", "20000", "--announce", "Hello brx"});
    ASSERT_NE(lobby.port(), 0);
    work.write("server_address.txt", "127.0.0.1|" + std::to_string(lobby.port()));
    // Its own network port and user id, so that brx processes can share the machine.
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA='" +
                                appdata.path() + "' BRX_NET_PORT=" + std::to_string(free_udp_port()) +
                                " BRX_USER_ID=4242 BRX_LOGIN_NAME=Brx "
                                "BRX_QUIT_AFTER_FRAMES=400 '" BRX_PROGRAM "' 2>stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << work.read("stderr.txt");
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Connecting to Server 127.0.0.1|" + std::to_string(lobby.port())));
    EXPECT_TRUE(has("send_login(4242,Brx)"));
    EXPECT_TRUE(has("OnLoginResult(success)"));
    EXPECT_TRUE(has("Online ShutDown"));
}

} // namespace
