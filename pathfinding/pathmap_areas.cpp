#include "pathfinding/pathmap_areas.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "util/log.h"
#include "util/worker_pool.h"

namespace {

constexpr uint16_t top_id = 65535;

std::mutex& area_id_mutex()
{
    static std::mutex m;
    return m;
}

bool valid_class(int32_t s)
{
    return s >= 1 && s <= 4;
}

} // namespace

void cpathmap_area_grid::init(int32_t width, int32_t height)
{
    table.reset();
    blocks_across = width / 16;
    blocks_down = height / 16;
    entry_count = blocks_across * blocks_down;
}

uint16_t cpathmap_area_grid::area_at(int32_t x, int32_t y) const
{
    if (!table)
        return 0;
    const std::shared_ptr<block>& b = (*table)[(y / 16) * blocks_across + x / 16];
    return b ? (*b)[(y % 16) * 16 + x % 16] : 0;
}

void cpathmap_area_grid::set_area(int32_t x, int32_t y, uint16_t id)
{
    if (!table) {
        if (id == 0)
            return;
        table = std::make_shared<std::vector<std::shared_ptr<block>>>(entry_count);
    }
    std::shared_ptr<block>& b = (*table)[(y / 16) * blocks_across + x / 16];
    if (!b) {
        if (id == 0)
            return;
        b = std::make_shared<block>();
        b->fill(0);
    }
    (*b)[(y % 16) * 16 + x % 16] = id;
}

cpathmap_areas::cpathmap_areas(int32_t width_, int32_t height_, const cpath_grid* grids_,
                               cpath_owner_test test)
    : width(width_), height(height_), blocks_across(width_ / 16), blocks_down(height_ / 16),
      grids(grids_), owner_test(test)
{
    for (cpathmap_area_grid& g : area_grids)
        g.init(width, height);
}

uint16_t cpathmap_areas::area_of(int32_t s, int32_t x, int32_t y, int32_t level) const
{
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(height) ||
        static_cast<uint32_t>(level) > 1 || !valid_class(s))
        return 0;
    return grid_of(s, level).area_at(x, y);
}

// Different areas are connected when one recorded route has no live owner that
// refuses the unit; an owner that has expired since the last relink is passed.
bool cpathmap_areas::connected(const cpath_level_cell& a, const cpath_level_cell& b, int32_t s,
                               uint32_t mask_low, uint32_t mask_high, int32_t argument) const
{
    const uint16_t area_a = area_of(s, a), area_b = area_of(s, b);
    if (area_a == 0 || area_b == 0)
        return false;
    if (area_a == area_b)
        return true;
    const auto range = links[s - 1].equal_range(uint32_t{area_a} << 16 | area_b);
    for (auto it = range.first; it != range.second; ++it) {
        bool refused = false;
        for (const std::weak_ptr<cpath_portal_owner>& weak : it->second) {
            const std::shared_ptr<cpath_portal_owner> owner = weak.lock();
            if (owner && !owner->usable(mask_low, mask_high, owner_test, argument)) {
                refused = true;
                break;
            }
        }
        if (!refused)
            return true;
    }
    return false;
}

// Rings 1 to count - 1: the row above, the row below, the left column, then the
// right column, each scanned from the cell's own column or row outward.
bool cpathmap_areas::find_nearest_in_area(cpath_level_cell& cell, int32_t s, uint16_t id,
                                          int32_t count) const
{
    if (static_cast<uint32_t>(cell.level) > 1 || !valid_class(s))
        return false;
    if (area_of(s, cell) == id)
        return true;
    auto hit = [&](int32_t x, int32_t y) {
        if (area_of(s, x, y, cell.level) != id)
            return false;
        cell.x = x;
        cell.y = y;
        return true;
    };
    auto scan_row = [&](int32_t y, int32_t i) {
        if (y < 0 || y >= height)
            return false;
        if (hit(cell.x, y))
            return true;
        for (int32_t d = 1; d <= i; ++d)
            if (hit(cell.x + d, y) || hit(cell.x - d, y))
                return true;
        return false;
    };
    auto scan_column = [&](int32_t x, int32_t i) {
        if (x < 0 || x >= width)
            return false;
        if (hit(x, cell.y))
            return true;
        for (int32_t d = 1; d <= i; ++d)
            if (hit(x, cell.y + d) || hit(x, cell.y - d))
                return true;
        return false;
    };
    for (int32_t i = 1; i < count; ++i) {
        const int32_t x = cell.x, y = cell.y;
        if (scan_row(y - i, i) || scan_row(y + i, i) || scan_column(x - i, i) ||
            scan_column(x + i, i))
            return true;
    }
    return false;
}

