// The simulation step: the state hash, the objects' turn flags and their
// removal during the walk, the paused state, camera tracks and fades, the
// inline mode, the buffer swap, the step fraction and the voices that play
// one at a time.
#include "scenario/scenario.h"

#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "pathfinding/gpathmap.h"
#include "platform/dsound_test.h"
#include "testsupport/call_log.h"
#include "testsupport/program_log.h"
#include "testsupport/sound_files.h"
#include "testsupport/sim/test_sim_host.h"
#include "testsupport/temp_dir.h"
#include "scene/map_scene.h"
#include "scene/camera_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using calls = std::vector<std::string>;

// Probes write here from their destructors, so it must point at a live list for as long as a probe
// exists. The fixture sets it in SetUp and clears it only after the last probe is deleted.
calls* events = nullptr;

// A map object that notes its turn flags and its removal, and asks to be
// removed (or flags another object removed) when told to.
class Probe : public GMapObjectBase {
public:
    // The ID must be set before the probe goes into the object table: entries come back keyed by
    // it and the walk visits them in that order.
    explicit Probe(uint32_t id) { ID = id; }
    ~Probe() override { events->push_back("delete " + std::to_string(ID)); }
    void LinkToSector(GAIMapSector*) override {}
    void UnlinkFromSector(GAIMapSector*) override { events->push_back("unlink " + std::to_string(ID)); }
    void MarkSectorChanged(GAIMapSector*) override {}
    // Notes the turns as three characters, a dash standing for a turn that is not set: "-8T" means
    // turns 1 and 2 but not 0. The other object is flagged before this one returns its own answer,
    // so the walk meets the flag when it goes on.
    bool HeartBeat(int, const bool turns[3], uint32_t*) override
    {
        ++beats;
        flags.push_back(std::string(turns[0] ? "4" : "-") + (turns[1] ? "8" : "-") + (turns[2] ? "T" : "-"));
        // The target must still be alive at each beat. The removal test steps only once after
        // setting it, because its target is deleted in that same walk.
        if (flag_removed)
            flag_removed->Flags |= Removed;
        return remove_me;
    }
    // The note comes before the base call, so an "unlink" logged ahead of "destroy" was made by
    // the caller and not by the base class.
    void OnDestruction() override
    {
        events->push_back("destroy " + std::to_string(ID));
        GMapObjectBase::OnDestruction();
    }
    int PushScriptValue(LuaState* L) override { return L->PushHandle(ID); }
    void PlaceGFXObjects(float, float, float) override {}

    int beats = 0;
    calls flags;
    bool remove_me = false;
    Probe* flag_removed = nullptr;
};

// Scenes that note what the step and the swap ask of them, as
// "map <index> scene <buffer>: <call>".
class RecordingScene : public GFXMapScene {
public:
    // The log is held by reference and has to outlive the scene. Each override notes its call
    // first and then forwards it, so the scene still behaves like a plain GFXMapScene.
    RecordingScene(const GFXSceneShape& shape, calls& log) : GFXMapScene(shape), log(log) {}
    void BeginFill() override
    {
        Note("BeginFill");
        GFXMapScene::BeginFill();
    }
    void EndFill() override
    {
        Note("EndFill");
        GFXMapScene::EndFill();
    }
    void CopyFromMap(GFXMapState& map, const GFXMapScene& other) override
    {
        Note("CopyFromMap from map " + std::to_string(other.map_index) + " scene " + std::to_string(other.buffer));
        GFXMapScene::CopyFromMap(map, other);
    }

private:
    void Note(const std::string& call)
    {
        log.push_back("map " + std::to_string(map_index) + " scene " + std::to_string(buffer) + ": " + call);
    }
    calls& log;
};

// All scenes of one factory share a single log, which is what lets a test check the order of calls
// across maps and not just within one scene.
struct RecordingScenes : GFXSceneFactory {
    GFXMapScene* NewScene(const GFXSceneShape& shape) override { return new RecordingScene(shape, log); }
    void DeleteScene(GFXMapScene* scene) override { delete scene; }
    calls log;
};

