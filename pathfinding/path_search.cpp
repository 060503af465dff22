// The path searches of the cell core: a breadth-first search over the portal
// graph picks the corridor of blocks and the bottleneck waypoints, then a
// greedy best-first search over cells walks toward one waypoint at a time,
// and the found chain is shortened.
//
// Lockstep peers must produce the same paths point for point: every order that
// reaches a result (heap ties, neighbour order, record lists) is fixed here;
// nothing that decides a path follows an address or a hash order.
//
// Threads: a search only reads the path map. Its scratch (closed bits, node
// store, open list, portal marks) lives per thread and is reset by the stamps
// or touched lists it keeps, never by clearing whole arrays; a search does not
// run inside another on one thread.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "pathfinding/pathmap.h"
#include "pathfinding/ring_scan.h"

namespace {

constexpr int32_t straight_cost = 65536;
constexpr int32_t diagonal_cost = 92681;  // 65536 x sqrt(2), truncated
constexpr int32_t closed_cap = 16777215;

bool same_cell(const cpath_level_cell& a, const cpath_level_cell& b)
{
    return a.x == b.x && a.y == b.y && a.level == b.level;
}

int32_t add_cost(int32_t cost, int32_t step)
{
    return cost > INT32_MAX - step ? INT32_MAX : cost + step;
}

bool on_map(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(width) &&
           static_cast<uint32_t>(y) < static_cast<uint32_t>(height);
}

cpath_path::direction unit_vector(const cpath_point& from, const cpath_point& to)
{
    const float dx = static_cast<float>(to.x - from.x), dy = static_cast<float>(to.y - from.y);
    if (dx == 0.0f && dy == 0.0f)
        return {};
    const float length = std::sqrt(dx * dx + dy * dy);
    return {dx / length, dy / length};
}

} // namespace

cpath_path::direction cpath_path::start_direction() const
{
    return size() < 2 ? direction{} : unit_vector((*this)[0], (*this)[1]);
}

cpath_path::direction cpath_path::end_direction() const
{
    return size() < 2 ? direction{} : unit_vector((*this)[size() - 2], (*this)[size() - 1]);
}

// ---------------------------------------------------------------------------
// Small queries

bool cpathmap::can_reach(const cpath_level_cell& a, const cpath_level_cell& b, int32_t c,
                         uint32_t mask_low, uint32_t mask_high, int32_t argument) const
{
    if (!on_map(a.x, a.y, width, height) || !on_map(b.x, b.y, width, height))
        return false;
    if (static_cast<uint32_t>(a.level) > 1 || static_cast<uint32_t>(b.level) > 1 || c <= 0)
        return false;
    if (grids[a.level].get(a.x, a.y) < c || grids[b.level].get(b.x, b.y) < c)
        return false;
    return areas.connected(a, b, c, mask_low, mask_high, argument);
}


bool cpathmap::find_nearest_passable(cpath_level_cell& cell, int32_t c, int32_t count) const
{
    if (static_cast<uint32_t>(cell.level) > 1)
        return false;
    const cpath_grid& g = grids[cell.level];
    if (g.get(cell.x, cell.y) >= c)
        return true;
    return cpath_rings::search(cell.x, cell.y, count, width, height, [&](int32_t x, int32_t y) {
        if (g.get(x, y) < c)
            return false;
        cell.x = x;
        cell.y = y;
        return true;
    });
}

bool cpathmap::scan_reachable(const cpath_level_cell& a, cpath_level_cell& cell, int32_t c,
                              uint32_t mask_low, uint32_t mask_high, int32_t count, int32_t line,
                              bool along_row) const
{
    return cpath_rings::scan_outward(along_row ? cell.x : cell.y, count, [&](int32_t v) {
        const cpath_level_cell candidate =
            along_row ? cpath_level_cell{v, line, cell.level} : cpath_level_cell{line, v, cell.level};
        if (!can_reach(a, candidate, c, mask_low, mask_high, 1))
            return false;
        cell = candidate;
        return true;
    });
}