void cpathmap_areas::reuse_ids(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const cpath_rect r = cpath_rect{x0, y0, x1, y1}.clamped(width, height);
    for (int32_t level = 0; level < 2; ++level)
        for (int32_t s = 1; s <= 4; ++s) {
            const cpathmap_area_grid& g = grid_of(s, level);
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x)
                    if (const uint16_t id = g.area_at(x, y))
                        reusable_ids[s - 1].insert(id);
        }
}

uint16_t cpathmap_areas::take_area_id(int32_t s, uint16_t old_id)
{
    std::lock_guard<std::mutex> lock(area_id_mutex());
    std::set<uint16_t>& reusable = reusable_ids[s - 1];
    if (reusable.erase(old_id) != 0)
        return old_id;
    if (!reusable.empty()) {
        const uint16_t id = *reusable.begin();
        reusable.erase(reusable.begin());
        return id;
    }
    if (next_ids[s - 1] < top_id)
        return next_ids[s - 1]++;
    return refill_ids(s);
}

// The counter stands at the top: every id no cell of the class holds becomes
// reusable. The top id itself is handed out only while no cell holds it, so an
// id is never given to two areas; with nothing free the class is exhausted for
// the rest of this flood and its new areas stay 0.
uint16_t cpathmap_areas::refill_ids(int32_t s)
{
    if (exhausted_[s - 1])
        return 0;
    std::vector<bool> used(size_t{top_id} + 1, false);
    for (int32_t level = 0; level < 2; ++level) {
        const cpathmap_area_grid& g = grid_of(s, level);
        if (!g.table)
            continue;
        for (const std::shared_ptr<cpathmap_area_grid::block>& b : *g.table)
            if (b)
                for (uint16_t id : *b)
                    used[id] = true;
    }
    std::set<uint16_t>& reusable = reusable_ids[s - 1];
    for (uint32_t id = 1; id < top_id; ++id)
        if (!used[id])
            reusable.insert(static_cast<uint16_t>(id));
    if (!used[top_id])
        return top_id;
    if (reusable.empty()) {
        exhausted_[s - 1] = true;
        return 0;
    }
    const uint16_t id = *reusable.begin();
    reusable.erase(reusable.begin());
    return id;
}

bool cpathmap_areas::open_cell(int32_t s, int32_t level, int32_t x, int32_t y) const
{
    return grids[level].get(x, y) >= s;
}

// Scanline fill of the 4-connected open cells whose id differs from the new
// one; it may leave the rebuilt rectangle. With id 0 (no id free) the cells are
// cleared instead and marked in visited so that the scan passes them.
void cpathmap_areas::flood_fill(int32_t s, int32_t level, int32_t x, int32_t y, uint16_t id,
                                std::vector<bool>* visited)
{
    cpathmap_area_grid& g = area_grids[level * 4 + s - 1];
    auto fillable = [&](int32_t cx, int32_t cy) {
        if (static_cast<uint32_t>(cx) >= static_cast<uint32_t>(width) ||
            static_cast<uint32_t>(cy) >= static_cast<uint32_t>(height) ||
            !open_cell(s, level, cx, cy))
            return false;
        if (id == 0)
            return !(*visited)[static_cast<size_t>(cy) * width + cx];
        return g.area_at(cx, cy) != id;
    };
    auto fill = [&](int32_t cx, int32_t cy) {
        g.set_area(cx, cy, id);
        if (id == 0)
            (*visited)[static_cast<size_t>(cy) * width + cx] = true;
    };
    std::vector<cpath_cell> seeds{{x, y}};
    while (!seeds.empty()) {
        const cpath_cell seed = seeds.back();
        seeds.pop_back();
        if (!fillable(seed.x, seed.y))
            continue;
        int32_t left = seed.x, right = seed.x;
        while (fillable(left - 1, seed.y))
            --left;
        while (fillable(right + 1, seed.y))
            ++right;
        for (int32_t cx = left; cx <= right; ++cx)
            fill(cx, seed.y);
        for (int32_t row : {seed.y - 1, seed.y + 1}) {
            bool in_run = false;
            for (int32_t cx = left; cx <= right; ++cx) {
                const bool open = fillable(cx, row);
                if (open && !in_run)
                    seeds.push_back({cx, row});
                in_run = open;
            }
        }
    }
}