class Steps : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        host.settings.EnableUnitAI = true;
        events = &noted;
    }
    // The order matters: Drop deletes the remaining probes and their destructors still write
    // through events, so the pointer is cleared last.
    void TearDown() override
    {
        Drop();
        events = nullptr;
    }

    // The probes live outside any sector, so the test deletes what is left.
    void Drop()
    {
        // A test may already have destroyed the scenario itself, as the inline mode test does, or
        // SetUp may have stopped before making one.
        if (!scenario)
            return;
        // The pointers are copied out first so that no object is deleted while the table is being
        // iterated.
        std::vector<GMapObjectBase*> left;
        for (const auto& entry : scenario->MapObjects())
            left.push_back(entry.second);
        for (GMapObjectBase* o : left)
            delete o;
        // The scenario goes after its probes, since they are found through its table.
        scenario.reset();
    }
    // Replaces the scenario of an earlier call, so the reference and the probes from that call are
    // dead afterwards. Tests that loop over cases take a new reference in each pass.
    GScenario& Make(uint32_t seed = 13, GFXSceneFactory* scenes = nullptr)
    {
        Drop();
        host.scenes = scenes;
        scenario = std::make_unique<GScenario>(host, 1, seed);
        return *scenario;
    }
    // Objects 1..n in the table, in that order.
    std::vector<Probe*> Objects(int n)
    {
        std::vector<Probe*> made;
        for (int i = 1; i <= n; ++i) {
            made.push_back(new Probe(static_cast<uint32_t>(i)));
            // The table holds plain pointers. A probe ends either in a step that removes it or in
            // Drop, so tests must not delete one themselves.
            scenario->MapObjects().Insert(made.back());
        }
        return made;
    }

    RecordingScenes scenes; // outlives every scenario made with it
    // Tests change its settings after the scenario is made and expect the next step to follow
    // them. Declared before the scenario, it is destroyed after it.
    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
    // Members are destroyed in reverse order, so this list goes before the scenario does. That
    // works because TearDown has already deleted every probe that could write to it.
    calls noted;
};

TEST_F(Steps, TheHashOfAnEmptyOneMapScenarioFollowsTheSeed)
{
    GScenario& s = Make(13);
    s.NewMap("Map1", 16, 16);
    s.Step();
    EXPECT_EQ(s.StepCounter(), 1u);
    // An exact number catches a change in what is mixed or in which order, which a comparison of
    // two runs of the same code would miss. The second step must give its own number although the
    // test changes nothing in between.
    EXPECT_EQ(s.StateHash(), 2815275555u);
    s.Step();
    EXPECT_EQ(s.StateHash(), 1776949193u);
    EXPECT_EQ(s.StepCounter(), 2u);
}

TEST_F(Steps, TheHashMixesTheNextObjectIDTheDrawAndEveryResource)
{
    // Builds a fresh scenario for each call and takes exactly one step, so two results differ only
    // through the arguments. The hash is returned by value because the next call destroys the
    // scenario.
    auto hash_with = [this](uint32_t next_id, int slot, int resource, float value) {
        GScenario& s = Make(13);
        s.SetNextObjectID(next_id);
        s.Players()[slot]->SetResource(resource, value);
        s.Step();
        return s.StateHash();
    };
    const uint32_t plain = hash_with(1, 0, 1, 0.0f);
    // The same number as the first step of the one-map test, although no map is made here: an
    // empty map adds nothing to this hash.
    EXPECT_EQ(plain, 2815275555u);
    EXPECT_NE(hash_with(2, 0, 1, 0.0f), plain);
    EXPECT_NE(hash_with(1, 29, 16, 1.0f), plain);
    EXPECT_NE(hash_with(1, 0, 1, 8.0f), hash_with(1, 0, 1, 7.0f));
    // What enters the hash is the value truncated to 64 bits, low half kept.
    EXPECT_EQ(hash_with(1, 3, 5, 7.9f), hash_with(1, 3, 5, 7.0f));
    EXPECT_EQ(hash_with(1, 3, 5, -1.5f), hash_with(1, 3, 5, -1.0f));
    // 4294967808 is 2^32 + 512. Dropping the high half leaves 512, so both values enter the hash
    // alike.
    EXPECT_EQ(hash_with(1, 3, 5, 4294967808.0f), hash_with(1, 3, 5, 512.0f));
    // NaN enters as 0, just like an untouched resource.
    EXPECT_EQ(hash_with(1, 3, 5, std::nanf("")), plain);
    // Guards the equalities above: if this slot and resource were left out of the hash, they would
    // hold for any value.
    EXPECT_NE(hash_with(1, 3, 5, 7.0f), plain);
}

