// How natives reach the running scenario: the null and raising forms, with and
// without the sources that set-up installs.
#include "bindings/game_sources.h"
#include "game/template_registry.h"
#include "scenario/scenario.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/sim/test_sim_host.h"

using libtest::ScriptState;

namespace {

// Follows one test through three stages: no sources installed, sources that return null, and
// sources that return live objects. The test changes these pointers between scripts, and the
// installed functions read them at each call, so nothing has to be installed again.
GScenario* running = nullptr;
GTemplateRegistry* registry = nullptr;

// needs_scenario(): the running scenario's step counter, or the error.
int needs_scenario(LuaState* L)
{
    // The check raises the script error itself, so the counter is read only when a scenario runs.
    L->PushNumber(static_cast<float>(LuaCheckRunningScenario(L).StepCounter()));
    return 1;
}

TEST(GameSources, NullAndRaisingForms)
{
    ScriptState state(false);
    state.L.RegisterFunction("needs_scenario", needs_scenario);
    // Clears whatever an earlier test may have installed, since the sources are shared by the
    // whole process.
    LuaSetGameSources(nullptr, nullptr);
    EXPECT_EQ(LuaRunningScenario(), nullptr);
    EXPECT_EQ(LuaTemplateRegistry(), nullptr);
    EXPECT_EQ(state.RunScript("out(needs_scenario())").error, "No scenario running");

    GTestSimHost host;

    GScenario scenario{host};
    scenario.SetStepCounter(12);
    GTemplateRegistry templates;
    LuaSetGameSources([] { return running; }, [] { return registry; });
    EXPECT_EQ(LuaRunningScenario(), nullptr) << "a source may say that none runs";
    EXPECT_EQ(state.RunScript("out(needs_scenario())").error, "No scenario running");
    running = &scenario;
    registry = &templates;
    EXPECT_EQ(LuaRunningScenario(), &scenario);
    EXPECT_EQ(LuaTemplateRegistry(), &templates);
    EXPECT_EQ(state.RunScript("out(needs_scenario())").output, std::vector<std::string>{"12"});
    // Both objects are locals, so the pointers and sources are dropped before they go.
    running = nullptr;
    registry = nullptr;
    LuaSetGameSources(nullptr, nullptr);
}

} // namespace
