// The map tick's path-map update: each pending region is reset, re-rasterised
// from the terrain, the walk meshes and the blocking footprints of the
// objects near it, and rebuilt; creatures left on blocked cells are moved off.
//
// Runs on the step thread (or the loading thread), never during a path search.
// The grids' clip rectangles hold the cell rectangle of the region being
// rebuilt from the reset to the rebuild, so the shape fills stay inside it.
#include "scenario/ai_map.h"

#include "game/marker_object.h"
#include "game/unit_creature.h"
#include "pathfinding/gpathmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Path cells of the region: left and top truncated, right and bottom rounded up.
cpath_rect CellRect(float x0, float y0, float x1, float y1)
{
    // One path cell is 8 world units wide, so a region from x 100 to 300 gives cells 12 up to but
    // not including 38. Rounding outwards keeps cells that the region only partly covers.
    return {TruncToInt(x0 / 8.0f), TruncToInt(y0 / 8.0f), TruncToInt(std::ceil(x1 / 8.0f)),
            TruncToInt(std::ceil(y1 / 8.0f))};
}

// Plain integer division truncates towards zero, which would pull negative cells the wrong way:
// FloorDiv(-1, 4) is -1 where -1 / 4 is 0. Both helpers expect a positive divisor.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int32_t CeilDiv(int32_t a, int32_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

bool StrictOverlap(const cpathmap_update_region& r, const GMapBounds& b)
{
    // A shared edge is no overlap: a region ending at x 512 does not meet bounds that start at
    // 512.
    return r.x0 < b.x1 && r.x1 > b.x0 && r.y0 < b.y1 && r.y1 > b.y0;
}

bool IsSteep(int32_t a, int32_t b, int32_t d, int32_t e)
{
    // The corners come in order round the cell, so the first four tests are edges and the last two
    // diagonals. The diagonal limit is about 13 times the square root of two. Heights 0, 10, 20,
    // 10 pass on every edge but fail on the diagonal difference of 20.
    return std::abs(a - b) > 13 || std::abs(b - d) > 13 || std::abs(d - e) > 13 || std::abs(e - a) > 13 ||
           std::abs(a - d) > 18 || std::abs(b - e) > 18;
}

// The blocking footprint of a placed object on its level's grid: a rotated,
// scaled box, or a disc of at least one cell's radius.
void RasteriseFootprint(const GUnitObject& unit, gpathmap& paths)
{
    cpath_grid& grid = paths.core.grids[unit.MapLevel == 1 ? 1 : 0];
    const GUnitObjectTemplate* t = unit.UnitTemplate();
    if (t && t->CollisionShape == GUnitObjectTemplate::box_shape) {
        // f is the object's forward direction and s is f turned by 90 degrees. The collision
        // offset is scaled along these axes first and then rotated, so it follows the object as it
        // turns.
        const float f[2] = {unit.Forward2d[0], unit.Forward2d[1]};
        const float s[2] = {-f[1], f[0]};
        const float ox = t->CollisionOffset[0] * unit.Scale[0];
        const float oy = t->CollisionOffset[1] * unit.Scale[1];
        const float cx = unit.X + ox * f[0] + oy * s[0];
        const float cy = unit.Y + ox * f[1] + oy * s[1];
        // Width and length act as half extents here: the corners lie at plus and minus hx and hy,
        // so the box spans twice these values.
        const float hx = t->CollisionWidth * unit.Scale[0];
        const float hy = t->CollisionLength * unit.Scale[1];
        // The corner signs run round the perimeter, so consecutive points share an edge and the
        // quad does not cross itself.
        const float u[4] = {-hx, hx, hx, -hx};
        const float v[4] = {-hy, -hy, hy, hy};
        cpath_fpoint corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = {(cx + u[k] * f[0] + v[k] * s[0]) / 8.0f, (cy + u[k] * f[1] + v[k] * s[1]) / 8.0f};
        grid.fill_quad(corners[0], corners[1], corners[2], corners[3]);
        return;
    }
    // The larger scale wins, so a radius of 20 scaled by 1 and 1.5 becomes 30 units, or 3.75
    // cells. An object without a template gets radius 0, which the next line raises to 8 units,
    // one cell.
    const float radius = t ? t->CollisionRadius * std::max(unit.Scale[0], unit.Scale[1]) : 0.0f;
    grid.fill_disc({unit.X / 8.0f, unit.Y / 8.0f}, std::max(radius, 8.0f) / 8.0f, 0);
}

template <class F>
void ForEachPlacedObject(GAIMapSector& sector, F f)
{
    auto walk = [&f](const GMapObjectList& list) {
        // SectorNext is read after f returns, so f must not unlink the object or move it to
        // another sector.
        for (GMapObjectBase* o = list.head; o; o = o->SectorNext)
            f(o);
    };
    walk(sector.units);
    for (GAIMapPlayerGroup& g : sector.players) {
        walk(g.bis);
        walk(g.buildings);
        walk(g.creatures);
    }
}

} // namespace

