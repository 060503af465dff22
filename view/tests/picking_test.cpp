// Picks on small made-up maps: the ground under a point (edges, depth
// window, the plane fallback, slopes and lakes), the nearest twin under a
// point, rectangle selections with their priority groups, and the text of a
// picked twin.
#include "view/picking.h"

#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests build a small scene in Map, stand twins on it with Twins, aim the camera with Look and
// compare picks with positions worked out by hand. Points given straight to the pick functions run
// from -1 to 1 with (0, 0) at the centre, so such a pick follows the camera's forward direction;
// GFXPickViewport takes pixels instead. Twins must be placed before UpdateCellBounds and the
// camera set before the pick. The environment is registered during static initialisation, before
// any test runs, and the test framework then owns it.
const ::testing::Environment* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// A 2 x 2-cell map (1024 x 1024 units) whose heights are given per vertex.
struct Map {
    // There are 33 vertices a side because 32 steps of 32 units span the 1024 units. The scene
    // receives pointers to these vectors, so it is declared after them and destroyed before them.
    std::vector<int16_t> heights = std::vector<int16_t>(33 * 33, 0);
    std::vector<GFXWaterRecord> water = std::vector<GFXWaterRecord>(33 * 33);
    std::unique_ptr<GFXMapScene> scene;

    // Height is called with (column, row) and its result is narrowed to 16 bits. Make has to run
    // before Flood and Look, which both dereference the scene it creates.
    template <class Height>
    void Make(Height height, GFXTemplateTraitsQuery traits = nullptr)
    {
        for (int r = 0; r <= 32; ++r)
            for (int c = 0; c <= 32; ++c)
                heights[r * 33 + c] = static_cast<int16_t>(height(c, r));
        GFXSceneShape shape;
        shape.cells_across = shape.cells_down = 2;
        shape.heights = &heights;
        shape.water = &water;
        shape.template_traits = traits;
        scene = std::make_unique<GFXMapScene>(shape);
        // The terrain range of each cell is gathered from the vertices here, and the bounds are
        // reset only once all ranges are in place. With 2 units of height per column, the western
        // cells get 0 to 32 and the eastern ones 32 to 64.
        for (int32_t i = 0; i < scene->CellCount(); ++i) {
            GFXMapSector& cell = scene->CellByIndex(i);
            int lo = 32767, hi = -32768;
            // A cell has 16 steps but 17 vertices a side, so both loops include 16 and
            // neighbouring cells share their edge vertices. The first vertex of the cell at row 1,
            // column 0 is heights[16 x 33] = heights[528].
            for (int r = 0; r <= 16; ++r)
                for (int c = 0; c <= 16; ++c) {
                    const int h = heights[(cell.row * 16 + r) * 33 + cell.column * 16 + c];
                    lo = std::min(lo, h);
                    hi = std::max(hi, h);
                }
            cell.TerrainMin = lo;
            cell.TerrainMax = hi;
        }
        scene->ResetCellBounds();
    }
    // The level goes into both the vertex records and the cells, so that the two descriptions of
    // the lake agree. It covers the whole map.
    void Flood(int16_t level)
    {
        for (GFXWaterRecord& w : water)
            w.Height = level;
        for (int32_t i = 0; i < scene->CellCount(); ++i) {
            scene->CellByIndex(i).WaterFlags = 0x1;
            scene->CellByIndex(i).WaterHeight = level;
        }
    }
    // The direction may have any length except zero, since it is divided by its length. Update
    // comes last because the matrices must reflect the new eye, direction and planes, and its 1024
    // x 768 matches the viewports the tests create.
    void Look(float ex, float ey, float ez, float fx, float fy, float fz)
    {
        GFXCamera& camera = scene->camera;
        const float l = std::sqrt(fx * fx + fy * fy + fz * fz);
        const float e[3] = {ex, ey, ez}, f[3] = {fx / l, fy / l, fz / l};
        std::copy(e, e + 3, camera.eye);
        std::copy(f, f + 3, camera.forward);
        camera.nearPlane = 8.0f;
        camera.farPlane = 6000.0f;
        camera.Update(1024, 768);
    }
};

