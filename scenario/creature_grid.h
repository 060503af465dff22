// The creatures of a map by 32-unit cells of where they stand now, for the
// short-range neighbour searches of the step (the slow-down behind friends,
// the push of fighters, the check of a held path end, the target scans).
//
// A creature is in the grid while it is linked into a creature list of a
// sector; its cell follows its position whenever the step moves it, so the
// searches see the positions of this step while the sector lists keep those
// of the last map tick. The grid finds candidates only: the searches then
// apply the sector rules (window, list bounds) and order their results by
// distance, then by the walk order of the sector lists, which each creature's
// link record keeps. Entries live in one pool chained per cell, so moves
// allocate nothing once the pool holds the army. Step thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t CollisionShapeChanges();

class GAIMapSector;
class GMapObjectBase;
class GUnitCreature;

// Where a creature stands in the grid and in its sector's lists.
struct GCreatureGridLink {
    int32_t entry = -1; // none: not linked into a creature list
    const GAIMapSector* sector = nullptr;
    int32_t column = 0, row = 0; // of the sector
    int32_t player = 0;
    uint64_t order = 0; // smaller toward its list's head
};

class GCreatureGrid {
public:
    static constexpr float cell_size = 32.0f;

    // A creature as its cell lists it: where it stands and whose list holds
    // it, so that searches pass over others without reading the creature.
    struct Entry {
        GUnitCreature* creature;
        float x, y;
        int32_t player;
        int32_t cell;
        int32_t next, previous; // in the cell's chain, or the free chain
    };

    // Empties the grid for a world of that size and names the sectors the
    // link records point into.
    void Reset(float world_width, float world_height, const GAIMapSector* sectors, int32_t sectors_across);
    // The sector linked the creature at the head of its creature list of that player.
    void Linked(GMapObjectBase* creature, const GAIMapSector& sector, int32_t player);
    void Unlinked(GMapObjectBase* creature);
    // Follows a creature's new position or scale; nothing for one not in the grid.
    void Moved(GUnitCreature* creature);

    // No creature in the grid has a footprint radius larger (in size).
    float LargestFootprint()
    {
        if (shape_changes_ != CollisionShapeChanges())
            Remeasure();
        return largest_footprint_;
    }
    size_t Size() const { return size_; }

    // Calls f(entry) for every creature in the cells the square of half
    // side r around (x, y) touches: each creature within r of the point, and
    // others, in no particular order.
    template <class F>
    void ForEachNear(float x, float y, float r, F f) const
    {
        const int32_t x0 = Column(x - r), x1 = Column(x + r);
        const int32_t y0 = Row(y - r), y1 = Row(y + r);
        const Entry* pool = entries_.data();
        for (int32_t cy = y0; cy <= y1; ++cy)
            for (int32_t cx = x0; cx <= x1; ++cx)
                for (int32_t k = heads_[static_cast<size_t>(cy) * static_cast<size_t>(across_) + static_cast<size_t>(cx)];
                     k >= 0; k = pool[k].next)
                    f(pool[k]);
    }

    // Every creature sits in the cell of its position (tests).
    bool Consistent() const;

private:
    int32_t Column(float x) const { return Clamp(x, across_); }
    int32_t Row(float y) const { return Clamp(y, down_); }
    static int32_t Clamp(float v, int32_t n)
    {
        // NaN and everything below the map fall into the first cell.
        if (!(v >= cell_size))
            return 0;
        const float cell = v / cell_size;
        return cell >= static_cast<float>(n - 1) ? n - 1 : static_cast<int32_t>(cell);
    }
    int32_t CellOf(const GUnitCreature* c) const;
    void Chain(int32_t k, int32_t cell);
    void Unchain(int32_t k);
    void Measure(const GUnitCreature* c);
    // A template's shape changed: every footprint may have grown.
    void Remeasure();

    std::vector<int32_t> heads_;
    std::vector<Entry> entries_;
    int32_t free_ = -1;
    int32_t across_ = 1, down_ = 1;
    const GAIMapSector* sectors_ = nullptr;
    int32_t sectors_across_ = 1;
    uint64_t next_order_ = UINT64_MAX;
    float largest_footprint_ = 0.0f;
    uint32_t shape_changes_ = 0;
    size_t size_ = 0;
};
