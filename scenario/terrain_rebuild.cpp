// The drawing side of a map's terrain: the 17 x 17-vertex chunk of every
// sector in the map's CPU-side terrain vertex buffer and the terrain and water
// summary of its render cell in both scenes, the coarse sector-corner heights
// and the ray pick over them.
//
// Runs on the main thread between steps (or in a constructor): the buffer
// is only memory here, the renderer uploads it; no graphics device is touched.
#include "scenario/ai_map.h"

#include "scene/map_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A sector is 16 quads wide, so its chunk needs 17 vertices a side, and neighbouring chunks each
// hold their own copy of the shared border: map column 16 is the last column of sector 0 and the
// first of sector 1.
constexpr int32_t chunk_side = 17;
// Compared with ==, so a dry cell must hold exactly this value; Finish writes it and
// SpreadWaterLevels looks for it.
constexpr float no_water_level = -999.0f;

// Where a chunk's box grows from: the largest and the lowest float.
struct GBox {
    // Min starts above max, so the first point sets both. A box that took no point stays inverted,
    // and Sphere then gives centre 0 and an infinite radius; flag 0x1 of the layer or water tells
    // whether any point went in.
    float min[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float max[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};

    void Grow(float x, float y, float z)
    {
        // One bad coordinate drops the whole point, so that an infinity or NaN never reaches the
        // bounds.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return;
        const float p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], p[k]);
            max[k] = std::max(max[k], p[k]);
        }
    }
    // Centre and half the diagonal.
    void Sphere(float centre[3], float& radius) const
    {
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) {
            centre[k] = (min[k] + max[k]) * 0.5f;
            const float d = max[k] - min[k];
            d2 += d * d;
        }
        radius = std::sqrt(d2) * 0.5f;
    }
};

// The quads from (row - 1, column - 1) to (row + 1, column + 1), clamped.
void GrowQuads(uint8_t& first, uint8_t& last, int32_t row, int32_t column)
{
    // Quads are numbered row * 16 + column, 0 to 255, which just fits a byte. Vertex row 5, column
    // 7 gives quads 70 to 104; the corner vertex (16, 16) touches only quad 255, because both ends
    // clamp to (15, 15). The range is linear, so it also takes in quads between the two ends that
    // the vertex does not touch.
    auto q = [](int32_t r, int32_t c) { return static_cast<uint8_t>(std::clamp(r, 0, 15) * 16 + std::clamp(c, 0, 15)); };
    first = std::min(first, q(row - 1, column - 1));
    last = std::max(last, q(row + 1, column + 1));
}

template <class T>
void Put(uint8_t* vertex, size_t offset, T value)
{
    std::memcpy(vertex + offset, &value, sizeof(T));
}

// Cells without water take the mean of their wet neighbours, pass after
// pass, until every cell has a level; a pass that changes nothing ends it.
void SpreadWaterLevels(GFXMapScene* scene, int32_t across, int32_t down)
{
    bool dry_met = true;
    bool changed = true;
    while (dry_met && changed) {
        // Both flags speak of one pass only. A map without any water meets dry cells but changes
        // none, and so ends after a single pass.
        dry_met = changed = false;
        for (int32_t y = 0; y < down; ++y)
            for (int32_t x = 0; x < across; ++x) {
                GFXMapSector& cell = *scene->Cell(x, y);
                if (cell.WaterHeight != no_water_level)
                    continue;
                dry_met = true;
                float sum = 0.0f;
                int32_t count = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if ((dx || dy) && nx >= 0 && nx < across && ny >= 0 && ny < down &&
                            scene->Cell(nx, ny)->WaterHeight != no_water_level) {
                            sum += scene->Cell(nx, ny)->WaterHeight;
                            ++count;
                        }
                    }
                if (count > 0) {
                    // Written in place, so later cells of the same pass already see this level. In
                    // a row of 10, dry, dry, one pass fills both cells; in dry, dry, 10 the
                    // leftmost waits for the second pass. The scan order is therefore part of the
                    // result.
                    cell.WaterHeight = sum / static_cast<float>(count);
                    changed = true;
                }
            }
    }
}

} // namespace