bool cpathmap::scan_column_reachable(const cpath_level_cell& a, cpath_level_cell& cell, int32_t c,
                                     uint32_t mask_low, uint32_t mask_high, int32_t count,
                                     int32_t column) const
{
    return scan_reachable(a, cell, c, mask_low, mask_high, count, column, false);
}

bool cpathmap::scan_row_reachable(const cpath_level_cell& a, cpath_level_cell& cell, int32_t c,
                                  uint32_t mask_low, uint32_t mask_high, int32_t count, int32_t row) const
{
    return scan_reachable(a, cell, c, mask_low, mask_high, count, row, true);
}

// ---------------------------------------------------------------------------
// find_path

int32_t cpathmap::find_path(const cpath_level_cell& s, const cpath_level_cell& g, uint8_t c,
                            uint32_t mask_low, uint32_t mask_high, int32_t argument,
                            cpath_path& path) const
{
    if (!on_map(s.x, s.y, width, height) || !on_map(g.x, g.y, width, height))
        return 0;
    if (static_cast<uint32_t>(s.level) > 1 || static_cast<uint32_t>(g.level) > 1 || c == 0)
        return 0;
    if (grids[s.level].get(s.x, s.y) < c || grids[g.level].get(g.x, g.y) < c)
        return 0;
    if (same_cell(s, g) || !areas.connected(s, g, c, mask_low, mask_high, argument))
        return 0;
    if (s.level == g.level && !grids[s.level].line_clear({s.x, s.y}, {g.x, g.y}, c)) {
        path.push_back({s.x, s.y, s.level, cpath_walk, nullptr});
        path.push_back({g.x, g.y, g.level, cpath_walk, nullptr});
        return 1;
    }
    // Reused by the searches of one thread.
    thread_local corridor blocks;
    thread_local waypoint_list waypoints;
    search_portals(s, g, c, mask_low, mask_high, argument, blocks, waypoints);
    return search_cells(s, c, mask_low, mask_high, blocks, waypoints, path);
}

// ---------------------------------------------------------------------------
// Portal search

namespace {

struct portal_node {
    uint32_t index = 0;  // of the record
    int32_t side = 0;  // the side the search continues from
    int32_t depth = 0;
    int32_t first_parent = -1;  // into portal_scratch::parents
};

struct parent_link {
    int32_t node, next;
};

// Per-thread scratch of the portal search; marks are per record index and
// valid while their stamp equals the search's. Nodes are appended depth by
// depth, so a node's depth shows in its number.
struct portal_scratch {
    std::vector<portal_node> nodes;
    std::vector<parent_link> parents;
    struct mark {
        uint32_t stamp = 0;
        int32_t node = -1;
    };
    std::vector<mark> marks;
    std::vector<uint32_t> goal_stamps;  // per record index, current for the goal records
    uint32_t current = 0;
    std::vector<int32_t> frontier, next, reached, pending, per_depth, only;
    std::vector<uint8_t> walked;

    void begin(uint32_t capacity)
    {
        nodes.clear();
        parents.clear();
        if (marks.size() < capacity) {
            marks.resize(capacity);
            goal_stamps.resize(capacity, 0);
        }
        if (++current == 0) {
            std::fill(marks.begin(), marks.end(), mark{});
            std::fill(goal_stamps.begin(), goal_stamps.end(), 0);
            current = 1;
        }
    }
    int32_t visited(uint32_t index) const { return marks[index].stamp == current ? marks[index].node : -1; }
    int32_t visit(uint32_t index, int32_t side, int32_t depth, int32_t parent)
    {
        const auto n = static_cast<int32_t>(nodes.size());
        nodes.push_back({index, side, depth, -1});
        marks[index] = {current, n};
        if (parent >= 0)
            add_parent(n, parent);
        return n;
    }
    void add_parent(int32_t n, int32_t parent)
    {
        parents.push_back({parent, nodes[n].first_parent});
        nodes[n].first_parent = static_cast<int32_t>(parents.size()) - 1;
    }
    void mark_goals(const std::vector<uint32_t>& indices)
    {
        for (uint32_t i : indices)
            goal_stamps[i] = current;
    }
    // The nodes of `from` whose record is a goal record, into `reached`.
    void collect_reached(const std::vector<int32_t>& from)
    {
        reached.clear();
        for (int32_t n : from)
            if (goal_stamps[nodes[n].index] == current)
                reached.push_back(n);
    }
};

thread_local portal_scratch portal_space;

// Border openings have no owner; only lifts and teleporter ends are asked.
bool owner_passes(const cpath_portal& record, uint32_t low, uint32_t high, cpath_owner_test test,
                  int32_t argument)
{
    if (record.side_code < cpathmap_portals::lift_run)
        return true;
    const std::shared_ptr<cpath_portal_owner> owner = record.owner.lock();
    return !owner || owner->usable(low, high, test, argument);
}

} // namespace

