// The terrain build: chunk vertices, render-cell summaries of both scenes,
// the water-level spread, permanent dry-out, corner heights, the ray pick
// the dirty rectangle and the chunks it marks for the upload.
#include "scenario/tests/fake_objects.h"

#include "scenario/ai_map.h"
#include "scenario/map_file.h"
#include "testsupport/program_log.h"
#include "util/memfile.h"
#include "scene/map_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Lets a map be built without a whole scenario. The map keeps using its host, so each test
// declares the host first and it outlives the map.
class SceneHost : public GAIMapHost {
public:
    GFXMapScene* NewScene(const GAIMap& map) override
    {
        // The scene is sized in sectors, not cells: a 32 x 32 map asks for 2 x 2. It is allocated
        // here and freed through DeleteScene.
        return new GFXMapScene(GFXSceneShape{0, map.Index, map.SectorsAcross, map.SectorsDown});
    }
    void DeleteScene(GFXMapScene* scene) override { delete scene; }
};

// One vertex of the terrain vertex buffer.
struct Vertex {
    int16_t x, y, height, water;
    float normal[3];
    // Reciprocals of two water record values: 4 is stored as 0.25 and 2 as 0.5.
    float inverse_b, inverse_a;
    uint8_t colour[4];
    // Layer strengths are stored inverted, as 255 minus the strength: 200 becomes 55, and an
    // absent layer is 255.
    uint8_t layers[16];
};
// VertexOf copies raw bytes into this struct, so its layout must match the buffer without padding:
// 8 + 12 + 8 + 4 + 16 = 48.
static_assert(sizeof(Vertex) == 48);

// Each sector has its own chunk of 17 * 17 = 289 vertices, so border vertices are stored once per
// adjoining chunk. In a map two sectors wide, vertex (4, 4) of sector (1, 1) is number 3 * 289 + 4
// * 17 + 4 = 939.
Vertex VertexOf(const GAIMap& map, int sx, int sy, int column, int row)
{
    Vertex v;
    const size_t index = size_t(sy * map.SectorsAcross + sx) * 289 + row * 17 + column;
    std::memcpy(&v, map.TerrainVertices->bytes.data() + index * 48, 48);
    return v;
}

const GFXMapSector& Cell(const GAIMap& map, int scene, int sx, int sy)
{
    return *map.scenes[scene]->Cell(sx, sy);
}

// Heights and water are stored once per map vertex, row by row, with one more column than there
// are cells. Writing through these references leaves the vertex buffer unchanged until a rebuild.
int16_t& HeightAt(GAIMap& map, int c, int r) { return map.Heights[r * map.VertexColumns + c]; }
GWaterRecord& WaterAt(GAIMap& map, int c, int r) { return map.Water[r * map.VertexColumns + c]; }

TEST(TerrainRebuild, AFlatDryMap)
{
    SceneHost host;
    // The constructor already builds the terrain, so the checks need no rebuild call.
    GAIMap map(host, 0, "Flat", 32, 32);
    for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
            for (int scene = 0; scene < 2; ++scene) {
                const GFXMapSector& cell = Cell(map, scene, sx, sy);
                // -999 is the level of a cell when the map has no water at all.
                EXPECT_EQ(cell.WaterHeight, -999.0f);
                EXPECT_EQ(cell.WaterFlags, 0) << "no water; a dry vertex's surface lies below the ground";
                EXPECT_EQ(cell.TerrainMin, 0);
                EXPECT_EQ(cell.TerrainMax, 0);
                // First above last, 255 and 0, marks an empty quad range.
                EXPECT_EQ(cell.FirstWaterQuad, 255);
                EXPECT_EQ(cell.LastWaterQuad, 0);
            }
            for (int row = 0; row < 17; ++row)
                for (int column = 0; column < 17; ++column) {
                    const Vertex v = VertexOf(map, sx, sy, column, row);
                    // A cell is 32 units wide, so a sector spans 512. Column 16 of one sector and
                    // column 0 of the next both land on x = 512.
                    ASSERT_EQ(v.x, (16 * sx + column) * 32);
                    ASSERT_EQ(v.y, (16 * sy + row) * 32);
                    // A dry vertex gets its water surface 8 below the ground, here 0 - 8.
                    ASSERT_EQ(v.water, -8);
                    ASSERT_EQ(v.normal[0], 0.0f);
                    ASSERT_EQ(v.normal[1], 0.0f);
                    ASSERT_EQ(v.normal[2], 1.0f);
                    ASSERT_EQ(v.layers[0], 255);
                }
        }
}