void GAIMap::RebuildTerrain(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The arguments are vertex coordinates and both sector ends are inclusive. With four sectors
    // across, x1 = 64 divides to 4 and is clamped to 3.
    const int32_t sx0 = std::max(0, x0 / 16), sy0 = std::max(0, y0 / 16);
    const int32_t sx1 = std::min(x1 / 16, SectorsAcross - 1), sy1 = std::min(y1 / 16, SectorsDown - 1);
    GFXMapScene* first = scenes[0];
    GFXMapScene* second = scenes[1];
    bool water_found = false;
    for (int32_t sy = sy0; sy <= sy1; ++sy)
        for (int32_t sx = sx0; sx <= sx1; ++sx) {
            const int32_t k = sy * SectorsAcross + sx;
            // The vertices are written even without a scene or a cell; only the summary is then
            // lost.
            BuildTerrainChunk(first, first ? first->Cell(sx, sy) : nullptr, static_cast<uint32_t>(k) * sector_vertices,
                              16 * sx, 16 * sy, water_found);
            TerrainVertices->MarkDirty(static_cast<uint32_t>(k));
        }
    // SpreadWaterLevels walks the whole map and dereferences every cell unchecked, so the scene
    // must have exactly the map's size.
    if (first && water_found && first->cells_across == SectorsAcross && first->cells_down == SectorsDown)
        SpreadWaterLevels(first, SectorsAcross, SectorsDown);
    // Only the summaries: each scene's twins stay in its own cells.
    if (first && second)
        for (int32_t sy = 0; sy < SectorsDown; ++sy)
            for (int32_t sx = 0; sx < SectorsAcross; ++sx) {
                // All cells are copied, not just the rebuilt range, because spreading the water
                // may have changed cells outside it.
                GFXMapSector* to = second->Cell(sx, sy);
                const GFXMapSector* from = first->Cell(sx, sy);
                if (to && from) // scenes of another size than the map keep no summary
                    static_cast<GFXTerrainSummary&>(*to) = *from;
            }
    UpdateCornerHeights();
    for (int32_t sy = sy0; sy <= sy1; ++sy)
        for (int32_t sx = sx0; sx <= sx1; ++sx) {
            Sector(sx, sy).UpdateElevations();
            Sector(sx, sy).UpdateBounds();
        }
}

namespace {

// One chunk being built: the render cell's summary and the boxes and sums
// that become it at the end.
struct GChunkBuild {
    // Not const: Water() takes stranded water out of the map's own records.
    GAIMap& map;
    GFXTerrainSummary& out;
    GBox water_box, layer_boxes[GAIMap::layer_count];
    float water_sum = 0.0f;
    int32_t water_count = 0;
    bool water_found = false;

    GChunkBuild(GAIMap& map, GFXTerrainSummary& out) : map(map), out(out)
    {
        // The summary may be a live render cell that still holds the previous build, so everything
        // that is only widened or masked later must be reset here first.
        out.TerrainMin = 32767;
        out.TerrainMax = -32767;
        // Flag 0x2 starts set and is cleared by the first vertex that breaks it, while 0x1 starts
        // clear and is set by the first that meets it. For a layer, 0x1 means some weight is above
        // 0 and 0x2 that every weight is 255; for water, 0x2 means that no vertex has its water
        // level below the ground.
        out.WaterFlags = 0x2;
        out.FirstWaterQuad = 255;
        out.LastWaterQuad = 0;
        for (GFXTerrainLayerChunk& layer : out.Layers) {
            layer.Flags = 0x2;
            // First above last is the empty range.
            layer.FirstQuad = 255;
            layer.LastQuad = 0;
        }
    }
    int32_t Index(int32_t c, int32_t r) const
    {
        // Positions off the map read the nearest edge vertex, so callers may ask for neighbours
        // such as column -1.
        return std::clamp(r, 0, map.Height) * map.VertexColumns + std::clamp(c, 0, map.Width);
    }
    int16_t HeightAt(int32_t c, int32_t r) const { return map.Heights[Index(c, r)]; }