void cpathmap::search_portals(const cpath_level_cell& s, const cpath_level_cell& g, int32_t c,
                              uint32_t mask_low, uint32_t mask_high, int32_t argument,
                              corridor& blocks, waypoint_list& waypoints) const
{
    portal_scratch& space = portal_space;
    space.begin(portals.record_capacity());
    std::vector<int32_t>& frontier = space.frontier;
    std::vector<int32_t>& next = space.next;
    std::vector<int32_t>& reached = space.reached;
    frontier.clear();

    const auto groups = portals.start_records({s.x, s.y}, s.level, c);
    const int32_t start_sides[6] = {1, 1, 0, 0, s.level ^ 1, 0};
    for (int32_t key = 0; key < 6; ++key)
        for (const cpath_portal* record : groups[key]) {
            if (space.visited(record->index) >= 0 ||
                !owner_passes(*record, mask_low, mask_high, owner_test, argument))
                continue;
            frontier.push_back(space.visit(record->index, start_sides[key], 0, -1));
        }

    space.mark_goals(portals.goal_records({g.x, g.y}, g.level, c));

    space.collect_reached(frontier);
    while (reached.empty() && !frontier.empty()) {
        next.clear();
        // Nodes from here on lie one deeper than the frontier.
        const auto deeper = static_cast<int32_t>(space.nodes.size());
        // The walk is bound by misses on the records' ranges and links:
        // ask for those of the nodes a few places ahead.
        constexpr size_t ranges_ahead = 8, links_ahead = 4;
        for (size_t i = 0; i < std::min(frontier.size(), ranges_ahead); ++i)
            portals.prefetch_ranges(space.nodes[frontier[i]].index);
        for (size_t i = 0; i < frontier.size(); ++i) {
            const int32_t n = frontier[i];
            if (i + ranges_ahead < frontier.size())
                portals.prefetch_ranges(space.nodes[frontier[i + ranges_ahead]].index);
            if (i + links_ahead < frontier.size()) {
                const portal_node& ahead = space.nodes[frontier[i + links_ahead]];
                portals.prefetch_links(ahead.index, ahead.side);
            }
            const portal_node here = space.nodes[n];
            portals.links(here.index, here.side).for_each([&](const cpath_flat_link link) {
                // A record seen at a smaller depth is passed by whatever its
                // owner says, so the owner is asked only when it matters.
                const int32_t seen = space.visited(link.index());
                if (seen >= 0 && seen < deeper)
                    return;
                if (link.owned() && !owner_passes(*portals.record(link), mask_low, mask_high, owner_test, argument))
                    return;
                if (seen < 0)
                    next.push_back(space.visit(link.index(), link.side() ^ 1, here.depth + 1, n));
                else
                    space.add_parent(seen, n);
            });
        }
        space.collect_reached(next);
        std::swap(frontier, next);
    }

    blocks.assign(static_cast<size_t>(blocks_across) * static_cast<size_t>(blocks_down), 0);
    auto open_block = [&](int32_t x, int32_t y) {
        if (on_map(x, y, blocks_across * 16, blocks_down * 16))
            blocks[(y / 16) * blocks_across + x / 16] = 1;
    };
    waypoints.clear();
    if (!reached.empty()) {
        // Every node of every shortest route, each once, counted by depth.
        std::vector<uint8_t>& walked = space.walked;
        std::vector<int32_t>& per_depth = space.per_depth;
        std::vector<int32_t>& only = space.only;
        std::vector<int32_t>& pending = space.pending;
        walked.assign(space.nodes.size(), 0);
        per_depth.assign(static_cast<size_t>(space.nodes[reached.front()].depth) + 1, 0);
        only.assign(per_depth.size(), -1);
        pending = reached;
        for (int32_t n : reached)
            walked[n] = 1;
        while (!pending.empty()) {
            const int32_t n = pending.back();
            pending.pop_back();
            const portal_node& node = space.nodes[n];
            for (const int32_t block : portals.corner_blocks(node.index))
                if (block >= 0)
                    blocks[static_cast<size_t>(block)] = 1;
            ++per_depth[node.depth];
            only[node.depth] = n;
            for (int32_t p = node.first_parent; p >= 0; p = space.parents[p].next)
                if (!walked[space.parents[p].node]) {
                    walked[space.parents[p].node] = 1;
                    pending.push_back(space.parents[p].node);
                }
        }
        for (size_t depth = 0; depth < per_depth.size(); ++depth)
            if (per_depth[depth] == 1) {
                const cpath_portal& r = *portals.record(space.nodes[only[depth]].index);
                waypoints.push_back({(r.corner1.x + r.corner2.x) / 2, (r.corner1.y + r.corner2.y) / 2,
                                     r.level});
            }
    } else {
        open_block(s.x, s.y);
        open_block(g.x, g.y);
    }
    waypoints.push_back(g);
}

