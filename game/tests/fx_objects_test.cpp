// Particle emitters, lights and markers on a small map: the emitter timers and
// ramps, fog hiding and debug icons, the light twin's values, the markers'
// undrawn list, footprints and path-map squares.
#include "game/light_object.h"
#include "game/marker_object.h"
#include "game/particle_object.h"
#include "game/template_registry.h"
#include "pathfinding/path_grid.h"
#include "render/animation.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "scene/map_scene.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// Shared ground for the tests below: one map, the templates and the objects made from them. Member
// order matters, since destruction runs backwards: objects go before the map's scenario, and that
// before the host it was built with. The destructor empties the objects first, while all the rest
// still stands.
class FxObjects : public ::testing::Test {
protected:
    FxObjects() : map(*scenario.NewMap("Fx", 32, 32)) { testsupport::use_temporary_appdata(); }
    ~FxObjects() override { objects.clear(); }

    // The regions the path map is to update, as x0, y0, x1, y1; emptied.
    std::vector<std::vector<float>> TakeSquares()
    {
        std::vector<std::vector<float>> squares;
        for (const cpathmap_update_region& r : map.PathMap->pending)
            squares.push_back({r.x0, r.y0, r.x1, r.y1});
        map.PathMap->pending.clear();
        return squares;
    }

    template <class O>
    O* Make(GMapObjectBaseTemplate& t, float x, float y, uint32_t level = 0, int32_t player = 0)
    {
        // Objects face along +x with z up, which the footprint and twin checks below count on.
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        GMapObjectBase* o = t.NewObject(&map, next_id++, x, y, level, 0, forward, up, player);
        // Ownership is taken before the cast, so an object of an unexpected type is still freed
        // although the caller gets null. The returned pointer is good until objects is cleared.
        objects.emplace_back(o);
        return dynamic_cast<O*>(o);
    }

    // Templates outlive the objects made from them.
    template <class T>
    T& Keep(const char* name)
    {
        // Holding templates by unique_ptr keeps earlier references valid when the vector grows.
        templates.push_back(std::make_unique<T>(name));
        return static_cast<T&>(*templates.back());
    }

    GTestSimHost host;
    std::vector<std::unique_ptr<GMapObjectBaseTemplate>> templates;
    GScenario scenario{host};
    GAIMap& map;
    uint32_t next_id = 1;
    std::vector<std::unique_ptr<GMapObjectBase>> objects;
};

// Steps until the predicate holds; 0 when it never does within the limit.
template <class F>
int StepsUntil(GMapObjectBase& o, F done, int limit = 200)
{
    for (int step = 1; step <= limit; ++step) {
        // The first argument picks which of the two scenes is filled. Alternating it shows that
        // the timers advance once per call, whichever scene that is. Counting starts at 1, which
        // leaves 0 free to mean failure.
        o.HeartBeat(step % 2, nullptr, nullptr);
        if (done())
            return step;
    }
    return 0;
}

TEST_F(FxObjects, EmitterReachesFullyOnAfterOneLifeSpan)
{
    struct row {
        float life_span;
        int steps;
    };
    // A step is a quarter of a second, so a life span of 4 takes 4 / 0.25 = 16 steps plus one
    // before Mode drops to 0. The sign is ignored (-2 acts as 2, 8 + 1 steps), and 0 acts as a
    // ramp of one step, 1 + 1.
    for (const row r : {row{4.0f, 17}, row{-2.0f, 9}, row{2.0f, 9}, row{0.0f, 2}}) {
        SCOPED_TRACE(r.life_span);
        auto& t = Keep<GParticleObjectTemplate>("Smoke");
        t.Params.LifeSpan = r.life_span;
        auto* e = Make<GParticleObject>(t, 100, 100);
        EXPECT_EQ(e->Mode, 1);
        EXPECT_EQ(StepsUntil(*e, [&] { return e->Mode == 0; }), r.steps);
        // Index 0 holds the current value and index 1 the next; both must have reached 1 when the
        // ramp is over.
        EXPECT_EQ(e->Params.AgeMax[0], 1.0f);
        EXPECT_EQ(e->Params.AgeMax[1], 1.0f);
    }
}

