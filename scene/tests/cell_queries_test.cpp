// What the cells answer without a camera: the light slots and the two light
// picks, the circle search, the view-circle and minimap-dot enumerations,
// the cell bounds with points that are not finite, the frame's batch tables
// (their order independent of addresses) and the reflection region.
#include "scene/batch_tables.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Builds small scenes, places twins and lights at chosen coordinates and checks what the cells,
// batch tables and reflection region answer. The scene tests share one order: reset the cell
// bounds, fill in a twin, place it in a sector, then query. The batch tests add twins to tables
// and settle them before reading the lists, and the region takes its eye and water cells before
// Finish. Many coordinates sit exactly on a limit, so that a change between strict and inclusive
// comparison shows up. Scenes are declared ahead of the twins placed in them, so the twins are
// destroyed first.
const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

GFXSceneShape Shape(int32_t across, int32_t down)
{
    GFXSceneShape shape;
    shape.cells_across = across;
    shape.cells_down = down;
    return shape;
}

// The range is not used by the insertion, so it serves as a tag that tells which light ended up in
// which slot.
GFXTwinLight Light(float weight, float tag)
{
    GFXTwinLight l;
    l.weight = weight;
    l.range = tag;
    return l;
}

// Reads only the first count slots, because those beyond hold no light.
std::vector<float> Tags(const GFXTwinLight* slots, int count)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i)
        out.push_back(slots[i].range);
    return out;
}

// A light twin owned by the test, placed into the scene.
std::unique_ptr<GFXLightObject> PlaceLight(GFXMapScene& scene, float x, float y, float z, float range,
                                           float strength)
{
    auto light = std::make_unique<GFXLightObject>(1, nullptr, 0);
    light->position[0] = x;
    light->position[1] = y;
    light->position[2] = z;
    light->range = range;
    light->strength = strength;
    light->color[0] = range; // tags the light in the slots
    light->PlaceInSector(&scene, x, y);
    return light;
}

// Weight 3.5 in the seventh place shows the whole rule: it goes in after weight 4 (tag 2) and
// before weight 3 (tag 3), the rest move back one slot, and weight 1 (tag 5) falls off the end.
// Ties go behind the lights already there, so the result for equal weights depends only on the
// order of insertion.
TEST(LightSlots, InsertionKeepsFallingWeightTiesAfterAndDropsTheWeakest)
{
    struct Case {
        const char* name;
        std::vector<float> weights; // inserted in order; each tagged by its position
        std::vector<float> tags;    // the slots' tags afterwards
    };
    const Case cases[] = {
        {"sorted by falling weight", {1, 3, 2}, {1, 2, 0}},
        {"an equal weight goes after the ones there", {2, 2, 2}, {0, 1, 2}},
        {"six fill the slots", {6, 5, 4, 3, 2, 1}, {0, 1, 2, 3, 4, 5}},
        {"a seventh of equal weight to the weakest is dropped", {6, 5, 4, 3, 2, 1, 1}, {0, 1, 2, 3, 4, 5}},
        {"a seventh weaker than all is dropped", {6, 5, 4, 3, 2, 1, 0.5f}, {0, 1, 2, 3, 4, 5}},
        {"a stronger seventh pushes the weakest out", {6, 5, 4, 3, 2, 1, 7}, {6, 0, 1, 2, 3, 4}},
        {"a seventh between takes its place", {6, 5, 4, 3, 2, 1, 3.5f}, {0, 1, 2, 6, 3, 4}},
        {"a weight that is not a number is no light", {1, std::numeric_limits<float>::quiet_NaN()}, {0}},
    };
    for (const Case& c : cases) {
        GFXTwinLight slots[gfx_max_lights];
        int count = 0;
        // The returned count must be passed into the next call. It stops at six, and a NaN weight
        // leaves it unchanged; such a weight compares false with everything and would break the
        // order of the slots.
        for (size_t i = 0; i < c.weights.size(); ++i)
            count = InsertLightSlot(slots, count, Light(c.weights[i], static_cast<float>(i)));
        EXPECT_EQ(Tags(slots, count), c.tags) << c.name;
    }
}