    void Layers(uint8_t* vertex, int32_t v, float px, float py, int16_t h, int32_t row, int32_t column)
    {
        for (int i = 0; i < GAIMap::layer_count; ++i) {
            const uint8_t w = map.Layers[i][v];
            GFXTerrainLayerChunk& layer = out.Layers[i];
            if (w != 0) {
                layer_boxes[i].Grow(px, py, h);
                layer.Flags |= 0x1;
                GrowQuads(layer.FirstQuad, layer.LastQuad, row, column);
            }
            if (w != 255)
                layer.Flags &= ~0x2;
            // The vertex holds the inverse weight: full cover (255) is stored as 0, no cover as
            // 255.
            vertex[32 + i] = static_cast<uint8_t>(255 - w);
        }
    }

    // Water below the ground here and at all eight neighbours is gone for
    // good: the map's record loses it, so the next map file has none there.
    bool Stranded(int16_t s, int16_t h, int32_t c, int32_t r) const
    {
        // Water level with the ground is not below it and stays.
        if (!(s < h))
            return false;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && !(s < HeightAt(c + dx, r + dy)))
                    return false;
        return true;
    }

    void Water(uint8_t* vertex, int32_t v, int32_t c, int32_t r, int16_t h, int32_t row, int32_t column)
    {
        GWaterRecord& record = map.Water[v];
        const uint32_t colour = record.Color;
        // The record packs the colour as 0xAARRGGBB and the vertex wants the bytes R, G, B, A:
        // 0x80112233 becomes 11 22 33 80.
        const uint8_t rgba[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24)};
        std::memcpy(vertex + 28, rgba, 4);
        Put<float>(vertex, 20, 1.0f / static_cast<float>(record.ShadingB));
        Put<float>(vertex, 24, 1.0f / static_cast<float>(record.ShadingA));
        const int16_t s = record.Height;
        // Tested before the stranded check, so water that is about to be removed, or is already
        // absent, clears the flag too.
        if (s < h)
            out.WaterFlags &= ~0x2;
        // A vertex without water gets its water surface 8 units under the ground.
        int16_t water_height = static_cast<int16_t>(h - 8);
        if (s > -4095 && Stranded(s, h, c, r)) {
            // -4095 marks "no water". Stranded reads only ground heights, so clearing this record
            // cannot change the verdict on a neighbour, and a border vertex visited again by the
            // next chunk gets the same h - 8.
            record.Height = -4095;
        } else if (s > -4095) {
            water_height = s;
            water_sum += s;
            ++water_count;
            water_box.Grow(32.0f * static_cast<float>(c), 32.0f * static_cast<float>(r), s);
            out.WaterFlags |= 0x1;
            GrowQuads(out.FirstWaterQuad, out.LastWaterQuad, row, column);
            water_found = true;
        }
        Put<int16_t>(vertex, 6, water_height);
    }

    void Normal(uint8_t* vertex, int32_t c, int32_t r) const
    {
        const float hl = HeightAt(c - 1, r), hr = HeightAt(c + 1, r);
        const float hu = HeightAt(c, r - 1), hd = HeightAt(c, r + 1);
        // This is the cross product of the slopes over two 32-unit steps, (64, 0, hr - hl) and (0,
        // 64, hd - hu), hence 64 * 64 = 4096 for z; the length can never be 0. With hl = 0, hr =
        // 64 and hu = hd the normal is about (-0.71, 0, 0.71). Heights come from the map rather
        // than the chunk, so both copies of a border vertex get the same normal.
        const float nx = 64.0f * (hl - hr), ny = 64.0f * (hu - hd), nz = 4096.0f;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        Put<float>(vertex, 8, nx / length);
        Put<float>(vertex, 12, ny / length);
        Put<float>(vertex, 16, nz / length);
    }

    // Must run after the last vertex, since it turns the gathered sums and boxes into the summary.
    void Finish()
    {
        out.WaterHeight = water_count > 0 ? water_sum / static_cast<float>(water_count) : no_water_level;
        std::copy(water_box.min, water_box.min + 3, out.WaterBoxMin);
        std::copy(water_box.max, water_box.max + 3, out.WaterBoxMax);
        water_box.Sphere(out.WaterSphere, out.WaterSphere[3]);
        for (int i = 0; i < GAIMap::layer_count; ++i) {
            GFXTerrainLayerChunk& layer = out.Layers[i];
            std::copy(layer_boxes[i].min, layer_boxes[i].min + 3, layer.BoxMin);
            std::copy(layer_boxes[i].max, layer_boxes[i].max + 3, layer.BoxMax);
            layer_boxes[i].Sphere(layer.Centre, layer.Radius);
        }
    }
};

} // namespace