TEST(StepHashResource, TruncatesToSixtyFourBitsAndKeepsTheLowHalf)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Negative values wrap in the low half: -1.5 truncates to -1, which gives 2^32 - 1, and -7.9
    // to -7, which gives 2^32 - 7. The value just below 2^63 is a multiple of 2^39, so its low
    // half is 0. From 2^63 up, and for NaN and the infinities, a plain C++ cast to int64_t is
    // undefined, yet the result must be 0 here because it feeds the state hash.
    const struct {
        float value;
        uint32_t entered;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {7.9f, 7},
        {-1.5f, 4294967295u},
        {-7.9f, 4294967289u},
        {4294967808.0f, 512}, // 2^32 + 512
        {9.2233715e18f, 0xFFFFFF8000000000ull & 0xFFFFFFFFu},
        {9223372036854775808.0f, 0}, // 2^63
        {-9223372036854775808.0f, 0},
        {std::nanf(""), 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepHashResource(c.value), c.entered) << c.value;
}

TEST_F(Steps, TurnFlagsRotateOverTheVisitCount)
{
    struct turn_case {
        bool unit_ai;
        uint32_t step;
        calls flags; // of objects 1..12, visited as numbers 0..11
    };
    // With n as the visit number, "4" falls where n and step + 2 agree modulo 4, and "8" where n
    // and step agree modulo 8. At step 3 that gives n = 1, 5, 9 and n = 3, 11. "T" comes with the
    // first "8" but not with the one eight objects later, so its period is longer than 8.
    // Switching unit AI off removes only the "4" turns.
    const turn_case cases[] = {
        {true, 2, {"4--", "---", "-8T", "---", "4--", "---", "---", "---", "4--", "---", "-8-", "---"}},
        {true, 0, {"-8T", "---", "4--", "---", "---", "---", "4--", "---", "-8-", "---", "4--", "---"}},
        {true, 3, {"---", "4--", "---", "-8T", "---", "4--", "---", "---", "---", "4--", "---", "-8-"}},
        {false, 2, {"---", "---", "-8T", "---", "---", "---", "---", "---", "---", "---", "-8-", "---"}},
        {false, 0, {"-8T", "---", "---", "---", "---", "---", "---", "---", "-8-", "---", "---", "---"}},
    };
    for (const turn_case& c : cases) {
        host.settings.EnableUnitAI = c.unit_ai;
        GScenario& s = Make();
        std::vector<Probe*> objects = Objects(12);
        // Set after the objects are in the table and just before the step, so the single beat of
        // each probe belongs to this count.
        s.SetStepCounter(c.step);
        s.Step();
        calls got;
        for (Probe* o : objects)
            got.push_back(o->flags.empty() ? "" : o->flags.back());
        EXPECT_EQ(got, c.flags) << "step " << c.step << (c.unit_ai ? " with" : " without") << " unit AI";
    }
}

TEST_F(Steps, GarrisonedObjectsCountButAreNotVisited)
{
    GScenario& s = Make();
    std::vector<Probe*> objects = Objects(5);
    objects[1]->Flags |= GMapObjectBase::Garrisoned;
    // Skipping the garrisoned object in the count would make object 5 number 3 instead of 4, and
    // its flags would then be "---".
    s.SetStepCounter(6); // the 4-step turn of numbers 0 and 4
    s.Step();
    EXPECT_EQ(objects[1]->beats, 0);
    EXPECT_EQ(objects[0]->flags, calls{"4--"});
    EXPECT_EQ(objects[4]->flags, calls{"4--"}) << "the garrisoned object still counts";
    EXPECT_EQ(s.MapObjects().Size(), 5u);
}