TEST(TerrainRebuild, VertexBytesFromHeightsLayersAndWater)
{
    SceneHost host;
    GAIMap map(host, 0, "Bytes", 16, 16);
    // The four direct neighbours get different heights, so a swapped axis or sign in the normal
    // would show.
    HeightAt(map, 4, 5) = 100;
    HeightAt(map, 3, 5) = 40;
    HeightAt(map, 5, 5) = 8;
    HeightAt(map, 4, 4) = -20;
    HeightAt(map, 4, 6) = 12;
    map.Layers[2][5 * 17 + 4] = 200;
    GWaterRecord& w = WaterAt(map, 4, 5);
    w = {0x80112233u, 4, 150, 2};
    map.RebuildTerrain(0, 0, 16, 16);

    const Vertex v = VertexOf(map, 0, 0, 4, 5);
    EXPECT_EQ(v.height, 100);
    EXPECT_EQ(v.water, 150);
    // The slope is taken across two cells, 64 units, as left minus right and upper minus lower.
    // Here nx = 64 * 32 = 2048 and ny = 64 * -32 = -2048, against a z part of 64 * 64 = 4096
    // before scaling to unit length.
    const float nx = 64.0f * (40 - 8), ny = 64.0f * (-20 - 12), length = std::sqrt(nx * nx + ny * ny + 4096.0f * 4096.0f);
    EXPECT_FLOAT_EQ(v.normal[0], nx / length);
    EXPECT_FLOAT_EQ(v.normal[1], ny / length);
    EXPECT_FLOAT_EQ(v.normal[2], 4096.0f / length);
    EXPECT_EQ(v.inverse_b, 0.5f);
    EXPECT_EQ(v.inverse_a, 0.25f);
    // The top byte of the colour word moves to the end: 0x80112233 is stored as 11, 22, 33, 80.
    EXPECT_EQ(std::vector<uint8_t>(v.colour, v.colour + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x80}));
    EXPECT_EQ(v.layers[2], 55);
    EXPECT_EQ(v.layers[3], 255);

    const GFXMapSector& cell = Cell(map, 0, 0, 0);
    EXPECT_EQ(cell.TerrainMin, -20);
    EXPECT_EQ(cell.TerrainMax, 100);
    EXPECT_EQ(cell.WaterHeight, 150.0f);
    EXPECT_EQ(cell.WaterFlags, 0x1) << "the other vertices' surfaces lie below the ground";
    // Quads are numbered 16 to a row. The range reaches one step out on both sides of vertex (4,
    // 5), from row 4, column 3, which is 67, to row 6, column 5, which is 101.
    EXPECT_EQ(cell.FirstWaterQuad, 4 * 16 + 3);
    EXPECT_EQ(cell.LastWaterQuad, 6 * 16 + 5);
    EXPECT_EQ(cell.WaterBoxMin[2], 150.0f);
    EXPECT_EQ(cell.WaterSphere[3], 0.0f);
    const GFXTerrainLayerChunk& layer = cell.Layers[2];
    EXPECT_EQ(layer.Flags, 0x1);
    // World units again: column 4 * 32 = 128 and row 5 * 32 = 160, with the vertex height as the
    // third value.
    EXPECT_EQ(layer.BoxMin[0], 128.0f);
    EXPECT_EQ(layer.BoxMax[1], 160.0f);
    EXPECT_EQ(layer.BoxMax[2], 100.0f);
    EXPECT_EQ(cell.Layers[5].Flags, 0x0);
}

