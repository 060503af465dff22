/*
 * Finds where a unit can pass from one 16 x 16 block to the next, links the places it can walk
 * between inside a block, and keeps those links ready for path searches, for size classes 1 to 4.
 * rebuild_region replaces records but adds no walking links; connect_block then labels a block's
 * connected cells and links records whose cells share a label; index_links last copies changed
 * links into one flat array. Records go by a reusable index, and relinked_ carries the indices
 * still to be copied between these steps. start_records and goal_records use the same labels to
 * find what one cell reaches.
 */
#include "pathfinding/pathmap_portals.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t block_size = 16;

// An opening's corner1 lies one cell outside the block that owns it, so it has no label there.
// Clamping moves it straight across the border: for the block at 16, 16 a top opening's {18, 15}
// becomes {18, 16}, which is open too because both sides were tested.
cpath_cell clamp_into(cpath_cell c, int32_t x0, int32_t y0)
{
    return {std::clamp(c.x, x0, x0 + block_size - 1), std::clamp(c.y, y0, y0 + block_size - 1)};
}

bool in_block(cpath_cell c, int32_t x0, int32_t y0)
{
    return c.x >= x0 && c.y >= y0 && c.x < x0 + block_size && c.y < y0 + block_size;
}

// The cell must already lie in the block, as nothing is checked here. With the block at 16, 16,
// cell {18, 17} reads entry 1 * 16 + 2 = 18.
uint8_t label_at(const std::array<uint8_t, 256>& labels, cpath_cell c, int32_t x0, int32_t y0)
{
    return labels[(c.y - y0) * block_size + (c.x - x0)];
}

} // namespace

void cpath_cell_bits::init(int32_t width, int32_t height)
{
    width_ = width;
    height_ = height;
    // Adding 63 rounds up to whole words, so 100 cells take 2 words. assign also clears bits left
    // from an earlier init.
    words_.assign((static_cast<size_t>(width) * static_cast<size_t>(height) + 63) / 64, 0);
}

void cpath_cell_bits::set(int32_t x, int32_t y)
{
    // A negative coordinate turns into a huge unsigned value, so one comparison per axis rejects
    // both ends of the range.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width_) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(height_))
        return;
    const uint32_t i = static_cast<uint32_t>(y) * static_cast<uint32_t>(width_) + static_cast<uint32_t>(x);
    words_[i >> 6] |= uint64_t{1} << (i & 63);
}

cpathmap_portals::cpathmap_portals(int32_t width_, int32_t height_, const cpath_grid* grids_)
    : width(width_), height(height_), blocks_across(width_ / block_size),
      blocks_down(height_ / block_size), grids(grids_)
{
    // Integer division drops a partial block at the right and bottom: a width of 40 gives 2
    // blocks, and cells 32 to 39 belong to no block. The clamps keep two negative counts from
    // multiplying into a positive one.
    const int32_t count = std::max(blocks_across, 0) * std::max(blocks_down, 0);
    for (int32_t s = 0; s < 4; ++s) {
        blocks[s] = std::shared_ptr<cmacro_block[]>(new cmacro_block[count > 0 ? count : 1]);
        block_count[s] = count;
        lift_cells[s].init(width, height);
        block_groups_[s].resize(static_cast<size_t>(count));
    }
    teleporter_cells.init(width, height);
}

// Gives the record an index and enters its raw pointer in by_index_, while the caller gets the
// ownership. Moving the unique_ptr into a block list leaves that pointer valid; destroying the
// record without calling release first would leave it dangling.
std::unique_ptr<cpath_portal> cpathmap_portals::new_record(cpath_cell c1, cpath_cell c2, int32_t level,
                                                           int32_t code, int32_t block_x, int32_t block_y)
{
    auto record = std::make_unique<cpath_portal>();
    record->corner1 = c1;
    record->corner2 = c2;
    record->level = level;
    record->side_code = code;
    record->block_x = block_x;
    record->block_y = block_y;
    if (free_indices_.empty()) {
        record->index = index_count_++;
        by_index_.push_back(nullptr);
    } else {
        record->index = free_indices_.back();
        free_indices_.pop_back();
    }
    by_index_[record->index] = record.get();
    if (group_of_.size() < index_count_)
        group_of_.resize(index_count_, {no_group, no_group});
    // A reused index may still name the group of the record that had it before. Resetting both
    // sides keeps links() from returning that group for the new record.
    group_of_[record->index] = {no_group, no_group};
    relinked_.push_back(record->index);
    return record;
}