// Three ways to go are mixed in one walk: flagged beforehand, asked for by the object's own heart
// beat, and flagged by an object visited earlier. Each removal must run unlink, destroy and delete
// to the end before the next begins, without the walk losing its place.
TEST_F(Steps, ObjectsAreRemovedInTheirOrderWhileTheWalkGoesOn)
{
    GScenario& s = Make();
    s.NewMap("Map1", 16, 16);
    std::vector<Probe*> objects = Objects(6);
    for (Probe* o : objects) {
        o->Map = s.Maps()[0].get();
        o->Sector = &s.Maps()[0]->Sector(0, 0);
    }
    // Modifiers are keyed by object ID. Object 2 goes in this step and must take its modifier
    // along, while object 5 stays and keeps its own.
    s.Maps()[0]->AddHeightModifier(2, 8, 0.0f, 1.0f);
    s.Maps()[0]->AddHeightModifier(5, 8, 0.0f, 1.0f);
    objects[0]->Flags |= GMapObjectBase::Removed; // flagged before the step: no heart beat
    objects[1]->remove_me = true;                 // asks for it
    objects[2]->flag_removed = objects[3];        // flags the next one, which goes in this walk
    Probe* last = objects[5];
    s.Step();
    EXPECT_EQ(noted, (calls{"unlink 1", "destroy 1", "delete 1", "unlink 2", "destroy 2", "delete 2", "unlink 4",
                            "destroy 4", "delete 4"}));
    EXPECT_EQ(last->beats, 1) << "the walk reaches the end";
    EXPECT_EQ(s.MapObjects().Size(), 3u);
    std::vector<uint32_t> left;
    for (const auto& entry : s.MapObjects())
        left.push_back(entry.first);
    EXPECT_EQ(left, (std::vector<uint32_t>{3, 5, 6}));
    EXPECT_EQ(s.Maps()[0]->HeightModifiers.count(2), 0u);
    EXPECT_EQ(s.Maps()[0]->HeightModifiers.count(5), 1u);
}

// The step and the swap are both called as usual while stopped. Neither may advance anything, but
// the shown scene still has to learn that it is paused.
TEST_F(Steps, APausedOrWaitingScenarioKeepsItsCountAndHash)
{
    for (bool waiting : {false, true}) {
        GScenario& s = Make();
        s.NewMap("Map1", 16, 16);
        s.SetCurrentMap(s.Maps()[0].get());
        std::vector<Probe*> objects = Objects(2);
        s.Step();
        // One real swap comes first, so there is a current scene whose flag and identity can be
        // compared later.
        s.SwapBuffers();
        const uint32_t hash = s.StateHash();
        waiting ? s.SetWaitingForTurn(true) : s.SetPaused(true);
        GFXMapScene* shown = s.CurrentScene();
        const int fill = s.FillBuffer();
        for (int i = 0; i < 5; ++i) {
            s.Step();
            s.SwapBuffers();
        }
        EXPECT_EQ(s.StepCounter(), 1u);
        EXPECT_EQ(s.StateHash(), hash);
        EXPECT_EQ(objects[0]->beats, 1);
        EXPECT_EQ(s.FillBuffer(), fill) << "no buffer is swapped";
        EXPECT_EQ(s.CurrentScene(), shown);
        EXPECT_TRUE(shown->paused);
        waiting ? s.SetWaitingForTurn(false) : s.SetPaused(false);
        s.Step();
        s.SwapBuffers();
        EXPECT_EQ(s.StepCounter(), 2u);
        // The old scene is no longer the current one after this swap, and its paused flag must be
        // cleared all the same.
        EXPECT_FALSE(shown->paused);
        EXPECT_NE(s.CurrentScene(), shown);
    }
}