// The weight is strength over squared distance, so the strong light at distance 100 (0.01) comes
// before the weak one at distance 50 (0.004). A light counts only if the distance is strictly less
// than its range plus the twin's radius.
TEST(LightPicks, ATwinGetsTheLightsThatReachItStrongestFirst)
{
    GFXMapScene scene(Shape(8, 8));
    scene.ResetCellBounds();
    // A twin of radius 10 at (1300, 1300, 0), in cell (2, 2).
    auto near_weak = PlaceLight(scene, 1300, 1350, 0, 100, 10);   // d 50: weight 10 / 2500
    auto near_strong = PlaceLight(scene, 1300, 1200, 0, 200, 100); // d 100: 100 / 10000 = 0.01
    auto touching = PlaceLight(scene, 1400, 1300, 0, 90, 50);      // d 100 = 90 + 10: does not count
    // Column 5 (3000 / 512) lies three from the twin's column 2, so the search never comes to this
    // light, although its range and strength would put it first.
    auto far_cell = PlaceLight(scene, 3000, 1300, 0, 5000, 1e6f);  // reaches, but 3 cells away
    auto hidden = PlaceLight(scene, 1310, 1300, 0, 100, 1000);
    // The flag is set after the light was placed, so the pick has to read it at query time. At
    // distance 10 the weight would be 1000 / 100 = 10, ahead of both lights that count.
    hidden->flags |= GFXMapObjectBase::Hidden;
    GFXTwinLight slots[gfx_max_lights];
    const int count = scene.PickNearestLights(10, 1300, 1300, 0, slots);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(slots[0].range, 200.0f);
    EXPECT_FLOAT_EQ(slots[0].weight, 0.01f);
    EXPECT_EQ(slots[1].range, 100.0f);
    EXPECT_FLOAT_EQ(slots[1].weight, 0.004f);
    EXPECT_EQ(slots[0].color[0], 200.0f) << "the slot carries the light's colour";

    // A radius that spans more cells widens the search to them.
    EXPECT_EQ(scene.PickNearestLights(1200, 1300, 1300, 0, slots), 4) << "all but the hidden one";
}

// Overlap is judged on the ground plane alone: the inside light hangs at height 100 with a range
// of 50 and is still taken. Height enters only through the weight, where it puts this light behind
// the one at the cell's border (0.01 against 100 / 576 = 0.17).
TEST(LightPicks, TerrainCellsTakeLightsOfTheirNeighbourhoodWithStrictOverlap)
{
    GFXMapScene scene(Shape(6, 6));
    scene.ResetCellBounds();
    // Cell (2, 2) spans 1024 .. 1536 on both axes.
    auto inside = PlaceLight(scene, 1280, 1280, 100, 50, 100);
    auto edge = PlaceLight(scene, 1000, 1280, 0, 24, 100);     // square ends exactly at x 1024: out
    auto over = PlaceLight(scene, 1000, 1280, 0, 25, 100);     // one unit across: in
    // The cell's nearest corner is 24 away on both axes, which makes 33.94, just more than the
    // range of 33.9. Its high strength would put it first in the list if the squares alone
    // decided.
    auto corner = PlaceLight(scene, 1000, 1000, 0, 33.9f, 1e4f); // squares overlap, the circle falls short
    // Column 4 (2200 / 512) is two from column 2, so range and strength do not help it.
    auto outside = PlaceLight(scene, 2200, 1280, 0, 5000, 1e6f); // beyond the 3 x 3 cells
    GFXTerrainCellEntry entry;
    scene.CollectLightsAround(2, 2, entry);
    std::vector<float> ranges;
    for (int i = 0; i < entry.lightCount; ++i)
        ranges.push_back(entry.lights[i].range);
    // Weights: over 100 / 24^2, inside 100 / 100^2 (the nearest point lies
    // below it at height 0).
    EXPECT_EQ(ranges, (std::vector<float>{25.0f, 50.0f}));

    // At the grid's edge only the cells that exist are searched.
    auto low = PlaceLight(scene, 10, 10, 0, 100, 1);
    // The entry still holds two lights from the call before, so a count of 1 also shows that it is
    // filled afresh and not added to. The corner light is in a neighbouring cell of (0, 0) but 488
    // units short of it on each axis. The low light stands right on the cell, so a distance of 0
    // must still give a weight that counts.
    scene.CollectLightsAround(0, 0, entry);
    EXPECT_EQ(entry.lightCount, 1);
}

