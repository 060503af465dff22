// Corpses: dying, the death pose counted in animation marks, decay and the
// guard against a mode loop.
#include "game/tests/unit_world.h"

#include "render/animation.h"
#include "render/mesh.h"
#include "testsupport/program_log.h"
#include "util/log.h"

namespace {

using unitworld::Units;

// Knights are killed and the corpses they leave are stepped by hand through dying, an optional
// death pose and decaying. One heartbeat advances the animation by a quarter second and can pass
// through several modes, so an animation without frames decays within its first step. Script hooks
// on the knight count how often dying ended and decay began, and some tests replace a hook to
// steer the corpse's mode or its wait count.
const bool no_turn[3] = {false, false, false};

// The hooks are set on the knight's template, so they have to be in place before a corpse reaches
// the mode that calls them. Their counters live in the script state and add up over a test's
// rounds.
class Corpses : public Units {
protected:
    Corpses()
    {
        knight.HitPointCap = 1;
        // Dying ends where the last frame begins, at 4 * 0.25 = 1.0, and not at the duration of
        // 1.25.
        dying.frame_count = 5; // four quarter-second frames to the last one
        dying.frame_duration = 0.25f;
        dying.duration = 1.25f;
        dying.events.reset(6);
        // The marks fall at 0, 0.25 and so on up to 1.25, so one lies exactly on the end at 1.0,
        // where a held pose keeps meeting it.
        for (uint32_t i = 0; i < 6; ++i)
            dying.events[i] = {GDeadObject::death_pose_mark, 0.25f * static_cast<float>(i)};
        knight.OnDecaying = Function("decays = 0 function decay(o) decays = decays + 1 end", "decay", {"decays"});
        knight.OnEndDying = Function("ends = 0 pose = 0 function ended(o) ends = ends + 1 end", "ended",
                                     {"ends", "pose"});
    }
    GDeadObject* Dead(GAnimation* animation)
    {
        GUnitBI* unit = Make(knight, 1);
        // The corpse takes over the unit's animation, so it is set before the kill.
        unit->CurAnimation = animation;
        unit->Kill();
        // The qualifier is needed because inside this class the plain name means the class itself.
        // The first corpse is taken, so a test that calls this again removes the earlier one
        // beforehand.
        return Units::Corpses().at(0);
    }
    // Steps until removed; the number of steps.
    int StepsToRemoval(GDeadObject* corpse)
    {
        int steps = 0;
        // HeartBeat returns true in the step that asks for removal. That step is not counted in
        // the loop, hence the 1 added below. A corpse that stays gives 1001.
        while (!corpse->HeartBeat(0, no_turn, nullptr) && steps < 1000)
            ++steps;
        return steps + 1;
    }
    std::vector<std::string> Counts() { return Output("out(ends, decays)"); }