TEST_F(Steps, PathMapUpdatesGoOnWhilePausedOrWaitingButNotWithoutUnitAI)
{
    // With one region allowed per step, each step that updates the path map shortens the list by
    // exactly one, so the sizes below count the updates.
    host.settings.map.PathMapUpdatePerStepLimit = 1;
    GScenario& s = Make();
    s.NewMap("Map1", 32, 32);
    gpathmap& paths = *s.Maps()[0]->PathMap;
    // Empties whatever making the map may have queued, so that only the four regions below are
    // counted.
    paths.pending.clear();
    // The corners are (0, 0), (512, 0), (0, 512) and (512, 512), each region 256 wide. The gaps of
    // 256 keep the regions from touching, and the check after the loop confirms that they stay
    // four entries.
    for (int i = 0; i < 4; ++i)
        paths.add_update_region({512.0f * (i % 2), 512.0f * (i / 2), 512.0f * (i % 2) + 256, 512.0f * (i / 2) + 256});
    ASSERT_EQ(paths.pending.size(), 4u);
    s.SetPaused(true);
    s.Step();
    EXPECT_EQ(paths.pending.size(), 3u);
    s.SetPaused(false);
    s.SetWaitingForTurn(true);
    s.Step();
    EXPECT_EQ(paths.pending.size(), 2u);
    EXPECT_EQ(s.StepCounter(), 0u);
    host.settings.EnableUnitAI = false;
    s.SetWaitingForTurn(false);
    s.Step();
    EXPECT_EQ(paths.pending.size(), 2u);
    EXPECT_EQ(s.StepCounter(), 1u) << "objects and the hash still step";
}

TEST_F(Steps, BattalionsBeatEveryFourthStep)
{
    testsupport::call_log log;
    GScenario& s = Make();
    for (int i = 0; i < 9; ++i)
        s.Step();
    EXPECT_EQ(log.of("battalions").size(), 3u) << "steps 0, 4 and 8";
    s.SetPaused(true);
    // 12 is a multiple of 4, so the battalions would beat here if the pause did not hold them
    // back.
    s.SetStepCounter(12);
    s.Step();
    EXPECT_EQ(log.of("battalions").size(), 3u);
}

// Track and fade have separate counters. The first step moves only the fade, the second moves both
// and finishes the fade of length 2, and the third brings the track to its StepCount of 2 and ends
// it. A fourth leaves Step at 2.
TEST_F(Steps, CameraTracksMoveOnlyInCinematicModeAndFadesAlways)
{
    GScenario& s = Make();
    s.NewMap("Map1", 16, 16);
    GCameraTrack* track = &s.Maps()[0]->CameraTrack;
    track->StepCount = 2;
    track->Name = "NoSuchTrigger";
    track->FadeLength = 2;
    s.Step();
    EXPECT_EQ(track->Step, 0u) << "not cinematic";
    EXPECT_EQ(track->FadeStep, 1);
    s.SetCinematic(true);
    s.Step();
    EXPECT_EQ(track->Step, 1u);
    EXPECT_EQ(track->FadeHeld, 1) << "the fade out covers the screen";
    EXPECT_EQ(track->FadeLength, 0);
    s.Step();
    EXPECT_EQ(track->StepCount, 0u) << "the track ends";
    EXPECT_TRUE(track->Name.empty());
    s.Step();
    EXPECT_EQ(track->Step, 2u);

    track->FadeStep = 0;
    // A negative length is a fade in that lasts as many steps as its absolute value, here three.
    // It also ends with a length of 0, but FadeStep stays at 3, which the last check relies on.
    track->FadeLength = -3;
    for (int i = 0; i < 3; ++i)
        s.Step();
    EXPECT_EQ(track->FadeLength, 0);
    EXPECT_EQ(track->FadeHeld, 1) << "a fade in leaves the cover flag";

    host.settings.EnableUnitAI = false;
    // A new fade is pending in cinematic mode, so FadeStep would go from 3 to 4 if the step still
    // moved it.
    track->FadeLength = 5;
    s.Step();
    EXPECT_EQ(track->FadeStep, 3) << "without unit AI nothing moves";
}