TEST(TerrainRebuild, QuadRangesClampAtTheChunkEdges)
{
    SceneHost host;
    GAIMap map(host, 0, "Edges", 16, 16);
    // The first and last vertices of the chunk are set. One step out from them would leave the 16
    // x 16 quads, so the range is held at 0 and at 15 * 16 + 15 = 255.
    map.Layers[7][0] = 9;
    map.Layers[7][16 * 17 + 16] = 9;
    for (uint8_t& w : map.Layers[8])
        w = 255;
    map.RebuildTerrain(0, 0, 16, 16);
    const GFXMapSector& cell = Cell(map, 0, 0, 0);
    EXPECT_EQ(cell.Layers[7].FirstQuad, 0);
    EXPECT_EQ(cell.Layers[7].LastQuad, 255);
    EXPECT_EQ(cell.Layers[8].Flags, 0x3) << "present and full everywhere";
}

TEST(TerrainRebuild, OneWetChunkGivesEveryCellAWaterLevel)
{
    SceneHost host;
    GAIMap map(host, 0, "Lake", 64, 64);
    // Vertices 16 to 32 are exactly those of sector (1, 1), borders included, so that chunk is wet
    // throughout and its neighbours just along the shared edge or corner.
    for (int r = 16; r <= 32; ++r)
        for (int c = 16; c <= 32; ++c)
            WaterAt(map, c, r).Height = 50;
    map.RebuildTerrain(0, 0, 64, 64);
    for (int scene = 0; scene < 2; ++scene)
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx)
                EXPECT_EQ(Cell(map, scene, sx, sy).WaterHeight, 50.0f) << scene << " " << sx << "," << sy;
    EXPECT_EQ(Cell(map, 1, 1, 1).WaterFlags, 0x3);
    EXPECT_EQ(Cell(map, 1, 0, 0).WaterFlags, 0x1) << "the corner vertex (16, 16) is shared";
    // Flags describe the cell's own vertices, while WaterHeight is spread over the map: cell (3,
    // 3) has level 50 and no water flag.
    EXPECT_EQ(Cell(map, 1, 3, 3).WaterFlags, 0);
}

TEST(TerrainRebuild, StrandedWaterDriesOutForGood)
{
    SceneHost host;
    GAIMap map(host, 0, "Pond", 16, 16);
    for (int16_t& h : map.Heights)
        h = 100;
    WaterAt(map, 8, 8).Height = 50;  // below the ground here and all around
    WaterAt(map, 3, 3).Height = 50;
    // The neighbour lies diagonally from (3, 3), and its ground at 40 is below the water at 50.
    // That is enough to keep the water, although the ground at (3, 3) itself is 100.
    HeightAt(map, 4, 4) = 40;        // a lower neighbour keeps this one
    map.RebuildTerrain(0, 0, 16, 16);
    // The rebuild changes the map's own water record, not just the vertices, so raising or
    // lowering the ground later does not bring the old level back. The vertex then shows 100 - 8 =
    // 92.
    EXPECT_EQ(WaterAt(map, 8, 8).Height, -4095);
    EXPECT_EQ(VertexOf(map, 0, 0, 8, 8).water, 92);
    EXPECT_EQ(WaterAt(map, 3, 3).Height, 50);
    EXPECT_EQ(VertexOf(map, 0, 0, 3, 3).water, 50);

    testsupport::use_temporary_appdata(); // the reading constructor logs
    stx::memfile::writer out;
    map.WriteMapBin(out);
    auto reader = stx::memfile::open_reader(out.data(), static_cast<uint32_t>(out.buffer().size()));
    GAIMap again(host, 1, *reader);
    // The dried level is part of what the map writes out, so it survives saving and loading.
    EXPECT_EQ(WaterAt(again, 8, 8).Height, -4095);
}

