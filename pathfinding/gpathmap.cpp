#include "pathfinding/gpathmap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "pathfinding/ring_scan.h"

namespace {

// trunc(v); a value no 32-bit integer holds (or NaN) gives INT32_MIN, which
// lies outside every map.
int32_t trunc_to_int(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t ring_count(float distance)
{
    return trunc_to_int(std::fmin(distance * 0.125f, 1.0e6f));
}

bool overlaps(const cpathmap_update_region& a, const cpathmap_update_region& b)
{
    return a.x1 > b.x0 && a.x0 < b.x1 && a.y1 > b.y0 && a.y0 < b.y1;
}

} // namespace

gpathmap::gpathmap(float world_width, float world_height)
    : core(trunc_to_int(world_width * 0.125f), trunc_to_int(world_height * 0.125f))
{
    quadtree.build(world_width, world_height);
}

int32_t gpathmap::to_cell(float v)
{
    return trunc_to_int(v) / 8;
}

int32_t gpathmap::size_class(float radius)
{
    const float q = radius / 8.0f;
    if (!(q >= 1.0f))
        return 1;
    if (q >= 4.0f)
        return 4;
    return static_cast<int32_t>(q);
}

bool gpathmap::is_passable(const gpath_location& p, float radius) const
{
    if (static_cast<uint32_t>(p.level) > 1)
        return false;
    return core.grids[p.level].get(to_cell(p.x), to_cell(p.y)) >= size_class(radius);
}

bool gpathmap::can_reach(const gpath_location& a, const gpath_location& b, uint32_t mask_low,
                         uint32_t mask_high, int32_t argument, float radius) const
{
    return core.can_reach(to_cell(a), to_cell(b), size_class(radius), mask_low, mask_high, argument);
}

bool gpathmap::find_nearest_passable(gpath_location& p, float radius, float distance) const
{
    const cpath_level_cell start = to_cell(p);
    cpath_level_cell cell = start;
    if (!core.find_nearest_passable(cell, size_class(radius), ring_count(distance)))
        return false;
    if (cell.x != start.x || cell.y != start.y) {
        p.x = static_cast<float>(cell.x * 8);
        p.y = static_cast<float>(cell.y * 8);
    }
    return true;
}

bool gpathmap::find_place_near(gpath_location& p, float radius, float target_x, float target_y,
                               int32_t target_level, float distance, float facing_x,
                               float facing_y) const
{
    const cpath_level_cell cell = to_cell(p);
    const int32_t c = size_class(radius);
    const uint16_t target_area = core.areas.area_of(c, to_cell(target_x), to_cell(target_y), target_level);
    float fx = facing_x - p.x, fy = facing_y - p.y;
    const float facing_length = std::sqrt(fx * fx + fy * fy);
    if (facing_length > 0.0f) {
        fx /= facing_length;
        fy /= facing_length;
    }
    const int32_t rings = ring_count(distance);
    if (static_cast<uint32_t>(p.level) > 1)
        return false;
    if (core.areas.area_of(c, cell) == target_area)
        return true;

    cpath_level_cell found;
    const bool hit = cpath_rings::search(cell.x, cell.y, rings, core.width, core.height,
                                         [&](int32_t x, int32_t y) {
        if (core.areas.area_of(c, x, y, cell.level) != target_area)
            return false;
        const float dx = static_cast<float>(x - cell.x), dy = static_cast<float>(y - cell.y);
        const float length = std::sqrt(dx * dx + dy * dy);
        if ((dx / length) * fx + (dy / length) * fy < 0.70710677f)
            return false;
        found = {x, y, cell.level};
        return true;
    });
    if (!hit)
        return false;
    p.x = static_cast<float>(found.x * 8);
    p.y = static_cast<float>(found.y * 8);
    return true;
}

bool gpathmap::find_straight_reachable(const gpath_location& from, gpath_location& target,
                                       float radius, uint32_t mask_low, uint32_t mask_high,
                                       float distance) const
{
    const cpath_level_cell t = to_cell(target), f = to_cell(from);
    const int32_t c = size_class(radius), rings = ring_count(distance);
    if (static_cast<uint32_t>(t.level) > 1)
        return false;
    if (core.can_reach(f, t, c, mask_low, mask_high, 1))
        return true;
    for (int32_t i = 1; i < rings; ++i) {
        cpath_level_cell cell = t;
        bool hit = false;
        for (int32_t row : {t.y - i, t.y + i})
            if (!hit && row >= 0 && row < core.height)
                hit = core.scan_row_reachable(f, cell, c, mask_low, mask_high, i, row);
        for (int32_t column : {t.x - i, t.x + i})
            if (!hit && column >= 0 && column < core.width)
                hit = core.scan_column_reachable(f, cell, c, mask_low, mask_high, i, column);
        if (hit) {
            target.x = static_cast<float>(cell.x * 8);
            target.y = static_cast<float>(cell.y * 8);
            return true;
        }
    }
    return false;
}

bool gpathmap::is_quad_open(const cpath_fpoint q[4], int32_t level) const
{
    if (static_cast<uint32_t>(level) > 1)
        return false;
    const cpath_grid& g = core.grids[level];
    float low = q[0].y, high = q[0].y;
    for (int i = 1; i < 4; ++i) {
        low = std::fmin(low, q[i].y);
        high = std::fmax(high, q[i].y);
    }
    const int32_t first_row = trunc_to_int(low * 0.125f);
    const int32_t end_row = 1 - trunc_to_int(high * -0.125f);
    if (first_row == INT32_MIN || end_row <= INT32_MIN + 1)
        return false;
    float line = static_cast<float>(first_row) * 8.0f + 4.0f;
    for (int32_t row = first_row; row < end_row; ++row, line += 8.0f) {
        int32_t lo = 1000000, hi = -1000000;
        for (int i = 0; i < 4; ++i) {
            const cpath_fpoint& a = q[i];
            const cpath_fpoint& b = q[(i + 1) % 4];
            const float k = (b.x - a.x) / (b.y - a.y);
            if (!std::isfinite(k) || line < std::fmin(a.y, b.y) || line > std::fmax(a.y, b.y))
                continue;
            const int32_t x = trunc_to_int((a.x + (line - a.y) * k) * 0.125f);
            const int32_t stored = std::clamp(x, 0, core.width);
            if (x < lo)
                lo = stored;
            if (x > hi)
                hi = stored;
        }
        for (int32_t x = lo; x <= hi; ++x)
            if (g.get(x, row) == 0)
                return false;
    }
    return true;
}

float gpathmap::walk_mesh_height(float x, float y, int32_t level, uint32_t& owner_id,
                                 const std::weak_ptr<gpath_mesh_instance>& skip) const
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (level != 1)
        return nan;
    float best = -3.4028235e38f;
    uint32_t best_id = 0;
    const std::shared_ptr<gpath_mesh_instance> skipped = skip.lock();
    quadtree.surface_height(quadtree.root(), best, best_id, skipped.get(), x, y);
    owner_id = best_id;
    return best_id != 0 ? best : nan;
}