TEST_F(Steps, InlineModeRunsTheStepInTheNextFinishAndOnceMoreAtDestruction)
{
    host.settings.InlineStep = true;
    testsupport::call_log log;
    GScenario& s = Make();
    // In this mode starting only defers the work: no thread runs and the count stays at 0 until
    // FinishStep performs the step on the calling thread.
    s.StartStep();
    EXPECT_FALSE(s.StepRunning());
    EXPECT_EQ(s.StepCounter(), 0u);
    s.FinishStep();
    EXPECT_EQ(s.StepCounter(), 1u);
    log.clear("scenario");
    // No step has been started since the last finish, yet the destructor's FinishStep runs one
    // more. The scenario is reset directly, which is fine because the test made no probes, and s
    // must not be used after this.
    scenario.reset();
    EXPECT_EQ(log.of("scenario"), (calls{"FinishStep", "Step"}));
}

TEST_F(Steps, OnItsOwnThreadTheStepRunsUntilTheJoin)
{
    GScenario& s = Make();
    s.NewMap("Map1", 16, 16);
    Objects(3);
    s.StartStep();
    // StepRunning stays true until the join, even if the thread has already done its work, so this
    // check does not depend on timing.
    EXPECT_TRUE(s.StepRunning());
    s.FinishStep();
    EXPECT_FALSE(s.StepRunning());
    EXPECT_EQ(s.StepCounter(), 1u);
    s.StartStep();
    s.StartStep(); // without a join between: the second waits for the first
    // The second start has joined the first, so one join is enough here and both steps are
    // counted: 1 + 2 = 3.
    s.JoinStepThread();
    EXPECT_EQ(s.StepCounter(), 3u);
}

// The step thread advances the track; the swap after the join samples it
// into the scene that becomes current (also the thread test of the track).
TEST_F(Steps, TheSwapSamplesTheTrackTheStepThreadAdvanced)
{
    GScenario& s = Make();
    s.NewMap("Map1", 16, 16);
    s.SetCurrentMap(s.Maps()[0].get());
    GCameraTrack& track = s.Maps()[0]->CameraTrack;
    GCameraKey from, to;
    to.Position[0] = 400.0f;
    // The 400 units are covered in 4 steps, 100 per step. After step 2 the blend therefore runs
    // from 200 to 300, the current position and the next one.
    track.SetPath(-1.0f, {from, to}); // 4 steps
    s.SetCinematic(true);
    // Stops at 3 because the fourth step would reach the end of the track. FinishStep has to come
    // before the swap, since the swap reads the track that the step thread writes.
    for (uint32_t step = 1; step <= 3; ++step) {
        s.StartStep();
        s.FinishStep();
        s.SwapBuffers();
        ASSERT_NE(s.CurrentScene(), nullptr);
        const GFXCameraBlend& blend = s.CurrentScene()->camera_blend;
        EXPECT_EQ(blend.positions[0][0], 100.0f * static_cast<float>(step)) << step;
        EXPECT_EQ(blend.positions[1][0], 100.0f * static_cast<float>(step + 1)) << step;
        EXPECT_TRUE(s.CurrentScene()->cinematic);
    }
}

TEST_F(Steps, FinishStepRebuildsDirtyTerrainAndEmptiesTheRectangle)
{
    GScenario& s = Make();
    s.NewMap("A", 16, 16);
    s.NewMap("B", 16, 16);
    s.Maps()[0]->DirtyX0 = 2, s.Maps()[0]->DirtyY0 = 3, s.Maps()[0]->DirtyX1 = 5, s.Maps()[0]->DirtyY1 = 6;
    // X0 equals X1, so the rectangle has no width although its rows span 3 to 6. It must be left
    // exactly as it is, not reset.
    s.Maps()[1]->DirtyX0 = 2, s.Maps()[1]->DirtyY0 = 3, s.Maps()[1]->DirtyX1 = 2, s.Maps()[1]->DirtyY1 = 6; // empty
    s.FinishStep();
    for (const auto& map : s.Maps()) {
        // A rebuilt map gets its rectangle turned inside out, with the largest int as the low edge
        // and the smallest as the high edge, so that the first point added by minimum and maximum
        // sets both. The smallest is written as a subtraction because 2147483648 does not fit an
        // int.
        EXPECT_EQ(map->DirtyX0, map->Index == 0 ? 2147483647 : 2);
        EXPECT_EQ(map->DirtyX1, map->Index == 0 ? -2147483647 - 1 : 2);
    }
    EXPECT_EQ(s.Maps()[0]->DirtyY0, 2147483647);
    EXPECT_EQ(s.Maps()[0]->DirtyY1, -2147483647 - 1);
}