// The bounds are block numbers with the upper ones exclusive, clipped to the map. A lift whose
// owner is still alive keeps its runs through the rebuild, so new_lifts must hold just those not
// yet recorded, or their runs are added twice.
void cpathmap_portals::rebuild_region(
    int32_t bx0, int32_t by0, int32_t bx1, int32_t by1,
    const std::vector<std::pair<uint32_t, std::shared_ptr<cpath_lift>>>& new_lifts)
{
    border_opening_count = 0;
    for (int32_t s = 1; s <= 4; ++s)
        for (int32_t row = std::max(by0, 0); row < std::min(by1, blocks_down); ++row)
            for (int32_t column = std::max(bx0, 0); column < std::min(bx1, blocks_across); ++column)
                rebuild_block(s, column, row);
    for (const auto& [owner_id, lift] : new_lifts)
        add_lift(lift);
    mark_owner_cells();
}

// Bits are only ever set: a stale bit sends the cell search to the tables,
// which decide.
void cpathmap_portals::mark_owner_cells()
{
    for (int32_t s = 1; s <= 4; ++s) {
        for (int32_t i = 0; i < block_count[s - 1]; ++i) {
            const cmacro_block& b = blocks[s - 1][i];
            for (const auto& record : b.lists[lift_run]) {
                const cpath_cell a = record->corner1, e = record->corner2;
                stx::math::line_stepper walk(a.x, a.y, e.x, e.y);
                // The longer axis gives the number of steps, and one more cell than that is
                // marked: corners {3, 5} and {7, 5} give 4 steps and 5 cells.
                const int32_t steps = std::max(std::abs(e.x - a.x), std::abs(e.y - a.y));
                for (int32_t k = 0;; ++k) {
                    lift_cells[s - 1].set(walk.x, walk.y);
                    // Leaving before the step lets a run of a single cell, with 0 steps, mark that
                    // cell and stop.
                    if (k >= steps)
                        break;
                    walk.step();
                }
            }
            // One bitmap serves both levels and the four classes here, unlike lift_cells, so a set
            // bit does not tell which of them has the end.
            for (int32_t list : {teleport_0, teleport_1})
                for (const auto& record : b.lists[list])
                    teleporter_cells.set(record->corner1.x, record->corner1.y);
        }
    }
}

void cpathmap_portals::rebuild_block(int32_t s, int32_t column, int32_t row)
{
    cmacro_block& b = block(s, column, row);
    // Openings depend on nothing but the grids, so they are dropped and found anew. release reads
    // the record and has to come before clear destroys it. The freed index can go to the very next
    // record, which is why links elsewhere that still hold it must be emptied by connect_block
    // before a search.
    for (int32_t list = 0; list < 4; ++list) {
        for (const auto& record : b.lists[list])
            release(*record);
        b.lists[list].clear();
    }
    // Lift runs and teleporter ends outlive a rebuild for as long as their owner exists. The jumps
    // are cut in a pass of their own, before the erase below, while the ends in this list are
    // still alive.
    for (int32_t list : {lift_run, teleport_0, teleport_1}) {
        auto& records = b.lists[list];
        for (const auto& record : records) {
            if (!record->owner.expired() || list == lift_run || record->neighbours[0].empty())
                continue;
            // The other end's jump led here.
            if (cpath_portal* other = this->record(record->neighbours[0].front()))
                clear_links(*other, 0);
        }
        // The predicate runs once per record, so each index is freed once.
        std::erase_if(records, [this](const std::unique_ptr<cpath_portal>& r) {
            if (!r->owner.expired())
                return false;
            release(*r);
            return true;
        });
    }
    add_border_runs(s, column, row, 0);
    add_border_runs(s, column, row, 1);
}

namespace {

// Calls run(first, last) for each maximal run of k in 0 .. 15 where open(k);
// a run still open at 15 ends there.
template <class Open, class Run>
void for_each_run(Open open, Run run)
{
    int32_t first = -1;
    for (int32_t k = 0; k < block_size; ++k) {
        const bool is_open = open(k);
        if (is_open && first < 0)
            first = k;
        // With k open at 2, 3, 4 and 15, the run ends at k = 5 and run(2, 4) is called; at k = 15
        // first is set and run(15, 15) follows in the same pass.
        if (first >= 0 && (!is_open || k == block_size - 1)) {
            run(first, is_open ? k : k - 1);
            first = -1;
        }
    }
}

} // namespace

