// The scene of a map: its state before any step (what the first frames after
// a load draw), the terrain queries over the map's grids, the swap copy of
// the map state (texture uses, the view mailbox, rates, the local player's
// flares and revealers), the flush, the selection, and the keys of the
// scene's own twins.
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

// A call cannot stand alone at namespace scope, so its result initialises a constant and the
// environment is registered before main runs. The test framework takes ownership of the
// environment, which is why nothing here deletes it. The unnamed namespace keeps the constant
// private to this file.
const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// A 1 x 1-cell map (17 x 17 height vertices) with heights h(c, r) = 10 c + r.
struct Grids {
    // Shape() hands out pointers to these vectors and copies nothing, so a Grids must outlive a
    // scene that reads through them and must not be moved meanwhile.
    std::vector<int16_t> heights;
    std::vector<float> corners;
    std::vector<GFXWaterRecord> water;
    Grids()
    {
        // The column runs fastest, so vertex (c, r) sits at index 17 r + c. With the loops
        // swapped, vertex (2, 3) would read 32 instead of 23.
        for (int r = 0; r <= 16; ++r)
            for (int c = 0; c <= 16; ++c)
                heights.push_back(static_cast<int16_t>(10 * c + r));
        // One cell has 2 x 2 corners, so the coarse grid needs four heights.
        corners = {0, 0, 0, 0};
        water.resize(17 * 17);
        // Water is indexed like the heights: this is column 3, row 2. Vertices lie 32 units apart,
        // so a query at (100, 70) divides to 3.1 and 2.2 and lands on this record.
        water[17 * 2 + 3].Height = 77;
    }
    GFXSceneShape Shape() const
    {
        GFXSceneShape shape;
        shape.cells_across = shape.cells_down = 1;
        shape.heights = &heights;
        shape.corner_heights = &corners;
        shape.water = &water;
        return shape;
    }
};

TEST(MapScene, BeforeAnyStepTheSceneIsEmptyAndHoldsItsInitialValues)
{
    // No grids are set here, so the scene has to come up from sizes and view limits alone.
    GFXSceneShape shape;
    shape.cells_across = 3;
    shape.cells_down = 2;
    shape.view.ViewHoverMin = 0;
    shape.view.ViewHoverMax = 1024;
    shape.view.ViewZoomedInPitch = 30;
    shape.view.ViewZoomedOutPitch = 50;
    const GFXMapScene scene(shape);
    EXPECT_EQ(scene.CellCount(), 6);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c)
            for (int k = 0; k < gfx_list_kinds; ++k)
                EXPECT_EQ(scene.Cell(c, r)->lists[k].head, nullptr);
    // A cell spans 16 height steps and neighbours share their border vertices: three cells need 3
    // x 16 + 1 = 49 vertices per row, and the last row of two cells is 2 x 16 = 32. A cell is 512
    // units wide, which makes the world 3 x 512 = 1536.
    EXPECT_EQ(scene.height_stride, 49);
    EXPECT_EQ(scene.last_height_row, 32);
    EXPECT_EQ(scene.WorldWidth(), 1536.0f);
    EXPECT_FALSE(scene.step_arrived);
    EXPECT_FALSE(scene.paused);
    // Hover starts half way between its limits, (0 + 1024) / 2, just as the pitch does.
    EXPECT_EQ(scene.view.hover, 512.0f);
    EXPECT_EQ(scene.view.angle, 90.0f);
    EXPECT_EQ(scene.view.pitch, 40.0f) << "half way from zoomed in to zoomed out";
    EXPECT_TRUE(scene.view.moved);
    EXPECT_EQ(scene.sun_pitch, 90.0f);
    EXPECT_EQ(scene.ambient_color[0], 0.75f);
    // All bits set is the neutral start for a mask that is narrowed by AND.
    EXPECT_EQ(scene.selection_and_mask, 0xFFFFFFFFu);
    EXPECT_TRUE(scene.selection_summary.Ally[29]);
    EXPECT_EQ(scene.splatter[15].stretch, 1.0f);
    EXPECT_EQ(scene.player_colors[4][3], 1.0f);
    EXPECT_EQ(scene.cells_[5].tick, true);
}