// The circle includes its edge: (130, 140) is 30 and 40 from the centre, and 900 + 1600 equals 50
// squared, while (131, 140) gives 2561 and falls out. The found twins come in the order in which
// they were placed.
TEST(CellSearch, TheCircleTakesTwinsOnItsEdgeOfThePlayerAndTemplates)
{
    GFXMapScene scene(Shape(2, 2));
    scene.ResetCellBounds();
    // These addresses are never read through by the test. The templates act only as identities to
    // compare, so two distinct values are enough.
    auto* archer = reinterpret_cast<GMapObjectBaseTemplate*>(0x10);
    auto* knight = reinterpret_cast<GMapObjectBaseTemplate*>(0x20);
    struct Placed {
        float x, y;
        int32_t player;
        GMapObjectBaseTemplate* t;
    };
    const Placed placed[] = {
        {100, 100, 1, archer}, // the centre
        {130, 140, 1, archer}, // exactly on the circle of radius 50
        {131, 140, 1, archer}, // just outside
        {100, 120, 2, archer}, // another player
        {110, 100, 1, knight}, // another template
    };
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    for (const Placed& p : placed) {
        twins.push_back(std::make_unique<GFXModeledObject>(static_cast<uint32_t>(twins.size()), p.t, 0));
        scene_test::Stand(twins.back()->world, p.x, p.y, 0);
        twins.back()->player = p.player;
        twins.back()->PlaceInSector(&scene, p.x, p.y);
    }
    const float centre[2] = {100, 100};
    const std::set<const GMapObjectBaseTemplate*> archers = {archer};
    std::vector<GFXMapObjectBase*> found;
    scene.Cell(0, 0)->SearchCircle(1, archers, found, centre, 50);
    EXPECT_EQ(found, (std::vector<GFXMapObjectBase*>{twins[0].get(), twins[1].get()}));
    // Emptied so that the next count covers the second search alone. That one adds the other
    // player's archer at distance 20 to the two found before; the knight stays out because the
    // template filter still applies.
    found.clear();
    scene.Cell(0, 0)->SearchCircle(-1, archers, found, centre, 50);
    EXPECT_EQ(found.size(), 3u) << "-1 takes every player";
}

// Gives a template its traits without reading from it, since the test's template pointer points at
// no object. A null template is not interactive, which is how the table below makes a twin that
// gets no dot.
GFXTemplateTraits Traits(const GMapObjectBaseTemplate* t)
{
    GFXTemplateTraits traits;
    traits.bareInteractive = t != nullptr;
    traits.minimapDotSize = 4;
    return traits;
}