void GAIMap::BuildTerrainChunk(GFXMapScene* scene, GFXMapSector* cell, uint32_t first_vertex, int32_t first_column,
                               int32_t first_row, bool& water_found)
{
    GFXTerrainSummary scratch;
    // Without a cell the summary goes into a scratch record that is dropped on return.
    GChunkBuild build(*this, cell ? *cell : scratch);
    uint8_t* base = TerrainVertices->bytes.data() + size_t(first_vertex) * GTerrainVertexBuffer::vertex_size;
    for (int32_t row = 0; row < chunk_side; ++row)
        for (int32_t column = 0; column < chunk_side; ++column) {
            // On a map whose size is no multiple of 16 the surplus vertices collapse onto the
            // edge: with Width 40, the chunk from column 32 puts columns 41 to 48 all at 40, which
            // leaves quads without area.
            const int32_t c = std::clamp(first_column + column, 0, Width);
            const int32_t r = std::clamp(first_row + row, 0, Height);
            const int32_t v = build.Index(c, r);
            // Byte layout of a vertex: x, y, ground and water height as int16 at 0, 2, 4 and 6,
            // the normal at 8, two shading floats at 20 and 24, the colour at 28 and one byte per
            // layer from 32.
            uint8_t* vertex = base + size_t(row * chunk_side + column) * GTerrainVertexBuffer::vertex_size;
            const int16_t h = Heights[v];
            // Vertices are 32 units apart; an int16 holds this product up to column 1023.
            Put<int16_t>(vertex, 0, static_cast<int16_t>(c * 32));
            Put<int16_t>(vertex, 2, static_cast<int16_t>(r * 32));
            Put<int16_t>(vertex, 4, h);
            build.out.TerrainMin = std::min<int32_t>(build.out.TerrainMin, h);
            build.out.TerrainMax = std::max<int32_t>(build.out.TerrainMax, h);
            build.Layers(vertex, v, 32.0f * static_cast<float>(c), 32.0f * static_cast<float>(r), h, row, column);
            build.Water(vertex, v, c, r, h, row, column);
            build.Normal(vertex, c, r);
        }
    build.Finish();
    // Only ever set, never cleared, so the caller can gather the answer over many chunks.
    if (build.water_found)
        water_found = true;
}

// Each corner gets the mean height of the vertices nearest to it. Adding 8 before dividing by 16
// rounds to the nearest corner: columns 0 to 7 go to corner 0, 8 to 23 to corner 1. The means are
// recomputed for the whole map, whatever range was rebuilt.
void GAIMap::UpdateCornerHeights()
{
    const int32_t across = SectorsAcross + 1;
    std::vector<float> sums(CornerHeights.size(), 0.0f);
    std::vector<int32_t> counts(CornerHeights.size(), 0);
    for (int32_t r = 0; r < VertexRows; ++r)
        for (int32_t c = 0; c < VertexColumns; ++c) {
            const size_t k = size_t((r + 8) / 16) * across + (c + 8) / 16;
            sums[k] += Heights[r * VertexColumns + c];
            ++counts[k];
        }
    for (size_t k = 0; k < CornerHeights.size(); ++k)
        CornerHeights[k] = counts[k] > 0 ? sums[k] / static_cast<float>(counts[k]) : 0.0f;
}

