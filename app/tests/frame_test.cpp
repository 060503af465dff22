/*
 * Drives the frame loop by hand and checks which calls it makes and in what order. The begin of a
 * frame writes queued saves and changes the scenario, the middle part runs a due step and draws,
 * and the end adds the frame's time to step_accumulator. Tests set the accumulator to kStep to
 * make a step due at once, and read the results from the call log, the recorded platform calls and
 * the engine's records. A step goes on in its own thread after the frame returns, so a test joins
 * that thread before it looks at what the step did.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/records/local_saved_data.h"
#include "app/tests/frame_fixture.h"
#include "scenario/tests/music_fixture.h"
#include "platform/file.h"
#include "platform/backend.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace frametest;
using calls = std::vector<std::string>;

// Compares whole entries, arguments included: "Present" does not find "Present(1)".
bool Has(const calls& list, const std::string& call)
{
    return std::find(list.begin(), list.end(), call) != list.end();
}

int Count(const calls& list, const std::string& call)
{
    return static_cast<int>(std::count(list.begin(), list.end(), call));
}

void QueueSave(const std::string& name)
{
    // One mutex guards both the save queue and the scenario request, so the two helpers take the
    // same lock.
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().save_queue.push_back(name);
}

void RequestScenario(const std::string& name)
{
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().scenario_request.name = name;
    // Any seed other than 13 will do: the load test expects 13 once the request is used up, which
    // shows that the field was put back.
    engine().scenario_request.random_seed = 77;
}

TEST_F(Frames, AStepFinishesTheLastOneAndStartsTheNext)
{
    GScenario& s = StartScenario();
    engine().step_accumulator = kStep;
    log.clear("interface");
    EXPECT_TRUE(Frame(ms(10)));
    // "Step" is logged by the step thread; without the join the log and the step counter could be
    // read too early.
    s.JoinStepThread();
    // The last step is finished before inputs run, and the buffers are swapped before the new step
    // starts to fill the other scene.
    EXPECT_EQ(ScenarioCalls(), (calls{"FinishStep", "RunPlayerInputs", "SwapBuffers", "Step"}));
    EXPECT_EQ(s.StepCounter(), 1u);
    EXPECT_EQ(s.FillBuffer(), 1);
    EXPECT_EQ(SceneCalls(0), (calls{"FlushPendingDeletes", "Render"})) << "the swap shows the scene just filled";
    EXPECT_EQ(SceneCalls(1), calls{"FlushPendingDeletes"}) << "the next step fills the other one";
    const calls ui = InterfaceCalls();
    ASSERT_GE(ui.size(), 2u);
    EXPECT_EQ(ui[0], "Update(0)");
    EXPECT_EQ(ui[1], "SetAttachmentGetter");
    // The step used up the full kStep, and the frame's end then added its own 10 ms.
    EXPECT_EQ(engine().step_accumulator, ms(10));
}

// A step is still taken off the accumulator when there is no scenario, leaving just the one tick
// this frame lasted.
TEST_F(Frames, WithoutAScenarioAStepIsTheInterfaceUpdate)
{
    engine().step_accumulator = kStep;
    EXPECT_TRUE(Frame(1));
    EXPECT_EQ(Count(InterfaceCalls(), "Update(0)"), 1);
    EXPECT_TRUE(Has(platform::test::recorded_calls(), "ClearRenderTargetView"));
    EXPECT_TRUE(Has(InterfaceCalls(), "DrawGUIDefaultLights"));
    EXPECT_EQ(engine().step_accumulator, 1);
}

// A due step is held back until every player's turn is there. The waiting frames keep drawing and
// asking, and the local events stay in the interface until the step can run.
TEST_F(Frames, AnIncompleteOnlineTurnWaitsWithoutAStep)
{
    GScenario& s = StartScenario();
    conline_match& m = TwoPlayerMatch();
    m.players[1].turns.clear(); // player 1's turn 0 has not come
    m.players[1].last_turn = conline_match::no_turn;
    the_interface->PendingInputEvents().emplace_back(GInputEventType::SetStance);
    engine().step_accumulator = kStep;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame(ms(100)));
    EXPECT_TRUE(s.WaitingForTurn());
    // Nothing was taken off while waiting, and the cap swallowed the 300 ms of the three frames,
    // so just one step is owed when the turn arrives.
    EXPECT_EQ(engine().step_accumulator, kStep);
    EXPECT_EQ(ScenarioCalls(), (calls{"FinishStep", "SwapBuffers", "SwapBuffers", "SwapBuffers"}));
    EXPECT_EQ(Count(OnlineCalls(), "advance_turn(0)"), 3);

    PeerTurn(m, 0, 0, GInputEventType::Pause);
    log.clear("online");
    EXPECT_TRUE(Frame(ms(100)));
    s.JoinStepThread();
    EXPECT_FALSE(s.WaitingForTurn());
    // The log still holds the three waiting frames. The fourth adds no second FinishStep, since
    // the last step was finished in the first of them.
    EXPECT_EQ(ScenarioCalls(), (calls{"FinishStep", "SwapBuffers", "SwapBuffers", "SwapBuffers", "RunPlayerInputs",
                                "SwapBuffers", "Step"}));
    calls online{"advance_turn(0)", "check_sync(0)"};
    // Slot 0 is Gaia's, so the online player index is one below the slot: online player 1 is slot
    // 2, whose events are checked below.
    for (int slot = 1; slot < GScenario::player_slots; ++slot) // every player slot but Gaia's
        online.push_back("take_turn_input(0," + std::to_string(slot - 1) + ")");
    online.push_back("update");
    EXPECT_EQ(OnlineCalls(), online);
    EXPECT_TRUE(s.Players()[2]->InputEvents.empty()) << "the turn's events were moved in and run";
    EXPECT_TRUE(m.players[1].turns.empty()) << "the turn was handed over";
    EXPECT_EQ(m.players[0].last_turn, 1u) << "the local events went out once, for turn 0 + delay";
    ASSERT_EQ(m.players[0].turns.at(1).events.size(), 1u);
    EXPECT_EQ(m.players[0].turns.at(1).events[0].Type, GInputEventType::SetStance);
    EXPECT_TRUE(the_interface->PendingInputEvents().empty());
    EXPECT_EQ(engine().step_accumulator, ms(100));
}

// Differing state hashes for the same turn are a desync. The first half has no dump asked for, so
// the game neither writes one nor quits; the second half asks for it and gets both.
TEST_F(Frames, ADesyncWritesTheDumpAndQuitsWhenAsked)
{
    testsupport::temp_dir work; // the dump goes to the working folder
    // Declared after work, so it ends first, while the folder still exists.
    testsupport::scoped_cwd in_work{work.path()};
    StartScenario();
    quendral_setting().DoThoroughOutofSyncCheck = true;
    conline_match* m = &TwoPlayerMatch();
    m->players[0].turns[0].state_hash = 5;
    m->players[1].turns[0].state_hash = 6;
    engine().step_accumulator = kStep;
    Frame(1);
    EXPECT_FALSE(Has(ScenarioCalls(), "WriteGameDump"));
    EXPECT_FALSE(app_state.quit);

    // The next step's turn (1) differs as well, now with the dump asked for.
    quendral_setting().MakeOutOfSyncDump = true;
    // TwoPlayerMatch replaces the shared match, which leaves the old pointer dangling, so m must
    // be taken again.
    m = &TwoPlayerMatch();
    std::vector<GInputEvent> mine(1);
    m->store_player_turn(m->players[0], 1, 5, mine, false);
    PeerTurn(*m, 1, 6);
    engine().step_accumulator = kStep;
    Quendral_FrameBegin();
    Quendral_FrameStepAndRender();
    // The accumulator held a full step, yet none counts as due: the desync stopped it.
    EXPECT_FALSE(frame_step_due());
    EXPECT_TRUE(Has(ScenarioCalls(), "WriteGameDump"));
    EXPECT_TRUE(app_state.quit);
    EXPECT_TRUE(std::filesystem::exists(work.file("game_dump.txt")));
}

TEST_F(Frames, TheDumpStepHookWritesOnceAndTheGameGoesOn)
{
    testsupport::temp_dir work;
    testsupport::scoped_cwd in_work{work.path()};
    testsupport::scoped_env dump("BRX_GAME_DUMP_AT_STEP", "2");
    platform::reload_settings();
    GScenario& s = StartScenario();
    std::vector<uint32_t> dumped_at;
    for (int frame = 0; frame < 5; ++frame) {
        // Clearing the log in each round ties a dump to the frame that wrote it.
        log.clear("scenario");
        engine().step_accumulator = kStep;
        Frame(1);
        s.JoinStepThread();
        const calls made = ScenarioCalls();
        if (Has(made, "WriteGameDump")) {
            // The third frame finishes step 2, writes the dump and starts the next step, so the
            // counter already reads 3 here; one less gives the step that was dumped.
            dumped_at.push_back(s.StepCounter() - 1); // the frame's step has started since
            // A dump written before FinishStep could catch the step thread still changing the
            // game.
            EXPECT_LT(std::find(made.begin(), made.end(), "FinishStep"),
                      std::find(made.begin(), made.end(), "WriteGameDump"));
        }
    }
    EXPECT_EQ(dumped_at, std::vector<uint32_t>{2});
    EXPECT_FALSE(app_state.quit);
    EXPECT_TRUE(std::filesystem::exists(work.file("game_dump.txt")));
    EXPECT_TRUE(std::filesystem::exists(work.file("object_order_dump.txt")));
    // The scoped variable would outlast the reload below, which would then read the dump step
    // again.
    unsetenv("BRX_GAME_DUMP_AT_STEP");
    platform::reload_settings();
}

struct save_case {
    const char* queued;
    const char* scenario_file;
    const char* saved; // below the user folder; "" when nothing is saved
};

// "<self>" stands for the running scenario's own file: a level is saved under Saves with the save
// extension, and an existing save keeps its path. Other names get the extension if they lack it.
// Names that lead out of the user folder save nothing but still leave the queue.
TEST_F(Frames, SaveNames)
{
    const save_case cases[] = {
        {"<self>", "Levels/1/Base.vyrscn", "Saves/Base.vyrsav"},
        {"<self>", "Saves/Old.vyrsav", "Saves/Old.vyrsav"},
        {"Slot1", "Levels/1/Base.vyrscn", "Slot1.vyrsav"},
        {"Saves/Game.vyrsav", "Levels/1/Base.vyrscn", "Saves/Game.vyrsav"},
        {"../Outside", "Levels/1/Base.vyrscn", ""},
        {"/tmp/Outside.vyrsav", "Levels/1/Base.vyrscn", ""},
        {"<self>", "../../Escaped.vyrsav", ""},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.queued);
        // StartScenario just overwrites the pointer, so the scenario of the case before has to be
        // deleted here.
        delete_singleton(the_scenario);
        StartScenario(c.scenario_file);
        QueueSave(c.queued);
        ProcessPendingSaves();
        // The user folder is joined with a backslash while the rest keeps its forward slashes, so
        // the expected text mixes both.
        const calls expected = c.saved[0] ? calls{"Save(" + user.path() + "\\" + c.saved + ")"} : calls{};
        EXPECT_EQ(ScenarioCalls(), expected);
        EXPECT_TRUE(engine().save_queue.empty());
    }
}

TEST_F(Frames, SavesAreWrittenAtFrameBeginAfterTheStep)
{
    StartScenario();
    engine().step_accumulator = kStep;
    Frame(1); // a step thread runs now
    // Queued after this frame's begin, so the saves must wait for the next one; the middle and end
    // of a frame leave them alone.
    QueueSave("A");
    QueueSave("B");
    Quendral_FrameStepAndRender();
    Quendral_FrameEnd();
    EXPECT_FALSE(Has(ScenarioCalls(), "Save(" + user.path() + "\\A.vyrsav)"));
    Quendral_FrameBegin();
    const calls done = ScenarioCalls();
    // The four calls of the step and the two saves in queue order; the size is asserted first
    // because fixed indexes follow.
    ASSERT_EQ(done.size(), 6u);
    EXPECT_EQ(done[3], "Step"); // joined before saving
    EXPECT_EQ(done[4], "Save(" + user.path() + "\\A.vyrsav)");
    EXPECT_EQ(done[5], "Save(" + user.path() + "\\B.vyrsav)");
    const auto lines = testsupport::log_lines(program_log().file_path());
    EXPECT_TRUE(Has(lines, "Saving Scenario A"));
}

// The queue is emptied even with nothing to save; otherwise the scenario started later would be
// written under the stale name.
TEST_F(Frames, SavesWithoutAScenarioAreDropped)
{
    QueueSave("Lost");
    Frame(1);
    EXPECT_TRUE(engine().save_queue.empty());
    StartScenario();
    Frame(1);
    EXPECT_TRUE(ScenarioCalls().empty());
}

// Loads name their files relative to the working folder, so work is made first and cwd then enters
// it.
struct Loads : Frames {
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};

    void SetUp() override
    {
        Frames::SetUp();
        testsupport::write_scenario_folder(work, "Next.vyrscn");
        testsupport::write_scenario_folder(work, "Other.vyrscn");
    }
};

TEST_F(Loads, WithoutAScenarioTheRequestLoadsAtOnce)
{
    RequestScenario("Next.vyrscn");
    Quendral_FrameBegin();
    ASSERT_NE(the_scenario, nullptr);
    EXPECT_EQ(the_scenario->FileName(), "Next.vyrscn");
    EXPECT_EQ(engine().current_scenario, "Next.vyrscn");
    EXPECT_EQ(engine().scenario_request.name, "");
    EXPECT_EQ(engine().scenario_request.random_seed, 13);
    EXPECT_TRUE(Has(InterfaceCalls(), "DrawGUIDefaultLights"));
    EXPECT_TRUE(Has(InterfaceCalls(), "OnFinishedLoadingScenario(0)"));
    // The frame shown while the old scenario goes, then one loading screen per loading text.
    size_t loading_texts = 0;
    for (const std::string& call : InterfaceCalls())
        loading_texts += call.rfind("OnChangeLoadingText(", 0) == 0 ? 1 : 0;
    EXPECT_GT(loading_texts, 0u);
    // One present while the old scenario goes and one for each loading text, all with interval 0,
    // so loading does not wait for the display.
    EXPECT_EQ(Presents(), calls(1 + loading_texts, "Present(0)"));
    EXPECT_NE(the_template_registry, nullptr);
}

TEST_F(Loads, ARunningScenarioChangesOnlyAfterAFrameWithAStepDue)
{
    GScenario* first = &StartScenario();
    // With 100 ms owed, the first frame ends at 200 ms and the second at the cap of 250 ms; the
    // third is the first to find a step due.
    engine().step_accumulator = ms(100);
    RequestScenario("Next.vyrscn");
    EXPECT_FALSE(Frame(ms(100)));
    EXPECT_EQ(the_scenario, first);
    EXPECT_FALSE(Frame(ms(100))); // the accumulator is full now
    EXPECT_EQ(the_scenario, first);
    EXPECT_TRUE(Frame(ms(100)));  // a step starts: the change waits for the next begin
    EXPECT_EQ(the_scenario, first);
    Quendral_FrameBegin();
    ASSERT_NE(the_scenario, nullptr);
    EXPECT_EQ(the_scenario->FileName(), "Next.vyrscn"); // the new one may reuse the old one's address
    EXPECT_TRUE(Has(OnlineCalls(), "end_multiplayer_game"));
}

TEST_F(Loads, ALaunchingMatchIsKeptAndStartsWhenLoaded)
{
    StartScenario();
    // Stands in for a frame with a step due, so the next begin may change the running scenario at
    // once.
    frame_step_due() = true;
    conline& net = online_client();
    net.match = std::make_shared<conline_match>();
    net.match->state = conline_match::state_launching;
    // Set beforehand to show that the start of the match clears it.
    net.match->out_of_sync = true;
    RequestScenario("Other.vyrscn");
    Quendral_FrameBegin();
    ASSERT_NE(net.match, nullptr);
    EXPECT_FALSE(Has(OnlineCalls(), "end_multiplayer_game"));
    EXPECT_EQ(net.match->state, conline_match::state_in_game);
    EXPECT_FALSE(net.match->out_of_sync);
}

// The old scenario is gone before the new file is tried, so a failed load leaves the_scenario
// null. The request is cleared all the same and is not tried again in each frame.
TEST_F(Loads, AMissingScenarioLeavesNone)
{
    StartScenario();
    frame_step_due() = true;
    RequestScenario("Missing.vyrscn");
    Quendral_FrameBegin();
    EXPECT_EQ(the_scenario, nullptr);
    EXPECT_EQ(engine().current_scenario, "Missing.vyrscn");
    EXPECT_EQ(engine().scenario_request.name, "");
    EXPECT_FALSE(Has(InterfaceCalls(), "OnFinishedLoadingScenario(0)"));
}

TEST_F(Frames, AnInactiveWindowIsNeitherShownNorHeard)
{
    GScenario& s = StartScenario();
    testsupport::null_music audio;
    GMusicTrack& track = audio.start(s.Music(), 2);
    track.SetVolume(0.5f);
    s.Music().Load(5, GScenarioMusic::Read(audio.song()));
    s.Music().RunCommands(); // loaded, never started: its voice still has a volume
    Frame(ms(10));
    EXPECT_EQ(Presents(), calls{"Present(1)"});

    engine().window_active = false;
    Frame(ms(10));
    // A second inactive frame shows that the mark to restore the volumes survives until the window
    // is active again.
    Frame(ms(10));
    EXPECT_EQ(Presents(), calls{"Present(1)"});
    EXPECT_TRUE(s.Music().restore_volumes);
    EXPECT_EQ(audio.volume(track), -10000);
    EXPECT_EQ(audio.volume(*s.Music().tracks[5]), -10000);
    // The single render is from the active frame; the two inactive ones drew nothing.
    EXPECT_EQ(SceneCalls(s.FillBuffer()), calls{"Render"});

    engine().window_active = true;
    Frame(ms(10));
    EXPECT_EQ(Presents(), (calls{"Present(1)", "Present(1)"}));
    EXPECT_FALSE(s.Music().restore_volumes);
    EXPECT_EQ(audio.volume(track), 2500 - 5000) << "the next update restores the level";
}

// The setting is looked up in each frame, so a change counts from the very next present.
TEST_F(Frames, PresentFollowsTheVSyncSetting)
{
    testsupport::temp_dir folder;
    main_local_saved_data().load(folder.path(), "local_saved_data");
    Frame(1); // the key is missing: synced
    main_local_saved_data().set_bool("VSync", false);
    Frame(1);
    EXPECT_TRUE(platform::exists(folder.file("local_saved_data"))); // written at the end of the frame
    main_local_saved_data().set_bool("VSync", true);
    Frame(1);
    EXPECT_EQ(Presents(), (calls{"Present(1)", "Present(0)", "Present(1)"}));
}

// The scheme must be http or https in lower case. A refused address is cleared like an opened one,
// so it does not come up again in the next frame.
TEST_F(Frames, OnlyWebAddressesAreOpened)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/news", true}, {"http://example.org", true}, {"ftp://example.org", false},
        {"file:///etc/passwd", false},      {"HTTP://EXAMPLE.ORG", false}, {"example.org; rm -rf /", false},
    };
    for (const auto& [url, opened] : cases) {
        SCOPED_TRACE(url);
        // Drops the addresses recorded for the case before, so each case sees its own.
        platform::test::reset();
        engine().url_to_open = url;
        Frame(1);
        EXPECT_EQ(engine().url_to_open, "");
        EXPECT_EQ(platform::test::opened_urls(), opened ? std::vector<std::string>{url} : std::vector<std::string>{});
    }
}

TEST_F(Frames, ALogoutRequestReachesTheOnlineClientOnce)
{
    engine().logout_requested = true;
    Frame(1);
    // The first frame clears the request, so this one must not log out again.
    Frame(1);
    EXPECT_FALSE(engine().logout_requested);
    EXPECT_EQ(Count(OnlineCalls(), "logout"), 1);
}

} // namespace