// The two enumerations filter differently. A view circle needs a radius above 0 and a twin that is
// not hidden; a dot needs an interactive template and a shown player as well as no hidden, corpse
// or pick-only flag, but no view radius, so the second twin has a dot without a circle.
TEST(CellEnumerations, ViewCirclesAndMinimapDots)
{
    GFXSceneShape shape = Shape(2, 2);
    shape.template_traits = Traits;
    GFXMapScene scene(shape);
    scene.ResetCellBounds();
    auto* unit = reinterpret_cast<GMapObjectBaseTemplate*>(0x10);
    struct Placed {
        float x, y;
        float view_radius;
        uint32_t flags;
        int32_t player;
        GMapObjectBaseTemplate* t;
    };
    const Placed placed[] = {
        {100, 100, 300, 0, 1, unit},
        {200, 100, 0, 0, 1, unit},                                      // no view circle
        {300, 100, 50, GFXMapObjectBase::Hidden, 1, unit},              // hidden: neither
        {400, 100, 0, GFXMapObjectBase::Corpse, 1, unit},               // no dot
        {100, 300, 0, GFXMapObjectBase::MeshPickOnly, 1, unit},         // no dot
        {200, 300, 0, 0, 2, unit},                                      // player not shown
        {300, 300, 0, 0, 1, nullptr},                                   // not a unit
        {500, 100, 0, 0, 1, unit},                                      // x at the rectangle's end
    };
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    for (const Placed& p : placed) {
        twins.push_back(std::make_unique<GFXModeledObject>(1, p.t, 0));
        GFXModeledObject& m = *twins.back();
        scene_test::Stand(m.world, p.x, p.y, 0);
        m.viewRadius = p.view_radius;
        m.flags = p.flags;
        m.player = p.player;
        m.scale[0] = 2;
        m.PlaceInSector(&scene, p.x, p.y);
    }
    const GFXMapSector& cell = *scene.Cell(0, 0);
    std::vector<std::tuple<float, float, float>> circles;
    cell.ForEachViewCircle([&](float x, float y, float r) { circles.emplace_back(x, y, r); });
    EXPECT_EQ(circles, (std::vector<std::tuple<float, float, float>>{{100, 100, 300}}));

    bool show[gfx_players] = {};
    show[1] = true;
    // Minimum x and y, then maximum x and y. The start belongs to the rectangle and the end does
    // not: the twin at (100, 100) gets a dot and the one at x 500 does not, so adjoining
    // rectangles would not both show a twin on their common edge.
    const float rectangle[4] = {100, 100, 500, 500};
    std::vector<std::tuple<float, float, float, int32_t>> dots;
    cell.ForEachMinimapDot(show, rectangle,
                           [&](float x, float y, float r, int32_t player) { dots.emplace_back(x, y, r, player); });
    // Radius (2 + 1) x 4 x 0.5.
    EXPECT_EQ(dots, (std::vector<std::tuple<float, float, float, int32_t>>{{100, 100, 6, 1}, {200, 100, 6, 1}}));
}

// The three twins use a box that reaches 10 to each side of its centre, so the one at (200, 200,
// 20) alone gives 190 to 210 across and 10 to 30 in height. One NaN or infinity taken into the box
// would spoil its limits and the cell's sphere for every later test against them.
TEST(CellBounds, PointsThatAreNotFiniteDoNotGrowTheBox)
{
    GFXMapScene scene(Shape(1, 1));
    GMesh box;
    scene_test::ShapeMesh(box, 10);
    scene.ResetCellBounds();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    GFXModeledObject lost(1, nullptr, 0), far(2, nullptr, 0), fine(3, nullptr, 0);
    for (GFXModeledObject* t : {&lost, &far, &fine})
        t->SetMesh(&box);
    scene_test::Stand(lost.world, nan, 100, 0);
    scene_test::Stand(far.world, 100, inf, 0);
    scene_test::Stand(fine.world, 200, 200, 20);
    // The cell follows from the coordinates passed here and not from the world matrix, so even the
    // twins with a NaN or infinite position land in cell (0, 0) and take part in the update.
    for (GFXModeledObject* t : {&lost, &far, &fine})
        t->PlaceInSector(&scene, 0, 0);
    GFXLightObject light(4, nullptr, 0);
    light.position[2] = inf;
    light.PlaceInSector(&scene, 0, 0);
    scene.UpdateCellBounds();
    const GFXMapSector& cell = *scene.Cell(0, 0);
    const GFXListBounds& list = cell.List(GFXListKind::StaticModels).bounds;
    EXPECT_EQ(std::vector<float>(list.boxMin, list.boxMin + 3), (std::vector<float>{190, 190, 10}));
    EXPECT_EQ(std::vector<float>(list.boxMax, list.boxMax + 3), (std::vector<float>{210, 210, 30}));
    EXPECT_TRUE(std::isfinite(cell.sphere[3]));
    EXPECT_EQ(cell.boxMax[2], 30.0f);
    EXPECT_EQ(cell.List(GFXListKind::Lights).bounds.boxMax[2], 0.0f) << "only the terrain's floor";
}