TEST(MapScene, TerrainHeightsInterpolateOverClampedVertices)
{
    Grids grids;
    const GFXMapScene scene(grids.Shape());
    // Positions are divided by 32 to get a vertex and a fraction: (64, 96) is exactly vertex (2,
    // 3), so 10 x 2 + 3 = 23. Each axis is clamped on its own, so at (10000, 16) the column stops
    // at 16 while y still interpolates, giving 160 + 0.5.
    const struct {
        float x, y, height;
    } cases[] = {
        {0, 0, 0},          {32, 0, 10},       {64, 96, 23},
        {16, 8, 5.25f},     // toward +x: 0 + 10 x 0.5 + 1 x 0.25
        {8, 16, 3.0f},      // the other triangle: 0 + 1 x 0.5 + 10 x 0.25
        {-0.5f, 0, -0.15625f}, // -1 < x < 0 falls into column 0, and fmod keeps the sign
        {-500, -500, 0},    // clamped border vertices
        {10000, 16, 160.5f},
        {10000, 10000, 176}, // the far corner
    };
    for (const auto& k : cases)
        EXPECT_NEAR(scene.GetTerrainHeight(k.x, k.y), k.height, 1e-4f) << k.x << "," << k.y;
    EXPECT_NEAR(scene.GetGroundHeight(64, 96, 1), 23.0f, 1e-4f) << "no path map: the terrain";
    EXPECT_EQ(scene.WaterAt(100, 70).Height, 77);
    EXPECT_EQ(scene.WaterAt(-50, 99999).Height, -4095);
}

TEST(MapScene, RaysHitTheCoarseTerrainOrGiveTheirOrigin)
{
    Grids grids;
    // The coarse corners are set to 100 while the fine grid has 10 x 8 + 4 = 84 at (256, 128). A
    // hit at 100 therefore shows that rays meet the corner grid and not the height vertices.
    grids.corners = {100, 100, 100, 100};
    const GFXMapScene scene(grids.Shape());
    float out[3];
    const float origin[3] = {256, 128, 600}, down[3] = {0, 0, -1};
    scene.RayHitTerrain(origin, down, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{256, 128, 100}));
    const float level[3] = {1, 0, 0}; // parallel to both triangles
    // The earlier hit is still in out, so this also shows that a miss overwrites it with the
    // origin.
    scene.RayHitTerrain(origin, level, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>(origin, origin + 3)));
    // The map is only 512 units wide, so a ray going straight down from here meets no cell.
    const float outside[3] = {5000, 5000, 600};
    scene.RayHitTerrain(outside, down, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>(outside, outside + 3)));
    const GFXMapScene empty;
    empty.RayHitTerrain(origin, down, out);
    EXPECT_EQ(out[2], 600.0f);
}