float gpathmap::walk_mesh_height_at(const gpath_location& p,
                                    const std::weak_ptr<gpath_mesh_instance>& skip) const
{
    uint32_t ignored = 0;
    return walk_mesh_height(p.x, p.y, p.level, ignored, skip);
}

void gpathmap::leaf_of(const gpath_mesh_instance& instance, int32_t& column, int32_t& row)
{
    const int32_t x = trunc_to_int(instance.transform[0][3]), y = trunc_to_int(instance.transform[1][3]);
    column = x == INT32_MIN ? -1 : x / 256;
    row = y == INT32_MIN ? -1 : y / 256;
}

std::shared_ptr<gpath_mesh_instance> gpathmap::add_walk_mesh_object(
    uint32_t object_id, const gpath_transform& transform, const gpath_transform& inverse,
    uint32_t mask_low, uint32_t mask_high, const std::shared_ptr<gpath_mesh_real>& mesh)
{
    if (!mesh)
        return {};
    std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
    auto instance = std::make_shared<gpath_mesh_instance>(object_id, mesh, transform, inverse,
                                                          mask_low, mask_high);
    int32_t column = 0, row = 0;
    leaf_of(*instance, column, row);
    if (!quadtree.insert(instance, column, row))
        return {};
    cpathmap_update_region region(instance->world_min, instance->world_max);
    const auto& m = transform;
    auto flat = [&](const cpath_vec3& v) {
        return cpath_fpoint{(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]) * 0.125f,
                            (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]) * 0.125f};
    };
    // A lift walks its cells one by one: one whose end lies more than a map's
    // size off the map (a placement or scale gone wild, NaN) joins nothing and
    // is left out.
    const float w = static_cast<float>(core.width), h = static_cast<float>(core.height);
    auto near_map = [&](const cpath_fpoint& p) { return p.x >= -w && p.x <= 2 * w && p.y >= -h && p.y <= 2 * h; };
    for (const gpath_mesh_lift_edge& edge : mesh->lift_edges) {
        const cpath_fpoint a = flat(edge.first), b = flat(edge.second);
        if (near_map(a) && near_map(b))
            region.new_lifts.emplace_back(object_id, std::make_shared<cpath_lift>(a, b, mask_low, mask_high));
    }
    add_update_region(region);
    return instance;
}