// The log is cleared before each call that is checked, so every comparison shows the work of one
// step or one swap. All maps begin filling before any of them ends.
TEST_F(Steps, TheSwapShowsTheFilledSceneWithTheLocalSelection)
{
    GScenario& s = Make(13, &scenes);
    s.NewMap("A", 16, 16);
    s.NewMap("B", 16, 16);
    s.SetCurrentMap(s.Maps()[0].get());
    s.Step();
    EXPECT_EQ(scenes.log, (calls{"map 0 scene 0: BeginFill", "map 1 scene 0: BeginFill", "map 0 scene 0: EndFill",
                                 "map 1 scene 0: EndFill"}));
    scenes.log.clear();
    s.SwapBuffers();
    EXPECT_EQ(s.FillBuffer(), 1);
    EXPECT_EQ(s.CurrentScene(), s.Maps()[0]->scenes[0]);
    EXPECT_EQ(s.CurrentScene()->action_targets.player, 1);
    EXPECT_EQ(scenes.log, (calls{"map 1 scene 0: CopyFromMap from map 1 scene 1",
                                 "map 0 scene 0: CopyFromMap from map 0 scene 1"}))
        << "every filled scene copies from its map's other scene, the current map's last";
    scenes.log.clear();
    s.Step();
    EXPECT_EQ(scenes.log, (calls{"map 0 scene 1: BeginFill", "map 1 scene 1: BeginFill", "map 0 scene 1: EndFill",
                                 "map 1 scene 1: EndFill"}));
    // The second swap completes the cycle: buffer 1 was filled and is now shown, and buffer 0 is
    // filled next.
    s.SwapBuffers();
    EXPECT_EQ(s.FillBuffer(), 0);
    EXPECT_EQ(s.CurrentScene(), s.Maps()[0]->scenes[1]);
}

TEST(StepFraction, TheHostsAccumulatorOverOneStepClamped)
{
    GTestSimHost host;
    GScenario scenario(host);
    // One step is 0x40000 ticks, so 0x10000 gives 0.25. Anything below zero gives 0 and anything
    // over one step gives 1, including both ends of the 64-bit range, where careless arithmetic
    // would overflow.
    const struct {
        int64_t ticks;
        float fraction;
    } cases[] = {{0, 0.0f},       {-5, 0.0f},   {std::numeric_limits<int64_t>::min(), 0.0f},
                 {0x10000, 0.25f}, {0x20000, 0.5f}, {0x40000, 1.0f},
                 {0x40001, 1.0f},  {std::numeric_limits<int64_t>::max(), 1.0f}};
    for (const auto& c : cases) {
        host.step_accumulator = c.ticks;
        EXPECT_EQ(scenario.StepFraction(), c.fraction) << c.ticks;
        EXPECT_EQ(StepFractionOf(c.ticks), c.fraction) << c.ticks;
    }
}

