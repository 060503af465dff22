/*
 * Finds what lies under a screen point or inside a screen rectangle. GFXPickViewport turns pixels
 * into coordinates from -1 to 1, and BuildPickRay turns those into a world ray with a plane that
 * measures depth. The object picks first call PickGround, take the terrain's depth there as their
 * limit through GroundLimit, and then let WalkCells offer the twins of each cell the ray meets to
 * a test that lowers this limit, so the nearest hit is what remains. Rectangles take another path:
 * SelectFrustum gathers twins from the cells inside five planes, and KeepMassSelectionGroup thins
 * them to one group.
 */
#include "view/picking.h"

#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"

#include "pathfinding/gpathmap.h"
#include "util/vec3.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using vec3::Cross;
using vec3::Dot;
using vec3::Normalize;

// The direction through a point of the screen, matching the camera's projection.
void ScreenDirection(const GFXCamera& camera, float x, float y, float out[3])
{
    // Half of the screen coordinate over the scale says how much of the side or up vector is added
    // to forward: x = 1 with xScale 0.5 adds one whole side vector. The centre of the screen gives
    // forward itself.
    const float a = x * 0.5f / camera.xScale, b = y * 0.5f / camera.yScale;
    for (int i = 0; i < 3; ++i)
        out[i] = camera.forward[i] + camera.side[i] * a + camera.up[i] * b;
    Normalize(out);
}

// The slab test of the line through the ray (either way along it), faces
// included: a ray along the edge between two cells meets both, where a test
// of open faces would let it fall between them.
bool RayMeetsBox(const float box_min[3], const float box_max[3], const GFXPickRay& ray)
{
    // The line's parameter range starts unbounded at both ends, and each axis narrows it. Boxes
    // behind the origin pass too, so the later depth tests must turn those hits away.
    double near = -std::numeric_limits<double>::infinity(), far = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const double o = ray.origin[i], d = ray.direction[i], lo = box_min[i], hi = box_max[i];
        // Turns away a box whose bounds are reversed or not a number; written as a negated
        // comparison so that both cases fail it.
        if (!(lo <= hi))
            return false;
        // A ray parallel to this pair of faces either lies between them or misses. Dividing
        // instead could give 0 / 0 when the origin sits exactly on a face.
        if (d == 0.0) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        // With origin 0, direction 2 and faces at 4 and 10, the line is inside from t = 2 to 5. A
        // negative direction yields the two in reverse order, hence the swap.
        double t0 = (lo - o) / d, t1 = (hi - o) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far;
}

// The height of a vertex of the height grid, raised to its water surface
// when asked; a vertex outside the grid counts as 0.
double VertexHeight(const GFXMapScene& scene, int32_t column, int32_t row, bool surface)
{
    double h = 0.0;
    if (scene.heights && column >= 0 && row >= 0) {
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(scene.height_stride) +
                          static_cast<size_t>(column);
        if (at < scene.heights->size())
            h = (*scene.heights)[at];
    }
    if (surface && scene.water && column >= 0 && row >= 0) {
        const size_t at =
            static_cast<size_t>(row) * static_cast<size_t>(scene.water_stride) + static_cast<size_t>(column);
        if (at < scene.water->size()) {
            const int16_t w = (*scene.water)[at].Height;
            // Water counts where it stands above the ground: terrain 10 with water 25 gives 25,
            // with water 5 it stays 10. Stored heights of -4095 or lower are ignored.
            if (w > -4095 && w > h)
                h = w;
        }
    }
    return h;
}

// The pick ray widened to double, which keeps the rounding in the triangle tests below small.
// Depth is measured along the view axis and not along the ray: 0 on the near plane, negative
// before it.
struct DoubleRay {
    double origin[3], direction[3], plane[4];

    explicit DoubleRay(const GFXPickRay& ray)
    {
        for (int i = 0; i < 3; ++i) {
            origin[i] = ray.origin[i];
            direction[i] = ray.direction[i];
        }
        for (int i = 0; i < 4; ++i)
            plane[i] = ray.depthPlane[i];
    }
    double Depth(const double p[3]) const { return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]; }
};