// --- batch tables ---

TEST(BatchTables, GroupsFollowTheTexturesAndTheFrameFlagOpacityTheAlpha)
{
    GTexture base, normal, overlay;
    struct Case {
        const char* name;
        bool normal_mapping;
        bool with_normal, with_overlay;
        float alpha, alpha_rate;
        int group;
        GFXORMPass pass;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"plain", true, false, false, 1.0f, 0.0f, 0, GFXORMPass::StaticOpaque},
        {"normal map", true, true, false, 1.0f, 0.0f, 4, GFXORMPass::StaticOpaque},
        {"normal map with the setting off", false, true, false, 1.0f, 0.0f, 0, GFXORMPass::StaticOpaque},
        {"overlay and normal", true, true, true, 1.0f, 0.0f, 6, GFXORMPass::StaticOpaque},
        {"an alpha rate is transparent", true, false, false, 1.0f, 0.5f, 0, GFXORMPass::StaticTransparent},
        {"alpha below 1 is transparent", true, false, false, 0.99f, 0.0f, 0, GFXORMPass::StaticTransparent},
        {"alpha above 1 is opaque", true, false, false, 1.5f, 0.0f, 0, GFXORMPass::StaticOpaque},
        {"a NaN alpha is transparent", true, false, false, nan, 0.0f, 0, GFXORMPass::StaticTransparent},
    };
    for (const Case& c : cases) {
        GFXORMBatchTable table(c.normal_mapping);
        GFXModeledObject twin(1, nullptr, 0);
        twin.SetBaseTexture(&base);
        twin.SetNormalTexture(c.with_normal ? &normal : nullptr);
        twin.SetOverlayTexture(c.with_overlay ? &overlay : nullptr);
        twin.alpha = c.alpha;
        twin.alphaRate = c.alpha_rate;
        table.AddStatic(&twin);
        // The assertion ends the test when the list has another size, so the access to element 0
        // below it cannot run past the end.
        ASSERT_EQ(table.groups[c.group][static_cast<int>(c.pass)].size(), 1u) << c.name;
        EXPECT_EQ(table.ModelCount(), 1u) << c.name;
        const GFXORMBatchEntry& e = table.groups[c.group][static_cast<int>(c.pass)][0];
        EXPECT_EQ(e.normal, (c.group & 4) ? &normal : nullptr) << c.name;
        twin.SetBaseTexture(nullptr);
        twin.SetNormalTexture(nullptr);
        twin.SetOverlayTexture(nullptr);
    }
    EXPECT_STREQ(GFXORMGroupCode(0), "NNN");
    EXPECT_STREQ(GFXORMGroupCode(5), "YNY");
}