void gpathmap::remove_walk_mesh_object(const std::weak_ptr<gpath_mesh_instance>& weak)
{
    const std::shared_ptr<gpath_mesh_instance> instance = weak.lock();
    if (!instance)
        return;
    std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
    int32_t column = 0, row = 0;
    leaf_of(*instance, column, row);
    bool erased = false;
    if (!quadtree.remove(instance, column, row, &erased) || !erased)
        return;
    cpathmap_update_region region(instance->world_min, instance->world_max);
    region.replaced_owners.insert(instance->object_id);
    add_update_region(region);
}

bool gpathmap::create_teleporter(uint32_t owner_id, const gpath_location& a, const gpath_location& b,
                                 uint32_t mask_low, uint32_t mask_high, int32_t wait)
{
    add_update_region({a.x, a.y, a.x + 8.0f, a.y + 8.0f});
    add_update_region({b.x, b.y, b.x + 8.0f, b.y + 8.0f});
    return core.add_teleporter(owner_id, to_cell(a), to_cell(b), mask_low, mask_high, wait);
}

// Only the replaced owners that this request carried purge pending lifts: a
// removal merged with a later re-addition of the same object keeps the new
// lifts, which the rebuild adds after dropping the old ones.
void gpathmap::add_update_region(cpathmap_update_region region)
{
    region.x0 = std::fmax(region.x0, 0.0f);
    region.y0 = std::fmax(region.y0, 0.0f);
    const float world_width = static_cast<float>(core.width * 8);
    const float world_height = static_cast<float>(core.height * 8);
    if (region.x1 > world_width)
        region.x1 = world_width;
    if (region.y1 > world_height)
        region.y1 = world_height;

    const std::set<uint32_t> own_replaced = region.replaced_owners;
    for (auto it = pending.begin(); it != pending.end();) {
        if (!overlaps(region, *it)) {
            ++it;
            continue;
        }
        region.x0 = std::fmin(region.x0, it->x0);
        region.y0 = std::fmin(region.y0, it->y0);
        region.x1 = std::fmax(region.x1, it->x1);
        region.y1 = std::fmax(region.y1, it->y1);
        region.new_lifts.insert(region.new_lifts.end(), it->new_lifts.begin(), it->new_lifts.end());
        region.replaced_owners.insert(it->replaced_owners.begin(), it->replaced_owners.end());
        it = pending.erase(it);
    }
    pending.push_back(std::move(region));

    for (uint32_t id : own_replaced)
        for (cpathmap_update_region& r : pending)
            std::erase_if(r.new_lifts, [id](const auto& lift) { return lift.first == id; });
}

void gpathmap::to_world_path(const cpath_path& path, std::vector<gpath_point>& out) const
{
    for (const cpath_point& p : path) {
        gpath_point w{static_cast<float>(p.x * 8), static_cast<float>(p.y * 8), p.level, p.kind, 0, 0};
        if (const auto* t = dynamic_cast<const cpath_teleporter*>(p.owner.get())) {
            w.teleporter_owner = t->owner_id;
            w.teleporter_wait = t->wait;
        }
        out.push_back(w);
    }
}

cpath_rect gpathmap::front_cell_rect() const
{
    if (pending.empty())
        return {};
    const cpathmap_update_region& r = pending.front();
    return {trunc_to_int(r.x0 / 8.0f), trunc_to_int(r.y0 / 8.0f), trunc_to_int(std::ceil(r.x1 / 8.0f)),
            trunc_to_int(std::ceil(r.y1 / 8.0f))};
}

void gpathmap::rebuild_front()
{
    if (pending.empty())
        return;
    const cpath_rect cells = front_cell_rect();
    const cpathmap_update_region region = std::move(pending.front());
    pending.pop_front();
    core.rebuild_region(cells.x0, cells.y0, cells.x1, cells.y1, region.new_lifts, region.replaced_owners);
    // The render side's ground picks read the node bounds while a step runs.
    std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
    quadtree.update_bounds(quadtree.root());
}