// One triangle of a terrain quad: `upper` is the half where y - y0 > x - x0.
// Points on the diagonal belong to neither half.
void HitTriangle(const DoubleRay& ray, double x0, double y0, const double p[3][3], bool upper, double& best,
                 double point[2])
{
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    // The normal is not made unit length; its length cancels in the division for t.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double q = n[0] * ray.direction[0] + n[1] * ray.direction[1] + n[2] * ray.direction[2];
    // The ray runs parallel to the triangle's plane, or the triangle has no area.
    if (q == 0.0)
        return;
    const double t = (n[0] * (p[0][0] - ray.origin[0]) + n[1] * (p[0][1] - ray.origin[1]) +
                      n[2] * (p[0][2] - ray.origin[2])) /
                     q;
    const double hit[3] = {ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1],
                           ray.origin[2] + t * ray.direction[2]};
    // The quad is an upright column over a 32 by 32 square, so being inside is settled in x and y
    // alone. An offset of (10, 20) has b > a and falls in the upper half.
    const double a = hit[0] - x0, b = hit[1] - y0;
    const bool inside = upper ? (b > a && a >= 0.0 && b <= 32.0) : (a > b && b >= 0.0 && a <= 32.0);
    if (!inside)
        return;
    const double depth = ray.Depth(hit);
    // A hit behind the near plane has a depth of 0 or less and is dropped, which also covers a
    // negative t. At equal depth the earlier triangle keeps the point.
    if (depth > 0.0 && depth < best) {
        best = depth;
        point[0] = hit[0];
        point[1] = hit[1];
    }
}

// The 16 x 16 quads of one render cell.
void HitCellTerrain(const GFXMapScene& scene, const DoubleRay& ray, int32_t column, int32_t row, bool surface,
                    double& best, double point[2])
{
    for (int32_t qy = 0; qy < 16; ++qy)
        for (int32_t qx = 0; qx < 16; ++qx) {
            // Vertex numbers run across the whole map: cell column 2 and quad 3 give vertex column
            // 35 and x0 = 1120. The vertices at c + 1 and r + 1 may belong to the next cell, so
            // neighbouring cells meet without a gap.
            const int32_t c = column * 16 + qx, r = row * 16 + qy;
            const double x0 = c * 32.0, y0 = r * 32.0;
            const double h00 = VertexHeight(scene, c, r, surface), h10 = VertexHeight(scene, c + 1, r, surface);
            const double h11 = VertexHeight(scene, c + 1, r + 1, surface);
            const double h01 = VertexHeight(scene, c, r + 1, surface);
            // Both triangles share the diagonal from h00 to h11, and the flag given to HitTriangle
            // must match the half their corners span.
            const double lower[3][3] = {{x0, y0, h00}, {x0 + 32.0, y0, h10}, {x0 + 32.0, y0 + 32.0, h11}};
            const double upper[3][3] = {{x0, y0, h00}, {x0 + 32.0, y0 + 32.0, h11}, {x0, y0 + 32.0, h01}};
            HitTriangle(ray, x0, y0, lower, false, best, point);
            HitTriangle(ray, x0, y0, upper, true, best, point);
        }
}

// Holds a coordinate at least one unit inside the map's edges: with an extent of 512, 600 becomes
// 511 and -3 becomes 1.
void Clamp(float& v, float extent)
{
    if (!(v >= 1.0f))
        v = 1.0f; // also not a number
    else if (v > extent - 1.0f)
        v = extent - 1.0f;
}

// The ground point and the depth of the terrain under it: twins behind it
// cannot be picked.
float GroundLimit(const GFXMapScene& scene, const GFXPickRay& ray, float ground[3])
{
    // The height is looked up anew because ground[2] from PickGround is a level, 0 or 1, and no
    // height.
    const float p[3] = {ground[0], ground[1], scene.GetTerrainHeight(ground[0], ground[1])};
    return ray.Depth(p);
}

void Take(GFXObjectRef& out, GFXMapObjectBase* twin, const GFXMapSector& cell, int32_t player)
{
    out.object = twin;
    out.id = twin->id;
    out.cellX = cell.column;
    out.cellY = cell.row;
    out.player = player;
}

// The cast holds for the model lists; sphere icons are no GFXModeledObject here, so they must be
// answered by kind before it and get player 0.
int32_t PlayerOf(const GFXMapObjectBase* twin, GFXListKind kind)
{
    return kind == GFXListKind::SphereIcons ? 0 : static_cast<const GFXModeledObject*>(twin)->player;
}