// A block records its top and left borders; the right and bottom ones are kept by the neighbours
// there. A changed cell in a block's last column or row therefore also needs the block to the
// right or below rebuilt.
void cpathmap_portals::add_border_runs(int32_t s, int32_t column, int32_t row, int32_t level)
{
    const cpath_grid& g = grids[level];
    const int32_t x0 = column * block_size, y0 = row * block_size;
    cmacro_block& b = block(s, column, row);
    auto add = [&](int32_t code, cpath_cell c1, cpath_cell c2) {
        b.lists[code].push_back(new_record(c1, c2, level, code, column, row));
        ++border_opening_count;
    };
    // The topmost blocks have no border above. corner1 lies in the block above and corner2 in this
    // one, which start_records relies on. In block 1, 1 an opening at k = 3 to 6 gets the corners
    // {19, 15} and {22, 16}.
    if (y0 > 0)
        for_each_run([&](int32_t k) { return g.get(x0 + k, y0 - 1) >= s && g.get(x0 + k, y0) >= s; },
                     [&](int32_t first, int32_t last) {
                         add(2 * level, {x0 + first, y0 - 1}, {x0 + last, y0});
                     });
    // The same with the axes swapped: k = 3 to 6 in block 1, 1 gives {15, 19} and {16, 22}.
    if (x0 > 0)
        for_each_run([&](int32_t k) { return g.get(x0 - 1, y0 + k) >= s && g.get(x0, y0 + k) >= s; },
                     [&](int32_t first, int32_t last) {
                         add(2 * level + 1, {x0 - 1, y0 + first}, {x0, y0 + last});
                     });
}

// Cuts the lift's cells into one record per stretch inside a block, separately for each class. The
// record is stored with level 0 but serves both levels: connect_level links its side 0 on level 0
// and its side 1 on level 1.
void cpathmap_portals::add_lift(const std::shared_ptr<cpath_lift>& lift)
{
    for (int32_t s = 1; s <= 4; ++s) {
        bool open_group = false;
        int32_t gx = 0, gy = 0;
        cpath_cell first, last;
        auto flush = [&] {
            if (!open_group)
                return;
            auto record = new_record(first, last, 0, lift_run, gx, gy);
            record->owner = lift;
            block(s, gx, gy).lists[lift_run].push_back(std::move(record));
            open_group = false;
        };
        lift->for_each_segment_cell([&](int32_t x, int32_t y) {
            const int32_t bx = x / block_size, by = y / block_size;
            // The block change is tested before the cell itself, so the old run closes even when
            // the first cell in the new block does not fit.
            if (open_group && (bx != gx || by != gy))
                flush();
            // A cell must fit the class on both levels. One that does not is skipped without
            // closing the run, so the record reaches from the first to the last fitting cell of
            // the stretch.
            if (grids[0].get(x, y) < s || grids[1].get(x, y) < s || !has_block(bx, by))
                return;
            if (!open_group) {
                open_group = true;
                gx = bx;
                gy = by;
                first = {x, y};
            }
            last = {x, y};
        });
        // The last run has no following cell to close it.
        flush();
    }
}

// Adds a pair of ends for each class up to end_clearance, with the jump between them. The ends are
// joined to their surroundings later, when connect_block runs for their blocks.
void cpathmap_portals::add_teleporter(const std::shared_ptr<cpath_teleporter>& teleporter)
{
    auto make_end = [&](const cpath_level_cell& end) {
        auto record = new_record({end.x, end.y}, {end.x, end.y}, end.level, teleport_0 + end.level,
                                 end.x / block_size, end.y / block_size);
        record->owner = teleporter;
        return record;
    };
    for (int32_t s = 1; s <= teleporter->end_clearance && s <= 4; ++s) {
        auto a = make_end(teleporter->end_a);
        auto b = make_end(teleporter->end_b);
        // Both ends already hold an index, so both are released before they are destroyed. The
        // blocks are the same for each class, so this can happen just at class 1 and leaves no
        // half-added teleporter behind.
        if (!has_block(a->block_x, a->block_y) || !has_block(b->block_x, b->block_y)) {
            release(*a);
            release(*b);
            return;
        }
        // The jump sits on side 0, which connect_block leaves alone for teleporter ends; side 1
        // takes the links within the block. The last value marks the target as having an owner.
        a->neighbours[0].push_back({b->index, 0, 1});
        b->neighbours[0].push_back({a->index, 0, 1});
        block(s, a->block_x, a->block_y).lists[a->side_code].push_back(std::move(a));
        cpath_portal* b_raw = b.get();
        block(s, b_raw->block_x, b_raw->block_y).lists[b_raw->side_code].push_back(std::move(b));
    }
}

