/*
 * Sorts creatures into square cells by position, each cell a doubly linked chain of indices into
 * one entry array. Linked puts a creature in, Moved follows its position and Unlinked takes it
 * out; the creature's GridLink holds its entry index, so none of them has to search. Reset must
 * come first, as it sizes the cells and sets the sector array that Linked measures against.
 */
#include "scenario/creature_grid.h"

#include "game/unit_creature.h"
#include "scenario/map_sector.h"

#include <algorithm>
#include <cmath>

void GCreatureGrid::Reset(float world_width, float world_height, const GAIMapSector* sectors, int32_t sectors_across)
{
    across_ = std::max(1, static_cast<int32_t>(std::ceil(world_width / cell_size)));
    down_ = std::max(1, static_cast<int32_t>(std::ceil(world_height / cell_size)));
    heads_.assign(static_cast<size_t>(across_) * static_cast<size_t>(down_), -1);
    entries_.clear();
    // Creatures keep their GridLink through this, so none may still hold an entry index from
    // before.
    free_ = -1;
    sectors_ = sectors;
    sectors_across_ = std::max(1, sectors_across);
    largest_footprint_ = 0.0f;
    shape_changes_ = CollisionShapeChanges();
    size_ = 0;
}

int32_t GCreatureGrid::CellOf(const GUnitCreature* c) const { return Row(c->Y) * across_ + Column(c->X); }

void GCreatureGrid::Chain(int32_t k, int32_t cell)
{
    Entry& e = entries_[static_cast<size_t>(k)];
    e.cell = cell;
    e.previous = -1;
    e.next = heads_[static_cast<size_t>(cell)];
    if (e.next >= 0)
        entries_[static_cast<size_t>(e.next)].previous = k;
    heads_[static_cast<size_t>(cell)] = k;
}

// Leaves the entry's own links stale; callers rechain it or put it on the free list.
void GCreatureGrid::Unchain(int32_t k)
{
    Entry& e = entries_[static_cast<size_t>(k)];
    if (e.previous >= 0)
        entries_[static_cast<size_t>(e.previous)].next = e.next;
    else
        heads_[static_cast<size_t>(e.cell)] = e.next;
    if (e.next >= 0)
        entries_[static_cast<size_t>(e.next)].previous = e.previous;
}

// Only raises the maximum: unlinking a large creature does not lower it, so it stays an upper
// bound until Reset.
void GCreatureGrid::Measure(const GUnitCreature* c)
{
    const float r = std::fabs(c->FootprintRadius());
    if (r > largest_footprint_)
        largest_footprint_ = r;
}

void GCreatureGrid::Remeasure()
{
    shape_changes_ = CollisionShapeChanges();
    // Freed slots stay in the array with a null creature.
    for (const Entry& e : entries_)
        if (e.creature)
            Measure(e.creature);
}

void GCreatureGrid::Linked(GMapObjectBase* object, const GAIMapSector& sector, int32_t player)
{
    auto* c = static_cast<GUnitCreature*>(object);
    GCreatureGridLink& link = c->GridLink;
    // A creature already in the grid keeps its slot, so size_ does not change.
    if (link.entry >= 0) {
        Unchain(link.entry);
    } else if (free_ >= 0) {
        link.entry = free_;
        free_ = entries_[static_cast<size_t>(free_)].next;
        ++size_;
    } else {
        link.entry = static_cast<int32_t>(entries_.size());
        entries_.push_back({});
        ++size_;
    }
    link.sector = &sector;
    // The sector must be an element of the array given to Reset; with 8 sectors across, index 19
    // gives column 3, row 2.
    const auto index = static_cast<int32_t>(&sector - sectors_);
    link.column = index % sectors_across_;
    link.row = index / sectors_across_;
    link.player = player;
    // Counts down, so a later link has the lower order, matching Chain, which inserts at the head.
    link.order = next_order_--;
    Measure(c);
    // Taken only after push_back, which may move the array.
    Entry& e = entries_[static_cast<size_t>(link.entry)];
    e.creature = c;
    e.x = c->X;
    e.y = c->Y;
    e.player = player;
    Chain(link.entry, CellOf(c));
}

void GCreatureGrid::Unlinked(GMapObjectBase* object)
{
    auto* c = static_cast<GUnitCreature*>(object);
    const int32_t k = c->GridLink.entry;
    if (k < 0)
        return;
    Unchain(k);
    Entry& e = entries_[static_cast<size_t>(k)];
    e.creature = nullptr;
    // A free slot reuses next as its free-list link.
    e.next = free_;
    free_ = k;
    c->GridLink.entry = -1;
    c->GridLink.sector = nullptr;
    --size_;
}

void GCreatureGrid::Moved(GUnitCreature* c)
{
    const int32_t k = c->GridLink.entry;
    if (k < 0)
        return;
    Measure(c);
    Entry& e = entries_[static_cast<size_t>(k)];
    // Copied even when the cell stays the same, since Consistent demands exact equality.
    e.x = c->X;
    e.y = c->Y;
    const int32_t cell = CellOf(c);
    if (cell == e.cell)
        return;
    Unchain(k);
    Chain(k, cell);
}

bool GCreatureGrid::Consistent() const
{
    size_t n = 0;
    for (size_t cell = 0; cell < heads_.size(); ++cell)
        for (int32_t k = heads_[cell], previous = -1; k >= 0; previous = k, k = entries_[static_cast<size_t>(k)].next) {
            const Entry& e = entries_[static_cast<size_t>(k)];
            const GUnitCreature* c = e.creature;
            if (!c || e.cell != static_cast<int32_t>(cell) || e.previous != previous || c->GridLink.entry != k ||
                CellOf(c) != e.cell || e.x != c->X || e.y != c->Y || e.player != c->GridLink.player)
                return false;
            ++n;
        }
    // A shortfall means an entry dropped out of its chain.
    return n == size_;
}