TEST(TerrainRebuild, TheCellRectangleCountsSixteenCellsASector)
{
    SceneHost host;
    GAIMap map(host, 0, "Four", 32, 32);
    auto& bytes = map.TerrainVertices->bytes;
    // The filler shows which chunks a rebuild leaves alone: an untouched coordinate reads as
    // 0xABAB.
    std::fill(bytes.begin(), bytes.end(), 0xAB);
    map.RebuildTerrain(0, 0, 16, 16);
    EXPECT_EQ(VertexOf(map, 1, 1, 0, 0).x, 512) << "16 / 16 = 1 is the last index";
    EXPECT_EQ(VertexOf(map, 1, 0, 16, 16).y, 512);

    std::fill(bytes.begin(), bytes.end(), 0xAB);
    // 15 / 16 = 0, so the sector range ends at 0 and just the first chunk is rebuilt, whereas an
    // end of 16 takes in the next sector too.
    map.RebuildTerrain(0, 0, 15, 15);
    EXPECT_EQ(VertexOf(map, 0, 0, 0, 0).x, 0);
    EXPECT_EQ(VertexOf(map, 1, 0, 0, 0).x, int16_t(0xABAB));
}

TEST(TerrainRebuild, CornerHeightsAreMeansAroundTheCorners)
{
    SceneHost host;
    GAIMap map(host, 0, "Corners", 32, 32);
    for (int r = 0; r <= 32; ++r)
        for (int c = 0; c <= 32; ++c)
            HeightAt(map, c, r) = static_cast<int16_t>(c < 8 ? 100 : 0);
    map.UpdateCornerHeights();
    // Corner 0 gathers columns 0..7; corner 1 columns 8..23; corner 2 columns 24..32.
    EXPECT_EQ(map.CornerHeights[0], 100.0f);
    // A 32 x 32 map has 3 x 3 corners stored by rows, so index 3 * 2 is the first corner of the
    // last row.
    EXPECT_EQ(map.CornerHeights[1], 0.0f);
    EXPECT_EQ(map.CornerHeights[3 * 2], 100.0f);
    HeightAt(map, 24, 0) = 90;
    map.UpdateCornerHeights();
    // Corner 2 averages 9 columns, 24 to 32, by 8 rows, 0 to 7. One height of 90 among 72 vertices
    // gives 1.25.
    EXPECT_FLOAT_EQ(map.CornerHeights[2], 90.0f / (9 * 8));
}

TEST(TerrainRebuild, RayPickOverTheCornerGrid)
{
    SceneHost host;
    GAIMap map(host, 0, "Pick", 32, 32);
    // Set directly while the vertex heights stay 0, so a hit at z = 100 shows that the pick reads
    // the corner grid.
    std::fill(map.CornerHeights.begin(), map.CornerHeights.end(), 100.0f);
    struct Case {
        GVec3 origin, direction, expected;
    };
    // The direction's sign does not matter, since the whole line is tested: from (0, 0, 1100)
    // along (-1, -1, 2), a step of -500 reaches (500, 500, 100). The map ends at 32 * 32 = 1024
    // units, so x = 5000 misses, and a miss gives back the origin unchanged.
    const Case cases[] = {
        {{300, 300, 1000}, {0, 0, 1}, {300, 300, 100}},
        {{700, 900, 1000}, {0, 0, -1}, {700, 900, 100}},
        {{0, 0, 1100}, {-1, -1, 2}, {500, 500, 100}},
        {{5000, 5000, 1000}, {0, 0, 1}, {5000, 5000, 1000}},  // misses the map: the origin
        {{300, 300, 1000}, {1, 0, 0}, {300, 300, 1000}},      // parallel to every plane
    };
    for (const Case& c : cases) {
        const GVec3 p = map.RayPick(c.origin, c.direction);
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
        EXPECT_FLOAT_EQ(p.z, c.expected.z);
    }
}