TEST_F(FxObjects, SwitchOffCountThenRemovalAtTheEndOfTheRamp)
{
    auto& t = Keep<GParticleObjectTemplate>("Sparks");
    // Eight steps are fewer than the 17 of the switch-on ramp, so the count runs out while the
    // emitter is still coming on, and switching off must cut that ramp short.
    t.TimeToTurnOff = 8;
    auto* e = Make<GParticleObject>(t, 100, 100);
    for (int step = 1; step <= 7; ++step)
        EXPECT_FALSE(e->HeartBeat(0, nullptr, nullptr));
    EXPECT_NE(e->Mode, -1);
    EXPECT_FALSE(e->HeartBeat(0, nullptr, nullptr));
    EXPECT_EQ(e->Mode, -1);
    EXPECT_EQ(e->TimeToTurnOff, 0);
    // The 8th step is the first of the 17 steps of the switch-off ramp.
    int removed_after = 0;
    // HeartBeat returns true when the object is due for removal but does not delete it, so the
    // loop has to stop at the first true.
    for (int step = 1; step <= 40 && !removed_after; ++step)
        if (e->HeartBeat(0, nullptr, nullptr))
            removed_after = step;
    EXPECT_EQ(removed_after, 16);
}

TEST_F(FxObjects, NoSwitchOffCountMeansNever)
{
    // Zero is also where a finished count rests, so it must not be read as a count that has just
    // run out.
    for (int32_t count : {-1, 0}) {
        SCOPED_TRACE(count);
        auto& t = Keep<GParticleObjectTemplate>("Fire");
        t.TimeToTurnOff = count;
        auto* e = Make<GParticleObject>(t, 100, 100);
        // A hundred steps go well past the switch-on ramp, so Mode 0 here is the settled state.
        for (int step = 0; step < 100; ++step)
            ASSERT_FALSE(e->HeartBeat(0, nullptr, nullptr));
        EXPECT_EQ(e->Mode, 0);
    }
}

TEST_F(FxObjects, TurnOnDuringTheSwitchOffRampCancelsTheRemoval)
{
    auto& t = Keep<GParticleObjectTemplate>("Dust");
    auto* e = Make<GParticleObject>(t, 100, 100);
    e->TurnOff();
    // TurnOff starts raising AgeMin at once: with a ramp of 16 quarter-second steps, the next
    // value is 1 / 16 = 0.0625.
    EXPECT_EQ(e->Params.AgeMin[1], 0.0625f);
    // Ten steps stay inside the switch-off ramp, so removal is not yet due.
    for (int step = 0; step < 10; ++step)
        ASSERT_FALSE(e->HeartBeat(0, nullptr, nullptr));
    e->TurnOn();
    EXPECT_EQ(e->Mode, 1);
    // Switching on again starts AgeMax from 0 instead of resuming from where it was.
    EXPECT_EQ(e->Params.AgeMax[0], 0.0f);
    // Forty steps outlast both ramps. A removal left over from TurnOff would show up here as a
    // true return.
    for (int step = 0; step < 40; ++step)
        ASSERT_FALSE(e->HeartBeat(0, nullptr, nullptr));
    EXPECT_EQ(e->Mode, 0);
}

TEST_F(FxObjects, PhaseWrapsIntoZeroToOne)
{
    struct row {
        float next, current;
    };
    for (const row r : {row{1.25f, 0.25f}, row{-0.25f, 0.75f}, row{0.5f, 0.5f}, row{3.0f, 0.0f}}) {
        SCOPED_TRACE(r.next);
        GParticleEffectParams p;
        p.Time[1] = r.next;
        // Mode 0 and count -1 keep the ramps and the switch-off count out of the way, so only the
        // phase moves.
        int32_t mode = 0, count = -1;
        p.AdvanceTimers(mode, count);
        // AdvanceTimers makes the wrapped next phase current, then moves next on by 1 / 16. For
        // example, -0.25 wraps to 0.75 and next becomes 0.8125; a whole number such as 3 wraps to
        // 0, not 1.
        EXPECT_FLOAT_EQ(p.Time[0], r.current);
        EXPECT_FLOAT_EQ(p.Time[1], r.current + 0.0625f);
    }
}

