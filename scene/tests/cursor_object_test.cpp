// The scene's own render objects: the placement ghost (its footprint as
// scripts read it, its obstruction on the path map, the twin it draws with
// and its red mark), the rally-flag pools and the timed highlights.
#include "scene/map_scene.h"

#include "pathfinding/gpathmap.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

int template_tags[4]; // stand-ins for game templates, which the scene never reads

// An int lies behind the returned pointer, so it is good for its address alone and must not be
// read as a template. The index must be 0 to 3.
GMapObjectBaseTemplate* FakeTemplate(int i) { return reinterpret_cast<GMapObjectBaseTemplate*>(&template_tags[i]); }

// A 1024 x 1024 scene with an open path map on level 0 and a closed one on level 1.
struct World {
    // The lambda handed to the scene captures this, so a World has to stay at the address where it
    // was built for as long as its scene is used.
    World()
    {
        GFXSceneShape shape;
        shape.cells_across = shape.cells_down = 2;
        shape.path_map = std::make_shared<gpathmap>(1024.0f, 1024.0f);
        // A miss returns false and leaves out untouched; a hit copies the entry. The map is
        // searched at call time, so templates added after construction are found.
        shape.cursor_templates = [this](const std::string& name, GFXCursorTemplate& out) {
            const auto found = templates.find(name);
            if (found == templates.end())
                return false;
            out = found->second;
            return true;
        };
        scene = std::make_unique<GFXMapScene>(shape);
    }
    // Hands back the map's own entry so that a test can fill in more fields before it calls
    // SetType. References into a std::map survive later insertions.
    GFXCursorTemplate& Add(const std::string& name, int tag)
    {
        GFXCursorTemplate& t = templates[name];
        t.objectTemplate = FakeTemplate(tag);
        t.name = name;
        return t;
    }
    GFXCursorObject& Cursor() { return scene->cursor_object; }
    size_t Pending() const { return scene->pending_deletes.size(); }

    // Declared before scene so that it is destroyed after it; the scene's lookup refers to this
    // map.
    std::map<std::string, GFXCursorTemplate> templates;
    std::unique_ptr<GFXMapScene> scene;
};