// ---------------------------------------------------------------------------
// Cell search

namespace {

struct cpath_search_node {
    cpath_search_node* parent = nullptr;
    int32_t cost = 0;
    int32_t kind = cpath_walk;
    std::shared_ptr<cpath_portal_owner> owner;
    int32_t x = 0, y = 0, level = 0;
};

// The nodes of one thread's searches, kept between them. Chunks never move,
// so parents may point into them; owners are let go when the next search
// starts, so that a search keeps no lift or teleporter alive.
class cpath_node_store {
public:
    static constexpr uint32_t chunk_size = 4096;

    void begin()
    {
        for (uint32_t i : owned_)
            at(i).owner.reset();
        owned_.clear();
        used_ = 0;
    }
    uint32_t add(cpath_search_node* parent, int32_t cost, int32_t kind,
                 std::shared_ptr<cpath_portal_owner> owner, int32_t x, int32_t y, int32_t level)
    {
        if (used_ == chunks_.size() * chunk_size)
            chunks_.push_back(std::make_unique<cpath_search_node[]>(chunk_size));
        const uint32_t i = used_++;
        cpath_search_node& n = at(i);
        if (owner)
            owned_.push_back(i);
        n = {parent, cost, kind, std::move(owner), x, y, level};
        return i;
    }
    cpath_search_node& at(uint32_t i) { return chunks_[i / chunk_size][i % chunk_size]; }

private:
    std::vector<std::unique_ptr<cpath_search_node[]>> chunks_;
    uint32_t used_ = 0;
    std::vector<uint32_t> owned_;
};

// A binary heap whose ties are fixed: the smaller key first, then the larger
// x, then the larger y. Entries carry what the order reads, so that sifting
// touches no node.
class cpath_open_list {
public:
    struct entry {
        int32_t key, x, y;
        uint32_t node;
    };
    std::vector<entry> heap;
    cpath_level_cell sub_goal;

    static bool better(const entry& a, const entry& b)
    {
        if (a.key != b.key)
            return a.key < b.key;
        if (a.x != b.x)
            return a.x > b.x;
        return a.y > b.y;
    }

    void push(const entry& e)
    {
        heap.push_back(e);
        move_up(heap.size() - 1);
    }

    entry pop()
    {
        const entry top = heap.front();
        const size_t n = heap.size();
        size_t hole = 0;
        for (;;) {
            const size_t first = 2 * hole + 1;
            if (first >= n)
                break;
            const size_t second = first + 1;
            const size_t child = (second < n && !better(heap[first], heap[second])) ? second : first;
            heap[hole] = heap[child];
            hole = child;
        }
        if (hole != n - 1) {
            heap[hole] = heap[n - 1];
            move_up(hole);
        }
        heap.pop_back();
        return top;
    }

private:
    void move_up(size_t i)
    {
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!better(heap[i], heap[parent]))
                break;
            std::swap(heap[i], heap[parent]);
            i = parent;
        }
    }
};

