/*
 * Checks the values that the engine's records hold before set-up has run, and that the static
 * records are built once with the log opened first. The tests pin the state on which set-up later
 * builds, so a changed initial value shows up here.
 */
#include "app/records/engine.h"

#include <gtest/gtest.h>

#include "app/records/app_state.h"
#include "app/records/static_objects.h"
#include "testsupport/program_log.h"
#include "util/log.h"

namespace {

TEST(ScenarioRequest, ClearRestoresTheClearedValues)
{
    // A new request and a cleared one must agree: player 1 and seed 13, not zeros.
    cscenario_request request;
    EXPECT_EQ(request.local_player, 1);
    EXPECT_EQ(request.random_seed, 13);
    request.name = "Levels/1.vyrscn";
    request.local_player = 4;
    request.random_seed = 99;
    request.loading_ogg = "Music/Load";
    request.clear();
    EXPECT_EQ(request.name, "");
    EXPECT_EQ(request.local_player, 1);
    EXPECT_EQ(request.random_seed, 13);
    EXPECT_EQ(request.loading_ogg, "");
}

TEST(Engine, ConstructedRecordBeforeSetUp)
{
    cengine e;
    EXPECT_EQ(e.game_speed, 1.0f);
    EXPECT_EQ(e.step_accumulator, 0);
    EXPECT_EQ(e.frame_start, 0);
    EXPECT_EQ(e.frame_delta, 0);
    EXPECT_EQ(e.processor_count, 0);
    // These three flags start false and become true only in ResetEngineRecords().
    EXPECT_FALSE(e.window_active);
    EXPECT_FALSE(e.render_map);
    EXPECT_FALSE(e.present_allowed);
    EXPECT_FALSE(e.fog_texture); // the map view's records come with set-up
    EXPECT_FALSE(e.minimap);
    EXPECT_FALSE(e.shadow_map);
    EXPECT_TRUE(e.creation_flag_stack.empty());
    EXPECT_TRUE(e.save_queue.empty());
    EXPECT_TRUE(e.cursors.empty());
    EXPECT_FALSE(e.current_cursor);
    EXPECT_EQ(e.scenario_request.local_player, 1);
    EXPECT_EQ(e.scenario_request.random_seed, 13);
}

TEST(StaticObjects, TheLogComesFirstAndTheStateStartsZero)
{
    // Has to precede construct_static_objects(), whose first member opens the program log; the
    // file read below is then the temporary one.
    testsupport::use_temporary_appdata();
    EXPECT_FALSE(app_state.quit);
    EXPECT_EQ(app_state.main_window, nullptr);
    EXPECT_EQ(the_interface, nullptr);
    EXPECT_EQ(the_scenario, nullptr);
    construct_static_objects();
    construct_static_objects(); // once only
    std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "opening log");
    EXPECT_EQ(&engine(), &engine());
}

} // namespace