// Walks the model lists (and the sphere icons when asked) of every cell the
// ray meets, rows then columns; `test` lowers the depth on a nearer hit.
template <class Test>
bool WalkCells(const GFXMapScene& scene, const GFXPickRay& ray, bool icons, GFXObjectRef& out, Test test)
{
    // Cleared first, so a miss leaves an empty reference and no result of an earlier pick.
    out = GFXObjectRef{};
    static constexpr GFXListKind order[5] = {GFXListKind::StaticModels, GFXListKind::MaskedModels,
                                             GFXListKind::AnimatedModels, GFXListKind::AnimatedMaskedModels,
                                             GFXListKind::SphereIcons};
    // Cells come in grid order, not by distance, so the walk cannot stop at its first hit. Each
    // accepted twin replaces the one before; the test must therefore accept a twin just when it is
    // nearer than the depth so far.
    for (int32_t r = 0; r < scene.cells_down; ++r)
        for (int32_t c = 0; c < scene.cells_across; ++c) {
            const GFXMapSector& cell = *scene.Cell(c, r);
            if (!RayMeetsBox(cell.boxMin, cell.boxMax, ray))
                continue;
            for (GFXListKind kind : order) {
                // Leaving the loop is enough because the icons stand last in the order; a list
                // added after them would be skipped as well.
                if (kind == GFXListKind::SphereIcons && !icons)
                    break;
                // Hidden twins are sorted out before the test runs, so they cannot lower the depth
                // and cover a visible one.
                for (GFXMapObjectBase* t = cell.List(kind).head; t; t = t->next)
                    if (!(t->flags & GFXMapObjectBase::Hidden) && test(t, kind))
                        Take(out, t, cell, PlayerOf(t, kind));
            }
        }
    return out.object != nullptr;
}

} // namespace

// Five values parted by commas without spaces: map index, cell column, cell row, player, id. The
// object pointer is not part of the text.
std::string GFXObjectRef::ToText(const GFXMapScene& scene) const
{
    std::ostringstream text;
    text << scene.map_index << ',' << cellX << ',' << cellY << ',' << player << ',' << id;
    return text.str();
}

GFXPickRay BuildPickRay(const GFXMapScene& scene, float x, float y)
{
    const GFXCamera& camera = scene.camera;
    GFXPickRay ray;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            ray.viewProjection[i][j] = camera.viewProjection[i][j];
    ScreenDirection(camera, x, y, ray.direction);
    ray.x = x;
    ray.y = y;
    for (int i = 0; i < 3; ++i) {
        ray.origin[i] = camera.eye[i];
        ray.depthPlane[i] = camera.forward[i];
    }
    // Shifts the plane from the eye to the near plane. With forward (0, 1, 0), the eye at y = 50
    // and a near distance of 5 this is -55, so a point at y = 60 has depth 5.
    ray.depthPlane[3] = -Dot(camera.forward, camera.eye) - camera.nearPlane;
    // The ray keeps a pointer to the scene and must not outlive it.
    ray.scene = &scene;
    return ray;
}

GFXSelectionFrustum BuildSelectionFrustum(const GFXMapScene& scene, float left, float top, float right,
                                          float bottom)
{
    const GFXCamera& camera = scene.camera;
    GFXSelectionFrustum f;
    std::copy(camera.eye, camera.eye + 3, f.eye);
    // The rays are looked up below by GFXCamera's corner names, so this order has to agree with
    // the values of those names.
    const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (int c = 0; c < 4; ++c)
        ScreenDirection(camera, corners[c][0], corners[c][1], f.cornerRays[c]);
    using C = GFXCamera;
    // Left, right, top, bottom: the camera's pairs of corner rays.
    const int pairs[4][2] = {{C::TopLeft, C::BottomLeft},
                             {C::BottomRight, C::TopRight},
                             {C::TopRight, C::TopLeft},
                             {C::BottomLeft, C::BottomRight}};
    for (int p = 0; p < 4; ++p) {
        float n[3];
        Cross(f.cornerRays[pairs[p][0]], f.cornerRays[pairs[p][1]], n);
        Normalize(n);
        std::copy(n, n + 3, f.planes[p]);
        // The side planes pass through the eye. A point is outside when its dot product with the
        // normal is less than this fourth value, the comparison SelectFrustum makes; the order
        // within each pair sets which way the normal points.
        f.planes[p][3] = Dot(n, f.eye);
    }
    std::copy(camera.planes[C::Near], camera.planes[C::Near] + 4, f.planes[4]);
    return f;
}