// Six twins over two textures and two animations give four different keys: twins 0 and 4 share
// one, 1 and 5 another, and 2 and 3 stand alone. Settle has to bring the equal ones together,
// because they arrive apart.
TEST(BatchTables, SettledListsComeInKeyOrderAndSetsHoldEachTwinOnce)
{
    GMesh mesh;
    scene_test::ShapeMesh(mesh, 4, true);
    GTexture textures[2];
    GAnimation animations[2];
    // Serials against the address order.
    textures[0].id = 2;
    textures[1].id = 1;
    animations[0].id = 2;
    animations[1].id = 1;
    GFXORMFrameBatches batches;
    std::vector<std::unique_ptr<GFXModeledObject_Ani_Mask>> twins;
    // Alternating textures and animations, the same mesh.
    for (int i = 0; i < 6; ++i) {
        twins.push_back(std::make_unique<GFXModeledObject_Ani_Mask>(static_cast<uint32_t>(i), nullptr, 0));
        GFXModeledObject_Ani_Mask& t = *twins.back();
        t.SetMesh(&mesh);
        t.SetBaseTexture(&textures[i % 2]);
        t.SetAnimation(&animations[(i / 2) % 2], 0);
        batches.aboveWater.AddAnimatedMasked(&t);
        batches.AddAnimatedShadowCaster(&t);
        batches.AddAnimatedShadowCaster(&t); // a set: once
    }
    batches.Settle();
    // Group 1 is the mask's bit. AddAnimatedMasked files a twin there by its kind, even when it
    // has no mask texture set.
    const auto& list = batches.aboveWater.groups[1][static_cast<int>(GFXORMPass::AnimatedOpaque)];
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].mask, nullptr) << "a masked twin without a mask keys on none";
    size_t runs = 1;
    for (size_t i = 1; i < list.size(); ++i) {
        // Neighbours must not fall in base serial and then animation serial. As the serials run
        // against the array order, sorting by pointer would fail here.
        EXPECT_FALSE(std::make_tuple(list[i].base->id, list[i].animation->id) <
                     std::make_tuple(list[i - 1].base->id, list[i - 1].animation->id));
        if (SameBatch(list[i], list[i - 1]))
            EXPECT_LT(list[i - 1].order, list[i].order) << "a batch keeps the order its twins came in";
        else
            ++runs;
    }
    EXPECT_EQ(runs, 4u) << "two textures by two animations";
    // Every caster was added twice, so 6 instead of 12 shows that repeats are dropped.
    EXPECT_EQ(batches.animatedShadowCasters.size(), 6u);

    // Reset keeps the room of every list.
    const size_t room = list.capacity();
    batches.Reset(true);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), room);
    for (auto& t : twins) {
        t->SetBaseTexture(nullptr);
        t->SetAnimation(nullptr, 0);
        t->SetMesh(nullptr);
    }
}

