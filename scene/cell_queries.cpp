// The parts of the cells' per-frame work that need no camera: the visible
// set's reset, the reflection region, the light picks and the frustum search.
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/pick_types.h"
#include "scene/visibility.h"
#include "util/vec3.h"

#include <algorithm>
#include <cmath>

namespace {

using vec3::Dot;

// Signed distance of p from a plane (normal, constant).
float Distance(const float plane[4], const float p[3]) { return Dot(plane, p) - plane[3]; }

// True when every point lies on the outer side of the plane.
bool Rejects(const float plane[4], const float (*points)[3], int count)
{
    // One point on or inside the plane is enough to keep the set. With a count of 0 the loop finds
    // none and the set is rejected, so callers must pass at least one point.
    for (int i = 0; i < count; ++i)
        if (Distance(plane, points[i]) >= 0.0f)
            return false;
    return true;
}

// Bits 1, 2 and 4 of the index choose the high end of x, y and z, so corner 0 is lo and corner 7
// is hi.
void BoxCorners(const float lo[3], const float hi[3], float out[8][3])
{
    for (int c = 0; c < 8; ++c) {
        out[c][0] = (c & 1) ? hi[0] : lo[0];
        out[c][1] = (c & 2) ? hi[1] : lo[1];
        out[c][2] = (c & 4) ? hi[2] : lo[2];
    }
}

// The cells around a span of columns or rows: from max(0, first) to min(count, last) - 1.
struct Span {
    int32_t from, to; // inclusive
};
// Clips the range to the map. With 10 columns, Around(-1, 2, 10) gives 0 to 1 and Around(8, 11,
// 10) gives 8 to 9. A range wholly off the map ends before it starts, as 12 to 9 does, so loops
// over it do nothing.
Span Around(int32_t first, int32_t last_exclusive, int32_t count)
{
    return {std::max(0, first), std::min(count, last_exclusive) - 1};
}

// An integer of a coordinate, truncated; values out of range go to the ends.
int32_t Truncate(float v)
{
    // Converting a float that does not fit an int32_t is undefined, so the range is checked first.
    // 2147483520 is the largest float below 2 to the power 31. The negated comparison also catches
    // NaN.
    if (!(v > -2147483520.0f))
        return v > 0.0f ? 2147483520 : -2147483520; // NaN and below: the low end
    if (v >= 2147483520.0f)
        return 2147483520;
    return static_cast<int32_t>(v);
}

} // namespace

// The gathers only append, so this must run before the first of them in a frame, or last frame's
// cells would be listed again.
void GFXVisibleSet::Clear()
{
    mainCells.clear();
    belowWaterCells.clear();
    reflectionCells.clear();
    fogCells.clear();
    waterCells.clear();
    shadowCells.clear();
    reflection.Clear();
}

// --- the reflection region ---