// The scratch of one thread's searches, kept between them: closed bits per
// cell, and per cell the newest node offered there while it is open (node
// number + 1, 0 for none). Only the entries a search set are cleared before
// the next.
struct search_scratch {
    std::vector<uint64_t> closed[2];
    std::vector<uint32_t> touched[2];
    std::vector<uint32_t> newest;  // by level x cells + y x width + x
    std::vector<uint32_t> newest_touched;
    cpath_node_store nodes;
    cpath_open_list open;

    void begin(size_t cells)
    {
        const size_t words = (cells + 63) / 64;
        for (int level = 0; level < 2; ++level) {
            if (closed[level].size() != words) {
                closed[level].assign(words, 0);
            } else {
                for (uint32_t w : touched[level])
                    closed[level][w] = 0;
            }
            touched[level].clear();
        }
        if (newest.size() != 2 * cells)
            newest.assign(2 * cells, 0);
        clear_open();
        nodes.begin();
    }
    void clear_open()
    {
        open.heap.clear();
        for (uint32_t i : newest_touched)
            newest[i] = 0;
        newest_touched.clear();
    }
};

thread_local search_scratch scratch;

} // namespace

class cpath_cell_search {
public:
    cpath_cell_search(const cpathmap& map, int32_t c, uint32_t low, uint32_t high,
                      const cpathmap::corridor& blocks)
        : map_(map), c_(c), low_(low), high_(high), blocks_(blocks),
          cells_(static_cast<size_t>(map.width) * static_cast<size_t>(map.height))
    {
        scratch.begin(cells_);
    }

    int32_t run(const cpath_level_cell& s, const cpathmap::waypoint_list& waypoints, cpath_path& path);

private:
    size_t cell_index(int32_t x, int32_t y) const
    {
        return static_cast<size_t>(y) * static_cast<size_t>(map_.width) + static_cast<size_t>(x);
    }
    bool closed(int32_t x, int32_t y, int32_t level) const
    {
        const size_t i = cell_index(x, y);
        return (scratch.closed[level][i >> 6] >> (i & 63)) & 1u;
    }
    void close(int32_t x, int32_t y, int32_t level)
    {
        const size_t i = cell_index(x, y);
        uint64_t& word = scratch.closed[level][i >> 6];
        if (word == 0)
            scratch.touched[level].push_back(static_cast<uint32_t>(i >> 6));
        word |= uint64_t{1} << (i & 63);
    }
    bool in_corridor(int32_t x, int32_t y) const
    {
        const int32_t bx = x / 16, by = y / 16;
        return bx < map_.blocks_across && by < map_.blocks_down &&
               blocks_[static_cast<size_t>(by) * map_.blocks_across + bx] != 0;
    }
    bool open(int32_t x, int32_t y, int32_t level) const
    {
        return on_map(x, y, map_.width, map_.height) && in_corridor(x, y) &&
               map_.grids[level].get(x, y) >= c_;
    }
    void offer(int32_t x, int32_t y, int32_t level, cpath_search_node* parent, int32_t cost,
               int32_t kind, std::shared_ptr<cpath_portal_owner> owner);
    void expand(cpath_search_node& n);
    void smooth_path(cpath_search_node* goal, cpath_path& path);

    const cpathmap& map_;
    int32_t c_;
    uint32_t low_, high_;
    const cpathmap::corridor& blocks_;
    size_t cells_;
};

void cpath_cell_search::offer(int32_t x, int32_t y, int32_t level, cpath_search_node* parent,
                              int32_t cost, int32_t kind, std::shared_ptr<cpath_portal_owner> owner)
{
    const size_t cell = static_cast<size_t>(level) * cells_ + cell_index(x, y);
    uint32_t& newest = scratch.newest[cell];
    if (newest != 0 && scratch.nodes.at(newest - 1).cost <= cost)
        return;
    cpath_open_list& open = scratch.open;
    const int32_t key = (std::abs(x - open.sub_goal.x) + std::abs(y - open.sub_goal.y)) * 65536;
    const uint32_t node = scratch.nodes.add(parent, cost, kind, std::move(owner), x, y, level);
    if (newest == 0)
        scratch.newest_touched.push_back(static_cast<uint32_t>(cell));
    newest = node + 1;
    open.push({key, x, y, node});
}