namespace {

GVec3 Sub(const GVec3& a, const GVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const GVec3& a, const GVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GVec3 Cross(const GVec3& a, const GVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point O - t D on the plane of the triangle; false when the ray runs parallel to it.
bool OnPlane(const GVec3& a, const GVec3& b, const GVec3& c, const GVec3& o, const GVec3& d, GVec3& p)
{
    // The normal is not scaled to length 1, as its length cancels out in t. The sign of t is not
    // tested: from height 100 looking along (0, 0, -1) at ground 0, t is -100 and the point lands
    // at height 0, so a hit ahead has a negative t.
    const GVec3 n = Cross(Sub(b, a), Sub(c, a));
    const float nd = Dot(n, d);
    if (nd == 0.0f)
        return false;
    const float t = Dot(n, Sub(o, a)) / nd;
    p = {o.x - t * d.x, o.y - t * d.y, o.z - t * d.z};
    return true;
}

} // namespace

// Tests two triangles per sector over the corner heights, so the result is as coarse as that grid,
// and keeps the hit with the smallest dot product with the direction, the one met first along it.
// Without a hit the origin itself comes back.
GVec3 GAIMap::RayPick(const GVec3& origin, const GVec3& direction) const
{
    const int32_t across = SectorsAcross + 1;
    auto corner = [&](int32_t j, int32_t i) {
        // A sector is 16 quads of 32 units, so corners stand 512 apart; j counts columns and i
        // rows.
        return GVec3{512.0f * static_cast<float>(j), 512.0f * static_cast<float>(i), CornerHeights[i * across + j]};
    };
    GVec3 best_point = origin;
    float best = 1000000000.0f;
    auto keep = [&](const GVec3& p) {
        const float score = Dot(p, direction);
        if (score < best) {
            best = score;
            best_point = p;
        }
    };
    for (int32_t i = 0; i < SectorsDown; ++i)
        for (int32_t j = 0; j < SectorsAcross; ++j) {
            const float left = 512.0f * static_cast<float>(j), top = 512.0f * static_cast<float>(i);
            GVec3 p;
            // The cell is split along the diagonal where the local x and y add up to 512. Local
            // (100, 200) adds up to 300 and belongs to this triangle, (400, 300) to the other; the
            // diagonal counts for both, so no ray slips between them.
            if (OnPlane(corner(j, i), corner(j + 1, i), corner(j, i + 1), origin, direction, p) && p.x >= left &&
                p.y >= top && (p.x - left) + (p.y - top) <= 512.0f)
                keep(p);
            if (OnPlane(corner(j + 1, i + 1), corner(j, i + 1), corner(j + 1, i), origin, direction, p) &&
                p.x <= left + 512.0f && p.y <= top + 512.0f && (p.x - left) + (p.y - top) >= 512.0f)
                keep(p);
        }
    return best_point;
}

void GAIMap::UpdateAllElevations()
{
    for (int32_t sy = 0; sy < SectorsDown; ++sy)
        for (int32_t sx = 0; sx < SectorsAcross; ++sx)
            Sector(sx, sy).UpdateElevations();
}

// Only records the area; RebuildDirtyTerrain does the work. One rectangle covers all changes, so
// (10, 10, 12, 12) and (100, 100, 110, 110) together become (10, 10, 110, 110), with everything in
// between.
void GAIMap::WidenDirtyTerrain(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    DirtyX0 = std::min(DirtyX0, std::max(x0, 0));
    DirtyY0 = std::min(DirtyY0, std::max(y0, 0));
    DirtyX1 = std::max(DirtyX1, std::min(x1, Width));
    DirtyY1 = std::max(DirtyY1, std::min(y1, Height));
}

void GAIMap::RebuildDirtyTerrain()
{
    // The cleared rectangle is inverted and fails this test, so a call without changes costs
    // nothing.
    if (!(DirtyX1 > DirtyX0 && DirtyY1 > DirtyY0))
        return;
    RebuildTerrain(DirtyX0, DirtyY0, DirtyX1, DirtyY1);
    // Back to the inverted extremes, so that the next min and max in WidenDirtyTerrain take over
    // the new rectangle as it is.
    DirtyX0 = DirtyY0 = 2147483647;
    DirtyX1 = DirtyY1 = -2147483647 - 1;
}