// The block's 4-connected components of cells where the class fits, one
// non-zero label each. Only equality of labels is ever read, so they are
// built from horizontal runs joined where they overlap the row above.
void cpathmap_portals::label_block(int32_t s, int32_t level, int32_t column, int32_t row,
                                   block_labels& labels) const
{
    labels.fill(0);
    const cpath_grid& g = grids[level];
    const int32_t x0 = column * block_size, y0 = row * block_size;
    // A block wholly inside the grid is read through a row pointer; otherwise each cell goes
    // through get.
    const bool whole = x0 >= 0 && y0 >= 0 && x0 + block_size <= g.width && y0 + block_size <= g.height;

    struct run {
        uint8_t y, first, last, parent;
    };
    // Eight runs in 16 rows make 128, so run numbers up to 127 fit the uint8_t parent.
    std::array<run, 128> runs;  // at most eight per row
    int32_t count = 0;
    auto root = [&](int32_t i) {
        while (runs[i].parent != i) {
            // Halves the path on the way up. Parents have lower numbers than their children, so
            // the loop ends.
            runs[i].parent = runs[runs[i].parent].parent;
            i = runs[i].parent;
        }
        return i;
    };
    int32_t above_begin = 0, above_end = 0;
    for (int32_t ly = 0; ly < block_size; ++ly) {
        const uint8_t* cells = whole ? g.cells.get() + static_cast<size_t>(y0 + ly) * g.width + x0 : nullptr;
        auto fits = [&](int32_t lx) { return (whole ? cells[lx] : g.get(x0 + lx, y0 + ly)) >= s; };
        const int32_t begin = count;
        for (int32_t lx = 0; lx < block_size; ++lx) {
            if (!fits(lx))
                continue;
            const int32_t first = lx;
            while (lx + 1 < block_size && fits(lx + 1))
                ++lx;
            runs[count] = {static_cast<uint8_t>(ly), static_cast<uint8_t>(first), static_cast<uint8_t>(lx),
                           static_cast<uint8_t>(count)};
            // Runs join when they share a column: 2..5 and 5..9 do, while 2..4 and 5..9 touch just
            // at a corner and stay apart.
            for (int32_t k = above_begin; k < above_end; ++k)
                if (runs[k].first <= lx && first <= runs[k].last) {
                    // Both roots are looked up for each overlap, since an earlier one may have
                    // moved them. If runs 0 and 1 both lie above run 2, run 2 first joins 0, and
                    // then run 1 gets 0 as its parent.
                    const int32_t a = root(k), b = root(count);
                    if (a != b)
                        runs[std::max(a, b)].parent = static_cast<uint8_t>(std::min(a, b));
                }
            ++count;
        }
        // A row without runs leaves an empty window, so nothing is joined across it.
        above_begin = begin;
        above_end = count;
    }
    std::array<uint8_t, 128> label_of{};
    uint8_t next = 1;
    // Labels start at 1 because 0 means the class does not fit. With at most 128 components, next
    // cannot wrap back to 0.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = root(i);
        if (label_of[r] == 0)
            label_of[r] = next++;
        std::fill(labels.begin() + runs[i].y * block_size + runs[i].first,
                  labels.begin() + runs[i].y * block_size + runs[i].last + 1, label_of[r]);
    }
}

void cpathmap_portals::label_component(int32_t s, int32_t level, cpath_cell c,
                                       block_labels& labels) const
{
    // Labelling the whole block and keeping the cell's component gives the
    // same set as a flood from the cell.
    const int32_t column = c.x / block_size, row = c.y / block_size;
    label_block(s, level, column, row, labels);
    const uint8_t mine = label_at(labels, c, column * block_size, row * block_size);
    // If the cell itself does not fit, mine is 0 and the whole block becomes 0, so nothing is
    // reachable from it.
    for (uint8_t& l : labels)
        l = (mine != 0 && l == mine) ? 1 : 0;
}