void cpath_cell_search::expand(cpath_search_node& n)
{
    const int32_t x = n.x, y = n.y, l = n.level;
    // The eight neighbours' open tests, each made once: the diagonals reuse
    // those of the sides.
    bool around[3][3];
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i)
            around[j][i] = (i != 1 || j != 1) && open(x + i - 1, y + j - 1, l);
    const int32_t sides[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (const auto& d : sides) {
        const int32_t sx = x + d[0], sy = y + d[1];
        if (around[d[1] + 1][d[0] + 1] && !closed(sx, sy, l))
            offer(sx, sy, l, &n, add_cost(n.cost, straight_cost), cpath_walk, nullptr);
    }
    // Up-left, up-right, down-right, down-left; both side cells must be open.
    const int32_t diagonals[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& d : diagonals) {
        const int32_t dx = x + d[0], dy = y + d[1];
        if (around[d[1] + 1][d[0] + 1] && around[1][d[0] + 1] && around[d[1] + 1][1] && !closed(dx, dy, l))
            offer(dx, dy, l, &n, add_cost(n.cost, diagonal_cost), cpath_walk, nullptr);
    }

    const int32_t other = l ^ 1;
    if (map_.portals.lift_cells[c_ - 1].test(x, y) && map_.grids[other].get(x, y) >= c_ &&
        !closed(x, y, other)) {
        const auto entry = map_.lift_cells.find(cpath_cell_key(x, y));
        if (entry != map_.lift_cells.end()) {
            std::shared_ptr<cpath_lift> lift = entry->second.lock();
            if (lift && lift->allows(low_, high_))
                offer(x, y, other, n.parent ? n.parent : &n, add_cost(n.cost, straight_cost),
                      cpath_lift_step, std::move(lift));
        }
    }

    if (map_.portals.teleporter_cells.test(x, y)) {
        const auto entry = map_.teleporter_ends.find(cpath_cell_key(cpath_level_cell{x, y, l}));
        if (entry != map_.teleporter_ends.end()) {
            std::shared_ptr<cpath_teleporter> teleporter = entry->second.teleporter.lock();
            const cpath_level_cell& d = entry->second.other;
            if (teleporter && teleporter->allows(low_, high_) && on_map(d.x, d.y, map_.width, map_.height) &&
                static_cast<uint32_t>(d.level) <= 1 && in_corridor(d.x, d.y) &&
                map_.grids[d.level].get(d.x, d.y) >= c_ && !closed(d.x, d.y, d.level))
                offer(d.x, d.y, d.level, &n, add_cost(n.cost, straight_cost), cpath_teleport,
                      std::move(teleporter));
        }
    }
}

int32_t cpath_cell_search::run(const cpath_level_cell& s, const cpathmap::waypoint_list& waypoints,
                               cpath_path& path)
{
    const cpath_level_cell goal = waypoints.back();
    size_t next_waypoint = 0;
    cpath_open_list& open = scratch.open;
    open.sub_goal = waypoints[next_waypoint++];

    offer(s.x, s.y, s.level, nullptr, 0, cpath_walk, nullptr);
    int32_t closed_count = 0;
    while (!open.heap.empty()) {
        const cpath_open_list::entry top = open.pop();
        cpath_search_node* n = &scratch.nodes.at(top.node);
        // The cell leaves the open set even when this was an older node of it.
        scratch.newest[static_cast<size_t>(n->level) * cells_ + cell_index(n->x, n->y)] = 0;
        if (closed(n->x, n->y, n->level))
            continue;
        if (closed_count == closed_cap)
            return closed_cap;
        close(n->x, n->y, n->level);
        ++closed_count;
        if (same_cell({n->x, n->y, n->level}, goal)) {
            smooth_path(n, path);
            return closed_count;
        }
        if (same_cell({n->x, n->y, n->level}, open.sub_goal) && next_waypoint < waypoints.size()) {
            open.sub_goal = waypoints[next_waypoint++];
            scratch.clear_open();
        }
        expand(*n);
    }
    return 0;
}

