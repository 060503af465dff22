// The portal graph: the map cut into macro blocks of 16 x 16 cells, each
// holding per size class the records a long path is planned over: openings of
// its top and left borders per level, runs of lift cells and teleporter ends.
// Within a block two records are neighbours when a unit of that class walks
// between them without leaving the block.
//
// Ownership: a block owns the records of its seven lists; neighbour entries
// are plain pointers into other lists. Every entry that points into a block is
// either in that block, in the block to its right (left openings), in the
// block below (top openings) or is a teleporter jump; rebuild_region deletes a
// block's records only where the following connect_block of the block and its
// upper and left neighbours empties those entries again.
//
// Searches walk a flat copy of the records' own links (index_links), not the
// records' lists, and the groups of the blocks as they stand: whoever changes
// records or links calls index_links before the next search, as
// cpathmap::rebuild_region and cpathmap::add_teleporter do.
//
// Threads: updated on the step thread inside cpathmap::rebuild_region and
// cpathmap::add_teleporter; searches only read, never during an update.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "pathfinding/path_grid.h"
#include "pathfinding/portal_owner.h"

struct cpath_portal;

// From one side of a record a unit reaches `side` of the record with this
// index (cpathmap_portals::record). Whether the target has an owner rides
// along, so that a search reads the target itself only when it takes it;
// links stay small because a search walks thousands of them.
struct cpath_portal_link {
    uint32_t index = 0;
    uint16_t side = 0;
    uint16_t owned = 0;
};

// The packed form of a link in the search index: target index << 2 | side << 1
// | owned. Half the size keeps a class's whole graph in a core's cache.
struct cpath_flat_link {
    uint32_t bits = 0;

    uint32_t index() const { return bits >> 2; }
    int32_t side() const { return static_cast<int32_t>((bits >> 1) & 1u); }
    bool owned() const { return (bits & 1u) != 0; }
};

// The links of one side of a record as a search walks them: the members of
// the record's group in the block, if it is in one (every member but the
// record itself), and then the record's own links.
struct cpath_link_set {
    std::span<const cpath_flat_link> group;
    uint32_t self = 0;
    std::span<const cpath_flat_link> own;

    template <class Visit>
    void for_each(Visit visit) const
    {
        for (const cpath_flat_link link : group)
            if (link.index() != self)
                visit(link);
        for (const cpath_flat_link link : own)
            visit(link);
    }
    size_t size() const { return (group.empty() ? 0 : group.size() - 1) + own.size(); }
};

struct cpath_portal {
    cpath_cell corner1, corner2;
    int32_t level = 0;
    int32_t side_code = 0;  // also the index of the block list that holds it
    int32_t block_x = 0, block_y = 0;
    // The record's own links: teleporter jumps, and the links to the other
    // records of its block that share its component unless they are a crowd
    // (the groups of cpathmap_portals).
    std::array<std::vector<cpath_portal_link>, 2> neighbours;
    std::weak_ptr<cpath_portal_owner> owner;  // lifts and teleporter ends only
    // Dense number below cpathmap_portals::record_capacity, reused after the
    // record goes: searches keep their per-record marks in arrays.
    uint32_t index = 0;
};

// A plain bit per cell, bit y * width + x.
class cpath_cell_bits {
public:
    void init(int32_t width, int32_t height);
    void set(int32_t x, int32_t y);
    bool test(int32_t x, int32_t y) const
    {
        if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width_) ||
            static_cast<uint32_t>(y) >= static_cast<uint32_t>(height_))
            return false;
        const uint32_t i = static_cast<uint32_t>(y) * static_cast<uint32_t>(width_) + static_cast<uint32_t>(x);
        return (words_[i >> 6] >> (i & 63)) & 1u;
    }

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<uint64_t> words_;
};

class cpathmap_portals {
public:
    enum side_code : int32_t {
        top_0 = 0, left_0 = 1, top_1 = 2, left_1 = 3, lift_run = 4, teleport_0 = 5, teleport_1 = 6
    };

    struct cmacro_block {
        std::array<std::vector<std::unique_ptr<cpath_portal>>, 7> lists;
    };

    // Records a unit in a cell reaches inside its block, grouped by key: own
    // top openings, own left openings, bottom border, right border, lift runs,
    // teleporter ends on the cell's level.
    using record_groups = std::array<std::vector<cpath_portal*>, 6>;

    int32_t width = 0, height = 0;
    int32_t blocks_across = 0, blocks_down = 0;
    int32_t border_opening_count = 0;  // since the last rebuild_region started
    const cpath_grid* grids = nullptr;
    std::array<std::shared_ptr<cmacro_block[]>, 4> blocks;  // per size class, row-major
    std::array<int32_t, 4> block_count{};
    std::array<cpath_cell_bits, 4> lift_cells;  // per size class
    cpath_cell_bits teleporter_cells;

    cpathmap_portals(int32_t width, int32_t height, const cpath_grid* grids);

    // Every record's index lies below this.
    uint32_t record_capacity() const { return index_count_; }
    cpath_portal* record(uint32_t index) const { return by_index_[index]; }
    cpath_portal* record(const cpath_portal_link& link) const { return by_index_[link.index]; }
    cpath_portal* record(const cpath_flat_link& link) const { return by_index_[link.index()]; }