// A reused group is already empty, as drop_groups cleared it. emplace_back may move groups_, so a
// reference to a group must be taken after this call.
uint32_t cpathmap_portals::new_group()
{
    if (free_groups_.empty()) {
        groups_.emplace_back();
        ++live_groups_;
        return static_cast<uint32_t>(groups_.size() - 1);
    }
    const uint32_t g = free_groups_.back();
    free_groups_.pop_back();
    ++live_groups_;
    return g;
}

// A member whose index went to another record since keeps that record's group.
void cpathmap_portals::drop_groups(int32_t s, int32_t column, int32_t row)
{
    std::vector<uint32_t>& mine = block_groups_[s - 1][static_cast<size_t>(row * blocks_across + column)];
    for (const uint32_t g : mine) {
        for (const cpath_flat_link member : groups_[g]) {
            uint32_t& slot = group_of_[member.index()][static_cast<size_t>(member.side())];
            if (slot == g)
                slot = no_group;
        }
        groups_[g].clear();
        // 4096 members are 16 KB; smaller lists keep their memory for the next group that reuses
        // the number.
        if (groups_[g].capacity() > 4096) // a crowd's list is not kept for the blocks after it
            groups_[g].shrink_to_fit();
        free_groups_.push_back(g);
        --live_groups_;
    }
    mine.clear();
}