TEST(CursorObject, TheTableReportsTheFootprintFromTheCollisionFields)
{
    // Lower-case names are collision fields put into the template, capitalised ones the values
    // Info must report for them.
    struct Row {
        const char* name;
        int32_t kind;
        float width, length, offset_forward, offset_side;
        float Width, Length, MinWidth, MinLength;
    };
    // Sizes are twice the half extents, and minimums are the offset less the half extent: the
    // offset rectangle gives Width 2 * 10 = 20, MinWidth 3 - 10 = -7 and MinLength -4 - 20 = -24.
    // A circle ignores the length, so radius 6 with offsets 2 and 1 gives 12 by 12 from -4 and -5.
    const Row rows[] = {
        {"rectangle", 2, 10, 20, 0, 0, 20, 40, -10, -20},
        {"circle: the width is the radius both ways", 1, 10, 20, 0, 0, 20, 20, -10, -10},
        {"offset rectangle", 2, 10, 20, 3, -4, 20, 40, -7, -24},
        {"offset circle", 1, 6, -1, 2, 1, 12, 12, -4, -5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        World world;
        GFXCursorTemplate& t = world.Add("Hut", 0);
        t.collisionKind = r.kind;
        t.collisionWidth = r.width;
        t.collisionLength = r.length;
        t.collisionOffset[0] = r.offset_forward;
        t.collisionOffset[1] = r.offset_side;
        world.Cursor().SetType("Hut", world.scene->cursor_templates);
        world.Cursor().SetLocation(*world.scene, 40, 50, 1);
        world.Cursor().invalid = true;
        // This converter copies one component of each axis and adds a constant, so the checks show
        // both what goes in and that its three results come out unchanged.
        const GFXCursorInfo info = world.Cursor().Info(
            [](const float forward[3], const float up[3], float& spin, float& lean, float& direction) {
                spin = forward[0];
                lean = up[2];
                direction = 7;
            });
        EXPECT_EQ(info.Template, "Hut");
        EXPECT_TRUE(info.Invalid);
        EXPECT_EQ(std::vector<float>({info.PosX, info.PosY, static_cast<float>(info.MapLevel)}),
                  std::vector<float>({40, 50, 1}));
        EXPECT_EQ(std::vector<float>({info.Spin, info.Lean, info.LeanDirection}), std::vector<float>({1, 1, 7}))
            << "the converter is given the forward and up axes";
        EXPECT_EQ(std::vector<float>({info.Width, info.Length, info.MinWidth, info.MinLength}),
                  std::vector<float>({r.Width, r.Length, r.MinWidth, r.MinLength}));
    }
}

TEST(CursorObject, LocationsAreClampedToTheMapLessOneUnitAndLevelsToZeroOrOne)
{
    struct Row {
        float x, y;
        int32_t level;
        float cx, cy;
        int32_t clevel;
    };
    // The upper limit is 1024 - 1 = 1023, so 1023.5 is cut back as well as 1024. NaN fails every
    // ordered comparison, so the clamp has to send it to 0 and not let it through.
    const Row rows[] = {
        {-5, 1e9f, 7, 0, 1023, 1},
        {100.5f, 200.25f, 0, 100.5f, 200.25f, 0},
        {1024, 1023.5f, -3, 1023, 1023, 0},
        {std::numeric_limits<float>::quiet_NaN(), 5, INT32_MIN, 0, 5, 0},
    };
    World world;
    for (const Row& r : rows) {
        world.Cursor().SetLocation(*world.scene, r.x, r.y, r.level);
        EXPECT_EQ(std::vector<float>({world.Cursor().x, world.Cursor().y, static_cast<float>(world.Cursor().mapLevel)}),
                  std::vector<float>({r.cx, r.cy, static_cast<float>(r.clevel)}))
            << r.x << " " << r.y << " " << r.level;
    }
}

TEST(CursorObject, FootprintsAreTestedOnThePathMap)
{
    struct Row {
        const char* name;
        int32_t kind;
        float width, length, quick_radius;
        bool collision;
        float x, y;
        int32_t level;
        bool block; // the path cell (63, 62), x 504 to 512, y 496 to 504
        bool obstructed;
    };
    // With the radius raised to 8, a circle at x 500 reaches 508 and touches the cell that starts
    // at 504; its own radius of 2 would stop at 502. At 480 it ends at 488 and is clear. Near the
    // borders, 0 - 8 and 1020 + 8 leave the map, which counts as obstructed. The small rectangle
    // at 497 reaches 505 with a half size of 8, but just 498 with 1.
    const Row rows[] = {
        {"open circle", 1, 2, 2, 2, true, 500, 500, 0, false, false},
        {"a small circle is tested with radius 8", 1, 2, 2, 2, true, 500, 500, 0, true, true},
        {"a circle clear of the blocked cell", 1, 2, 2, 2, true, 480, 500, 0, true, false},
        {"a circle over the low edge", 1, 2, 2, 2, true, 0, 500, 0, false, true},
        {"a circle over the high edge", 1, 2, 2, 2, true, 1020, 500, 0, false, true},
        {"open rectangle", 2, 10, 20, 22.4f, true, 500, 500, 0, false, false},
        {"a rectangle over the blocked cell", 2, 10, 20, 22.4f, true, 500, 500, 0, true, true},
        {"a small rectangle is tested with half sizes of 8", 2, 1, 1, 1.4f, true, 497, 500, 0, true, true},
        {"a rectangle clear of the blocked cell", 2, 1, 1, 1.4f, true, 480, 500, 0, true, false},
        {"no collision is never obstructed", 1, 2, 2, 2, false, 500, 500, 0, true, false},
        {"the closed level", 1, 2, 2, 2, true, 500, 500, 1, false, true},
        {"an unknown kind", 3, 2, 2, 2, true, 500, 500, 0, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        World world;
        if (r.block)
            world.scene->path_map->core.grids[0].set(63, 62, 0);
        GFXCursorObject& c = world.Cursor();
        // The fields are set directly, without SetType, because the obstruction test needs neither
        // a template nor a mesh.
        c.collisionKind = r.kind;
        c.collisionWidth = r.width;
        c.collisionLength = r.length;
        c.collisionQuickRadius = r.quick_radius;
        c.hasCollision = r.collision;
        c.SetLocation(*world.scene, r.x, r.y, r.level);
        EXPECT_EQ(c.IsObstructed(*world.scene), r.obstructed);
    }
}

TEST(CursorObject, TheRectangleTurnsWithTheForwardAxis)
{
    World world;
    world.scene->path_map->core.grids[0].set(63, 62, 0); // x 504 to 512, y 496 to 504
    GFXCursorObject& c = world.Cursor();
    c.collisionKind = 2;
    c.collisionWidth = 30; // along forward
    c.collisionLength = 8;
    // With forward along x the rectangle covers x 470 to 530 and y 517 to 533, above the cell's
    // top at 504. After a quarter turn it covers x 492 to 508 and y 495 to 555 and overlaps the
    // cell on both axes.
    c.SetLocation(*world.scene, 500, 525, 0);
    EXPECT_FALSE(c.IsObstructed(*world.scene)) << "along x the cell lies below the rectangle";
    const float vertical[3] = {0, 0, 1};
    c.SetOrientation(1.5707964f, vertical);
    EXPECT_TRUE(c.IsObstructed(*world.scene)) << "along y it reaches down over the cell";
}

// One template per ghost class: animated or static mesh, with or without a mask.
TEST(CursorObject, TheGhostTwinFollowsTheMeshAndTheMask)
{
    // Meshes and textures are declared before the World so that they outlive the cursor and the
    // twins that count uses in them.
    GMesh still, skinned;
    scene_test::ShapeMesh(still, 4);
    scene_test::ShapeMesh(skinned, 4, true);
    GTexture mask, base;
    struct Row {
        const char* name;
        GMesh* mesh;
        GTexture* mask;
        GFXListKind kind;
    };
    // Row order matters for the counts after the loop: each row after the first changes the twin's
    // class, and the last two share the static mesh, so the cursor ends on it.
    const Row rows[] = {
        {"animated, masked", &skinned, &mask, GFXListKind::AnimatedMaskedModels},
        {"animated", &skinned, nullptr, GFXListKind::AnimatedModels},
        {"static, masked", &still, &mask, GFXListKind::MaskedModels},
        {"static", &still, nullptr, GFXListKind::StaticModels},
    };
    World world;
    int tag = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The remainder keeps the index inside template_tags.
        GFXCursorTemplate& t = world.Add(r.name, tag++ % 4);
        t.mesh = r.mesh;
        t.maskTexture = r.mask;
        t.baseTexture = &base;
        t.castsShadow = false;
        world.Cursor().SetType(r.name, world.scene->cursor_templates);
        world.Cursor().SetLocation(*world.scene, 700, 300, 0);
        world.Cursor().Update(*world.scene, 5);
        GFXModeledObject* twin = world.Cursor().twin;
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->ListKind(), r.kind);
        EXPECT_EQ(twin->id, gfx_scene_owned_id);
        EXPECT_EQ(twin->alpha, 0.5f);
        EXPECT_EQ(twin->sector, world.scene->CellAt(700, 300));
        EXPECT_EQ(twin->world[0][3], 700.0f);
        EXPECT_NE(twin->flags & GFXMapObjectBase::NoShadow, 0u);
        EXPECT_EQ(twin->baseTexture, &base);
    }
    // Four rows make three changes. Queued twins hold on to their meshes until the flush, so the
    // use counts are read after it.
    EXPECT_EQ(world.Pending(), 3u) << "each change of class queued the twin before";
    world.scene->FlushPendingDeletes();
    EXPECT_EQ(skinned.uses, 0u);
    EXPECT_EQ(still.uses, 2u) << "the cursor's use and its twin's";
    world.Cursor().SetType("", world.scene->cursor_templates);
    EXPECT_EQ(world.Cursor().twin, nullptr);
    EXPECT_EQ(world.Pending(), 0u) << "removing the type deletes the ghost at once";
    // The cell's list links to the twin itself, so a head left behind would point at freed memory.
    EXPECT_EQ(world.scene->CellAt(700, 300)->List(GFXListKind::StaticModels).head, nullptr);
    EXPECT_EQ(still.uses, 0u);
    EXPECT_EQ(base.uses, 0u);
}