TEST_F(FxObjects, FogHidesTheTwinButTheRampsGoOn)
{
    auto& t = Keep<GParticleObjectTemplate>("Smoke");
    auto* e = Make<GParticleObject>(t, 100, 100);
    // The twin is made by the first heartbeat, so one must run before there is anything to hide.
    e->HeartBeat(0, nullptr, nullptr);
    ASSERT_NE(e->ParticleTwins[0], nullptr);
    EXPECT_FALSE((e->ParticleTwins[0]->flags & GFXMapObjectBase::Hidden));
    scenario.SetFogOfWar(true); // a new map is fogged everywhere
    const float before = e->Params.AgeMax[1];
    e->HeartBeat(0, nullptr, nullptr);
    EXPECT_TRUE((e->ParticleTwins[0]->flags & GFXMapObjectBase::Hidden));
    // Were the ramp to stop in the fog, an emitter coming back into view would show an outdated
    // stage.
    EXPECT_GT(e->Params.AgeMax[1], before);
    // A template that does not hide in the fog is drawn.
    t.HideInFogofWar = 0;
    e->HeartBeat(0, nullptr, nullptr);
    EXPECT_FALSE((e->ParticleTwins[0]->flags & GFXMapObjectBase::Hidden));
}

TEST_F(FxObjects, EmitterTwinCarriesTheBlockAndThePlace)
{
    auto& t = Keep<GParticleObjectTemplate>("Smoke");
    t.HasReflection = 0;
    t.Params.Speed = 40.0f;
    GFXMapScene& scene = *map.scenes[1];
    auto* e = Make<GParticleObject>(t, 700, 100);
    e->Hover = 5.0f;
    // Filling scene 1 makes a twin for that scene alone; slot 0 stays null until scene 0 is
    // filled.
    e->HeartBeat(1, nullptr, nullptr);
    const GFXParticleEffect* twin = e->ParticleTwins[1];
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(e->ParticleTwins[0], nullptr);
    EXPECT_EQ(twin->block.Speed, 40.0f);
    EXPECT_EQ(twin->block.AgeMax[1], e->Params.AgeMax[1]);
    EXPECT_TRUE(twin->flags & 0x4000);
    // The fourth column of the world matrix holds the position. The height there is the emitter's
    // Elevation plus its Hover of 5.
    EXPECT_EQ(twin->world[0][3], 700.0f);
    EXPECT_EQ(twin->world[2][3], e->Elevation + 5.0f);
    ASSERT_NE(twin->sector, nullptr);
    EXPECT_EQ(twin->sector->column, 1);
    // Moves the existing twin directly, without another heartbeat.
    e->PlaceGFXObjects(10, 20, 30);
    EXPECT_EQ(twin->world[1][3], 20.0f);
    objects.clear(); // its twins go to the scene's deletions
    // The deletions are carried out here, after which the twin pointer above must not be used.
    scene.FlushPendingDeletes();
}

TEST_F(FxObjects, DebugIconOfAnEmitterIsTheComplementOfItsColours)
{
    auto& t = Keep<GParticleObjectTemplate>("Smoke");
    auto* e = Make<GParticleObject>(t, 100, 100);
    e->HeartBeat(0, nullptr, nullptr);
    // The icon is not made until a heartbeat runs with the debug setting on.
    EXPECT_EQ(e->SphereTwins[0], nullptr);
    host.settings.DrawHiddenUnits = true;
    e->HeartBeat(0, nullptr, nullptr);
    const GFXSphereIcon* icon = e->SphereTwins[0];
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->radius, 12.0f);
    // Cyan is one minus pure red in each colour channel, while alpha stays at 1.
    const float cyan[4] = {0, 1, 1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(icon->color[i], cyan[i]) << i;
    host.settings.DrawHiddenUnits = false;
    e->HeartBeat(0, nullptr, nullptr);
    // Switching the setting off hides the icon and keeps the object, so the pointer is still good.
    EXPECT_TRUE((icon->flags & GFXMapObjectBase::Hidden));
}

