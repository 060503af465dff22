// The interface's SaveGame on the main thread and the main state's scripts on the step thread
// append to the engine's one save queue; both take the scenario-request mutex.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "app/records/engine.h"
#include "ui/interface.h"
#include "ui/tests/interface_fixture.h"

namespace {

class InterfaceRequestThreads : public uitest::InterfaceFixture {};

TEST_F(InterfaceRequestThreads, SavesFromBothThreadsAreAllQueued)
{
    GInterface& ui = Make(nullptr);
    engine().save_queue.clear();
    constexpr int saves = 300;
    std::thread step([] {
        for (int i = 0; i < saves; ++i) {
            std::lock_guard<std::mutex> lock(scenario_request_mutex());
            engine().save_queue.push_back("step");
        }
    });
    int failed = 0;
    for (int i = 0; i < saves; ++i)
        failed += ui.RunString("SaveGame('Saves/Interface')", "test") != 0;
    step.join();
    EXPECT_EQ(failed, 0);
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    EXPECT_EQ(engine().save_queue.size(), 2u * saves);
    engine().save_queue.clear();
}

} // namespace