TEST(CursorObject, TheSameTypeAgainChangesNothingAndATemplateWithoutMeshHidesTheGhost)
{
    GMesh still;
    scene_test::ShapeMesh(still, 4);
    World world;
    world.Add("Hut", 0).mesh = &still;
    world.Add("Ghostless", 1);
    GFXCursorObject& c = world.Cursor();
    c.SetType("Hut", world.scene->cursor_templates);
    const float vertical[3] = {0, 0, 1};
    // The turn serves as a marker: applying the same type anew could put the axes back to their
    // start, and would take a second use of the mesh.
    c.SetOrientation(1.0f, vertical);
    c.SetType("Hut", world.scene->cursor_templates);
    EXPECT_EQ(still.uses, 1u);
    EXPECT_NE(c.forward[1], 0.0f) << "the axes stay turned";
    c.SetType("Nothing", world.scene->cursor_templates);
    EXPECT_EQ(c.TemplateName(), "Hut") << "an unknown name changes nothing";
    c.Update(*world.scene, 0);
    GFXModeledObject* twin = c.twin;
    ASSERT_NE(twin, nullptr);
    c.SetType("Ghostless", world.scene->cursor_templates);
    EXPECT_EQ(still.uses, 1u) << "only the twin's use is left";
    // The twin still holds the old mesh here, although the cursor has given up its own use. Update
    // hides this twin and does not replace it.
    c.Update(*world.scene, 1);
    EXPECT_EQ(c.twin, twin);
    EXPECT_NE(twin->flags & GFXMapObjectBase::Hidden, 0u);
    EXPECT_EQ(c.Info(nullptr).Template, "Ghostless") << "the table still reports it";
}

