/*
 * Keeps the owning tables of lifts and teleporters and turns redrawn level grids into the data
 * that searches read. A rebuild runs in one fixed order: lift table, lift discs, clearance,
 * teleporter end cells, then area floods beside the portal graph, and last the links between
 * areas. Each stage reads what the earlier ones left in the shared grids and tables, so none can
 * move forward. Adding or destroying a teleporter changes the tables at once, while stamped cells
 * and area links follow at the next rebuild.
 */
#include "pathfinding/pathmap.h"

#include <algorithm>
#include <cmath>

// The areas and portals receive a pointer to level_grids, which is declared before them and so
// already constructed, but the grids get their size only in the body.
cpathmap::cpathmap(int32_t width_, int32_t height_)
    : width(width_), height(height_), blocks_across(static_cast<int32_t>(static_cast<uint32_t>(width_) / 16)),
      blocks_down(static_cast<int32_t>(static_cast<uint32_t>(height_) / 16)),
      areas(width_, height_, level_grids, cpath_owner_test{}),
      portals(width_, height_, level_grids)
{
    level_grids[0].init(0, width, height, 4);
    level_grids[1].init(1, width, height, 0);
    cpath_init_table(lifts);
    cpath_init_table(lift_cells);
    cpath_init_table(teleporters);
    cpath_init_table(teleporter_ends);
}

void cpathmap::set_owner_test(cpath_owner_test test)
{
    // The areas hold their own copy for connected(), so both copies must change together.
    owner_test = test;
    areas.owner_test = test;
}

// The unsigned casts let one comparison reject both sides: x = -1 becomes 4294967295, which is not
// below the width.
bool cpathmap::inside(const cpath_level_cell& c) const
{
    return static_cast<uint32_t>(c.x) < static_cast<uint32_t>(width) &&
           static_cast<uint32_t>(c.y) < static_cast<uint32_t>(height) &&
           static_cast<uint32_t>(c.level) <= 1;
}

void cpathmap::remove_lifts_of(uint32_t owner_id)
{
    // The cells are erased first, because walking them needs the lifts that the table entries
    // hold.
    const auto range = lifts.equal_range(owner_id);
    for (auto it = range.first; it != range.second; ++it)
        it->second.owner->for_each_segment_cell(
            [&](int32_t x, int32_t y) { lift_cells.erase(cpath_cell_key(x, y)); });
    lifts.erase(range.first, range.second);
}

// A lift's disc is drawn only when its box lies within the rectangle, so that
// a rebuild never opens cells outside the part it redraws. Every disc writes
// the same value, so the table's order does not reach the grids.
void cpathmap::open_lifts(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    for (const auto& [id, entry] : lifts) {
        const cpath_lift& lift = *entry.owner;
        const cpath_fpoint c = lift.midpoint();
        const float ex = lift.first.x - c.x, ey = lift.first.y - c.y;
        // The radius is the distance from the midpoint to the first end. With the midpoint at (13,
        // 24) and the first end at (10, 20) it is 5, so the box spans 8 to 18 by 19 to 29, and a
        // rectangle starting at x0 = 9 leaves the lift out.
        const float r = std::sqrt(ex * ex + ey * ey);
        if (cpath_trunc(c.x - r) >= x0 && cpath_trunc(c.x + r) <= x1 && cpath_trunc(c.y - r) >= y0 &&
            cpath_trunc(c.y + r) <= y1) {
            grids[0].fill_disc(c, r, 4);
            grids[1].fill_disc(c, r, 4);
        }
    }
}

// Every end gets the same value: the table's order does not matter.
void cpathmap::stamp_teleporter_ends()
{
    for (const auto& [id, entry] : teleporters) {
        const cpath_teleporter& t = *entry.owner;
        const auto value = static_cast<uint8_t>(t.end_clearance);
        grids[t.end_a.level].set(t.end_a.x, t.end_a.y, value);
        grids[t.end_b.level].set(t.end_b.x, t.end_b.y, value);
    }
}

