// RestartScenario over a running battle: the scenario as it was loaded, offline.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/interface_requests.h"
#include "ui/tests/battle_fixture.h"

namespace {

class InterfaceRestart : public uitest::BattleFixture {};

TEST_F(InterfaceRestart, RestartRequestsTheRunningScenarioAgainOffline)
{
    cscenario_request& request = ui->ScenarioRequest();
    // Player and seed differ from the 1 and 13 expected below, and the flag is set, so each check
    // proves a reset.
    request.local_player = 3;
    request.random_seed = 7;
    ui->ScenarioRequestFlags() = 1; // as a match launch leaves it
    ASSERT_EQ(ui->RunString("RestartScenario()", "test"), 0);
    // This test never put the name into the request; it comes from the scenario the fixture has
    // running.
    EXPECT_EQ(request.name, "Scenarios/Battle.vyrscn");
    EXPECT_EQ(request.local_player, 1);
    EXPECT_EQ(request.random_seed, 13);
    EXPECT_EQ(ui->ScenarioRequestFlags(), 0);
    EXPECT_NE(ui->RunString("RestartScenario(1)", "test"), 0);
}

TEST_F(InterfaceRestart, ASavedGameRestartsByItsNameInTheUserFolder)
{
    engine().user_folder = host.user_folder;
    std::filesystem::create_directories(host.user_folder + "/Saves");
    ASSERT_TRUE(Scenario().Save(host.user_folder + "\\Saves\\Restart.vyrsav"));
    // The running battle is deleted before the save is loaded, and both pointers to it are cleared
    // together, so neither is left pointing at freed memory.
    delete host.running;
    host.running = the_scenario = nullptr;
    LoadScenario(host, "Saves/Restart.vyrsav", "", 1, 13);
    ASSERT_NE(host.running, nullptr);
    ASSERT_EQ(ui->RunString("RestartScenario()", "test"), 0);
    // The restart repeats the relative name given to LoadScenario, not the full path that Save()
    // wrote to.
    EXPECT_EQ(ui->ScenarioRequest().name, "Saves/Restart.vyrsav") << "a name the loader finds again";
    EXPECT_TRUE(LuaInterface_ScenarioFound(ui->ScenarioRequest().name));
}

} // namespace