void GAIMap::RasteriseTerrain(float x0, float y0, float x1, float y1, gpathmap& paths) const
{
    // Every height cell that meets the path-cell rectangle, so that a region
    // that is not 32-aligned gets the cells a full rebuild gives; only cells
    // inside the rectangle are written.
    const cpath_rect cells = CellRect(x0, y0, x1, y1);
    // A height cell spans four path cells each way. Path cells 6 to 9 (end excluded) need height
    // cells 1 and 2, which cover 4 to 11; the surplus is skipped in the inner loop. Clamping drops
    // whatever lies off the map.
    const int32_t hc0 = std::clamp(FloorDiv(cells.x0, 4), 0, Width);
    const int32_t hc1 = std::clamp(CeilDiv(cells.x1, 4), 0, Width);
    const int32_t hr0 = std::clamp(FloorDiv(cells.y0, 4), 0, Height);
    const int32_t hr1 = std::clamp(CeilDiv(cells.y1, 4), 0, Height);
    const int32_t obstructed = host.MapSettings().ObstructedWaterDepth;
    cpath_grid& grid = paths.core.grids[0];

    for (int32_t r = hr0; r < hr1; ++r)
        for (int32_t c = hc0; c < hc1; ++c) {
            const int32_t v = r * VertexColumns + c;
            // Ground below this level lies under more water than the obstructed depth. The height
            // at one vertex stands for the whole height cell.
            const int32_t level = Water[v].Height - obstructed;
            const int32_t h00 = Heights[v], h10 = Heights[v + 1];
            const int32_t h01 = Heights[v + VertexColumns], h11 = Heights[v + VertexColumns + 1];
            int32_t corner[5][5]; // [j][i]
            // Heights are interpolated over two triangles that meet on the diagonal from h00 to
            // h11. With h00 0, h10 8 and h11 20, the point i 3, j 1 gets 6 + 3 = 9. Multiplying
            // before dividing keeps the fraction until the last step.
            for (int32_t j = 0; j <= 4; ++j)
                for (int32_t i = 0; i <= 4; ++i)
                    corner[j][i] = i > j ? h00 + (h10 - h00) * i / 4 + (h11 - h10) * j / 4
                                         : h00 + (h01 - h00) * j / 4 + (h11 - h01) * i / 4;
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i) {
                    const int32_t px = 4 * c + i, py = 4 * r + j;
                    if (px < cells.x0 || px >= cells.x1 || py < cells.y0 || py >= cells.y1)
                        continue;
                    const int32_t a = corner[j][i], b = corner[j][i + 1];
                    const int32_t d = corner[j + 1][i + 1], e = corner[j + 1][i];
                    const int32_t lo = std::min({a, b, d, e}), hi = std::max({a, b, d, e});
                    bool blocked;
                    // A cell that crosses the water level is blocked whatever its slope, and one
                    // wholly below it is left open without a slope test. The rest, including a
                    // cell whose highest corner equals the level, is judged by steepness.
                    if (lo <= level && level < hi)
                        blocked = true;
                    else if (hi < level)
                        blocked = false;
                    else
                        blocked = IsSteep(a, b, d, e);
                    if (blocked)
                        grid.set(px, py, 0);
                }
        }
}

void GAIMapSector::RasteriseWalkMeshes(gpathmap& paths, const cpathmap_update_region& region,
                                       const WalkMeshIndex& meshes)
{
    ForEachPlacedObject(*this, [&](GMapObjectBase* o) {
        if ((o->Flags & (GMapObjectBase::Static | GMapObjectBase::HasWalkMesh)) !=
            (GMapObjectBase::Static | GMapObjectBase::HasWalkMesh))
            return;
        // One object can own several mesh instances, hence the range; an ID with none draws
        // nothing.
        const auto range = meshes.equal_range(o->ID);
        for (auto it = range.first; it != range.second; ++it)
            it->second->rasterise_footprint(4, region.x0, region.y0, region.x1, region.y1, paths.core.grids[1]);
    });
}

void GAIMapSector::RasteriseFootprints(gpathmap& paths)
{
    // ForEachPlacedObject does not walk the marker list, so markers get their own loop.
    for (GMapObjectBase* o = markers.head; o; o = o->SectorNext)
        if (GMarkerObject* marker = o->AsMarker(); marker && (o->Flags & GMapObjectBase::BlocksPath))
            marker->RasteriseFootprint(paths);
    ForEachPlacedObject(*this, [&](GMapObjectBase* o) {
        if (const GUnitObject* unit = o->AsUnit(); unit && (o->Flags & GMapObjectBase::BlocksPath))
            RasteriseFootprint(*unit, paths);
    });
}