// Voices through the audio system's null device on the stepped clock.
class Voices : public Steps {
protected:
    void SetUp() override
    {
        Steps::SetUp();
        platform::test::reset_dsound();
        platform::test::set_audio_backend("null");
        // Playback time now moves only through advance_audio, so whether a voice is still playing
        // does not depend on how fast the test runs.
        platform::test::use_stepped_audio_clock(true);
        // The effects are looked up by bare name, so the working directory has to be the one that
        // receives the wave files.
        cwd.emplace(work.path());
        ASSERT_TRUE(audio_system().SetUp(reinterpret_cast<HWND>(1), 6, 1600.0f, 6400.0f, 1.0f, 32.0f));
        host.window_active = true;
        testsupport::wav_format f;
        f.rate = 48000;
        // Each file holds 480 samples, and advancing the clock by 480 is what ends a voice in the
        // test below.
        for (const char* name : {"A", "B", "C", "D"})
            work.write(std::string(name) + ".wav", testsupport::wav_file(f, std::vector<int16_t>(480, 8192)));
        Make();
    }
    void TearDown() override
    {
        Steps::TearDown(); // the scenario gives back its voice
        audio_system().TakeDown();
        platform::test::set_audio_backend("");
        platform::test::reset_dsound();
        // Leaves the temporary directory before the member that owns it is destroyed.
        cwd.reset();
    }
    GSoundEffect* Voice(const char* name)
    {
        GSoundEffect* effect = audio_system().registry.FindOrCreate(name);
        // The use taken by Acquire passes to the voice queue, which must give it back whether the
        // voice is played, dropped or replaced. The tests follow this through use_count.
        scenario->QueueVoice(audio_system().registry.Acquire(effect), 1.0f, 2.0f, 3.0f);
        return effect;
    }
    static int Plays() { return platform::test::dsound_call_count(platform::test::dsound_call::play); }

    testsupport::temp_dir work;
    std::optional<testsupport::scoped_cwd> cwd;
};

// A and B are queued together: A plays and keeps its one use, B is dropped and its use returned. C
// arrives while A plays and is dropped as well. Once A has run out, D replaces it and A's use goes
// back to 0.
TEST_F(Voices, OneVoiceAtATime)
{
    GSoundEffect* a = Voice("A");
    GSoundEffect* b = Voice("B");
    scenario->PlayQueuedSounds();
    EXPECT_EQ(scenario->CurrentVoice(), a) << "the first call of the step";
    EXPECT_EQ(Plays(), 1);
    EXPECT_EQ(a->use_count, 1u);
    EXPECT_EQ(b->use_count, 0u);
    EXPECT_TRUE(scenario->VoiceQueue().empty());

    GSoundEffect* c = Voice("C");
    scenario->PlayQueuedSounds();
    EXPECT_EQ(scenario->CurrentVoice(), a) << "A still plays";
    EXPECT_EQ(c->use_count, 0u);
    EXPECT_EQ(Plays(), 1);

    platform::test::advance_audio(480);
    GSoundEffect* d = Voice("D");
    scenario->PlayQueuedSounds();
    EXPECT_EQ(scenario->CurrentVoice(), d);
    EXPECT_EQ(a->use_count, 0u);
    EXPECT_EQ(Plays(), 2);
}

TEST_F(Voices, SoundsOverlapAndAreHeardOnlyInAnActiveWindow)
{
    GSoundEffect* a = audio_system().registry.FindOrCreate("A");
    // Plain sounds are queued without Acquire, unlike voices, so their use count stays at 0
    // throughout. The same effect queued twice plays twice.
    for (int i = 0; i < 2; ++i)
        scenario->QueueSoundEffect(a, 0.0f, 0.0f, 0.0f);
    scenario->PlayQueuedSounds();
    EXPECT_EQ(Plays(), 2);
    EXPECT_EQ(a->use_count, 0u);
    EXPECT_TRUE(scenario->QueuedSounds().empty());

    host.window_active = false;
    scenario->QueueSoundEffect(a, 0.0f, 0.0f, 0.0f);
    GSoundEffect* b = Voice("B");
    scenario->PlayQueuedSounds();
    // Still 2: neither the sound nor the voice reached the device, though both queues were
    // processed.
    EXPECT_EQ(Plays(), 2);
    EXPECT_EQ(scenario->CurrentVoice(), b) << "a silent voice still becomes the current one";
    EXPECT_EQ(a->use_count, 0u);
}

} // namespace
