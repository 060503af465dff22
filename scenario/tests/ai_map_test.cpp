// The game map: sizing, refused sizes, a new map's terrain, the terrain,
// water and fog queries, height modifiers and the destruction order.
#include "scenario/tests/fake_objects.h"

#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"
#include "testsupport/program_log.h"
#include "scene/map_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Records what the map asks of its scenario and render side.
class RecordingHost : public GAIMapHost {
public:
    GMapSettings MapSettings() const override { return settings; }
    GTexture* AcquireTexture(const std::string& name) override
    {
        // The call is logged before the slot is chosen. In a new map the two sky textures are
        // calls 3 and 4, so they get slots 3 and 0 and differ. The pointer is only a non-null
        // token and must not be read as a texture.
        calls.push_back("acquire " + name);
        return reinterpret_cast<GTexture*>(&textures[calls.size() % 4]);
    }
    void ReleaseTexture(GTexture* texture) override
    {
        // Null is accepted and not logged, so the log counts real textures only.
        if (texture)
            calls.push_back("release");
    }
    GFXMapScene* NewScene(const GAIMap& map) override
    {
        calls.push_back("scene " + std::to_string(map.SectorsAcross) + "x" + std::to_string(map.SectorsDown));
        // The scene is a real object, handed to the map and coming back through DeleteScene.
        return new GFXMapScene(GFXSceneShape{0, map.Index, map.SectorsAcross, map.SectorsDown});
    }
    void DeleteScene(GFXMapScene* scene) override
    {
        // Only a real scene is logged; deleting null does nothing.
        if (scene)
            calls.push_back("delete scene");
        delete scene;
    }

    GMapSettings settings;
    std::vector<std::string> calls;
    int textures[4] = {};
};