TEST(CursorObject, AnInvalidGhostIsLitRedInTheSameFrameAndTheFlagsAreNot)
{
    GMesh still;
    scene_test::ShapeMesh(still, 4);
    World world;
    world.Add("Hut", 0).mesh = &still;
    // Puts a flag twin into the scene beside the ghost. Both are owned by the scene and share one
    // ID, so the red mark has to be found by twin; by ID it would colour the flag too.
    world.scene->action_targets.points[1] = {600, 600, 0};
    GFXCursorObject& c = world.Cursor();
    c.SetType("Hut", world.scene->cursor_templates);
    c.invalid = true;
    world.scene->UpdateSceneObjects({});
    const GFXTimedHighlight* lit = world.scene->FindTimedHighlight(c.twin);
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(std::vector<float>(lit->color, lit->color + 4), std::vector<float>({1, 0, 0, 1}));
    ASSERT_EQ(world.scene->action_targets.pool.size(), 1u);
    EXPECT_EQ(world.scene->FindTimedHighlight(world.scene->action_targets.pool[0]), nullptr);
    // No update runs between this line and the lookup, so the mark depends on the flag as it
    // stands, not on an entry that has to run out.
    c.invalid = false;
    EXPECT_EQ(world.scene->FindTimedHighlight(c.twin), nullptr) << "cleared at once";
}

TEST(RallyFlags, PoolsFollowThePointsAndTheSurplusGoesAtTheNextStepBoundary)
{
    GMesh flag;
    scene_test::ShapeMesh(flag, 2, true);
    GFXRallyFlagResources resources;
    resources.mesh = &flag;
    resources.scale = 2;
    World world;
    GFXRallyFlags& destinations = world.scene->destinations;
    destinations.player = 4;
    // The first frame lists its keys out of order, and each point's x is 100 * key, so pool[0] at
    // 100 shows that the lowest key comes first.
    const std::vector<std::vector<uint32_t>> frames = {{3, 1, 2}, {2}, {5, 6}};
    // Shrinking from 3 flags to 1 queues 2. Growing back to 2 leaves the queue at 2, so a queued
    // twin is not taken back into the pool.
    const std::vector<size_t> pending = {0, 2, 2};
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        destinations.points.clear();
        for (uint32_t key : frames[f])
            destinations.points[key] = {100.0f * static_cast<float>(key), 50, 0};
        destinations.UpdateOnGround(*world.scene, false, 7, resources);
        ASSERT_EQ(destinations.pool.size(), frames[f].size());
        EXPECT_EQ(world.Pending(), pending[f]) << "queued, not deleted";
        EXPECT_EQ(destinations.pool[0]->world[0][3], 100.0f * static_cast<float>(*std::min_element(
                                                                  frames[f].begin(), frames[f].end())))
            << "in key order";
        EXPECT_EQ(destinations.pool[0]->player, 4);
        EXPECT_EQ(destinations.pool[0]->scale[2], 2.0f);
        EXPECT_EQ(destinations.pool[0]->mesh, &flag);
    }
    EXPECT_EQ(flag.uses, 4u) << "the two queued twins keep their uses until the flush";
    world.scene->FlushPendingDeletes();
    EXPECT_EQ(world.Pending(), 0u);
    EXPECT_EQ(flag.uses, 2u);
    // The points are still set; the cinematic argument alone empties the pool, and its two flags
    // are queued like any surplus.
    destinations.UpdateOnGround(*world.scene, true, 8, resources);
    EXPECT_TRUE(destinations.pool.empty()) << "a cinematic shows no flag";
    EXPECT_EQ(world.Pending(), 2u);
}