TEST(MapScene, TheSwapCopiesTheMapStateAndMovesTextureUsesOnlyOnChange)
{
    Grids grids;
    // The first scene receives the copy. The second plays the scene drawn until now, from which
    // the camera, cursor object, highlights and owed redraw are carried over.
    GFXMapScene filled(grids.Shape()), other(grids.Shape());
    GTexture sand, rock, cloud;
    sand.id = 1; // the managers' serials order the flare table
    rock.id = 2;
    cloud.id = 3;
    GFXMapState state;
    state.step_counter = 41;
    state.local_player = 2;
    state.local_vision[5] = true;
    state.players[3].Color[0] = 0.25f;
    state.splatter[0] = {&sand, 4.0f};
    state.splatter[1] = {&sand, 8.0f};
    state.sky.CloudTexture = &cloud;
    state.sun_angle = 90;
    state.sun_pitch = 0;
    state.fog_of_war_on = true;
    GMapView box;
    box.TargetMaxX = 500;
    box.HoverSet = true;
    box.Hover = 900;
    state.view = &box;
    // Each entry gives an ID, a height and a duration. The scene stores the quotient as a rate: 30
    // / 4 = 7.5 for ID 7 and -6 / 3 = -2 for ID 8.
    state.height_modifiers = {{7, 30.0f, 4}, {8, -6.0f, 3}};
    // The third value is the player. Three of the four flares belong to local player 2, two with
    // the rock texture and one with sand, so the table gets two keys.
    state.flares = {{1, 1, 2, {}, &rock}, {2, 2, 3, {}, &rock}, {3, 3, 2, {}, &sand}, {4, 4, 2, {}, &rock}};
    state.revealers = {{2, 0, 0, 10, 5}, {1, 0, 0, 10, 5}};
    other.view.angle = 30;
    other.camera.eye[2] = 1234;
    int tower_template = 0; // opaque to the scene
    GFXCursorTemplate tower;
    tower.objectTemplate = reinterpret_cast<GMapObjectBaseTemplate*>(&tower_template);
    tower.name = "Tower";
    other.cursor_object.SetTemplate(tower);
    other.cursor_object.x = 66;
    const float red[4] = {1, 0, 0, 1};
    other.SetTimedHighlight(9, red, 5);
    other.minimap_pending = true;

    filled.CopyFromMap(state, other);
    EXPECT_EQ(filled.step_number, 41u);
    EXPECT_TRUE(filled.step_arrived);
    EXPECT_TRUE(filled.minimap_pending) << "the redraw the drawn scene owed, though it was swapped out first";
    EXPECT_TRUE(filled.fog_of_war_shown);
    // Only entry 5 was set in the state. Entry 2 is true because the local player shares its own
    // vision.
    EXPECT_TRUE(filled.shared_vision[2] && filled.shared_vision[5]);
    EXPECT_FALSE(filled.shared_vision[0]);
    EXPECT_EQ(filled.player_colors[3][0], 0.25f);
    // Sand is also the texture of a local flare, yet the count stays at 2, so the flare table
    // takes no uses.
    EXPECT_EQ(sand.uses, 2u) << "one use per palette entry";
    EXPECT_EQ(cloud.uses, 1u);
    EXPECT_NEAR(filled.sun_direction[1], 1.0f, 1e-6f);
    EXPECT_EQ(filled.camera.eye[2], 1234.0f) << "camera moves made on the drawn scene carry over";
    EXPECT_EQ(filled.view.angle, 30.0f);
    // The mailbox request wins over the hover carried from the other scene. No angle was
    // requested, so the angle keeps the carried 30 and is written back to the mailbox.
    EXPECT_EQ(filled.view.hover, 900.0f);
    EXPECT_EQ(filled.view.targetMax[0], 500.0f);
    EXPECT_FALSE(box.HoverSet) << "a request is applied once";
    EXPECT_EQ(box.Angle, 30.0f) << "scripts read the view back";
    EXPECT_EQ(filled.cursor_object.TemplateName(), "Tower");
    EXPECT_EQ(filled.cursor_object.x, 66.0f);
    ASSERT_NE(filled.FindTimedHighlight(9), nullptr);
    EXPECT_EQ((std::map<uint32_t, float>(filled.vertical_move_rates.begin(), filled.vertical_move_rates.end())),
              (std::map<uint32_t, float>{{7, 7.5f}, {8, -2.0f}}));
    ASSERT_EQ(filled.minimap_flares.size(), 2u) << "the local player's flares by texture";
    EXPECT_EQ(filled.minimap_flares.at(&rock).size(), 2u);
    EXPECT_EQ(filled.timed_revealers.size(), 1u);

    // Sand leaves both palette entries, one for another texture and one for none, so its count
    // must fall by two in a single copy.
    state.splatter[0] = {&rock, 4.0f};
    state.splatter[1] = {nullptr, 8.0f};
    state.sky.CloudTexture = &cloud;
    state.paused = true;
    filled.CopyFromMap(state, other);
    EXPECT_EQ(sand.uses, 0u) << "an entry that became none gives its use back";
    EXPECT_EQ(rock.uses, 1u);
    EXPECT_EQ(cloud.uses, 1u) << "an unchanged texture is neither released nor taken again";
    EXPECT_TRUE(filled.paused);
    // With HoverSet cleared, the mailbox's 900 is ignored and the hover comes from the other scene
    // again.
    EXPECT_EQ(filled.view.hover, 512.0f) << "the request went with the first copy";

    { GFXMapScene gone(grids.Shape()); gone.CopyFromMap(state, other); }
    // The short-lived scene above raised both counts to 2 and its destructor took them back to 1,
    // the use that the first scene still holds.
    EXPECT_EQ(rock.uses, 1u) << "a destroyed scene gives back its palette and sky";
    EXPECT_EQ(cloud.uses, 1u);
}