int32_t cpathmap::search_cells(const cpath_level_cell& s, int32_t c, uint32_t mask_low,
                               uint32_t mask_high, const corridor& blocks, const waypoint_list& waypoints,
                               cpath_path& path) const
{
    cpath_cell_search search(*this, c, mask_low, mask_high, blocks);
    return search.run(s, waypoints, path);
}

// ---------------------------------------------------------------------------
// Smoothing

namespace {

// One slide pass over the points. Forward: triples (a, b, d) from the start
// where b walks and d is not a teleport arrival. Backward (points reversed):
// a is not a teleport arrival and b walks.
//
// A point slides toward d two cells at a time while a still sees it. A slide
// position is taken only when its cell admits the size class and d is in
// sight from it: otherwise the point would land in a wall or leave a leg
// through a wall corner.
void slide_pass(std::vector<cpath_point>& points, const cpath_grid* grids, int32_t c, bool backward)
{
    size_t i = 0;
    while (i + 2 < points.size()) {
        const cpath_point& a = points[i];
        cpath_point& b = points[i + 1];
        const cpath_point& d = points[i + 2];
        const bool movable = backward ? (a.kind != cpath_teleport && b.kind == cpath_walk)
                                      : (b.kind == cpath_walk && d.kind != cpath_teleport);
        if (!movable) {
            ++i;
            continue;
        }
        const cpath_grid& g = grids[b.level];
        auto blocked = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            return g.line_clear({x0, y0}, {x1, y1}, c);
        };
        auto acceptable = [&](int32_t x, int32_t y) {
            return g.get(x, y) >= c && !blocked(x, y, d.x, d.y);
        };

        const int32_t length = std::max(std::abs(d.x - b.x), std::abs(d.y - b.y));
        stx::math::line_stepper walk(b.x, b.y, d.x, d.y);
        bool remove = false;
        for (int32_t travelled = 2;; travelled += 2) {
            const stx::math::line_stepper before = walk;
            walk.step_two();
            if (travelled > length) {
                if (length % 2 == 0)
                    remove = true;
                else
                    remove = !blocked(a.x, a.y, d.x, d.y);
                break;
            }
            if (blocked(a.x, a.y, walk.x, walk.y)) {
                stx::math::line_stepper back = before;
                back.step();
                if (!blocked(a.x, a.y, back.x, back.y) && acceptable(back.x, back.y)) {
                    b.x = back.x;
                    b.y = back.y;
                }
                break;
            }
            if (!acceptable(walk.x, walk.y))
                break;
            b.x = walk.x;
            b.y = walk.y;
        }
        if (remove)
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        else
            ++i;
    }
}

} // namespace

void cpath_cell_search::smooth_path(cpath_search_node* goal, cpath_path& path)
{
    // Shortcuts on the chain: skip a node while the line past it is clear.
    cpath_search_node* s = goal;
    cpath_search_node* r = goal->parent;
    while (r && r->parent) {
        cpath_search_node* p = r->parent;
        if (r->kind != cpath_lift_step && s->kind != cpath_teleport && r->kind != cpath_teleport &&
            !map_.grids[r->level].line_clear({s->x, s->y}, {p->x, p->y}, c_))
            s->parent = p;
        else
            s = r;
        r = p;
    }

    std::vector<cpath_point> points;
    for (const cpath_search_node* n = goal; n; n = n->parent)
        points.push_back({n->x, n->y, n->level, n->kind, n->owner});
    std::reverse(points.begin(), points.end());

    if (points.size() > 2)
        slide_pass(points, map_.grids, c_, false);
    if (points.size() > 2) {
        std::reverse(points.begin(), points.end());
        slide_pass(points, map_.grids, c_, true);
        std::reverse(points.begin(), points.end());
    }
    if (points.size() > 2)
        slide_pass(points, map_.grids, c_, false);
    path.insert(path.end(), points.begin(), points.end());
}