TEST(TerrainRebuild, TheDirtyRectangleStaysInsideTheMapAndEmptiesAfterTheRebuild)
{
    SceneHost host;
    GAIMap map(host, 0, "Dirty", 32, 32);
    // Clears the rectangle left by construction, so the widening below starts from an empty one.
    map.RebuildDirtyTerrain();
    map.WidenDirtyTerrain(-10, 4, 50, 8);
    EXPECT_EQ(map.DirtyX0, 0);
    EXPECT_EQ(map.DirtyY0, 4);
    EXPECT_EQ(map.DirtyX1, 32);
    EXPECT_EQ(map.DirtyY1, 8);
    HeightAt(map, 20, 20) = 300;
    // Widening only extends the rectangle: together with the first call it now covers x 0 to 32
    // and y 4 to 22, which includes the changed vertex (20, 20).
    map.WidenDirtyTerrain(18, 18, 22, 22);
    map.RebuildDirtyTerrain();
    EXPECT_EQ(VertexOf(map, 1, 1, 4, 4).height, 300);
    // An empty rectangle has its start at the largest int and its end at the smallest, so the
    // first widening by minimum and maximum sets both. The smallest is written as a subtraction
    // because 2147483648 does not fit in an int.
    EXPECT_EQ(map.DirtyX0, 2147483647);
    EXPECT_EQ(map.DirtyX1, -2147483647 - 1);
}

TEST(TerrainRebuild, RebuiltChunksAreMarkedForTheRenderersUpload)
{
    SceneHost host;
    GAIMap map(host, 0, "Marks", 32, 32);
    GTerrainVertexBuffer& vertices = *map.TerrainVertices;
    ASSERT_EQ(vertices.ChunkCount(), 4u);
    EXPECT_EQ(vertices.dirty_count, 4u) << "a new map uploads every chunk";
    map.RebuildDirtyTerrain(); // what the map's making left to rebuild
    // Clearing comes after the rebuild above; a rectangle still pending would mark its chunks
    // again in the next rebuild and spoil the count.
    for (uint32_t k = 0; k < 4; ++k)
        vertices.ClearDirty(k);
    EXPECT_EQ(vertices.dirty_count, 0u);
    // Cells 18 to 22 lie in sector (1, 1) alone: only chunk 3 is marked.
    map.WidenDirtyTerrain(18, 18, 22, 22);
    map.RebuildDirtyTerrain();
    EXPECT_EQ(vertices.dirty_count, 1u);
    // One byte per chunk, in sector order: 18 / 16 and 22 / 16 are both 1, so the chunk is 1 * 2 +
    // 1 = 3.
    EXPECT_EQ((std::vector<uint8_t>(vertices.dirty.begin(), vertices.dirty.end())), (std::vector<uint8_t>{0, 0, 0, 1}));
    // Marking twice counts once.
    vertices.MarkDirty(3);
    EXPECT_EQ(vertices.dirty_count, 1u);
}

TEST(TerrainRebuild, AllElevationsButProjectiles)
{
    SceneHost host;
    GAIMap map(host, 0, "Objects", 32, 32);
    auto* unit = fake::Place<fake::Unit>(map, 1, 100, 100);
    auto* flying = fake::Place<fake::Projectile>(map, 2, 600, 600, 3);
    auto* light = fake::Place<fake::Light>(map, 3, 600, 100);
    // Each object counts its own updates, so the check shows both that the projectile is passed
    // over and that the others are updated exactly once.
    map.UpdateAllElevations();
    EXPECT_EQ(unit->elevation_updates, 1);
    EXPECT_EQ(flying->elevation_updates, 0);
    EXPECT_EQ(light->elevation_updates, 1);
}

} // namespace