// Two runs whose resources and twins lie at other addresses, the serials and
// object ids the same: every settled list comes out in the same order.
TEST(BatchTables, TheOrderFollowsSerialsAndIdsNotAddresses)
{
    struct Particle {
        float VisualSize = 1.0f;
    };
    using Order = std::vector<std::vector<uint32_t>>;
    // One run gives serials in rising array order, the other in falling order, and hands out the
    // same serial numbers to the same twins both times. What differs is where the resources lie
    // and when the twins are made, so an ordering that leaned on a pointer could give two
    // different results.
    auto run = [](bool reversed) {
        GMesh meshes[2], skinned[2];
        GTexture textures[3];
        GAnimation animations[2];
        for (int i = 0; i < 2; ++i) {
            scene_test::ShapeMesh(meshes[i], 4, false);
            scene_test::ShapeMesh(skinned[i], 4, true);
            meshes[i].id = skinned[i].id = reversed ? 2 - i : 1 + i;
            animations[i].id = reversed ? 2 - i : 1 + i;
        }
        for (int i = 0; i < 3; ++i)
            textures[i].id = reversed ? 3 - i : 1 + i;
        // Resource number n (its serial) at the slot the run gives it.
        auto slot = [&](int n, int count) { return reversed ? count - n : n - 1; };
        std::vector<std::unique_ptr<GFXModeledObject>> statics;
        std::vector<std::unique_ptr<GFXModeledObject_Ani>> animated;
        std::vector<std::unique_ptr<GFXParticleEffectOf<Particle>>> particles;
        GFXORMFrameBatches batches;
        // Twins made in the opposite order in the second run, added in the same order.
        statics.resize(12);
        animated.resize(12);
        particles.resize(12);
        for (int k = 0; k < 12; ++k) {
            const int i = reversed ? 11 - k : k;
            // The id comes from the index and not from the moment of creation, so twin 0 has id
            // 100 in both runs although it is made last in the second.
            statics[i] = std::make_unique<GFXModeledObject>(100 + i, nullptr, 0);
            animated[i] = std::make_unique<GFXModeledObject_Ani>(200 + i, nullptr, 0);
            particles[i] = std::make_unique<GFXParticleEffectOf<Particle>>(300 + i, nullptr, 0);
        }
        for (int i = 0; i < 12; ++i) {
            GFXModeledObject& s = *statics[i];
            s.SetMesh(&meshes[slot(1 + i % 2, 2)]);
            s.SetBaseTexture(&textures[slot(1 + (i / 2) % 3, 3)]);
            GFXModeledObject_Ani& a = *animated[i];
            a.SetMesh(&skinned[slot(1 + (i / 3) % 2, 2)]);
            a.SetBaseTexture(&textures[slot(1 + i % 3, 3)]);
            a.SetAnimation(&animations[slot(1 + (i / 4) % 2, 2)], 0);
            particles[i]->texture = &textures[slot(1 + (i * 5) % 3, 3)];
        }
        // Casters and fog twins arrive in an order of their own, some twice.
        for (int i : {5, 2, 9, 2, 11, 0, 7, 5, 3, 10, 1, 8, 6, 4}) {
            batches.aboveWater.AddStatic(statics[i].get());
            batches.aboveWater.AddAnimated(animated[i].get());
            batches.AddStaticShadowCaster(statics[i].get());
            batches.AddAnimatedShadowCaster(animated[i].get());
            batches.AddFogOfWar(statics[i].get());
            batches.AddFogOfWar(animated[i].get());
            // Particles go straight into the vector, with no add function that could turn a repeat
            // away. The size of 12 expected below therefore depends on Settle removing the two
            // repeats.
            batches.aboveWater.particles.push_back(particles[i].get());
        }
        batches.Settle();
        Order order;
        auto ids = [&](const std::vector<GFXORMBatchEntry>& list) {
            std::vector<uint32_t> out;
            for (const GFXORMBatchEntry& e : list)
                out.push_back(e.twin->id);
            order.push_back(out);
        };
        ids(batches.aboveWater.groups[0][static_cast<int>(GFXORMPass::StaticOpaque)]);
        ids(batches.aboveWater.groups[0][static_cast<int>(GFXORMPass::AnimatedOpaque)]);
        ids(batches.staticShadowCasters);
        ids(batches.animatedShadowCasters);
        ids(batches.staticFogOfWar);
        ids(batches.animatedFogOfWar);
        std::vector<uint32_t> particle_ids;
        for (const GFXParticleEffectBase* p : batches.aboveWater.particles)
            particle_ids.push_back(p->id);
        order.push_back(particle_ids);
        for (int i = 0; i < 12; ++i) {
            statics[i]->SetMesh(nullptr);
            statics[i]->SetBaseTexture(nullptr);
            animated[i]->SetMesh(nullptr);
            animated[i]->SetBaseTexture(nullptr);
            animated[i]->SetAnimation(nullptr, 0);
            particles[i]->texture = nullptr;
        }
        return order;
    };
    const Order first = run(false), second = run(true);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 7u);
    // Starts at 2 to leave out the two draw lists; the caster, fog and particle lists must have
    // lost their repeats. Within the static casters, twins 0 and 6 use mesh 1 and twins 1 and 7
    // mesh 2, which is why 106 comes before 101.
    for (size_t l = 2; l < first.size(); ++l)
        EXPECT_EQ(first[l].size(), 12u) << "list " << l << " holds each twin once";
    // Static casters by base texture, mesh, then id: texture 1 holds twins 0, 1, 6, 7.
    EXPECT_EQ(std::vector<uint32_t>(first[2].begin(), first[2].begin() + 4),
              (std::vector<uint32_t>{100, 106, 101, 107}));
}