TEST_F(FxObjects, LightTwinValues)
{
    auto& t = Keep<GLightObjectTemplate>("Lamp");
    t.Color[0] = 1;
    t.Color[1] = t.Color[2] = 0;
    t.Intensity = 3;
    t.Cap = 2.5f;
    auto* light = Make<GLightObject>(t, 100, 200);
    EXPECT_TRUE(light->Flags & GMapObjectBase::Enabled);
    EXPECT_FALSE(light->HeartBeat(0, nullptr, nullptr));
    const GFXLightObject* twin = light->LightTwins[0];
    ASSERT_NE(twin, nullptr);
    // Colour is multiplied by intensity and by 1000: 1 x 3 x 1000. The cap below is passed on
    // unscaled.
    EXPECT_EQ(twin->color[0], 3000.0f);
    EXPECT_EQ(twin->color[1], 0.0f);
    // The range is where the strength divided by the squared distance has fallen to 0.1: 3000 /
    // 173.205² = 0.1.
    EXPECT_NEAR(twin->range, 173.205f, 0.001f);
    EXPECT_EQ(twin->strength, 3000.0f);
    EXPECT_EQ(twin->cap, 2.5f);
    EXPECT_EQ(twin->position[1], 200.0f);
    // The flag is looked at during the heartbeat, so the twin is hidden by the next call and not
    // by clearing the flag.
    light->Flags &= ~GMapObjectBase::Enabled;
    light->HeartBeat(0, nullptr, nullptr);
    EXPECT_TRUE((twin->flags & GFXMapObjectBase::Hidden));
    EXPECT_EQ(light->LightTwins[1], nullptr);
}