void cpathmap::rebuild_region(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              const new_lift_list& new_lifts,
                              const std::set<uint32_t>& replaced_owners)
{
    const cpath_rect r = cpath_rect{x0, y0, x1, y1}.clamped(width, height);
    // This returns before the tables change, so an empty rectangle also leaves new_lifts and
    // replaced_owners unapplied.
    if (r.empty())
        return;
    x0 = r.x0;
    y0 = r.y0;
    x1 = r.x1;
    y1 = r.y1;

    // Removal comes before insertion, since an owner in both lists would otherwise lose its new
    // lifts.
    for (uint32_t owner_id : replaced_owners)
        remove_lifts_of(owner_id);
    for (const auto& [owner_id, lift] : new_lifts)
        lifts.emplace(owner_id, cpath_owner_entry<cpath_lift>{next_serial_++, lift});

    for (cpath_grid& g : level_grids) {
        g.set_clip(x0, y0, x1, y1);
        g.block_border();
    }
    open_lifts(x0, y0, x1, y1);
    for (cpath_grid& g : level_grids)
        g.reset_clearance(x0 - 4, y0 - 4, x1 + 4, y1 + 4);
    for (cpath_grid& g : level_grids)
        g.compute_clearance(x0 - 5, y0 - 5, x1 + 5, y1 + 5);
    // Stamped after the clearance pass, so that the floods and portals below read the end cells'
    // own values.
    stamp_teleporter_ends();

    const int32_t bx0 = x0 / 16, by0 = y0 / 16;
    // For x0 = 64 and x1 = 128, bx0 is 4 and bx1 is 9, so the loop below connects columns 3 to 8:
    // one before the rectangle and the one that starts at its right edge.
    const int32_t bx1 = (x1 + 1) / 16 + 1, by1 = (y1 + 1) / 16 + 1;
    // The portals and the area floods read only the finished clearance and
    // write apart, so the portals are rebuilt as one more part of the floods.
    areas.reuse_ids(x0 - 5, y0 - 5, x1 + 5, y1 + 5);
    // Must cover the same rectangle as reuse_ids, which has to run first: the floods clear the old
    // ids there, and after that they could no longer be collected.
    areas.spawn_flood_threads(x0 - 5, y0 - 5, x1 + 5, y1 + 5, [&] {
        portals.rebuild_region(bx0, by0, bx1, by1, new_lifts);
        for (int32_t s = 1; s <= 4; ++s)
            for (int32_t row = std::max(by0 - 1, 0); row < std::min(by1, blocks_down); ++row)
                for (int32_t column = std::max(bx0 - 1, 0); column < std::min(bx1, blocks_across);
                     ++column)
                    portals.connect_block(s, column, row);
        portals.index_links();
    });

    for (const auto& [owner_id, lift] : new_lifts) {
        // The lift table owns the lift; the cell entries only observe it.
        std::weak_ptr<cpath_lift> weak = lift;
        lift->for_each_segment_cell(
            [&](int32_t x, int32_t y) { lift_cells[cpath_cell_key(x, y)] = weak; });
    }
    areas.link_areas(lifts, teleporters);
}

bool cpathmap::add_teleporter(uint32_t owner_id, cpath_level_cell end_a, cpath_level_cell end_b,
                              uint32_t mask_low, uint32_t mask_high, int32_t wait)
{
    // Checked before anything is stored, because stamp_teleporter_ends indexes the grids by these
    // levels unchecked.
    if (!inside(end_a) || !inside(end_b))
        return false;
    auto teleporter =
        std::make_shared<cpath_teleporter>(owner_id, end_a, end_b, mask_low, mask_high, wait);
    teleporters.emplace(owner_id, cpath_owner_entry<cpath_teleporter>{next_serial_++, teleporter});
    teleporter_ends[cpath_cell_key(end_a)] = {end_b, teleporter};
    teleporter_ends[cpath_cell_key(end_b)] = {end_a, teleporter};
    portals.add_teleporter(teleporter);
    portals.index_links();
    return true;
}

namespace {

bool same_cell(const cpath_level_cell& a, const cpath_level_cell& b)
{
    return a.x == b.x && a.y == b.y && a.level == b.level;
}

// Removes the end entry at `from` only while it still leads to `to`: a later
// teleporter may have taken the cell over.
void erase_end_if_leads(cpath_teleporter_end_table& ends, const cpath_level_cell& from,
                        const cpath_level_cell& to)
{
    const auto found = ends.find(cpath_cell_key(from));
    // If a teleporter a to b is followed by one from a to c, destroying the first keeps the entry
    // at a, which now leads to c, and erases only the one at b.
    if (found != ends.end() && same_cell(found->second.other, to))
        ends.erase(found);
}

} // namespace

void cpathmap::destroy_teleporter(uint32_t owner_id)
{
    const auto range = teleporters.equal_range(owner_id);
    for (auto it = range.first; it != range.second; ++it) {
        const cpath_teleporter& t = *it->second.owner;
        erase_end_if_leads(teleporter_ends, t.end_a, t.end_b);
        erase_end_if_leads(teleporter_ends, t.end_b, t.end_a);
    }
    teleporters.erase(range.first, range.second);
}