// Writes the ground position into out[0] and out[1], and into out[2] the level: 1 when the walk
// mesh was hit nearer than the terrain, otherwise 0. The first two values are also read, as the
// result when nothing is hit and the ray is level, so the caller must set them beforehand.
void PickGround(const GFXMapScene& scene, float x, float y, bool surface, float out[3])
{
    const GFXPickRay ray = BuildPickRay(scene, x, y);
    const DoubleRay dray(ray);
    const double eye[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
    // The eye's depth is minus the near distance, so a near distance of 10 starts the search at
    // 4990.
    const double start = dray.Depth(eye) + 5000.0; // hits between near and 5000 along the view axis
    double best = start;
    double point[2] = {out[0], out[1]};
    for (int32_t r = 0; r < scene.cells_down; ++r)
        for (int32_t c = 0; c < scene.cells_across; ++c) {
            const GFXMapSector& cell = *scene.Cell(c, r);
            // The box is built from the terrain's own range instead of the cell's stored box, and
            // spares the 512 triangle tests of a cell the ray misses.
            float top = static_cast<float>(cell.TerrainMax);
            // A lake above the cell's terrain must still be met.
            if (surface && (cell.WaterFlags & 0x1) && cell.WaterHeight > top)
                top = cell.WaterHeight;
            const float lo[3] = {c * 512.0f, r * 512.0f, static_cast<float>(cell.TerrainMin)};
            const float hi[3] = {(c + 1) * 512.0f, (r + 1) * 512.0f, top};
            if (RayMeetsBox(lo, hi, ray))
                HitCellTerrain(scene, dray, c, r, surface, best, point);
        }
    // Comparing exactly is sound, as best changes only when a hit puts a smaller depth in it.
    const bool terrain = best != start;
    int32_t level = 0;
    bool mesh = false;
    if (scene.path_map) {
        gpathmap& paths = *scene.path_map;
        // Held until the end of this block, so the lock covers the whole search of the quadtree.
        std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
        // The search starts from the terrain's depth, so a mesh behind the ground does not win.
        // The rounded value is kept for the comparison afterwards, since comparing with the double
        // could show a difference that is mere rounding.
        float distance = static_cast<float>(best);
        const float before = distance;
        gpath_pick_camera camera;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                camera.view_projection[i][j] = ray.viewProjection[i][j];
        camera.screen_x = x;
        camera.screen_y = y;
        std::copy(ray.depthPlane, ray.depthPlane + 4, camera.eye_plane);
        cpath_vec3 hit;
        paths.quadtree.pick(paths.quadtree.root(),
                            {{ray.origin[0], ray.origin[1], ray.origin[2]},
                             {ray.direction[0], ray.direction[1], ray.direction[2]}},
                            camera, distance, hit);
        if (distance != before) {
            mesh = true;
            point[0] = hit.x;
            point[1] = hit.y;
            level = 1;
        }
    }
    // With no hit at all the ray is cut with the plane z = 0: from height 100 with a direction z
    // of -0.5, t is 200. A ray pointing up gives a negative t and a point behind the eye, which
    // the clamp below still holds to the map.
    if (!terrain && !mesh && dray.direction[2] != 0.0) {
        const double t = -dray.origin[2] / dray.direction[2];
        point[0] = dray.origin[0] + t * dray.direction[0];
        point[1] = dray.origin[1] + t * dray.direction[1];
    }
    out[0] = static_cast<float>(point[0]);
    out[1] = static_cast<float>(point[1]);
    out[2] = static_cast<float>(level);
    Clamp(out[0], scene.cells_across * 512.0f);
    Clamp(out[1], scene.cells_down * 512.0f);
}

// Looks for the nearest twin or sphere icon in front of the ground. Water is left out of the
// ground pick, so twins below a water surface can still be hit.
bool PickObject(const GFXMapScene& scene, float x, float y, GFXObjectRef& out)
{
    float ground[3] = {0.0f, 0.0f, 0.0f};
    PickGround(scene, x, y, false, ground);
    const GFXPickRay ray = BuildPickRay(scene, x, y);
    // Captured by reference in the test below, so every accepted hit tightens the limit for the
    // twins that follow.
    float depth = GroundLimit(scene, ray, ground);
    return WalkCells(scene, ray, true, out,
                     [&](GFXMapObjectBase* t, GFXListKind) { return t->RayHit(ray, depth); });
}

bool PickSelectable(const GFXMapScene& scene, float x, float y, GFXObjectRef& out)
{
    float ground[3] = {0.0f, 0.0f, 0.0f};
    PickGround(scene, x, y, false, ground);
    const GFXPickRay ray = BuildPickRay(scene, x, y);
    float depth = GroundLimit(scene, ray, ground);
    return WalkCells(scene, ray, false, out, [&](GFXMapObjectBase* t, GFXListKind) {
        if (!(t->flags & GFXMapObjectBase::Selectable))
            return false;
        auto* model = static_cast<GFXModeledObject*>(t);
        const GFXTemplateTraits traits = TraitsOf(&scene, *t);
        // The radius grows with the larger of the two horizontal scales: 20 at scales 1.5 and 2
        // gives 40. The third scale plays no part.
        const float base = traits.bareInteractive ? traits.selectionBaseRadius : traits.collisionQuickRadius;
        // A fresh copy for each twin, so whatever one test does to it cannot reach the next.
        float point[3] = {ground[0], ground[1], ground[2]};
        return model->PickTest(ray, point, base * std::max(model->scale[0], model->scale[1]), depth);
    });
}

// Gives the ground point to the caller whether or not a target is found, so a false result still
// leaves a usable position.
bool PickTaskTarget(const GFXMapScene& scene, float x, float y, float ground[3], GFXObjectRef& out)
{
    PickGround(scene, x, y, false, ground);
    const GFXPickRay ray = BuildPickRay(scene, x, y);
    float depth = GroundLimit(scene, ray, ground);
    GFXSelectionSummary filter = scene.selection_summary;
    // Works on a copy, leaving the scene's summary alone. The or-mask adds included types, 001
    // with 100 giving 101; the and-mask takes away excluded ones, 110 with 011 giving 010. With
    // nothing selected the summary is used as it stands.
    if (!scene.selected_objects.empty()) {
        filter.IncludeSubTypes |= scene.selection_or_mask;
        filter.ExcludeSubTypes &= scene.selection_and_mask;
        filter.AnySelected = true;
    }
    return WalkCells(scene, ray, false, out, [&](GFXMapObjectBase* t, GFXListKind) {
        float point[3] = {ground[0], ground[1], ground[2]};
        return static_cast<GFXModeledObject*>(t)->TestTaskTarget(filter, ray, point, depth);
    });
}

// The rectangle is left, top, right, bottom in screen coordinates, with top the larger y. Earlier
// contents of the result are dropped.
void SelectFrustum(const GFXMapScene& scene, const float rectangle[4], int32_t player,
                   const GMapObjectBaseTemplate* filter, std::vector<GFXObjectRef>& out)
{
    out.clear();
    const GFXSelectionFrustum volume = BuildSelectionFrustum(scene, rectangle[0], rectangle[1], rectangle[2],
                                                             rectangle[3]);
    const bool mode = !filter || (scene.template_traits && scene.template_traits(filter).creature);
    std::vector<GFXMapObjectBase*> found;
    std::vector<uint32_t> keys;
    for (int32_t r = 0; r < scene.cells_down; ++r)
        for (int32_t c = 0; c < scene.cells_across; ++c) {
            const GFXMapSector& cell = *scene.Cell(c, r);
            // A cell that holds the eye is searched without the plane tests.
            bool eye_inside = true;
            for (int i = 0; i < 3; ++i)
                eye_inside = eye_inside && volume.eye[i] >= cell.boxMin[i] && volume.eye[i] <= cell.boxMax[i];
            if (!eye_inside) {
                bool rejected = false;
                for (int p = 0; p < 5 && !rejected; ++p) {
                    int outside = 0;
                    // The bits of k choose the corner: k = 5 takes the largest x, the smallest y
                    // and the largest z. A cell is passed over when all eight corners lie outside
                    // the same plane; one that is merely outside several planes in part is still
                    // searched, which costs time but loses no twin.
                    for (int k = 0; k < 8; ++k) {
                        const float corner[3] = {(k & 1) ? cell.boxMax[0] : cell.boxMin[0],
                                                 (k & 2) ? cell.boxMax[1] : cell.boxMin[1],
                                                 (k & 4) ? cell.boxMax[2] : cell.boxMin[2]};
                        if (volume.planes[p][3] > Dot(volume.planes[p], corner))
                            ++outside;
                    }
                    rejected = outside == 8;
                }
                if (rejected)
                    continue;
            }
            // Emptied for each cell, so twins of an earlier cell are not entered a second time.
            found.clear();
            cell.SearchFrustum(player, volume, filter, mode, found);
            for (GFXMapObjectBase* t : found) {
                GFXObjectRef entry;
                Take(entry, t, cell, static_cast<GFXModeledObject*>(t)->player);
                out.push_back(entry);
                const GFXTemplateTraits traits = TraitsOf(&scene, *t);
                // One key per entry at the same index; the two lists must grow together, because
                // the grouping below pairs them by position. Anything that is no creature shares
                // key 0.
                keys.push_back(traits.creature ? traits.massSelectionPriority : 0u);
            }
        }
    KeepMassSelectionGroup(out, keys);
}

// Keeps the entries of one key. Keys are ranked upwards among those present, and each group's
// count is divided by 1, 3, 9 and so on. Counts of 5, 14 and 50 score 5, 4 and 5; the first wins,
// as a tie stays with the lower key. With no pairs to count, the entries are left as they are.
void KeepMassSelectionGroup(std::vector<GFXObjectRef>& entries, const std::vector<uint32_t>& keys)
{
    std::map<uint32_t, uint64_t> counts;
    for (size_t i = 0; i < entries.size() && i < keys.size(); ++i)
        ++counts[keys[i]];
    if (counts.empty())
        return;
    uint64_t divisor = 1, best_score = 0;
    uint32_t winner = counts.begin()->first;
    bool first = true;
    for (const auto& [key, count] : counts) {
        const uint64_t score = count / divisor;
        if (first || score > best_score) {
            best_score = score;
            winner = key;
            first = false;
        }
        // Past 3^40 every group scores 0; the divisor stops growing there.
        if (divisor < (uint64_t{1} << 62) / 3)
            divisor *= 3;
    }
    size_t kept = 0;
    // Moves the winners forward in place, in their old order. The write position never passes the
    // read position, so no unread entry is overwritten. Entries without a key are cut off by the
    // resize.
    for (size_t i = 0; i < entries.size() && i < keys.size(); ++i)
        if (keys[i] == winner)
            entries[kept++] = entries[i];
    entries.resize(kept);
}

void GFXPickViewport::ToScreen(int32_t px, int32_t py, float& x, float& y) const
{
    // Pixel 200 of a width of 800 gives -0.5. Rows count downwards while y points up, so row 150
    // of 600 gives 0.5. Both sizes must be above 0.
    x = 2.0f * static_cast<float>(px) / static_cast<float>(width_) - 1.0f;
    y = 1.0f - 2.0f * static_cast<float>(py) / static_cast<float>(height_);
}

void GFXPickViewport::Ground(int32_t px, int32_t py, bool surface, float out[3]) const
{
    float x, y;
    ToScreen(px, py, x, y);
    PickGround(scene_, x, y, surface, out);
}

bool GFXPickViewport::Object(int32_t px, int32_t py, GFXObjectRef& out) const
{
    float x, y;
    ToScreen(px, py, x, y);
    return PickObject(scene_, x, y, out);
}

bool GFXPickViewport::Selectable(int32_t px, int32_t py, GFXObjectRef& out) const
{
    float x, y;
    ToScreen(px, py, x, y);
    return PickSelectable(scene_, x, y, out);
}

bool GFXPickViewport::TaskTarget(int32_t px, int32_t py, float ground[3], GFXObjectRef& out) const
{
    float x, y;
    ToScreen(px, py, x, y);
    return PickTaskTarget(scene_, x, y, ground, out);
}

void GFXPickViewport::Select(int32_t px0, int32_t py0, int32_t px1, int32_t py1, int32_t player,
                             const GMapObjectBaseTemplate* filter, std::vector<GFXObjectRef>& out) const
{
    float rectangle[4];
    // Sorting the corners lets a drag run in any direction: from (300, 200) to (100, 50) gives the
    // same rectangle as the reverse. The smaller row becomes the top, as ToScreen turns y over.
    ToScreen(std::min(px0, px1), std::min(py0, py1), rectangle[0], rectangle[1]);
    ToScreen(std::max(px0, px1), std::max(py0, py1), rectangle[2], rectangle[3]);
    SelectFrustum(scene_, rectangle, player, filter, out);
}