TEST_F(FxObjects, LightIconColours)
{
    struct row {
        float colour[3];
        float icon[3];
    };
    // The icon shows the colour scaled to half unit length, so brightness drops out: (0, 3, 4) has
    // length 5 and gives (0, 0.3, 0.4). Black has length 0, so dividing by it must be avoided.
    const row rows[] = {
        {{1, 0, 0}, {0.5f, 0, 0}},
        {{0, 3, 4}, {0, 0.3f, 0.4f}},
        {{0, 0, 0}, {0, 0, 0}}, // black, never NaN
    };
    for (const row& r : rows) {
        float out[4];
        LightIconColour(r.colour, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(out[i], r.icon[i]) << r.colour[0] << "," << r.colour[1] << " channel " << i;
        EXPECT_EQ(out[3], 1.0f);
    }
}

TEST_F(FxObjects, LightsStandOnTheGroundAndTheBuiltInMakesThem)
{
    // The registry is local to this test and so dies before the fixture's objects, which would
    // then outlive their template.
    GTemplateRegistry registry;
    registry.Load(host); // no main state: the built-ins only
    GMapObjectBaseTemplate* point = registry.FindByName("Light-Point Light");
    ASSERT_NE(point, nullptr);
    // Level 1 is asked for on purpose; the light must still end up on level 0.
    auto* light = Make<GLightObject>(*point, 300, 300, 1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->MapLevel, 0u);
    EXPECT_EQ(light->Intensity, 3.0f);
    EXPECT_EQ(light->Cap, 2.0f);
    // This is 1 / sqrt(3), the channel value of an even white scaled to unit length.
    EXPECT_EQ(light->Color[1], 0.57735032f);
    objects.clear(); // before the registry goes
}

TEST_F(FxObjects, MarkerWithoutViewIsListedUndrawn)
{
    GFXMapScene& scene = *map.scenes[1];
    auto& t = Keep<GMarkerObjectTemplate>("Spot");
    auto* hidden = Make<GMarkerObject>(t, 50, 60, 0, 3);
    // A marker takes its View when it is made, so changing the template now affects the second
    // marker and leaves the first without view.
    t.View = 40;
    auto* revealer = Make<GMarkerObject>(t, 70, 80, 0, 3);
    hidden->HeartBeat(1, nullptr, nullptr);
    revealer->HeartBeat(1, nullptr, nullptr);
    // Both markers went through the same fill, but only the one without view is listed, and it
    // gets no twin at all.
    ASSERT_EQ(scene.hidden_markers.size(), 1u);
    EXPECT_EQ(scene.hidden_markers[0].id, hidden->ID);
    EXPECT_EQ(scene.hidden_markers[0].x, 50.0f);
    EXPECT_EQ(hidden->Twins[1], nullptr);
    // The revealer's twin stays invisible but carries its view and player.
    const GFXModeledObject* twin = revealer->Twins[1];
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE((twin->flags & GFXMapObjectBase::Hidden));
    EXPECT_EQ(twin->viewRadius, 40.0f);
    EXPECT_EQ(twin->player, 3);
    // The next fill starts an empty list; in the debug view nothing is undrawn.
    scene.BeginFill();
    EXPECT_TRUE(scene.hidden_markers.empty());
    host.settings.DrawHiddenUnits = true;
    // In the debug view the same marker gets a visible twin in place of an entry in the list.
    hidden->HeartBeat(1, nullptr, nullptr);
    EXPECT_TRUE(scene.hidden_markers.empty());
    ASSERT_NE(hidden->Twins[1], nullptr);
    EXPECT_FALSE((hidden->Twins[1]->flags & GFXMapObjectBase::Hidden));
    objects.clear();
    scene.FlushPendingDeletes();
}

TEST_F(FxObjects, MarkerTakesTheTemplatesValues)
{
    auto& t = Keep<GMarkerObjectTemplate>("Spot");
    t.View = 12;
    t.DefaultScale[0] = 2;
    t.HasCollision = 1;
    auto* m = Make<GMarkerObject>(t, 50, 60, 0, 4);
    EXPECT_EQ(m->View, 12.0f);
    EXPECT_EQ(m->Player, 4);
    EXPECT_EQ(m->Scale[0], 2.0f);
    // HasCollision on the template becomes the BlocksPath flag when the marker is made.
    EXPECT_TRUE(m->Flags & GMapObjectBase::BlocksPath);
    EXPECT_TRUE(m->Flags & GMapObjectBase::Static);
    EXPECT_EQ(t.InstanceCount, 1);
    t.NoPlayer = 1;
    t.HasCollision = 0;
    auto* other = Make<GMarkerObject>(t, 50, 60, 0, 4);
    // NoPlayer overrides the player 4 passed in.
    EXPECT_EQ(other->Player, 0);
    EXPECT_FALSE(other->Flags & GMapObjectBase::BlocksPath);
    objects.clear();
    // Destroying the markers gives their counts back, so the two made above bring it to 0.
    EXPECT_EQ(t.InstanceCount, 0);
}

TEST_F(FxObjects, MarkerFootprints)
{
    // The last line holds the expected values. Discs are checked by radius alone and rectangles by
    // half extents and first corner; the zeros in the other columns are not compared.
    struct row {
        const char* name;
        int32_t shape;
        float quick, width, length, scale[2], forward[2];
        float radius, half[2], corner[2];
    };
    // Discs use the larger scale: 3 x 4 = 12. Rectangles use width and length, each with its own
    // scale, directly as half extents: 20 x 2 = 40 and 10 x 1 = 10. The results are at least 8, so
    // 2 and 1 both become 8.
    const row rows[] = {
        {"small disc grows to 8", 1, 2, 2, 2, {1, 1}, {1, 0}, 8, {0, 0}, {0, 0}},
        {"scaled disc", 1, 3, 3, 3, {2, 4}, {1, 0}, 12, {0, 0}, {0, 0}},
        {"scaled rectangle", 2, 22.36f, 20, 10, {2, 1}, {1, 0}, 0, {40, 10}, {140, 110}},
        {"turned rectangle", 2, 22.36f, 20, 10, {2, 1}, {0, 3}, 0, {40, 10}, {90, 140}},
        {"thin rectangle", 2, 1, 1, 1, {1, 1}, {1, 0}, 0, {8, 8}, {108, 108}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto& t = Keep<GMarkerObjectTemplate>("Block");
        t.HasCollision = 1;
        t.CollisionShape = r.shape;
        t.CollisionQuickRadius = r.quick;
        t.CollisionWidth = r.width;
        t.CollisionLength = r.length;
        auto* m = Make<GMarkerObject>(t, 100, 100);
        // Scale and facing are set on the marker after it was made, so Footprint has to work from
        // the current values.
        m->Scale[0] = r.scale[0];
        m->Scale[1] = r.scale[1];
        m->Forward[0] = r.forward[0];
        m->Forward[1] = r.forward[1];
        const GMarkerFootprint fp = m->Footprint();
        EXPECT_EQ(fp.shape, r.shape);
        if (r.shape == 1) {
            EXPECT_FLOAT_EQ(fp.radius, r.radius);
            const GMapBounds b = m->GetBounds();
            EXPECT_FLOAT_EQ(b.x0, 100 - r.radius);
            EXPECT_FLOAT_EQ(b.y1, 100 + r.radius);
        } else {
            EXPECT_FLOAT_EQ(fp.half_extents[0], r.half[0]);
            EXPECT_FLOAT_EQ(fp.half_extents[1], r.half[1]);
            // The first corner lies forward by the first half extent and sideways by the second.
            // Facing (0, 3) counts as (0, 1), so the turned rectangle's corner is at 100 - 10 = 90
            // and 100 + 40 = 140.
            EXPECT_NEAR(fp.corners[0][0], r.corner[0], 1e-4f);
            EXPECT_NEAR(fp.corners[0][1], r.corner[1], 1e-4f);
        }
        objects.clear();
    }
}

TEST_F(FxObjects, MarkerRasterisesItsFootprintInCells)
{
    auto& t = Keep<GMarkerObjectTemplate>("Block");
    t.HasCollision = 1;
    // The radius of 2 is raised to the minimum of 8 units, which is one cell of this grid.
    t.SetCollisionRadius(2);
    auto* m = Make<GMarkerObject>(t, 100, 100);
    cpath_grid grid;
    grid.init(0, 32, 32, 4);
    grid.set_clip(0, 0, 32, 32);
    m->RasteriseFootprint(grid);
    // A disc of 8 units (one cell) round cell (12.5, 12.5): the cells at its
    // centre are blocked, those two cells away are not.
    EXPECT_EQ(grid.get(12, 12), 0);
    EXPECT_NE(grid.get(12, 15), 0);
    EXPECT_NE(grid.get(9, 12), 0);

    auto& box = Keep<GMarkerObjectTemplate>("Wall");
    box.HasCollision = 1;
    box.SetCollisionLength(4);
    box.SetCollisionWidth(20);
    auto* wall = Make<GMarkerObject>(box, 100, 100);
    cpath_grid second;
    second.init(0, 32, 32, 4);
    second.set_clip(0, 0, 32, 32);
    wall->RasteriseFootprint(second);
    // 20 units each way along x, 8 along y.
    EXPECT_EQ(second.get(10, 12), 0);
    EXPECT_EQ(second.get(14, 12), 0);
    EXPECT_NE(second.get(12, 14), 0);
    EXPECT_NE(second.get(16, 12), 0);
}

// A marker's animation steps as every modelled object's does: a looping one
// wraps, one played once (no loops) runs on to its end and stops there.
TEST_F(FxObjects, MarkerAnimationsLoopOrPlayOnceToTheirEnd)
{
    auto& t = Keep<GMarkerObjectTemplate>("Beacon");
    static GAnimation two; // two seconds: eight steps; outlives the markers' twins
    two.duration = 2.0f;
    // Nine steps make 9 x 0.25 = 2.25 seconds. With 1 that wraps past the two seconds to 0.25;
    // with 2 it stands at 2.25. With 0 it runs on until AnimationEnd, so an end of 1 gives 0.75
    // after three steps and holds at 1 after nine.
    const struct {
        int32_t loops;
        float end;
        int steps;
        float want;
    } rows[] = {
        {1, std::numeric_limits<float>::max(), 9, 0.25f},
        {2, std::numeric_limits<float>::max(), 9, 2.25f},
        {0, std::numeric_limits<float>::max(), 9, 2.25f},
        {0, 1.0f, 3, 0.75f},
        {0, 1.0f, 9, 1.0f},
    };
    for (const auto& r : rows) {
        auto* m = Make<GMarkerObject>(t, 100, 100);
        m->CurAnimation = &two;
        m->AnimationLoop = r.loops;
        m->AnimationEnd = r.end;
        for (int i = 0; i < r.steps; ++i)
            m->HeartBeat(0, nullptr, nullptr);
        // Exact comparison works because multiples of 0.25 have no rounding error in binary.
        EXPECT_EQ(m->AnimationPosition, r.want) << r.loops << " loops, " << r.steps << " steps";
    }
}

TEST_F(FxObjects, CollidingMarkersQueueTheirSquareAtCreationAndDestruction)
{
    auto& t = Keep<GMarkerObjectTemplate>("Block");
    t.HasCollision = 1;
    t.SetCollisionRadius(3);
    t.DefaultScale[1] = 2;
    auto* m = Make<GMarkerObject>(t, 100, 50);
    // Drops whatever making the marker may have queued, so the next call sees the square from
    // OnCreation alone.
    TakeSquares();
    m->OnCreation(nullptr, true);
    // The radius of 3 times the larger scale of 2 gives 6 units each way round (100, 50).
    const std::vector<float> square = {94, 44, 106, 56};
    EXPECT_EQ(TakeSquares(), std::vector<std::vector<float>>{square});
    m->OnDestruction();
    EXPECT_EQ(TakeSquares(), std::vector<std::vector<float>>{square});
    // Clearing the flag is what turns a second OnDestruction into a no-op; otherwise the same
    // square would be queued twice.
    EXPECT_FALSE(m->Flags & GMapObjectBase::BlocksPath);
    m->OnDestruction();
    EXPECT_TRUE(TakeSquares().empty());

    t.HasCollision = 0;
    // Made without collision, this marker never has the flag, so neither call queues anything.
    auto* free = Make<GMarkerObject>(t, 100, 50);
    free->OnCreation(nullptr, true);
    free->OnDestruction();
    EXPECT_TRUE(TakeSquares().empty());
}

TEST_F(FxObjects, MarkerCollisionSetters)
{
    auto& t = Keep<GMarkerObjectTemplate>("Spot");
    EXPECT_EQ(t.CollisionShape, 1);
    EXPECT_EQ(t.CollisionQuickRadius, 1.0f);
    EXPECT_EQ(t.CollisionLength, -1.0f);
    t.SetCollisionRadius(2);
    EXPECT_EQ(t.CollisionQuickRadius, 2.0f);
    // The radius setter stores its value as the length too, and the width setter below builds on
    // that.
    EXPECT_EQ(t.CollisionLength, 2.0f);
    t.SetCollisionWidth(3);
    EXPECT_EQ(t.CollisionShape, 2);
    // A width turns the shape into a rectangle, whose quick radius reaches the corner: sqrt(2² +
    // 3²), with the 2 left by the radius setter.
    EXPECT_FLOAT_EQ(t.CollisionQuickRadius, std::sqrt(13.0f));
}

} // namespace