TEST(PickGround, TableOfRays)
{
    struct Case {
        const char* name;
        int slope;          // height per vertex column
        int16_t lake;       // water surface; -4095: none
        bool surface;
        float eye[3], forward[3];
        float start[2];     // what the caller passed
        float x, y;
        int level;
    };
    // The rays toward the edges drop 0.2 per unit, so from a height of 400 they reach the ground
    // 2000 units out. The westward one lands at x = -1488 and is pulled back to 1, since results
    // stay one unit inside the map. In the lake cases the ray falls one unit per unit: it meets
    // the surface at 200 + (300 - 100) = 400 and the bed at 200 + 300 = 500.
    const Case cases[] = {
        {"straight down", 0, -4095, false, {300, 700, 400}, {0, 0, -1}, {0, 0}, 300, 700, 0},
        {"beyond the west edge", 0, -4095, false, {512, 512, 400}, {-1, 0, -0.2f}, {0, 0}, 1, 512, 0},
        {"beyond the east edge", 0, -4095, false, {512, 512, 400}, {1, 0, -0.2f}, {0, 0}, 1023, 512, 0},
        {"beyond the south edge", 0, -4095, false, {512, 512, 400}, {0, -1, -0.2f}, {0, 0}, 512, 1, 0},
        {"beyond the north edge", 0, -4095, false, {512, 512, 400}, {0, 1, -0.2f}, {0, 0}, 512, 1023, 0},
        // The surface z = x / 16 meets z = 300 - (x - 100) at x = 400 x 16 / 17.
        {"a slope", 2, -4095, false, {100, 512, 300}, {1, 0, -1}, {0, 0}, 6400.0f / 17.0f, 512, 0},
        {"a lake's bed", 0, 100, false, {200, 512, 300}, {1, 0, -1}, {0, 0}, 500, 512, 0},
        {"a lake's surface", 0, 100, true, {200, 512, 300}, {1, 0, -1}, {0, 0}, 400, 512, 0},
        {"a horizontal ray keeps the caller's point", 0, -4095, false, {512, 512, 50}, {1, 0, 0}, {-5, 2000},
         1, 1023, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map map;
        map.Make([&](int column, int) { return c.slope * column; });
        if (c.lake > -4095)
            map.Flood(c.lake);
        map.Look(c.eye[0], c.eye[1], c.eye[2], c.forward[0], c.forward[1], c.forward[2]);
        // The first two values are input as well as output: a ray that never comes down leaves
        // them in place apart from the clamp, so (-5, 2000) becomes (1, 1023). The 7 shows that
        // the third value is written even then. That value is a level, not a height, as it is 0 on
        // the slope too.
        float out[3] = {c.start[0], c.start[1], 7};
        PickGround(*map.scene, 0, 0, c.surface, out);
        EXPECT_NEAR(out[0], c.x, 0.01f);
        EXPECT_NEAR(out[1], c.y, 0.01f);
        EXPECT_EQ(out[2], static_cast<float>(c.level));
    }
}

TEST(PickGround, TerrainBeyondTheDepthWindowGivesThePlaneZeroPoint)
{
    // Terrain at 100 lies 5500 below the eye: outside the window, so the
    // ray's crossing of z = 0 counts, 20 units further on.
    Map map;
    map.Make([](int, int) { return 100; });
    map.Look(512, 512, 5600, 0.05f, 0, -1);
    float out[3] = {0, 0, 0};
    PickGround(*map.scene, 0, 0, false, out);
    // The plane is crossed at x = 512 + 280 = 792, whereas the terrain would have given 512 + 0.05
    // x 5500 = 787, so the tolerance tells the two apart.
    EXPECT_NEAR(out[0], 512 + 0.05f * 5600, 0.05f);
    EXPECT_NEAR(out[1], 512, 0.01f);
    EXPECT_EQ(out[2], 0.0f);

    // From 4000 the terrain is 3900 below and is hit at x = 707; the plane would give 712.
    // Together the two views place the limit of the window between 3900 and 5500.
    map.Look(512, 512, 4000, 0.05f, 0, -1);
    PickGround(*map.scene, 0, 0, false, out);
    EXPECT_NEAR(out[0], 512 + 0.05f * 3900, 0.05f) << "within the window the terrain is hit";
}

TEST(PickGround, PixelsMatchTheCameraProjection)
{
    // The ground point under a pixel projects back onto that pixel.
    Map map;
    map.Make([](int column, int row) { return (column * 7 + row * 3) % 40; });
    map.Look(100, 150, 600, 1, 1, -1);
    const GFXCamera& camera = map.scene->camera;
    const GFXPickViewport viewport(*map.scene, 1024, 768);
    for (const auto& [px, py] : std::vector<std::pair<int, int>>{{512, 384}, {100, 600}, {900, 700}, {300, 500}}) {
        SCOPED_TRACE(px);
        float ground[3];
        viewport.Ground(px, py, false, ground);
        // Ground returns a level in its third value, so the height for the projection has to come
        // from the terrain itself.
        const float p[3] = {ground[0], ground[1], map.scene->GetTerrainHeight(ground[0], ground[1])};
        float clip[4];
        // The matrix rows are multiplied by a column vector (x, y, z, 1). Dividing by clip[3]
        // below brings the point into the -1 to 1 range that ToScreen returns, where 0.002 is
        // about one pixel across.
        for (int i = 0; i < 4; ++i)
            clip[i] = camera.viewProjection[i][0] * p[0] + camera.viewProjection[i][1] * p[1] +
                      camera.viewProjection[i][2] * p[2] + camera.viewProjection[i][3];
        float x, y;
        viewport.ToScreen(px, py, x, y);
        EXPECT_NEAR(clip[0] / clip[3], x, 0.002f);
        EXPECT_NEAR(clip[1] / clip[3], y, 0.002f);
    }
}

// These are made-up addresses that serve only as distinct, non-null identities. Traits compares
// them and must never read through them.
GMapObjectBaseTemplate* const footman = reinterpret_cast<GMapObjectBaseTemplate*>(0x10);
GMapObjectBaseTemplate* const archer = reinterpret_cast<GMapObjectBaseTemplate*>(0x20);
GMapObjectBaseTemplate* const tower = reinterpret_cast<GMapObjectBaseTemplate*>(0x30);

// Footmen and archers are creatures of priorities 0 and 5; the tower is a
// building. All pick by circles of radius 10.
GFXTemplateTraits Traits(const GMapObjectBaseTemplate* t)
{
    GFXTemplateTraits traits;
    traits.unit = traits.bareInteractive = t != nullptr;
    traits.selectionBaseRadius = 10;
    traits.creature = t == footman || t == archer;
    traits.massSelectionPriority = t == archer ? 5 : 0;
    return traits;
}

// The mesh is declared before the twins that point to it, so it outlives them. A test declares its
// Map first and its Twins second, which destroys the twins while their scene still exists.
struct Twins {
    GMesh box; // a square plate of +-5 at the model's origin
    std::vector<std::unique_ptr<GFXMapObjectBase>> all;

    Twins()
    {
        box.Shape(4, 2, false);
        const float corners[4][3] = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
        for (uint32_t i = 0; i < 4; ++i)
            std::copy(corners[i], corners[i] + 3, box.static_vertices[i].position);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t i = 0; i < 6; ++i)
            box.indices[i] = indices[i];
        box.bounds_unsettled = true;
    }
    // The vector owns the twin, and the returned reference stays valid while more are added,
    // because only the owning pointers move. Flags and player are set before the twin enters its
    // sector.
    GFXModeledObject& Model(GFXMapScene& scene, uint32_t id, GMapObjectBaseTemplate* t, float x, float y,
                            uint32_t flags, int32_t player = 1)
    {
        auto* m = new GFXModeledObject(id, t, 0);
        all.emplace_back(m);
        m->SetMesh(&box);
        scene_test::Stand(m->world, x, y, 10);
        m->flags = flags;
        m->player = player;
        m->PlaceInSector(&scene, x, y);
        return *m;
    }
    void Icon(GFXMapScene& scene, uint32_t id, float x, float y, float z)
    {
        auto* icon = new GFXSphereIcon(id, nullptr, 0);
        all.emplace_back(icon);
        icon->center[0] = x;
        icon->center[1] = y;
        icon->center[2] = z;
        icon->radius = 8;
        icon->PlaceInSector(&scene, x, y);
    }
};