void GFXReflectionRegion::AddWaterCell(float min_x, float min_y, float max_x, float max_y, float water_level)
{
    // Until Finish runs, level holds the sum of the water levels and cells their number. The two
    // must stay in step.
    level += water_level;
    ++cells;
    // The eye mirrored in this cell's own water: with the surface at 100 and the eye at 250, it
    // lands at -50. The member eye is still the real one here, so cells must be added before
    // Finish mirrors it.
    const float e[3] = {eye[0], eye[1], 2.0f * water_level - eye[2]};
    const float corners[4][3] = {{min_x, min_y, water_level},
                                 {max_x, min_y, water_level},
                                 {max_x, max_y, water_level},
                                 {min_x, max_y, water_level}};
    const float middle[3] = {(min_x + max_x) * 0.5f, (min_y + max_y) * 0.5f, water_level};
    volume v{};
    // Each side plane passes through the mirrored eye and one edge of the water rectangle.
    // Together the four bound what can be seen reflected in this cell.
    for (int i = 0; i < 4; ++i) {
        const float* a = corners[i];
        const float* b = corners[(i + 1) % 4];
        const float u[3] = {a[0] - e[0], a[1] - e[1], a[2] - e[2]};
        const float w[3] = {b[0] - e[0], b[1] - e[1], b[2] - e[2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const float length = std::sqrt(Dot(n, n));
        // An eye in line with an edge gives a zero cross product. The normal then stays zero
        // instead of being divided into NaN.
        if (length > 0.0f)
            for (float& c : n)
                c /= length;
        // Inwards: towards the middle of the water rectangle.
        const float towards[3] = {middle[0] - e[0], middle[1] - e[1], middle[2] - e[2]};
        // The direction of the cross product depends on which side of the water the eye is, so the
        // sign is settled by the rectangle's middle. The tests rely on positive distances meaning
        // inside.
        if (Dot(n, towards) < 0.0f)
            for (float& c : n)
                c = -c;
        v.planes[i][0] = n[0];
        v.planes[i][1] = n[1];
        v.planes[i][2] = n[2];
        v.planes[i][3] = Dot(n, e);
    }
    volumes.push_back(v);
}

// Call this once, after the last AddWaterCell: it turns the sum into an average and replaces the
// eye by its mirror image, and a second call would do both again. Levels of 100 and 120 give 110.
// With no cells the division is skipped.
void GFXReflectionRegion::Finish(const float forward[3], float near_distance)
{
    if (cells > 0)
        level /= static_cast<float>(cells);
    eye[2] = 2.0f * level - eye[2];
    // The view direction is mirrored by turning its vertical part round. The clip plane then lies
    // near_distance ahead of the mirrored eye along it.
    const float n[3] = {forward[0], forward[1], -forward[2]};
    const float p[3] = {eye[0] + near_distance * n[0], eye[1] + near_distance * n[1], eye[2] + near_distance * n[2]};
    clipPlane[0] = n[0];
    clipPlane[1] = n[1];
    clipPlane[2] = n[2];
    clipPlane[3] = Dot(n, p);
}

bool GFXReflectionRegion::TestSphere(const float centre[3], float radius) const
{
    // Anything that does not rise above the average water level is out, as is anything wholly
    // behind the clip plane. A sphere just touching either limit fails.
    if (!(centre[2] + radius > level) || !(Distance(clipPlane, centre) > -radius))
        return false;
    // The sphere has to be inside all four planes of one water cell's volume; passing some planes
    // of one and some of another does not count. With no volumes nothing is reflected.
    for (const volume& v : volumes) {
        bool inside = true;
        for (const auto& plane : v.planes)
            if (!(Distance(plane, centre) > -radius)) {
                inside = false;
                break;
            }
        if (inside)
            return true;
    }
    return false;
}

bool GFXReflectionRegion::TestBox(const float lo[3], const float hi[3], const float sphere[4]) const
{
    if (!(hi[2] > level))
        return false;
    // A box that holds the mirrored eye is accepted at once, without the plane tests.
    if (lo[0] <= eye[0] && eye[0] < hi[0] && lo[1] <= eye[1] && eye[1] < hi[1] && lo[2] <= eye[2] && eye[2] < hi[2])
        return true;
    float corners[8][3];
    BoxCorners(lo, hi, corners);
    if (!(Distance(clipPlane, sphere) > -sphere[3]) || Rejects(clipPlane, corners, 8))
        return false;
    for (const volume& v : volumes) {
        bool passes = true;
        // The sphere is tested before the eight corners because it costs a single distance. The
        // corners then reject boxes whose sphere still reaches over the plane.
        for (const auto& plane : v.planes)
            if (!(Distance(plane, sphere) > -sphere[3]) || Rejects(plane, corners, 8)) {
                passes = false;
                break;
            }
        if (passes)
            return true;
    }
    return false;
}

bool GFXReflectionRegion::TestPoints(const float (*points)[3], int count) const
{
    if (count <= 0)
        return false;
    // The highest point stands in for the top of a box in the check against the water level.
    float top = points[0][2];
    for (int i = 1; i < count; ++i)
        top = std::max(top, points[i][2]);
    if (!(top > level) || Rejects(clipPlane, points, count))
        return false;
    for (const volume& v : volumes) {
        bool passes = true;
        for (const auto& plane : v.planes)
            if (Rejects(plane, points, count)) {
                passes = false;
                break;
            }
        if (passes)
            return true;
    }
    return false;
}

// --- lights ---

int InsertLightSlot(GFXTwinLight slots[gfx_max_lights], int count, const GFXTwinLight& light)
{
    // Comparisons with NaN are false, so without this check such a light would stop the search at
    // once and take the first slot.
    if (std::isnan(light.weight))
        return count; // a light of no strength at zero distance weighs nothing
    int at = 0;
    // Slots stay sorted by falling weight. On a tie the search goes on, so the light found earlier
    // keeps its place and a full list drops the newcomer.
    while (at < count && slots[at].weight >= light.weight)
        ++at;
    if (at >= gfx_max_lights)
        return count;
    // In a full list the shift starts at the last slot and overwrites the weakest light; otherwise
    // it starts at the first free slot.
    const int last = std::min(count, gfx_max_lights - 1);
    for (int i = last; i > at; --i)
        slots[i] = slots[i - 1];
    slots[at] = light;
    return std::min(count + 1, gfx_max_lights);
}

namespace {

GFXTwinLight SlotOf(const GFXLightObject& light, float weight)
{
    GFXTwinLight slot;
    slot.weight = weight;
    std::copy(light.position, light.position + 3, slot.position);
    slot.range = light.range;
    std::copy(light.color, light.color + 3, slot.color);
    slot.cap = light.cap;
    return slot;
}

} // namespace

void GFXMapScene::CollectLightsAround(int32_t column, int32_t row, GFXTerrainCellEntry& out) const
{
    // Half the diagonal of a 512 unit cell, 256 times the square root of 2: the radius of the
    // circle around the cell's square.
    constexpr float half_diagonal = 362.0387f;
    const float x0 = static_cast<float>(column) * 512.0f, y0 = static_cast<float>(row) * 512.0f;
    const float x1 = x0 + 512.0f, y1 = y0 + 512.0f;
    const float cx = x0 + 256.0f, cy = y0 + 256.0f;
    GFXTwinLight slots[gfx_max_lights];
    int count = 0;
    // Covers the cell and its neighbours on each side, cut off at the map's edge.
    const Span columns = Around(column - 1, column + 2, cells_across);
    const Span rows = Around(row - 1, row + 2, cells_down);
    for (int32_t r = rows.from; r <= rows.to; ++r)
        for (int32_t c = columns.from; c <= columns.to; ++c)
            for (const GFXMapObjectBase* t = cells_[r * cells_across + c].List(GFXListKind::Lights).head; t;
                 t = t->next) {
                if (t->flags & GFXMapObjectBase::Hidden)
                    continue;
                const auto& light = *static_cast<const GFXLightObject*>(t);
                const float lx = light.position[0], ly = light.position[1], range = light.range;
                const float dx = lx - cx, dy = ly - cy;
                // A quick test against the circle around the cell, followed by one of the light's
                // square against the cell's own square, which drops lights that only reach the
                // circle's margin.
                if (!(dx * dx + dy * dy < (range + half_diagonal) * (range + half_diagonal)))
                    continue;
                if (!(lx - range < x1 && lx + range > x0 && ly - range < y1 && ly + range > y0))
                    continue;
                // The light is weighed at the nearest point of the cell, on the terrain there. For
                // column 0, a light at x = 600 is measured from x = 512, so 88 units count along
                // x. A light inside the square is measured straight down.
                const float px = std::clamp(lx, x0, x1), py = std::clamp(ly, y0, y1);
                const float pz = GetTerrainHeight(px, py);
                const float d[3] = {lx - px, ly - py, light.position[2] - pz};
                count = InsertLightSlot(slots, count, SlotOf(light, light.strength / Dot(d, d)));
            }
    out.lightCount = count;
    for (int i = 0; i < count; ++i) {
        GFXCellLight& l = out.lights[i];
        std::copy(slots[i].position, slots[i].position + 3, l.position);
        l.range = slots[i].range;
        std::copy(slots[i].color, slots[i].color + 3, l.color);
        l.cap = slots[i].cap;
    }
}

int GFXMapScene::PickNearestLights(float radius, float x, float y, float z, GFXTwinLight out[6]) const
{
    int count = 0;
    // The span the radius touches, widened by one cell on each side. At x = 500 with radius 50 the
    // ends fall in cells 0 and 1, which gives columns 0 to 2.
    const Span columns = Around(Truncate(x - radius) / 512 - 1, Truncate(x + radius) / 512 + 2, cells_across);
    const Span rows = Around(Truncate(y - radius) / 512 - 1, Truncate(y + radius) / 512 + 2, cells_down);
    for (int32_t r = rows.from; r <= rows.to; ++r)
        for (int32_t c = columns.from; c <= columns.to; ++c)
            for (const GFXMapObjectBase* t = cells_[r * cells_across + c].List(GFXListKind::Lights).head; t;
                 t = t->next) {
                if (t->flags & GFXMapObjectBase::Hidden)
                    continue;
                const auto& light = *static_cast<const GFXLightObject*>(t);
                const float d[3] = {light.position[0] - x, light.position[1] - y, light.position[2] - z};
                const float d2 = Dot(d, d);
                const float reach = light.range + radius;
                if (!(reach * reach > d2))
                    continue;
                // The order is by strength over squared distance, not by distance alone: a
                // strength of 900 at 30 units weighs 1 and comes before a strength of 50 at 10
                // units, which weighs 0.5.
                count = InsertLightSlot(out, count, SlotOf(light, light.strength / d2));
            }
    return count;
}

// --- searches ---

void GFXMapSector::SearchFrustum(int32_t player, const GFXSelectionFrustum& volume,
                                 const GMapObjectBaseTemplate* filter, bool mode,
                                 std::vector<GFXMapObjectBase*>& out) const
{
    for (GFXListKind kind : gfx_model_lists)
        for (GFXMapObjectBase* t = List(kind).head; t; t = t->next) {
            auto* model = static_cast<GFXModeledObject*>(t);
            // mode chooses between creatures (true) and everything else (false). It must match
            // exactly, so one call does not return both. Hits are appended to out, which lets a
            // caller collect over several cells.
            if (((t->flags & GFXMapObjectBase::Creature) != 0) != mode || model->player != player)
                continue;
            if (model->TestFrustumSelect(volume, filter))
                out.push_back(t);
        }
}