    void rebuild_region(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1,
                        const std::vector<std::pair<uint32_t, std::shared_ptr<cpath_lift>>>& new_lifts);
    void connect_block(int32_t size_class, int32_t column, int32_t row);
    void add_teleporter(const std::shared_ptr<cpath_teleporter>& teleporter);

    record_groups start_records(cpath_cell cell, int32_t level, int32_t size_class) const;
    // The indices of the same records, ascending.
    std::vector<uint32_t> goal_records(cpath_cell cell, int32_t level, int32_t size_class) const;

    // Copies the records' own links flat, as links() gives them: each record's
    // order kept, in index order. cpathmap calls it after every change of the
    // records.
    void index_links();
    // The macro blocks (row-major number, -1 off the blocks) of a record's two
    // corners as of the last index_links.
    std::array<int32_t, 2> corner_blocks(uint32_t index) const
    {
        return index < corner_blocks_.size() ? corner_blocks_[index] : std::array<int32_t, 2>{-1, -1};
    }
    cpath_link_set links(uint32_t index, int32_t side) const
    {
        cpath_link_set set;
        set.self = index;
        if (index < ranges_.size()) {
            const link_range& r = ranges_[index][static_cast<size_t>(side)];
            set.own = {flat_links_.data() + r.begin, flat_links_.data() + r.end};
        }
        // Most maps have no crowded block: then the groups are never looked at.
        if (live_groups_ != 0 && index < group_of_.size())
            if (const uint32_t g = group_of_[index][static_cast<size_t>(side)]; g != no_group)
                set.group = groups_[g];
        return set;
    }
    // Hints for a search that will soon walk a record's links: the first asks
    // for the record's ranges, the second (once those are near) for its links.
    void prefetch_ranges(uint32_t index) const
    {
        if (index < ranges_.size())
            __builtin_prefetch(&ranges_[index]);
    }
    void prefetch_links(uint32_t index, int32_t side) const
    {
        if (index < ranges_.size())
            __builtin_prefetch(flat_links_.data() + ranges_[index][static_cast<size_t>(side)].begin);
    }
    // Every link of one side of a live record in search order, unpacked.
    std::vector<cpath_portal_link> neighbours_of(uint32_t index, int32_t side) const;
    // Links held in the groups, one per member (memory grows with these).
    size_t group_member_count() const;

    cmacro_block& block(int32_t size_class, int32_t column, int32_t row) const
    {
        return blocks[size_class - 1][row * blocks_across + column];
    }
    bool has_block(int32_t column, int32_t row) const
    {
        return column >= 0 && row >= 0 && column < blocks_across && row < blocks_down;
    }

private:
    std::unique_ptr<cpath_portal> new_record(cpath_cell c1, cpath_cell c2, int32_t level, int32_t code,
                                             int32_t block_x, int32_t block_y);
    void release(const cpath_portal& record)
    {
        relinked_.push_back(record.index);
        by_index_[record.index] = nullptr;
        free_indices_.push_back(record.index);
    }

    uint32_t index_count_ = 0;
    std::vector<cpath_portal*> by_index_;
    std::vector<uint32_t> free_indices_;
    struct link_range {
        uint32_t begin = 0, end = 0;
    };
    std::vector<std::array<link_range, 2>> ranges_;  // per index and side, into flat_links_
    std::vector<cpath_flat_link> flat_links_;
    size_t live_links_ = 0;
    std::vector<uint32_t> relinked_;  // indices whose links changed since index_links
    void clear_links(cpath_portal& record, int32_t side)
    {
        record.neighbours[side].clear();
        relinked_.push_back(record.index);
    }
    std::vector<std::array<int32_t, 2>> corner_blocks_;

    // A group: the records of one block, class and level that share a
    // component, each with the side it joins by, in the order connect_level
    // took them, made when a block's level has more than inline_group_limit
    // participants (else their links go into their own lists). Every member
    // links to every other; the clique is kept as its member list, so that a
    // block crowded with lift runs costs memory in their number, not in their
    // pairs.
    static constexpr size_t inline_group_limit = 64;
    static constexpr uint32_t no_group = UINT32_MAX;
    std::vector<std::vector<cpath_flat_link>> groups_;
    std::vector<uint32_t> free_groups_;
    size_t live_groups_ = 0;
    std::vector<std::array<uint32_t, 2>> group_of_; // per record index and side
    std::array<std::vector<std::vector<uint32_t>>, 4> block_groups_;  // per class and block: its groups
    void drop_groups(int32_t size_class, int32_t column, int32_t row);
    uint32_t new_group();

    using block_labels = std::array<uint8_t, 256>;

    void rebuild_block(int32_t size_class, int32_t column, int32_t row);
    void add_border_runs(int32_t size_class, int32_t column, int32_t row, int32_t level);
    void add_lift(const std::shared_ptr<cpath_lift>& lift);
    void label_block(int32_t size_class, int32_t level, int32_t column, int32_t row,
                     block_labels& labels) const;
    void label_component(int32_t size_class, int32_t level, cpath_cell cell,
                         block_labels& labels) const;
    void connect_level(int32_t size_class, int32_t column, int32_t row, int32_t level);
    void mark_owner_cells();
};
