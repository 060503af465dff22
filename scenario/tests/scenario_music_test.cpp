// The scenario's music channels: commands with delays counted in command
// runs, what each command does to a track, the script functions with their
// range rules, and the three threads that share the channels.
#include "scenario/scenario_music.h"

#include "app/records/app_state.h"
#include "scenario/scenario.h"
#include "scenario/tests/music_fixture.h"
#include "script/engine/tests/main_state_fixture.h"
#include "testsupport/sim/test_sim_host.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Asks the sound buffer itself. music.playing can differ from it: the flag is set as soon as a
// play command is queued, before any sound starts.
bool Playing(const GMusicTrack& track)
{
    DWORD status = 0;
    track.buffer->GetStatus(&status);
    return status & DSBSTATUS_PLAYING;
}

class Music : public MainStateTest {
protected:
    void SetUp() override
    {
        MainStateTest::SetUp();
        the_scenario = &scenario;
    }
    void TearDown() override
    {
        the_scenario = nullptr;
        for (auto& track : scenario.Music().tracks)
            track.reset();
        scenario.Music().commands.clear();
    }
    // What the script printed, or its error.
    std::vector<std::string> Script(const std::string& text)
    {
        // A script that fails yields one entry, its error text without the traceback, so a test
        // can compare output and errors in the same way. The output pointer is detached before the
        // local vector is returned.
        std::vector<std::string> output;
        libtest::Errors().clear();
        libtest::Lines() = &output;
        const int failed = L.RunString(text.c_str(), "test");
        libtest::Lines() = nullptr;
        if (failed)
            return {libtest::WithoutTraceback(libtest::Errors().front())};
        return output;
    }
    std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

    testsupport::null_music audio;
    GTestSimHost host;
    // Members are destroyed in reverse order, so the scenario and its tracks go before the audio
    // they play through. The music reference below is taken from the scenario and has to follow
    // it.
    GScenario scenario{host};
    GScenarioMusic& music = scenario.Music();
};

TEST_F(Music, DelaysCountCommandRunsAndKeepTheOrder)
{
    // Channels count from 0 here and from 1 in the scripts: PlayMusic(1, ...) acts on tracks[0].
    music.Load(0, GScenarioMusic::Read(audio.song()));
    // A delay becomes four command runs per unit, rounded by adding a half and cutting: 1.0 gives
    // 4.5 and so 4, while 0.3 gives 1.7 and so 1.
    music.Queue(0, true, 1.0f, 0.0f);   // four runs
    music.Queue(1, true, 0.3f, 0.0f);   // 1.7: one run
    music.QueueCommand(2, GScenarioMusic::seek, 1.0f);
    ASSERT_EQ(music.commands.size(), 4u);
    EXPECT_EQ(music.commands[1].delay, 4);
    EXPECT_EQ(music.commands[2].delay, 1);
    EXPECT_TRUE(music.playing[0]);

    // The load and the seek have no delay and leave the queue in this run. The seek finds no track
    // on channel 2 and does nothing.
    music.RunCommands();
    ASSERT_NE(music.tracks[0], nullptr) << "the load was due at once";
    ASSERT_EQ(music.commands.size(), 2u);
    EXPECT_EQ(music.commands[0].channel, 0);
    EXPECT_EQ(music.commands[1].channel, 1);
    EXPECT_TRUE(music.playing[0]) << "a track that has not finished";
    EXPECT_FALSE(music.playing[1]) << "recomputed: no track";
    // A delay of 4 lets four runs pass and acts in the fifth. The command for channel 1, with
    // delay 1, goes in the second run, which leaves one entry after this loop.
    for (int run = 2; run <= 4; ++run) {
        music.RunCommands();
        EXPECT_FALSE(Playing(*music.tracks[0])) << run;
    }
    EXPECT_EQ(music.commands.size(), 1u);
    music.RunCommands();
    EXPECT_TRUE(Playing(*music.tracks[0]));
    EXPECT_TRUE(music.commands.empty());
}