    GAnimation dying;
};

TEST_F(Corpses, NoFramesDecaysAtOnce)
{
    GAnimation empty;
    // A missing animation and one with zero frames must behave alike.
    for (GAnimation* animation : {static_cast<GAnimation*>(nullptr), &empty}) {
        GDeadObject* corpse = Dead(animation);
        corpse->HeartBeat(0, no_turn, nullptr);
        EXPECT_EQ(corpse->Mode, GDeadObject::decaying);
        // The heartbeat does not free the corpse, so the test unlinks it from its sector before
        // deleting it. The killed knight is unlinked in the same way before it is dropped from the
        // fixture's list.
        corpse->UnlinkFromSector(corpse->Sector);
        delete corpse;
        made.back()->UnlinkFromSector(made.back()->Sector);
        made.pop_back();
    }
    // Decay began once in each round, and OnEndDying did not run, since there was no dying
    // animation to end.
    EXPECT_EQ(Counts(), (std::vector<std::string>{"0 2"}));
}

TEST_F(Corpses, TheDyingAnimationEndsAtItsLastFrame)
{
    GDeadObject* corpse = Dead(&dying);
    EXPECT_EQ(corpse->AnimationEnd, 1.0f);
    // Three steps reach 0.75, still short of the end at 1.0; the fourth reaches it. With no wait
    // count set, the corpse goes on to decaying in that same step.
    for (int i = 0; i < 3; ++i)
        corpse->HeartBeat(0, no_turn, nullptr);
    EXPECT_EQ(corpse->Mode, GDeadObject::dying);
    corpse->HeartBeat(0, no_turn, nullptr);
    EXPECT_EQ(corpse->Mode, GDeadObject::decaying);
    EXPECT_EQ(corpse->AnimationPosition, 1.0f);
    EXPECT_EQ(Counts(), (std::vector<std::string>{"1 1"}));
}

TEST_F(Corpses, APoseOfThreeMarksHoldsUntilThreeHavePassed)
{
    // A native "OnEndDying" that sets the wait count, as a script would.
    state.L.RegisterFunction("pose3", [](LuaState* L) {
        unitworld::Object(static_cast<uint32_t>(L->Slot(1)->u))->AsDead()->DeathPoseWaitCount = 3;
        return 0;
    });
    state.L.GetGlobal("pose3");
    // This replaces the hook that counts the ends, which is why the decay count alone is read at
    // the end.
    knight.OnEndDying = state.L.g->MakeObjectRef(*state.L.Slot(-1));
    GDeadObject* corpse = Dead(&dying);
    int steps = 0;
    while (corpse->Mode != GDeadObject::death_pose && steps < 1000) {
        corpse->HeartBeat(0, no_turn, nullptr);
        ++steps;
    }
    ASSERT_EQ(corpse->Mode, GDeadObject::death_pose);
    // Held at the end, the pose meets the mark at 1.0 once per step; the
    // first pose pass ran in the step that ended the dying.
    EXPECT_EQ(steps, 4);
    // The hook set 3 and the step that ended the dying already used one mark. The next two steps
    // use up the rest, and decay begins when the count reaches 0.
    EXPECT_EQ(corpse->DeathPoseWaitCount, 2);
    corpse->HeartBeat(0, no_turn, nullptr);
    EXPECT_EQ(corpse->Mode, GDeadObject::death_pose);
    EXPECT_EQ(corpse->DeathPoseWaitCount, 1);
    corpse->HeartBeat(0, no_turn, nullptr);
    EXPECT_EQ(corpse->Mode, GDeadObject::decaying);
    EXPECT_EQ(corpse->AnimationEnd, corpse->AnimationPosition);
    EXPECT_EQ(Output("out(decays)"), (std::vector<std::string>{"1"}));
}

TEST_F(Corpses, QuickDeathSkipsOnlyTheEndOfDying)
{
    host.settings.QuickUnitDeath = true;
    GDeadObject* corpse = Dead(&dying);
    // The dying animation still takes its four steps; the setting leaves out the OnEndDying call,
    // so the first counter stays at 0.
    for (int i = 0; i < 4; ++i)
        corpse->HeartBeat(0, no_turn, nullptr);
    EXPECT_EQ(corpse->Mode, GDeadObject::decaying);
    EXPECT_EQ(Counts(), (std::vector<std::string>{"0 1"}));
}

TEST_F(Corpses, DecayFadesByOne240thEachStep)
{
    struct row {
        float transparency;
        int steps;
    };
    // From 0.5 it takes 120 steps of 1/240 to fade out, and the 121st removes the corpse. The
    // value 0.001 is smaller than one such step, so the first one is enough.
    for (const row r : {row{0.5f, 121}, row{0.001f, 1}}) {
        GDeadObject* corpse = Dead(nullptr);
        // Decaying is set by hand so that the first heartbeat already fades and the count holds no
        // dying steps.
        corpse->Mode = GDeadObject::decaying;
        corpse->Transparency = r.transparency;
        EXPECT_EQ(StepsToRemoval(corpse), r.steps) << r.transparency;
        corpse->UnlinkFromSector(corpse->Sector);
        delete corpse;
        made.back()->UnlinkFromSector(made.back()->Sector);
        made.pop_back();
    }
}

TEST_F(Corpses, AModeLoopIsCutAfterTwentyPasses)
{
    state.L.RegisterFunction("restart", [](LuaState* L) {
        // Mode 0 is dying. Without an animation it leads straight back to decaying, which calls
        // this hook again, so a single heartbeat would not end by itself.
        unitworld::Object(static_cast<uint32_t>(L->Slot(1)->u))->AsDead()->Mode = 0;
        return 0;
    });
    state.L.GetGlobal("restart");
    knight.OnDecaying = state.L.g->MakeObjectRef(*state.L.Slot(-1));
    GDeadObject* corpse = Dead(nullptr);
    // The guard ends the heartbeat but not the corpse: false means it stays on the map.
    EXPECT_FALSE(corpse->HeartBeat(0, no_turn, nullptr));
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "forced to break proccess death loop 0 Knight");
    EXPECT_EQ(corpse->Mode, GDeadObject::dying) << "cut off where the last pass left it";
}

TEST_F(Corpses, TheTwinFollowsTheMeshAndIsNeverPicked)
{
    static GMesh mesh;
    GDeadObject* corpse = Dead(nullptr);
    corpse->CurMesh = &mesh;
    corpse->HeartBeat(0, no_turn, nullptr);
    GFXModeledObject* twin = corpse->Twins[0];
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(twin->flags & GFXMapObjectBase::Corpse);
    EXPECT_FALSE(twin->flags & GFXMapObjectBase::Selectable);
    EXPECT_EQ(twin->player, 1);
    EXPECT_EQ(twin->mesh, &mesh);
    corpse->CurMesh = nullptr;
    // The twin is brought in line with the mesh at each heartbeat, so clearing CurMesh takes
    // effect with the next one.
    corpse->HeartBeat(0, no_turn, nullptr);
    EXPECT_EQ(corpse->Twins[0], nullptr) << "released without a mesh";
}

} // namespace