// The old ids of the rectangle are cleared and the rectangle is scanned row by
// row; each open cell not yet labelled seeds a flood with the id its old id
// leads to.
void cpathmap_areas::flood_worker(int32_t s, int32_t level, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1)
{
    cpathmap_area_grid& g = area_grids[level * 4 + s - 1];
    const int32_t w = x1 - x0;
    std::vector<uint16_t> old_ids(static_cast<size_t>(w) * (y1 - y0));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            old_ids[static_cast<size_t>(y - y0) * w + (x - x0)] = g.area_at(x, y);
            g.set_area(x, y, 0);
        }
    std::vector<bool> no_id_cells;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            if (g.area_at(x, y) != 0 || !open_cell(s, level, x, y))
                continue;
            if (!no_id_cells.empty() && no_id_cells[static_cast<size_t>(y) * width + x])
                continue;
            const uint16_t id = take_area_id(s, old_ids[static_cast<size_t>(y - y0) * w + (x - x0)]);
            if (id == 0 && no_id_cells.empty())
                no_id_cells.assign(static_cast<size_t>(width) * height, false);
            flood_fill(s, level, x, y, id, &no_id_cells);
        }
}

void cpathmap_areas::spawn_flood_threads(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                         const std::function<void()>& alongside)
{
    const cpath_rect r = cpath_rect{x0, y0, x1, y1}.clamped(width, height);
    exhausted_.fill(false);
    // One part per size class floods its two layers, level 0 first, so that the
    // class hands out its ids in the same order whoever runs it; the classes
    // share nothing but the id mutex. The last part is the caller's work.
    const size_t floods = r.empty() ? 0 : 4;
    stx::worker_pool::shared().run(floods + (alongside ? 1 : 0), [&](size_t part) {
        if (part == floods) {
            alongside();
            return;
        }
        for (int32_t level = 0; level < 2; ++level)
            flood_worker(static_cast<int32_t>(part) + 1, level, r.x0, r.y0, r.x1, r.y1);
    });
    for (int32_t s = 1; s <= 4; ++s)
        if (exhausted_[s - 1]) {
            std::ostringstream line;
            line << "Path map: no free area id for size class " << s;
            program_log() << line.str() << std::endl;
        }
}

void cpathmap_areas::link_areas(const cpath_lift_table& lifts,
                                const cpath_teleporter_table& teleporters)
{
    const auto lift_list = ordered_entries<cpath_lift>(lifts);
    const auto teleporter_list = ordered_entries<cpath_teleporter>(teleporters);
    for (int32_t s = 1; s <= 4; ++s) {
        links[s - 1].clear();
        link_graph graph;
        auto join = [&](uint16_t a, uint16_t b, std::weak_ptr<cpath_portal_owner> owner) {
            if (a == 0 || b == 0 || a == b)
                return;
            graph[a].push_back({b, owner});
            graph[b].push_back({a, owner});
        };
        for (const auto& [id, lift] : lift_list) {
            const cpath_fpoint mid = lift->midpoint();
            const int32_t x = cpath_trunc(mid.x), y = cpath_trunc(mid.y);
            join(area_of(s, x, y, 0), area_of(s, x, y, 1), lift);
        }
        for (const auto& [id, teleporter] : teleporter_list)
            join(area_of(s, teleporter->end_a), area_of(s, teleporter->end_b), teleporter);
        for (const auto& [area, edges] : graph) {
            std::vector<uint16_t> visited;
            route path;
            collect_links(s, graph, area, area, visited, path);
        }
    }
}

// Depth-first over the graph, recording every route of one or two owners from
// the origin to another area.
void cpathmap_areas::collect_links(int32_t s, const link_graph& graph, uint16_t origin,
                                   uint16_t current, std::vector<uint16_t>& visited, route& path)
{
    if (path.size() >= 2)
        return;
    const auto found = graph.find(current);
    if (found == graph.end())
        return;
    for (const edge& e : found->second) {
        if (e.other == origin || std::find(visited.begin(), visited.end(), e.other) != visited.end())
            continue;
        path.push_back(e.owner);
        visited.push_back(e.other);
        links[s - 1].emplace(uint32_t{origin} << 16 | e.other, path);
        collect_links(s, graph, origin, e.other, visited, path);
        visited.pop_back();
        path.pop_back();
    }
}