TEST_F(Music, PlayPauseAndUnloadThroughTheScripts)
{
    const std::string song = Quoted(audio.song(".ogg"));
    // Both calls report the length at once, although the track itself is put in place by a later
    // command run.
    EXPECT_EQ(Script("out(LoadMusic(1, " + song + ") > 1.9, LengthMusic(1) > 1.9)"),
              (std::vector<std::string>{"true true"}));
    EXPECT_EQ(Script("PlayMusic(1, true, 0) PlayMusic(2, false, 0) out(IsPlayingMusic(1), IsPlayingMusic(2))"),
              (std::vector<std::string>{"true true"}));
    {
        // RunCommands runs with this non-recursive mutex held, so it must not lock it itself; the
        // lock is the caller's business.
        std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
        music.RunCommands();
    }
    ASSERT_NE(music.tracks[0], nullptr);
    EXPECT_TRUE(Playing(*music.tracks[0]));
    EXPECT_EQ(Script("out(IsPlayingMusic(1), IsPlayingMusic(2))"), (std::vector<std::string>{"true false"}))
        << "channel 2 has no track";

    // A fade-out over three seconds keeps playing until the track's update ends it.
    EXPECT_EQ(Script("PauseMusic(1, 3) out(IsPlayingMusic(1))"), (std::vector<std::string>{"true"}));
    music.RunCommands();
    GMusicTrack& track = *music.tracks[0];
    // The sign carries the direction: a negative duration is a fade-out, a positive one a fade-in.
    EXPECT_FLOAT_EQ(track.fade_duration, -3.0f);
    EXPECT_TRUE(music.playing[0]);
    // 32 frames of 0.1 come to 3.2 seconds, just past the 3-second fade. The command run after
    // them refreshes the playing flag.
    for (int frame = 0; frame < 32; ++frame)
        music.Update(0.1f);
    music.RunCommands();
    EXPECT_TRUE(track.finished);
    EXPECT_FALSE(music.playing[0]);

    EXPECT_EQ(Script("PlayMusic(1, true, 0) out(IsPlayingMusic(1))"), (std::vector<std::string>{"true"}));
    music.RunCommands();
    EXPECT_TRUE(Playing(track));
    // Without a fade the scripts hear false at once, while the buffer plays on until the queued
    // command is run.
    EXPECT_EQ(Script("PauseMusic(1, 0) out(IsPlayingMusic(1))"), (std::vector<std::string>{"false"}));
    EXPECT_TRUE(Playing(track)) << "until the next command run";
    music.RunCommands();
    EXPECT_FALSE(Playing(track));
    EXPECT_TRUE(track.finished);

    // The scripts see length 0 immediately, but the track object lives until the next command run.
    EXPECT_EQ(Script("UnloadMusic(1) out(LengthMusic(1), IsPlayingMusic(1))"), (std::vector<std::string>{"0 false"}));
    music.RunCommands();
    EXPECT_EQ(music.tracks[0], nullptr);
}

TEST_F(Music, ChannelsOutsideOneToNineQueueNothing)
{
    const std::string song = Quoted(audio.song());
    // 0 and 10 sit just outside the valid channels. 1e30, -3e9 and 4e9 do not fit a 32-bit
    // integer, so the range rule has to hold for them too and not let a converted value land on a
    // real channel.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"out(LoadMusic(10, " + song + "))", "0"},
        {"out(LoadMusic(0, " + song + "))", "0"},
        {"out(SetMusicVolume(10, 0.5), GetMusicVolume(10))", "0 0"},
        {"PlayMusic(10, true, 0) out(IsPlayingMusic(10))", "false"},
        {"PlayMusic(-1, true, 0) PauseMusic(1e30, 0) SeekMusic(-3e9, 1) UnloadMusic(4e9) out(1)", "1"},
    };
    for (const auto& [text, output] : cases) {
        EXPECT_EQ(Script(text), std::vector<std::string>{output}) << text;
        EXPECT_TRUE(music.commands.empty()) << text;
    }
    // The channel is valid here but the file is missing: both functions answer 0 and no load is
    // queued.
    EXPECT_EQ(Script("out(LoadMusic(1, \"Missing.ogg\"), LengthMusic(\"Missing.ogg\"))"),
              (std::vector<std::string>{"0 0"}));
    EXPECT_TRUE(music.commands.empty());
    the_scenario = nullptr;
    EXPECT_EQ(Script("LoadMusic(1, " + song + ")"),
              (std::vector<std::string>{"Can not use music well no scenario is loaded"}));
}