std::vector<cpath_portal_link> cpathmap_portals::neighbours_of(uint32_t index, int32_t side) const
{
    std::vector<cpath_portal_link> out;
    // A released index has a null entry and yields an empty list.
    const cpath_portal* record = index < by_index_.size() ? by_index_[index] : nullptr;
    if (!record)
        return out;
    const cpath_link_set set = links(index, side);
    for (const cpath_flat_link member : set.group)
        if (member.index() != index)
            out.push_back({member.index(), static_cast<uint16_t>(member.side()), static_cast<uint16_t>(member.owned())});
    // The own links come from the record itself, so they are current even before index_links has
    // run.
    const auto& own = record->neighbours[static_cast<size_t>(side)];
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

size_t cpathmap_portals::group_member_count() const
{
    size_t n = 0;
    for (const auto& g : groups_)
        n += g.size();
    return n;
}

// Empties the links that depend on this block and builds them again for both levels, so it can be
// repeated without doubling links. Side 0 of an opening faces the block that owns it and side 1
// the block across the border.
void cpathmap_portals::connect_block(int32_t s, int32_t column, int32_t row)
{
    // This must come before connect_level, which enters its new groups in the same per-block list.
    drop_groups(s, column, row);
    cmacro_block& b = block(s, column, row);
    // The range stops at lift_run because side 0 of a teleporter end holds its jump, which has to
    // survive.
    for (int32_t list = 0; list <= lift_run; ++list)
        for (auto& r : b.lists[list])
            clear_links(*r, 0);
    for (int32_t list = lift_run; list <= teleport_1; ++list)
        for (auto& r : b.lists[list])
            clear_links(*r, 1);
    // Openings on the right and bottom borders are stored in the neighbouring blocks but face this
    // one with side 1; their side 0 belongs to the neighbour and stays as it is.
    if (has_block(column + 1, row))
        for (int32_t list : {left_0, left_1})
            for (auto& r : block(s, column + 1, row).lists[list])
                clear_links(*r, 1);
    if (has_block(column, row + 1))
        for (int32_t list : {top_0, top_1})
            for (auto& r : block(s, column, row + 1).lists[list])
                clear_links(*r, 1);
    connect_level(s, column, row, 0);
    connect_level(s, column, row, 1);
}

void cpathmap_portals::connect_level(int32_t s, int32_t column, int32_t row, int32_t level)
{
    // One side of a record as it faces this block on this level, with the label of the component
    // it touches.
    struct participant {
        cpath_portal* record;
        int32_t side;
        uint8_t label;
    };
    block_labels labels;
    label_block(s, level, column, row, labels);
    const int32_t x0 = column * block_size, y0 = row * block_size;
    cmacro_block& b = block(s, column, row);

    std::vector<participant> parts;
    auto take = [&](cmacro_block& from, int32_t list, int32_t side) {
        // An opening's cells form an unbroken run, so the label of one cell stands for the whole
        // opening.
        for (auto& r : from.lists[list])
            parts.push_back({r.get(), side, label_at(labels, clamp_into(r->corner1, x0, y0), x0, y0)});
    };
    take(b, 2 * level, 0);
    take(b, 2 * level + 1, 0);
    take(b, lift_run, level);
    take(b, teleport_0 + level, 1);
    if (has_block(column + 1, row))
        take(block(s, column + 1, row), 2 * level + 1, 1);
    if (has_block(column, row + 1))
        take(block(s, column, row + 1), 2 * level, 1);

    // Every participant links to every other of its label. Few participants
    // (any normal block) get those links in their own lists, as the searches
    // walk those fastest; otherwise each label's crowd becomes one group, which
    // holds each member once: memory in their number, not in their pairs.
    if (parts.size() <= inline_group_limit) {
        // Visiting each pair once and writing both directions gives three records of one label six
        // entries. At the limit of 64 participants that is at most 64 * 63 = 4032 entries.
        // relinked_ needs no addition here, since clear_links in connect_block has already listed
        // each participant.
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].label == 0)
                continue;
            for (size_t j = i + 1; j < parts.size(); ++j) {
                if (parts[j].label != parts[i].label || parts[j].record == parts[i].record)
                    continue;
                cpath_portal* p = parts[i].record;
                cpath_portal* q = parts[j].record;
                p->neighbours[parts[i].side].push_back({q->index, static_cast<uint16_t>(parts[j].side),
                                                        static_cast<uint16_t>(q->side_code >= lift_run)});
                q->neighbours[parts[j].side].push_back({p->index, static_cast<uint16_t>(parts[i].side),
                                                        static_cast<uint16_t>(p->side_code >= lift_run)});
            }
        }
        return;
    }
    // A counting sort by label keeps the order taken within each label.
    std::array<uint32_t, 257> first{};
    // Counting one place higher makes first[label] the start of that label after the sums. Labels
    // 2, 1, 2 give first[1] = 0 and first[2] = 1, so the order becomes second, first, third
    // participant.
    for (const participant& p : parts)
        ++first[p.label + 1u];
    for (size_t label = 1; label < first.size(); ++label)
        first[label] += first[label - 1];
    // These point into parts, which must not grow from here on.
    std::vector<const participant*> by_label(parts.size());
    std::array<uint32_t, 256> at{};
    for (const participant& p : parts)
        by_label[first[p.label] + at[p.label]++] = &p;
    std::vector<uint32_t>& mine = block_groups_[s - 1][static_cast<size_t>(row * blocks_across + column)];
    for (size_t label = 1; label < 256; ++label) {
        // A lone member has nothing to link to. Label 0, where the class does not fit, is left out
        // by starting at 1.
        if (at[label] < 2)
            continue;
        const uint32_t g = new_group();
        std::vector<cpath_flat_link>& members = groups_[g];
        members.reserve(at[label]);
        for (uint32_t k = first[label]; k < first[label] + at[label]; ++k) {
            const participant& p = *by_label[k];
            // Index 5 on side 1 without an owner packs to 20 | 2 | 0 = 22. The shift leaves 30
            // bits for the index.
            members.push_back({p.record->index << 2 | static_cast<uint32_t>(p.side & 1) << 1 |
                               (p.record->side_code >= lift_run ? 1u : 0u)});
            // One group per side is enough, because a side faces a single block and level. links()
            // reads this entry directly, so groups take effect without index_links.
            group_of_[p.record->index][static_cast<size_t>(p.side)] = g;
        }
        mine.push_back(g);
    }
}