// Every texture field of the sky (colour, three satellites, cloud) through
// two swaps with other textures, then the scene's end: each use is taken once
// per change and given back, and the numbers travel with the copy.
TEST(MapScene, TheSkyCopyMovesEveryTextureUseAndGivesThemAllBack)
{
    Grids grids;
    GTexture first[5], second[5];
    // Returning the addresses of the pointers lets one index both read and replace a field. Index
    // 0 is the colour, 1 to 3 are the satellites and 4 is the cloud.
    auto fields = [](GFXSkyState& sky) {
        return std::vector<GTexture**>{&sky.ColorTexture, &sky.Satellites[0].Texture, &sky.Satellites[1].Texture,
                                       &sky.Satellites[2].Texture, &sky.CloudTexture};
    };
    GFXMapState state;
    for (int i = 0; i < 5; ++i)
        *fields(state.sky)[i] = &first[i];
    state.sky.SkyTimeofDay = 15;
    state.sky.SkyCloudCutOff = 0.4f;
    state.sky.Satellites[1].Pitch = 30;
    state.sky.SkyNightStarColor[1] = 0.5f;
    {
        // The scenes live in an inner block so that their destructors run before the last check,
        // while the textures outside are still alive to be counted.
        GFXMapScene scene(grids.Shape()), other(grids.Shape());
        scene.CopyFromMap(state, other);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(first[i].uses, 1u) << "field " << i;
        EXPECT_EQ(scene.sky.SkyTimeofDay, 15.0f);
        EXPECT_EQ(scene.sky.SkyCloudCutOff, 0.4f) << "copied though not drawn";
        EXPECT_EQ(scene.sky.Satellites[1].Pitch, 30.0f);
        EXPECT_EQ(scene.sky.SkyNightStarColor[1], 0.5f);

        // Second swap: the colour and the second satellite change, the others stay.
        *fields(state.sky)[0] = &second[0];
        *fields(state.sky)[2] = &second[2];
        scene.CopyFromMap(state, other);
        // Only fields 0 and 2 changed, so their first textures drop to 0 and the other three keep
        // their single use.
        const unsigned after_second[5] = {0, 1, 0, 1, 1};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(first[i].uses, after_second[i]) << "field " << i;
        EXPECT_EQ(second[0].uses, 1u);
        EXPECT_EQ(second[2].uses, 1u);
        EXPECT_EQ(scene.sky.ColorTexture, &second[0]);

        // Third swap: every field another texture or none.
        for (int i = 0; i < 5; ++i)
            *fields(state.sky)[i] = i == 4 ? nullptr : &second[i];
        // Fields 0 and 2 already hold these textures from the second swap, so they must stay at
        // one use and not climb to two.
        scene.CopyFromMap(state, other);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(first[i].uses, 0u) << "field " << i;
            EXPECT_EQ(second[i].uses, i == 4 ? 0u : 1u) << "field " << i;
        }
        EXPECT_EQ(scene.sky.CloudTexture, nullptr);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(second[i].uses, 0u) << "the scene's end gives back field " << i;
}

TEST(MapScene, FlushDeletesEachQueuedTwinOnceAndDropsItsSelection)
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 2;
    GFXMapScene scene(shape);
    GTexture t;
    // This twin is on the heap because the flush deletes it. The kept twin is never queued and can
    // live on the stack.
    auto* doomed = new GFXModeledObject(5, nullptr, 0);
    doomed->SetBaseTexture(&t);
    doomed->PlaceInSector(&scene, 10, 10);
    GFXModeledObject kept(6, nullptr, 0);
    kept.PlaceInSector(&scene, 10, 10);
    GSelectionDrawInfo selection;
    selection.IncludeSubTypes = 3;
    // The third entry pairs a real twin with the reserved ID, so it is the ID that gets the entry
    // dropped, leaving two of three.
    selection.Twins = {{5, doomed}, {6, &kept}, {gfx_scene_owned_id, &kept}};
    scene.TakeSelection(selection);
    EXPECT_EQ(scene.selected_objects.size(), 2u) << "the scene's own ID is never selected";
    EXPECT_EQ(scene.selection_or_mask, 3u);
    doomed->QueueDelete();
    // A second entry in the queue would make the flush delete the same twin twice.
    doomed->QueueDelete();
    EXPECT_EQ(scene.pending_deletes.size(), 1u);
    scene.FlushPendingDeletes();
    EXPECT_EQ(t.uses, 0u);
    EXPECT_TRUE(scene.pending_deletes.empty());
    // The selection stores plain pointers, so an entry that survived the flush would point at a
    // deleted twin.
    EXPECT_EQ(scene.selected_objects.count(5), 0u);
    EXPECT_EQ(scene.selected_objects.count(6), 1u);
    // The deleted twin was placed first and headed the list. Unlinking it has to move the head to
    // its successor and clear that twin's prev.
    EXPECT_EQ(scene.Cell(0, 0)->List(GFXListKind::StaticModels).head, &kept);
    EXPECT_EQ(kept.prev, nullptr);

    GFXModeledObject pick_only(7, nullptr, 0);
    pick_only.flags |= GFXMapObjectBase::MeshPickOnly;
    scene.SelectObject(&pick_only);
    EXPECT_EQ(scene.selected_objects.count(7), 0u);
    // The refused twin must leave the mask alone too, so it still holds the 3 from TakeSelection.
    EXPECT_EQ(scene.selection_or_mask, 3u);
}