TEST_F(Music, VolumesAreKeptPerChannelAndReachTheTrack)
{
    // SetMusicVolume returns the volume it replaces: first the initial 1, then 0.5. Arguments are
    // evaluated from left to right, so GetMusicVolume(3) already sees 0.25.
    EXPECT_EQ(Script("out(SetMusicVolume(3, 0.5)) out(SetMusicVolume(3, 0.25), GetMusicVolume(3), GetMusicVolume(4))"),
              (std::vector<std::string>{"1", "0.5 0.25 1"}));
    music.RunCommands(); // on an empty channel: nothing
    GMusicTrack& track = audio.start(music, 2);
    // The kept level is the volume times 5000, and the buffer gets that level minus 5000: 0.25
    // gives 1250 and -3750, full volume gives 0.
    EXPECT_EQ(track.kept_level, 1250) << "a load takes the channel volume";
    EXPECT_EQ(audio.volume(track), 1250 - 5000);
    Script("SetMusicVolume(3, 1)");
    music.RunCommands();
    EXPECT_EQ(audio.volume(track), 0);
}

TEST_F(Music, MuteAndRestoreFollowTheFade)
{
    struct fade {
        float duration, elapsed;
        LONG restored;
    };
    // The restored value follows the fade's progress: one second of four gives 5000 / 4 = 1250
    // when fading in, and the remaining three quarters, 3750, when fading out.
    const fade cases[] = {
        {0.0f, 0.0f, 0},          // no fade: the kept level
        {4.0f, 1.0f, 1250 - 5000}, // a quarter of a fade-in
        {-4.0f, 1.0f, 3750 - 5000}, // a quarter of a fade-out
    };
    GMusicTrack& track = audio.start(music, 0);
    for (const fade& c : cases) {
        track.fade_duration = c.duration;
        track.fade_elapsed = c.elapsed;
        EXPECT_EQ(MusicRestoreVolume(track), c.restored) << c.duration;
        music.QueueCommand(0, GScenarioMusic::mute);
        music.RunCommands();
        // -10000 is DirectSound's minimum volume. Muting ignores the fade, and the restore works
        // the level out again from the fade fields.
        EXPECT_EQ(audio.volume(track), -10000);
        music.QueueCommand(0, GScenarioMusic::restore);
        music.RunCommands();
        EXPECT_EQ(audio.volume(track), c.restored);
    }
    // The last case left a fade-out of -4 on the track, which would make the level below differ
    // from 0.
    track.fade_duration = 0.0f;
    music.Silence();
    EXPECT_EQ(audio.volume(track), -10000);
    // A step of zero seconds is enough: the first Update after Silence brings the volume back and
    // clears the flag.
    music.Update(0.0f);
    EXPECT_EQ(audio.volume(track), 0);
    EXPECT_FALSE(music.restore_volumes);
}

// The step thread's scripts, the main thread's command runs and frames and the
// keep-alive thread's updates at once; run under ThreadSanitizer to see races.
TEST_F(Music, ThreeThreadsShareTheChannels)
{
    const std::string song = Quoted(audio.song());
    ASSERT_EQ(Script("out(LoadMusic(1, " + song + ") > 0)"), (std::vector<std::string>{"true"}));
    std::atomic<bool> done{false};
    // This thread takes no lock around its scripts, unlike the two loops below, which hold the
    // mutex for their command runs and updates. Setting done at the end lets both loops finish.
    std::thread step([&] {
        for (int i = 0; i < 200; ++i)
            L.RunString("PlayMusic(1, true, 0.5) SetMusicVolume(1, 0.5) PauseMusic(1, 0.1) "
                        "LoadMusic(2, \"Missing\") IsPlayingMusic(1)",
                        "step");
        done = true;
    });
    std::thread keep_alive([&] {
        while (!done) {
            std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
            music.Update(0.1f);
        }
    });
    while (!done) {
        std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
        music.RunCommands();
        music.Update(0.016f);
    }
    step.join();
    keep_alive.join();
    // The results of RunString are not looked at in the thread, so script errors show up here.
    // Loading "Missing" is no error.
    EXPECT_TRUE(libtest::Errors().empty());
    // Commands queued after the main loop's last run may still be waiting. None of them has a
    // delay, so one more run empties the queue.
    music.RunCommands();
    EXPECT_TRUE(music.commands.empty());
    EXPECT_FLOAT_EQ(music.volumes[0], 0.5f);
}

} // namespace