// --- the reflection region ---

TEST(ReflectionRegion, PyramidsFromTheMirroredEyeOverEachWaterCell)
{
    GFXReflectionRegion region;
    region.eye[0] = 256;
    region.eye[1] = -400;
    region.eye[2] = 300;
    region.AddWaterCell(0, 0, 512, 512, 0);
    region.AddWaterCell(512, 0, 1024, 512, 20);
    const float forward[3] = {0, 0.8f, -0.6f};
    region.Finish(forward, 8);
    EXPECT_EQ(region.level, 10.0f);
    EXPECT_EQ(region.eye[2], -280.0f) << "mirrored in the mean level";
    EXPECT_EQ(region.volumes.size(), 2u);

    struct Case {
        const char* name;
        float centre[3];
        float radius;
        bool seen;
    };
    // The line from the mirrored eye decides which cell shows a sphere. For the one at (700, 256,
    // 50) it crosses level 10 at about x 646 and y 176, inside the second cell. For the one at x
    // 2000 it crosses near x 1587, beyond both cells, whose last edge is at 1024.
    const Case spheres[] = {
        {"above the first cell", {256, 256, 100}, 10, true},
        {"above the second cell", {700, 256, 50}, 10, true},
        {"wholly below the level", {256, 256, -30}, 10, false},
        {"beside the pools", {2000, 256, 100}, 10, false},
        {"behind the reflected camera", {256, -2000, 100}, 10, false},
    };
    for (const Case& c : spheres)
        EXPECT_EQ(region.TestSphere(c.centre, c.radius), c.seen) << c.name;

    // Both quads lie over the first cell and differ in height alone: 50 to 80 is above the level
    // of 10, 5 to 8 is below it. With no points at all the answer is false.
    const float high_quad[4][3] = {{250, 250, 50}, {260, 250, 50}, {250, 250, 80}, {260, 250, 80}};
    const float low_quad[4][3] = {{250, 250, 5}, {260, 250, 5}, {250, 250, 8}, {260, 250, 8}};
    EXPECT_TRUE(region.TestPoints(high_quad, 4));
    EXPECT_FALSE(region.TestPoints(low_quad, 4)) << "no point above the level";
    EXPECT_FALSE(region.TestPoints(high_quad, 0));

    // This box begins below the level and is still seen, since only its top has to rise above it.
    // The sphere passed along holds a centre and a radius.
    const float lo[3] = {0, 0, -50}, hi[3] = {512, 512, 100};
    const float sphere[4] = {256, 256, 25, 400};
    EXPECT_TRUE(region.TestBox(lo, hi, sphere));
    const float under[3] = {0, 0, -50}, top_under[3] = {512, 512, 5};
    EXPECT_FALSE(region.TestBox(under, top_under, sphere)) << "the box must reach above the level";
    // The box contains the mirrored eye at (256, -400, -280), so it reaches to both sides of the
    // planes that meet there and must not be culled.
    const float eye_lo[3] = {0, -500, -300}, eye_hi[3] = {512, 0, 200};
    const float eye_sphere[4] = {256, -250, -50, 400};
    EXPECT_TRUE(region.TestBox(eye_lo, eye_hi, eye_sphere)) << "a box around the mirrored eye";

    // The sphere tested after the clear is one that was seen before, so the false comes from the
    // missing volumes and not from its position.
    region.Clear();
    EXPECT_TRUE(region.volumes.empty());
    EXPECT_FALSE(region.TestSphere(spheres[0].centre, 10)) << "no water, no reflection";
}

} // namespace
