// Game scripts call the account functions on the step thread while the main
// thread pumps the client, logs in, replaces the user value database and
// logs out. Run it under ThreadSanitizer (-DBRX_TSAN=ON).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "online/player_db.h"
#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

namespace {

TEST(AccountThreads, StepThreadCallsDoNotRaceThePump)
{
    testsupport::use_temporary_appdata();
    program_log() << "user folder" << std::endl;
    testsupport::temp_dir working;
    testsupport::temp_dir user;
    lobby::settings s = onlinetest::lobby_thread::settings();
    s.rules.announcements = {"one", "two"};
    onlinetest::lobby_thread server(s);
    conline& client = online_client();
    onlinetest::recording_hooks hooks;
    onlinetest::aim(client, hooks, server.port(), working.path(), user.path());
    onlinetest::user_state interface_state(1);

    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::thread step([&] {
        onlinetest::user_state game(0);
        while (!done) {
            bool ok = false;
            game.run("User_SetValue('turn', (User_GetValue('turn') or 0) + 1) "
                     "local id, name, v = User_ID(), User_Name(), User_GetOnlineValue(3) "
                     "local e, a = User_GetEmail(), GetServerAddress() GetRoomCounts()",
                     &ok);
            EXPECT_TRUE(ok);
            ++calls;
        }
    });
    // A failed assertion below must not leave the thread running past the test.
    struct stop_step {
        std::atomic<bool>& done;
        std::thread& step;
        ~stop_step()
        {
            done = true;
            if (step.joinable())
                step.join();
        }
    } stopper{done, step};
    for (int round = 0; round < 3; ++round) {
        interface_state.run("User_LoginLocal(" + std::to_string(round + 1) + ") User_Login('Ann')");
        ASSERT_TRUE(onlinetest::pump_until(client, [&] { return client.logged_in; }, 20000));
        onlinetest::pump_for(client, 50);
        client.logout();
        onlinetest::pump_for(client, 20);
    }
    while (calls < 50)
        std::this_thread::yield();
    done = true;
    step.join();
    client.shutdown();
    client.set_hooks(nullptr);
    server.stop();
    EXPECT_EQ(server.server().logins(), 3);
}

} // namespace