// A sector is 16 x 16 cells of 32 world units: 100 cells hold 6 whole sectors, so 96 remain, and
// 70 hold 4, so 64 remain. The other sizes follow from these rounded values, not from the
// requested ones.
TEST(GameMap, SizingRoundsDownToWholeSectors)
{
    RecordingHost host;
    GAIMap map(host, 2, "Plains", 100, 70);
    EXPECT_EQ(map.Index, 2);
    EXPECT_EQ(map.Name, "Plains");
    EXPECT_EQ(map.Width, 96);
    EXPECT_EQ(map.Height, 64);
    EXPECT_EQ(map.SectorsAcross, 6);
    EXPECT_EQ(map.SectorsDown, 4);
    EXPECT_EQ(map.SectorCount, 24);
    // Vertices stand on both ends of a row of cells, hence one more than the cells.
    EXPECT_EQ(map.VertexColumns, 97);
    EXPECT_EQ(map.VertexRows, 65);
    EXPECT_EQ(map.VertexCount, 97 * 65);
    EXPECT_EQ(map.CellCount, 96 * 64);
    EXPECT_EQ(map.WorldWidth, 3072.0f);
    EXPECT_EQ(map.WorldHeight, 2048.0f);
    // One height per sector corner: (6 + 1) * (4 + 1).
    EXPECT_EQ(map.CornerHeights.size(), 7u * 5u);
    // Each sector has its own 17 x 17 = 289 vertices, so those on shared borders are stored more
    // than once: 24 * 289 = 6936 against 97 * 65 = 6305 in the height grid. A vertex takes 48
    // bytes.
    EXPECT_EQ(map.TerrainVertices->vertex_count, 24u * 289u);
    EXPECT_EQ(map.TerrainVertices->bytes.size(), 24u * 289u * 48u);
    // Two fog cells per map cell in each direction, so a fog cell is 16 world units wide.
    EXPECT_EQ(map.FogOfWar->width, 192);
    EXPECT_EQ(map.FogOfWar->height, 128);
    EXPECT_EQ(map.ShadowIntensity, 0.5f);
    EXPECT_EQ(map.SceneRefresh, 1);
    EXPECT_EQ((std::vector<int32_t>{map.DirtyX0, map.DirtyY0, map.DirtyX1, map.DirtyY1}),
              (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_FALSE(map.PlacementActive);
}

TEST(GameMap, SizingSetsTheViewFromTheSettings)
{
    RecordingHost host;
    host.settings.ViewDefaultAngle = -30.0f;
    host.settings.ViewDefaultHover = 5000.0f; // above the maximum: clamped
    host.settings.ViewHoverMin = 300.0f;
    host.settings.ViewHoverMax = 3000.0f;
    host.settings.ViewZoomedInPitch = 35.0f;
    host.settings.ViewZoomedOutPitch = 50.0f;
    host.settings.ViewZoomedOutFarPlane = 2500.0f;
    host.settings.MaxShadowDistance = 700.0f;
    GAIMap map(host, 0, "m", 32, 16);
    // Angles are brought into the range from 0 up to 360: -30 + 360 = 330.
    EXPECT_EQ(map.View.Angle, 330.0f);
    EXPECT_EQ(map.View.Hover, 3000.0f);
    // The clamped hover is at its maximum, so the pitch is the zoomed-out one.
    EXPECT_EQ(map.View.Pitch, 50.0f);
    // The view starts over the middle of the map: 32 * 32 / 2 = 512 and 16 * 32 / 2 = 256.
    EXPECT_EQ(map.View.GroundX, 512.0f);
    EXPECT_EQ(map.View.GroundY, 256.0f);
    EXPECT_EQ(map.View.TargetMaxX, 1024.0f);
    EXPECT_EQ(map.View.TargetMaxY, 512.0f);
    EXPECT_TRUE(map.View.AngleSet && map.View.HoverSet && map.View.PitchSet && map.View.GroundSet);
    EXPECT_EQ(map.MaxFarPlane, 2500.0f);
    EXPECT_EQ(map.MaxShadowDistance, 700.0f);
}

TEST(GameMap, RefusesSizesOutsideWholeSectorsUpTo1008)
{
    RecordingHost host;
    // Sizes of 10 and 15 hold no whole sector. 1024 and 1030 hold 64 sectors, one more than the 63
    // that make 1008. Either dimension alone is enough for a refusal.
    const int sizes[][2] = {{0, 16}, {16, 0}, {10, 16}, {16, 15}, {1024, 16}, {16, 1030}, {-16, 16}, {16, -1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        EXPECT_THROW(GAIMap(host, 0, "m", size[0], size[1]), GMapSizeException);
    }
    EXPECT_TRUE(host.calls.empty()); // nothing made, nothing acquired
    // 1023 cells still round down to 63 sectors, or 1008 cells, so the request is accepted
    // although it is above 1008.
    GAIMap largest(host, 0, "m", 1023, 1008);
    EXPECT_EQ(largest.Width, 1008);
}

TEST(GameMap, ANewMapIsFlatAndDryAndTakesTheSkyTextures)
{
    RecordingHost host;
    {
        // The inner block ends the map's life before the last check, so the calls made by its
        // destructor are in the log by then.
        GAIMap map(host, 0, "m", 16, 16);
        ASSERT_EQ(map.Heights.size(), 289u);
        for (int16_t h : map.Heights)
            EXPECT_EQ(h, 0);
        for (const auto& layer : map.Layers) {
            ASSERT_EQ(layer.size(), 289u);
            for (uint8_t w : layer)
                EXPECT_EQ(w, 0);
        }
        ASSERT_EQ(map.Water.size(), 289u);
        for (const GWaterRecord& w : map.Water) {
            EXPECT_EQ(w.Height, -4095);
            EXPECT_EQ(w.Color, 0u);
            EXPECT_EQ(w.ShadingA, 0);
            EXPECT_EQ(w.ShadingB, 0);
        }
        EXPECT_EQ(map.Ambient[0], 0.75f);
        EXPECT_EQ(map.SunPitch, 90.0f);
        EXPECT_EQ(map.SplatterPalette[15].Stretch, 8.0f);
        EXPECT_EQ(map.Sky.SkyCloudStretch, 3.0f);
        EXPECT_EQ(map.HDRMinExposure, 2.0f);
        // The order matters here: both scenes are made before the sky textures are acquired.
        EXPECT_EQ(host.calls, (std::vector<std::string>{"scene 1x1", "scene 1x1",
                                                        "acquire Resource\\Gaia\\SkyDome\\SkyColorSetA",
                                                        "acquire Resource\\Gaia\\SkyDome\\CloudPatternB"}));
        // Cleared so that the next comparison sees only what destruction asks of the host, scenes
        // first and then textures.
        host.calls.clear();
    }
    EXPECT_EQ(host.calls, (std::vector<std::string>{"delete scene", "delete scene", "release", "release"}));
}

TEST(GameMap, DestructionDeletesWaitingUnitsThenTheSectorsFromTheLast)
{
    RecordingHost host;
    // The list of deleted IDs is shared between tests, so older entries have to go first.
    fake::deleted().clear();
    {
        GAIMap map(host, 0, "m", 32, 32);
        fake::Place<fake::Particle>(map, 1, 10, 10);    // sector 0
        fake::Place<fake::Particle>(map, 2, 600, 10);   // sector 1
        fake::Place<fake::Particle>(map, 3, 10, 600);   // sector 2
        fake::Place<fake::Particle>(map, 4, 600, 600);  // sector 3
        // This creature is linked into no sector, so no sector would delete it. ReleasedUnits
        // takes ownership, and its units go before any sector does.
        auto* waiting = new fake::Creature();
        waiting->ID = 9;
        map.ReleasedUnits.push_back(waiting);
    }
    // Sectors are 512 units wide and numbered row by row; they are emptied from sector 3 down to
    // sector 0.
    EXPECT_EQ(fake::deleted(), (std::vector<uint32_t>{9, 4, 3, 2, 1}));
}

// A 16 x 16 map whose vertex (c, r) stands at height 10 c + 100 r.
class Terrain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A row has 17 vertices, so (c, r) is at index r * 17 + c. The highest value is 160 + 1600
        // = 1760.
        for (int r = 0; r <= 16; ++r)
            for (int c = 0; c <= 16; ++c)
                map.Heights[r * 17 + c] = static_cast<int16_t>(10 * c + 100 * r);
    }
    GAIMapHost host;
    GAIMap map{host, 0, "m", 16, 16};
};

TEST_F(Terrain, HeightInterpolatesOverTheTwoTrianglesOfACell)
{
    struct Case {
        const char* name;
        float x, y, expected;
    };
    // The expected values are the cell's corner height plus a share of each slope. At (56, 8) the
    // cell is (1, 0), with fractions 0.75 and 0.25, giving 10 + 7.5 + 25 = 42.5. Outside the map
    // the vertex index is clamped per axis: at (-10, 40) column 0 is used while the row still
    // interpolates, giving 100 + 25 = 125.
    const Case cases[] = {
        {"a vertex", 64, 96, 20 + 300},
        {"before the map: vertex (0, 0) for all four corners", -10, -10, 0},
        {"first triangle (fx > fy)", 32 + 24, 8, 10 + 10 * 24 / 32.0f + 100 * 8 / 32.0f},
        {"second triangle (fx < fy)", 8, 32 + 24, 100 + 100 * 24 / 32.0f + 10 * 8 / 32.0f},
        {"on the diagonal: second triangle", 16, 16, 100 * 16 / 32.0f + 10 * 16 / 32.0f},
        {"x = world width: column 16 twice", 512, 16, 160 + 100 * 16 / 32.0f},
        {"beyond the far corner", 5000, 5000, 160 + 1600},
        {"negative x inside a row", -10, 40, 100 + 100 * 8 / 32.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(map.GetTerrainHeight(c.x, c.y), c.expected);
        // Both queries have to agree at every listed point, including those off the map.
        EXPECT_FLOAT_EQ(map.GetTerrainHeightAt(c.x, c.y), c.expected);
    }
}

TEST_F(Terrain, GroundHeightWithoutWalkMeshesIsTheTerrain)
{
    // Levels 0 and 1 give the same answer when there is no mesh to stand on.
    EXPECT_FLOAT_EQ(map.GetGroundHeight(40, 70, 0), map.GetTerrainHeight(40, 70));
    EXPECT_FLOAT_EQ(map.GetGroundHeight(40, 70, 1), map.GetTerrainHeight(40, 70));
}

TEST_F(Terrain, WaterRecordsAreClampedToTheMap)
{
    map.Water[0].Height = 7;
    map.Water[16].Height = 8;
    map.Water[16 * 17 + 16].Height = 9;
    map.Water[3 * 17 + 2].Height = 10;
    // The arguments are vertex columns and rows, not world positions. Each axis is clamped to
    // 0..16 separately: (40, 0) reads index 16 and (17, 17) reads index 288.
    EXPECT_EQ(map.GetWater(-4, -1).Height, 7);
    EXPECT_EQ(map.GetWater(40, 0).Height, 8);
    EXPECT_EQ(map.GetWater(17, 17).Height, 9);
    EXPECT_EQ(map.GetWater(2, 3).Height, 10);
}

TEST_F(Terrain, FogReadsTheBitOrAnswersHiddenOutsideTheGrid)
{
    EXPECT_TRUE(map.IsFogged(100, 100)); // all hidden when made
    map.FogOfWar->bits[0] &= ~1u;        // cell (0, 0) seen
    // A set bit means hidden. Cell (9, 3) is bit 3 * 32 + 9 = 105, which is bit 1 of byte 13.
    map.FogOfWar->bits[(3 * 32 + 9) / 8] &= ~(1u << ((3 * 32 + 9) % 8));
    // -5 / 16 truncates to column 0, while -20 / 16 gives -1.
    EXPECT_FALSE(map.IsFogged(-5, 5)); // column 0: the bit is read
    EXPECT_TRUE(map.IsFogged(-20, 5)); // column -1 read as unsigned: outside
    // 159.9 / 16 still falls in column 9; at 160 the next, hidden column begins.
    EXPECT_FALSE(map.IsFogged(9 * 16 + 15.9f, 3 * 16));
    EXPECT_TRUE(map.IsFogged(10 * 16, 3 * 16));
    EXPECT_TRUE(map.IsFogged(512, 0)); // column 32 of 32
    EXPECT_TRUE(map.IsFogged(0, 512));
}

TEST_F(Terrain, HeightModifiersNeedAPositiveDurationAndReplaceEarlierOnes)
{
    // The arguments are the object's ID, the duration in steps, the start and the end. Durations
    // of 0 and -3 add no entry.
    map.AddHeightModifier(5, 0, 1, 2);
    map.AddHeightModifier(6, -3, 1, 2);
    EXPECT_TRUE(map.HeightModifiers.empty());
    map.AddHeightModifier(5, 8, 10, 4);
    // Progress is faked so that the replacement can be seen to start again from 0.
    map.HeightModifiers[5].StepsDone = 3;
    map.AddHeightModifier(5, 4, 1, 9);
    ASSERT_EQ(map.HeightModifiers.size(), 1u);
    const GHeightModifier& m = map.HeightModifiers[5];
    EXPECT_EQ(m.Start, 1.0f);
    // The entry keeps the difference, not the end: 9 - 1 = 8.
    EXPECT_EQ(m.Change, 8.0f);
    EXPECT_EQ(m.StepsDone, 0);
    EXPECT_EQ(m.Duration, 4);
}

} // namespace

namespace {

// Three separate regions over blocked ground, two handled per call: the
// handled ones are open on level 0 (nothing stands on level 1), the third
// waits its turn.
TEST(GameMap, PathMapUpdatesHandleTheFrontRegionsUpToTheLimit)
{
    RecordingHost host;
    host.settings.PathMapUpdatePerStepLimit = 2;
    GAIMap map(host, 0, "Map1", 32, 32);
    gpathmap& paths = *map.PathMap;
    // Emptied so that the three regions below are the only ones counted.
    paths.pending.clear();
    paths.core.grids[0].fill_rect(0, 0, 128, 128, 0); // all blocked before the updates
    // Gaps of 256 units keep the regions apart in the queue; each test location is the centre of
    // its region.
    paths.add_update_region({0, 0, 256, 256});
    paths.add_update_region({512, 0, 768, 256});
    paths.add_update_region({0, 512, 256, 768});
    const gpath_location first{128, 128, 0}, second{640, 128, 0}, third{128, 640, 0};

    // Regions are taken from the front in the order they were added, so the third keeps the
    // blocked cells drawn above.
    map.ProcessPathMapUpdates(false);
    EXPECT_EQ(paths.pending.size(), 1u);
    EXPECT_TRUE(paths.is_passable(first, 4.0f));
    EXPECT_TRUE(paths.is_passable(second, 4.0f));
    EXPECT_FALSE(paths.is_passable(third, 4.0f)) << "not handled yet";
    EXPECT_FALSE(paths.is_passable({128, 128, 1}, 4.0f)) << "nothing to stand on";

    map.ProcessPathMapUpdates(false);
    EXPECT_TRUE(paths.pending.empty());
    EXPECT_TRUE(paths.is_passable(third, 4.0f));

    // The limit is changed on a live map and has to count from the next call on.
    host.settings.PathMapUpdatePerStepLimit = 0;
    paths.add_update_region({512, 512, 768, 768});
    map.ProcessPathMapUpdates(true);
    EXPECT_EQ(paths.pending.size(), 1u) << "a limit of 0 handles nothing";
}

} // namespace