TEST(PickObjects, NearestWinsAndNothingBehindTheGround)
{
    Map map;
    map.Make([](int, int) { return 0; }, Traits);
    Twins twins;
    twins.Icon(*map.scene, 1, 700, 700, 40);
    twins.Icon(*map.scene, 2, 700, 700, 120); // nearer the eye above
    twins.Icon(*map.scene, 3, 200, 200, -100); // under the ground
    const uint32_t pickable = GFXMapObjectBase::Selectable | GFXMapObjectBase::Creature;
    // This twin belongs to player 2, so the text checked below can show that the player comes from
    // the twin.
    twins.Model(*map.scene, 4, footman, 300, 300, pickable, 2);
    twins.Model(*map.scene, 5, footman, 340, 300, 0); // not selectable
    map.scene->UpdateCellBounds();

    struct Case {
        float x, y;
        bool object;
        uint32_t id;
        bool selectable;
        uint32_t selectable_id;
    };
    // Seen from 500 above, the upper icon's top is at 128 and the lower one's at 48, so id 2 is
    // met first. The buried icon reaches only -92 and stays behind the ground at 0. At x = 309 the
    // point is 9 from the footman's centre, past the plate's 5 but within the radius of 10; at 311
    // it is out of both. A miss leaves the id of a fresh reference at 0.
    const Case cases[] = {
        {700, 700, true, 2, false, 0},
        {200, 200, false, 0, false, 0},
        {302, 301, true, 4, true, 4},
        {309, 300, false, 0, true, 4}, // off the plate, within the selection radius of 10 (the minimum is 8)
        {311, 300, false, 0, false, 0},
        {342, 301, true, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        map.Look(c.x, c.y, 500, 0, 0, -1);
        GFXObjectRef ref;
        EXPECT_EQ(PickObject(*map.scene, 0, 0, ref), c.object);
        EXPECT_EQ(ref.id, c.id);
        GFXObjectRef selectable;
        EXPECT_EQ(PickSelectable(*map.scene, 0, 0, selectable), c.selectable);
        EXPECT_EQ(selectable.id, c.selectable_id);
    }
    map.Look(700, 700, 500, 0, 0, -1);
    GFXObjectRef icon;
    ASSERT_TRUE(PickObject(*map.scene, 0, 0, icon));
    // The text holds the map index, two cell coordinates, the player and the id. The point (700,
    // 700) lies in the second 512-unit cell both ways, hence 1,1.
    EXPECT_EQ(icon.ToText(*map.scene), "0,1,1,0,2") << "a sphere icon's player is 0";
    map.Look(302, 301, 500, 0, 0, -1);
    GFXObjectRef model;
    ASSERT_TRUE(PickSelectable(*map.scene, 0, 0, model));
    EXPECT_EQ(model.ToText(*map.scene), "0,0,0,2,4");
    // The text must lead back to the very same twin, not just to one with equal fields.
    EXPECT_EQ(map.scene->FindObjectByText(model.ToText(*map.scene)), model.object);
}

// All templates share class bit 3, so whether a twin is a valid target depends on its flags and on
// the mask 1 << 3 that the test puts into the selection.
GFXTemplateTraits TaskTraits(const GMapObjectBaseTemplate* t)
{
    GFXTemplateTraits traits = Traits(t);
    traits.classBit = 3;
    return traits;
}

TEST(PickTaskTarget, TheSelectionsMasksJoinTheSummary)
{
    Map map;
    map.Make([](int, int) { return 0; }, TaskTraits);
    Twins twins;
    GFXModeledObject& target = twins.Model(*map.scene, 7, footman, 600, 400, GFXMapObjectBase::Targetable);
    twins.Model(*map.scene, 8, footman, 650, 400, 0); // not targetable
    map.scene->UpdateCellBounds();
    struct Case {
        const char* name;
        float x;
        bool selection; // a selected twin whose OR mask holds the class bit
        bool found;
    };
    const Case cases[] = {
        {"the summary alone lacks the bit", 602, false, false},
        {"the selection's OR mask adds it", 602, true, true},
        {"a twin that is not targetable", 652, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the selected twins and their mask are set by hand and have to be cleared together,
        // or one case would affect the next.
        map.scene->selected_objects.clear();
        map.scene->selection_or_mask = 0;
        if (c.selection) {
            map.scene->selected_objects.emplace(target.id, &target);
            map.scene->selection_or_mask = 1u << 3;
        }
        map.Look(c.x, 401, 500, 0, 0, -1);
        float ground[3] = {0, 0, 0};
        GFXObjectRef ref;
        EXPECT_EQ(PickTaskTarget(*map.scene, 0, 0, ground, ref), c.found);
        EXPECT_EQ(ref.id, c.found ? 7u : 0u);
        EXPECT_NEAR(ground[0], c.x, 0.01f) << "the ground under the point either way";
        EXPECT_EQ(ground[2], 0.0f);
    }
    // The selection holds plain pointers to twins, which are destroyed before the map, so it is
    // emptied while they still exist.
    map.scene->selected_objects.clear();
}

TEST(ObjectRef, Text)
{
    GFXSceneShape shape;
    shape.map_index = 3;
    GFXMapScene scene(shape);
    struct Case {
        GFXObjectRef ref;
        std::string text;
    };
    // The second id is 2^32 - 2, which would come out as -2 if it were printed as a signed 32-bit
    // number.
    const Case cases[] = {
        {{nullptr, 2051, 3, 7, 1}, "3,3,7,1,2051"},
        {{nullptr, 4294967294u, 0, 0, 0}, "3,0,0,0,4294967294"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ref.ToText(scene), c.text);
    // The leading number follows the scene at the time of the call; the reference itself does not
    // store it.
    scene.map_index = 0;
    EXPECT_EQ((GFXObjectRef{nullptr, 2051, 3, 7, 1}).ToText(scene), "0,3,7,1,2051");
}

// Groups are ranked by ascending key, whatever order they were found in, and the size of each is
// divided by 3 to the power of its rank. The rank counts the groups present, not the key values:
// with keys 0 and 5, the fives are divided by 3. The largest quotient wins, and a tie goes to the
// lower rank.
TEST(RectangleSelection, PriorityGroups)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> keys; // in found order
        std::vector<uint32_t> kept; // indices into keys
    };
    auto run = [](uint32_t key, int n, std::vector<uint32_t>& keys) { keys.insert(keys.end(), n, key); };
    std::vector<Case> cases;
    {
        Case c{"2 of 0 and 30 of 5: 30 / 3 beats 2 / 1", {}, {}};
        run(5, 10, c.keys);
        run(0, 2, c.keys);
        run(5, 20, c.keys);
        for (uint32_t i = 0; i < 32; ++i)
            if (c.keys[i] == 5)
                c.kept.push_back(i);
        cases.push_back(c);
    }
    {
        Case c{"5 of 0 and 12 of 5: 12 / 3 is less than 5", {}, {}};
        run(5, 12, c.keys);
        run(0, 5, c.keys);
        c.kept = {12, 13, 14, 15, 16};
        cases.push_back(c);
    }
    // One 7 counts as 1 and three 9s as 3 / 3 = 1, so the 7 is kept.
    cases.push_back({"a tie keeps the earlier group", {7, 9, 9, 9}, {0}});
    {
        // The quotients are 1, 3 / 3 = 1 and 18 / 9 = 2, so the last 18 entries win.
        Case c{"the third group is divided by 9", {0, 1, 1, 1}, {}};
        run(2, 18, c.keys);
        for (uint32_t i = 4; i < 22; ++i)
            c.kept.push_back(i);
        cases.push_back(c);
    }
    cases.push_back({"nine of the third group only tie", {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0}});
    cases.push_back({"nothing found", {}, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GFXObjectRef> entries;
        // Each id is the entry's own index, so the ids left afterwards show which entries were
        // kept and in what order.
        for (uint32_t i = 0; i < c.keys.size(); ++i)
            entries.push_back({nullptr, i, 0, 0, 1});
        KeepMassSelectionGroup(entries, c.keys);
        std::vector<uint32_t> kept;
        for (const GFXObjectRef& e : entries)
            kept.push_back(e.id);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(RectangleSelection, SelectsThePlayersTwinsInsideTheRectangle)
{
    Map map;
    map.Make([](int, int) { return 0; }, Traits);
    Twins twins;
    const uint32_t creature = GFXMapObjectBase::Selectable | GFXMapObjectBase::Creature;
    uint32_t id = 1;
    std::vector<uint32_t> archers;
    // A block of 2 footmen and 30 archers around (400, 400), in two cells.
    for (int i = 0; i < 32; ++i) {
        const float x = 330.0f + static_cast<float>(i % 8) * 20.0f, y = 370.0f + static_cast<float>(i / 8) * 20.0f;
        // Entries 3 and 17 are the footmen. Placing them inside the block shows that dropping them
        // leaves the order of the archers intact.
        const bool is_archer = i != 3 && i != 17;
        twins.Model(*map.scene, id, is_archer ? archer : footman, x, y, creature);
        if (is_archer)
            archers.push_back(id);
        ++id;
    }
    twins.Model(*map.scene, 100, archer, 900, 900, creature);                 // outside
    twins.Model(*map.scene, 101, archer, 400, 400, creature, 2);              // another player's
    twins.Model(*map.scene, 102, archer, 420, 400, GFXMapObjectBase::Creature); // not selectable
    twins.Model(*map.scene, 103, tower, 440, 400, GFXMapObjectBase::Selectable); // not a creature
    map.scene->UpdateCellBounds();
    map.Look(400, 400, 800, 0, 0, -1);

    const GFXPickViewport viewport(*map.scene, 1024, 768);
    std::vector<GFXObjectRef> found;
    // The view is 2 x 800 x tan 30 = 924 units high: 384 pixels cover 462 units.
    viewport.Select(700, 100, 300, 600, 1, nullptr, found);
    std::vector<uint32_t> ids;
    for (const GFXObjectRef& e : found)
        ids.push_back(e.id);
    EXPECT_EQ(ids, archers) << "in the order found, cell by cell";

    const float rectangle[4] = {-1, 1, 1, -1};
    // The rectangle is now the whole view, and the vector still holds the archers from before. A
    // size of 1 shows that earlier contents are replaced, not added to.
    SelectFrustum(*map.scene, rectangle, 1, tower, found);
    ASSERT_EQ(found.size(), 1u) << "a template filter that is no creature's takes the other twins";
    EXPECT_EQ(found[0].id, 103u);
    SelectFrustum(*map.scene, rectangle, 1, footman, found);
    // With a filter on footmen both are returned, although the archers outnumber them 30 to 2 in
    // the same view.
    EXPECT_EQ(found.size(), 2u);
}

} // namespace
