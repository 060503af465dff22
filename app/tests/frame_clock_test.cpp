/*
 * Turns frame lengths into simulation steps, interpolation fractions and music time, and checks
 * each result. The end of a frame measures it on the fake clock, scales it by game_speed and adds
 * it to step_accumulator; the middle part of the next frame takes off one step if a whole one is
 * owed and renders with the remainder. Time therefore reaches a step or a picture one frame late,
 * and the expected values follow from that delay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/frame_fixture.h"
#include "platform/backend.h"
#include "scenario/tests/music_fixture.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace frametest;

// frames, steps and deltas run in parallel, one entry per frame; the loop takes its count from
// frames, so the other two must be as long.
struct clock_case {
    const char* name;
    float game_speed;
    std::vector<int64_t> frames;     // lengths in ticks
    std::vector<bool> steps;         // a step was due in that frame
    std::vector<int64_t> deltas;     // frame_delta after each frame
};

TEST_F(Frames, FrameLengthsToSteps)
{
    const int64_t tenth = ms(100); // 104857 ticks
    // In the seven-frame case the balance after each frame is 104857, 209714, then the cap of
    // kStep in place of 314571. Frame 4 takes that step off and adds its own 104857, and the same
    // climb leads to the step in frame 7.
    const clock_case cases[] = {
        {"the first frame is measured from its own begin", 1.0f, {tenth}, {false}, {tenth}},
        {"a 1 s frame adds one step, the next frame runs it", 1.0f, {ms(1000), ms(1)}, {false, true},
         {kStep, ms(1)}},
        {"the accumulator owes at most one step", 1.0f, {tenth, tenth, tenth, tenth, tenth, tenth, tenth},
         {false, false, false, true, false, false, true}, {tenth, tenth, tenth, tenth, tenth, tenth, tenth}},
        {"exactly one step of frame time", 1.0f, {kStep, 1, kStep - 1, 1}, {false, true, false, true},
         {kStep, 1, kStep - 1, 1}},
        {"speed 2 doubles the time but never runs two steps", 2.0f, {tenth, tenth, tenth, tenth, tenth},
         {false, false, true, false, true}, {2 * tenth, 2 * tenth, 2 * tenth, 2 * tenth, 2 * tenth}},
        {"speed 0.5 truncates toward zero", 0.5f, {tenth, tenth}, {false, false}, {tenth / 2, tenth / 2}},
        {"speed 0 freezes the simulation", 0.0f, {tenth, ms(1000), tenth}, {false, false, false}, {0, 0, 0}},
        {"a long frame at high speed is one step", 100.0f, {ms(1000), 1}, {false, true}, {kStep, 100}},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine() = cengine();
        ResetEngineRecords(engine());
        engine().game_speed = c.game_speed;
        ASSERT_EQ(engine().frame_start, 0);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const int64_t before = engine().step_accumulator;
            EXPECT_EQ(Frame(c.frames[i]), c.steps[i]);
            EXPECT_EQ(engine().frame_delta, c.deltas[i]);
            // The balance is what was owed, less a step that ran, plus this frame's scaled time;
            // the cap of one step keeps a slow frame from piling up work.
            const int64_t owed = before - (c.steps[i] ? kStep : 0) + c.deltas[i];
            EXPECT_EQ(engine().step_accumulator, std::min(owed, kStep));
            EXPECT_EQ(engine().frame_end, clock.now());
        }
    }
}

TEST_F(Frames, WithoutAFrameStartTheDeltaIsZero)
{
    // A frame end before any frame begin measures nothing.
    Quendral_FrameStepAndRender();
    Quendral_FrameEnd();
    EXPECT_EQ(engine().frame_delta, 0);
    EXPECT_EQ(engine().step_accumulator, 0);
}

TEST_F(Frames, AFixedFrameLengthReplacesTheWallClock)
{
    testsupport::scoped_env fixed("BRX_FRAME_MS", "250");
    platform::reload_settings();
    EXPECT_FALSE(Frame(1));
    EXPECT_EQ(engine().frame_delta, kStep) << "a frame of one tick lasts 250 ms";
    EXPECT_TRUE(Frame(ms(3000))) << "the step owed by the first frame runs";
    EXPECT_EQ(engine().frame_delta, kStep);
    EXPECT_TRUE(Frame(1)) << "one step per frame";
    // The scoped variable lives until the body ends, after this last reload, so it is removed by
    // hand; otherwise the reload would read 250 again.
    unsetenv("BRX_FRAME_MS");
    platform::reload_settings();
}

TEST_F(Frames, InterpolationFractionIsTheOwedPartOfAStep)
{
    GScenario& s = StartScenario();
    GAIMap& map = *s.Maps().front();
    Frame(ms(100));
    EXPECT_EQ(LastFraction(map.scenes[0]), 0.0f);
    Frame(ms(100)); // renders with the first frame's time owed
    EXPECT_FLOAT_EQ(LastFraction(map.scenes[0]), static_cast<float>(ms(100)) / kStep);
    EXPECT_FLOAT_EQ(s.Interpolation(), static_cast<float>(ms(100)) / kStep);
    Frame(ms(100));
    EXPECT_TRUE(Frame(ms(10))); // a full step is owed: it starts, and the remainder renders
    EXPECT_EQ(LastFraction(s.CurrentScene()), 0.0f);
    Frame(ms(10));
    EXPECT_FLOAT_EQ(LastFraction(s.CurrentScene()), static_cast<float>(ms(10)) / kStep);

    engine().game_speed = -1.0f; // the accumulator runs below zero: the fraction stays 0
    Frame(ms(100));
    // The frame before still rendered with time owed and only ended below zero; this one is the
    // first to render from a negative balance.
    Frame(ms(100));
    EXPECT_LT(engine().step_accumulator, 0);
    EXPECT_EQ(LastFraction(s.CurrentScene()), 0.0f);

    engine().game_speed = -1e30f; // drains to the end of the range and stays there
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Frame(ms(100)));
    // The balance must stop at the lowest value: wrapping round to a positive one would make a
    // step due.
    EXPECT_EQ(engine().step_accumulator, INT64_MIN);
    EXPECT_EQ(LastFraction(s.CurrentScene()), 0.0f);
}

TEST_F(Frames, SpeedZeroStillRendersAndRunsTheInterface)
{
    GScenario& s = StartScenario();
    engine().game_speed = 0.0f;
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(Frame(ms(300)));
    EXPECT_EQ(ScenarioCalls(), std::vector<std::string>{});
    // No step swaps the buffers at speed 0, so all eight pictures come from the scene at the fill
    // index.
    EXPECT_EQ(SceneCalls(s.FillBuffer()).size(), 8u);
    int frame_updates = 0;
    for (const std::string& call : InterfaceCalls())
        frame_updates += call == "FrameUpdate";
    EXPECT_EQ(frame_updates, 8);
    EXPECT_EQ(Presents().size(), 8u);
}

TEST_F(Frames, MusicAdvancesByTheScaledFrameTime)
{
    GScenario& s = StartScenario();
    testsupport::null_music audio;
    GMusicTrack& track = audio.start(s.Music(), 0, 100.0f); // a long fade-in counts the seconds
    engine().game_speed = 2.0f;
    Frame(ms(100));
    Frame(ms(100));
    // One scaled frame is counted, not two: the first frame finds no measured time yet, and the
    // second adds the first one's 100 ms doubled, 0.2 s.
    EXPECT_FLOAT_EQ(track.fade_elapsed, static_cast<float>(2 * ms(100)) / engine_clock::ticks_per_second);
    engine().render_map = false;
    const float seconds = track.fade_elapsed;
    Frame(ms(100));
    Frame(ms(100));
    EXPECT_EQ(track.fade_elapsed, seconds);
    // At speed 2 a step is due in the third frame and the scenes may swap, so the renders of both
    // buffers are added up.
    int renders = 0;
    for (int buffer = 0; buffer < 2; ++buffer)
        for (const std::string& call : SceneCalls(buffer))
            renders += call == "Render";
    EXPECT_EQ(renders, 2); // the first two frames only
}

} // namespace
