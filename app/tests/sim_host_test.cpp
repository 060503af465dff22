/*
 * Checks that the simulation host gives four distinct native functions for the stances, tied to
 * the main script state. The state is closed, opened, closed and opened again. The functions must
 * be empty before the first opening and belong to the new universe after the second.
 */
#include "app/sim_host.h"

#include <gtest/gtest.h>

#include "app/records/main_script_state.h"
#include "script/state.h"

namespace {

TEST(EngineSimHost, StanceActionersAreNativesOfTheMainStateAndFollowAReopenedOne)
{
    GSimHost& host = engine_sim_host();
    CloseMainScriptState();
    EXPECT_TRUE(host.StanceActioners().Aggressive.IsEmpty()) << "no main state opened yet";

    main_script_state().Open();
    const GStanceFunctions& first = host.StanceActioners();
    // Copied out while the state is open, because the last check compares a function pointer after
    // that state has been closed.
    const LuaValue values[] = {first.Aggressive.Value(), first.Defensive.Value(), first.StandGround.Value(),
                               first.Passive.Value()};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(values[i].tag, LUA_TCFUNCTION) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(values[i].c, values[j].c) << i << " and " << j << " are one function";
    }
    EXPECT_EQ(first.Passive.Universe(), main_script_state().g);

    // The references of a closed state would name a universe that is gone.
    CloseMainScriptState();
    main_script_state().Open();
    const GStanceFunctions& next = host.StanceActioners();
    EXPECT_EQ(next.Passive.Universe(), main_script_state().g);
    EXPECT_EQ(next.Passive.Value().c, values[3].c) << "the same native";
    CloseMainScriptState();
}

} // namespace