TEST(RallyFlags, FlagsFaceTheCameraSideOrItsViewWhenTheSideIsVertical)
{
    struct Row {
        const char* name;
        float side[3], forward[3];
        float column0[2];
    };
    // A side of (x, y) gives the flag's first axis as (y, -x), so (0.6, 0.8) becomes (0.8, -0.6).
    // A vertical side has no horizontal part to turn, so the negated view is used: (-0.6, 0.8)
    // becomes (0.6, -0.8).
    const Row rows[] = {
        {"side axis", {0.6f, 0.8f, 0}, {0, 0, -1}, {0.8f, -0.6f}},
        {"vertical side: the view", {0, 0, 1}, {-0.6f, 0.8f, 0}, {0.6f, -0.8f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        World world;
        std::copy(r.side, r.side + 3, world.scene->camera.side);
        std::copy(r.forward, r.forward + 3, world.scene->camera.forward);
        world.scene->action_targets.points[1] = {10, 20, 30};
        GFXRallyFlagResources resources;
        world.scene->action_targets.UpdatePlaced(*world.scene, false, 0, resources);
        const GFXModeledObject_Ani_Mask* twin = world.scene->action_targets.pool.at(0);
        EXPECT_NEAR(twin->world[0][0], r.column0[0], 1e-6f);
        EXPECT_NEAR(twin->world[1][0], r.column0[1], 1e-6f);
        EXPECT_EQ(std::vector<float>({twin->world[0][3], twin->world[1][3], twin->world[2][3]}),
                  std::vector<float>({10, 20, 30}))
            << "placed flags stand at their stored height";
        EXPECT_NE(twin->flags & GFXMapObjectBase::NoReflection, 0u);
    }
}

TEST(TimedHighlights, ATaskTargetIsLitHalfASecondAndGoesAtMinusOne)
{
    World world;
    GFXMapScene& scene = *world.scene;
    scene.HighlightTaskTarget(12);
    const GFXTimedHighlight* lit = scene.FindTimedHighlight(12);
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(std::vector<float>(lit->color, lit->color + 4), std::vector<float>({1, 1, 0.3f, 1}));
    EXPECT_EQ(lit->timer, 0.5f);
    // 0.5 - 0.25 leaves 0.25; the next step gives -0.25, which ends the light but not the entry;
    // the last gives -1, where the entry is erased. These values are exact in binary, so reaching
    // the limit does not hang on rounding.
    scene.CountDownTimedHighlights(0.25f);
    EXPECT_NE(scene.FindTimedHighlight(12), nullptr);
    scene.CountDownTimedHighlights(0.5f);
    EXPECT_EQ(scene.FindTimedHighlight(12), nullptr) << "run out below 0";
    EXPECT_EQ(scene.timed_highlights.count(12), 1u) << "kept until -1";
    scene.CountDownTimedHighlights(0.75f);
    EXPECT_EQ(scene.timed_highlights.count(12), 0u);
    // An entry under the shared ID would stand for the ghost and the rally flags alike, so the
    // request has to be ignored.
    scene.HighlightTaskTarget(gfx_scene_owned_id);
    EXPECT_TRUE(scene.timed_highlights.empty()) << "no entry for the ID the scene's own twins share";
}

} // namespace