void GAIMapSector::FixDisplacedCreatures(gpathmap& paths, const cpathmap_update_region& region, LuaState* L)
{
    for (GAIMapPlayerGroup& g : players)
        for (GMapObjectBase* o = g.creatures.head; o;) {
            GMapObjectBase* next = o->SectorNext; // a move may take it to another sector
            GUnitCreature* creature = o->AsCreature();
            if (creature && !(o->Flags & GMapObjectBase::Static) && o->X >= region.x0 && o->X <= region.x1 &&
                o->Y >= region.y0 && o->Y <= region.y1) {
                // Passability depends on the creature's own radius, so a narrow gap may hold a
                // small creature and displace a larger one. If no spot is found within 512 units,
                // it stays where it is.
                const float radius = creature->PathRadius();
                gpath_location p{o->X, o->Y, static_cast<int32_t>(o->MapLevel)};
                if (!paths.is_passable(p, radius) && paths.find_nearest_passable(p, radius, 512.0f)) {
                    o->SetLocation(p.x, p.y, static_cast<uint32_t>(p.level));
                    // An action type with any of bits 1 to 3 set carries on after the move; types
                    // 0 and 1, for example, are reset to idle.
                    if (!(creature->Action.Type & 0xE))
                        creature->SetIdle(L);
                }
            }
            o = next;
        }
}

namespace {

// Sectors of columns [sx0, sx1) and rows [sy0, sy1), rows first.
template <class F>
void ForEachSector(GAIMap& map, int32_t sx0, int32_t sx1, int32_t sy0, int32_t sy1, F f)
{
    for (int32_t sy = sy0; sy < sy1; ++sy)
        for (int32_t sx = sx0; sx < sx1; ++sx)
            f(map.Sector(sx, sy));
}

} // namespace

void GAIMap::ProcessPathMapUpdates(bool fix_creatures)
{
    if (!PathMap)
        return;
    gpathmap& paths = *PathMap;
    const uint32_t limit = host.MapSettings().PathMapUpdatePerStepLimit;
    for (uint32_t handled = 0; handled < limit && !paths.pending.empty(); ++handled) {
        const cpathmap_update_region& front = paths.pending.front();
        // The region is copied because it is still needed after rebuild_front, when the queue's
        // front entry can no longer be relied on.
        const cpathmap_update_region region(front.x0, front.y0, front.x1, front.y1);
        const cpath_rect cells = paths.front_cell_rect();
        // The two levels start from opposite states: terrain can only close cells on level 0,
        // while walk meshes open them on level 1.
        for (int32_t level = 0; level < 2; ++level) {
            cpath_grid& grid = paths.core.grids[level];
            grid.fill_rect(cells.x0, cells.y0, cells.x1, cells.y1, level == 0 ? 4 : 0); // open; nothing to stand on
            grid.set_clip(cells.x0, cells.y0, cells.x1, cells.y1);
        }
        RasteriseTerrain(region.x0, region.y0, region.x1, region.y1, paths);

        // Indexing the instances by object ID once per region spares a search of the quadtree for
        // each object. The index holds pointers into the tree, so it must not outlive this pass.
        GAIMapSector::WalkMeshIndex meshes;
        paths.quadtree.for_each_instance([&](const gpath_mesh_instance& instance) {
            meshes.emplace(instance.object_id, &instance);
        });
        const int32_t wx0 = TruncToInt(region.x0), wy0 = TruncToInt(region.y0);
        const int32_t wx1 = TruncToInt(region.x1), wy1 = TruncToInt(region.y1);
        // One extra sector on each side catches objects that reach in from a neighbour. A region
        // from 600 to 900 lies in sector 1 but visits sectors 0 to 2.
        const int32_t sx0 = std::clamp(wx0 / 512 - 1, 0, SectorsAcross), sx1 = std::clamp(wx1 / 512 + 2, 0, SectorsAcross);
        const int32_t sy0 = std::clamp(wy0 / 512 - 1, 0, SectorsDown), sy1 = std::clamp(wy1 / 512 + 2, 0, SectorsDown);
        ForEachSector(*this, sx0, sx1, sy0, sy1, [&](GAIMapSector& sector) {
            if (StrictOverlap(region, sector.bounds))
                sector.RasteriseWalkMeshes(paths, region, meshes);
        });
        // Footprints need a second pass over the sectors: a mesh drawn later, even from another
        // sector, could reopen cells that a footprint had closed.
        ForEachSector(*this, sx0, sx1, sy0, sy1, [&](GAIMapSector& sector) {
            if (StrictOverlap(region, sector.bounds))
                sector.RasteriseFootprints(paths);
        });

        paths.rebuild_front();

        if (fix_creatures) {
            LuaState* L = host.MainState();
            // Creatures are picked by their own position, so no margin is needed: 600 to 900
            // visits sector 1 alone. This follows the rebuild so that they are tested against the
            // new cells.
            ForEachSector(*this, std::max(0, wx0 / 512), std::min(SectorsAcross, wx1 / 512 + 1), std::max(0, wy0 / 512),
                          std::min(SectorsDown, wy1 / 512 + 1),
                          [&](GAIMapSector& sector) { sector.FixDisplacedCreatures(paths, region, L); });
        }
    }
}