cpathmap_portals::record_groups cpathmap_portals::start_records(cpath_cell c, int32_t level,
                                                                int32_t s) const
{
    record_groups groups;
    // The limits are those of whole blocks, so a cell in a cut-off margin gets empty groups. The
    // checks on level and class also guard the array accesses below.
    if (static_cast<uint32_t>(c.x) >= static_cast<uint32_t>(blocks_across * block_size) ||
        static_cast<uint32_t>(c.y) >= static_cast<uint32_t>(blocks_down * block_size) || level < 0 ||
        level > 1 || s < 1 || s > 4)
        return groups;
    block_labels labels;
    label_component(s, level, c, labels);
    const int32_t column = c.x / block_size, row = c.y / block_size;
    const int32_t x0 = column * block_size, y0 = row * block_size;
    auto collect = [&](int32_t key, const cmacro_block& from, int32_t list, bool use_corner2) {
        for (const auto& r : from.lists[list]) {
            // Own openings have corner2 in this block, while those stored in the block below or to
            // the right have corner1 here. The in_block test keeps label_at within its array.
            const cpath_cell ref = use_corner2 ? r->corner2 : r->corner1;
            if (in_block(ref, x0, y0) && label_at(labels, ref, x0, y0) != 0)
                groups[key].push_back(r.get());
        }
    };
    const cmacro_block& b = block(s, column, row);
    collect(0, b, 2 * level, true);
    collect(1, b, 2 * level + 1, true);
    if (has_block(column, row + 1))
        collect(2, block(s, column, row + 1), 2 * level, false);
    if (has_block(column + 1, row))
        collect(3, block(s, column + 1, row), 2 * level + 1, false);
    collect(4, b, lift_run, false);
    collect(5, b, teleport_0 + level, false);
    return groups;
}

std::vector<uint32_t> cpathmap_portals::goal_records(cpath_cell c, int32_t level, int32_t s) const
{
    std::vector<uint32_t> all;
    // A record sits in one list and each list is read once, so no index appears twice.
    for (const auto& group : start_records(c, level, s))
        for (const cpath_portal* record : group)
            all.push_back(record->index);
    std::sort(all.begin(), all.end());
    return all;
}

// Only the records relinked since the last call are copied again, to the end
// of the flat links; the space left behind is reclaimed by a whole copy in
// index order once it outgrows the live links.
void cpathmap_portals::index_links()
{
    if (ranges_.size() < index_count_)
        ranges_.resize(index_count_);
    if (corner_blocks_.size() < index_count_)
        corner_blocks_.resize(index_count_, {-1, -1});
    auto block_of = [this](cpath_cell c) {
        if (static_cast<uint32_t>(c.x) >= static_cast<uint32_t>(blocks_across * block_size) ||
            static_cast<uint32_t>(c.y) >= static_cast<uint32_t>(blocks_down * block_size))
            return -1;
        return (c.y / block_size) * blocks_across + c.x / block_size;
    };
    auto copy = [&](uint32_t i) {
        for (int32_t side = 0; side < 2; ++side) {
            link_range& range = ranges_[i][side];
            // The old range is taken off the live count but its entries stay in flat_links_ as
            // dead space. A released index has no record, so it ends with an empty range.
            live_links_ -= range.end - range.begin;
            range.begin = static_cast<uint32_t>(flat_links_.size());
            if (const cpath_portal* record = by_index_[i])
                for (const cpath_portal_link& link : record->neighbours[side])
                    flat_links_.push_back({link.index << 2 | static_cast<uint32_t>(link.side & 1u) << 1 |
                                           (link.owned != 0 ? 1u : 0u)});
            range.end = static_cast<uint32_t>(flat_links_.size());
            live_links_ += range.end - range.begin;
        }
        const cpath_portal* record = by_index_[i];
        corner_blocks_[i] = record ? std::array<int32_t, 2>{block_of(record->corner1), block_of(record->corner2)}
                                   : std::array<int32_t, 2>{-1, -1};
    };
    // With 10000 live links the whole copy starts above 85536 entries. The fixed part keeps small
    // graphs from being copied whole after each small change.
    if (flat_links_.size() > 2 * live_links_ + 65536) {
        flat_links_.clear();
        live_links_ = 0;
        // The ranges must be emptied along with the count, or copy would subtract their old sizes
        // from zero.
        for (auto& r : ranges_)
            r = {};
        for (uint32_t i = 0; i < index_count_; ++i)
            copy(i);
    } else {
        // An index is listed once per cleared side and once when created or released. Removing
        // duplicates copies it once, where repeats would just leave dead space.
        std::sort(relinked_.begin(), relinked_.end());
        relinked_.erase(std::unique(relinked_.begin(), relinked_.end()), relinked_.end());
        for (uint32_t i : relinked_)
            copy(i);
    }
    relinked_.clear();
}