TEST(MapScene, TheScenesOwnTwinsAreNeverTakenForAnObject)
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 1;
    GFXMapScene scene(shape);
    // Both twins carry the same reserved ID, so that ID cannot tell one from the other, and every
    // lookup by it must come back empty.
    GFXModeledObject ghost(gfx_scene_owned_id, nullptr, 0), flag(gfx_scene_owned_id, nullptr, 0);
    ghost.PlaceInSector(&scene, 1, 1);
    flag.PlaceInSector(&scene, 1, 1);
    const float yellow[4] = {1, 1, 0.3f, 1};
    scene.SetTimedHighlight(gfx_scene_owned_id, yellow, 0.5f);
    EXPECT_EQ(scene.FindTimedHighlight(gfx_scene_owned_id), nullptr);
    EXPECT_TRUE(scene.timed_highlights.empty());
    EXPECT_EQ(scene.FindObjectNear(gfx_scene_owned_id, 0, 0, 0), nullptr);
    scene.SelectObject(&ghost);
    EXPECT_TRUE(scene.selected_objects.empty());
    scene.SetTimedHighlight(12, yellow, 0.5f);
    ASSERT_NE(scene.FindTimedHighlight(12), nullptr);
    // The timer is set by hand to stand for a highlight that has run out, without having to
    // advance the scene.
    scene.timed_highlights[12].timer = -0.5f;
    EXPECT_EQ(scene.FindTimedHighlight(12), nullptr) << "drawn only while its timer is at least 0";
}

TEST(MapScene, AttachmentsAreKeyedByTheirOwnNumberOrGroupedByBattalion)
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 1;
    GFXMapScene scene(shape);
    GFXModeledObject a(1, nullptr, 0), child(1, nullptr, 0), soldier(3, nullptr, 0), hidden(4, nullptr, 0),
        away(5, nullptr, 0);
    // The child has the same object ID as the first twin. Keyed by that ID the two would collide
    // in the map, so its own number 70 is the key.
    child.subId = 70;
    soldier.battalionId = 9;
    hidden.flags |= GFXMapObjectBase::Hidden;
    // Placing a twin takes its cell from the coordinates passed in, not from its matrix. This one
    // is in the cell like the others, but its position (5, 5) is off the screen.
    scene_test::Stand(away.world, 5, 5, 0);
    for (GFXModeledObject* t : {&a, &child, &soldier, &hidden, &away})
        t->PlaceInSector(&scene, 1, 1);
    GFXCamera camera; // identity view-projection: the screen is x, y within +-1
    scene.ResetCellBounds();
    scene.UpdateCellBounds();
    scene_test::Stand(a.world, 0.1f, 0.1f, 0);
    scene_test::Stand(child.world, 1.2f, 0, 0); // inside the margin
    std::map<uint32_t, GFXModeledObject*> singles;
    std::map<uint32_t, std::set<GFXModeledObject*>> groups;
    // The margin of 0.25 widens the screen limit from 1 to 1.25, so the child at 1.2 is collected.
    // The hidden twin is left out although it shares the cell.
    scene.CollectAttachmentObjects(singles, groups, camera, 0.25f);
    EXPECT_EQ(singles, (std::map<uint32_t, GFXModeledObject*>{{1, &a}, {70, &child}}));
    EXPECT_EQ(groups, (std::map<uint32_t, std::set<GFXModeledObject*>>{{9, {&soldier}}}));
}

} // namespace
