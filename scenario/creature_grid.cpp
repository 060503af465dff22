#include "scenario/creature_grid.h"

#include "game/unit_creature.h"
#include "scenario/map_sector.h"

#include <algorithm>
#include <cmath>

void GCreatureGrid::Reset(float world_width, float world_height, const GAIMapSector* sectors, int32_t sectors_across)
{
    across_ = std::max(1, static_cast<int32_t>(std::ceil(world_width / cell_size)));
    down_ = std::max(1, static_cast<int32_t>(std::ceil(world_height / cell_size)));
    cells_.assign(static_cast<size_t>(across_) * static_cast<size_t>(down_), {});
    sectors_ = sectors;
    sectors_across_ = std::max(1, sectors_across);
    largest_footprint_ = 0.0f;
    size_ = 0;
}

int32_t GCreatureGrid::CellOf(const GUnitCreature* c) const { return Row(c->Y) * across_ + Column(c->X); }

void GCreatureGrid::Put(GUnitCreature* c, int32_t cell)
{
    std::vector<GUnitCreature*>& list = cells_[static_cast<size_t>(cell)];
    c->GridLink.cell = cell;
    c->GridLink.slot = static_cast<uint32_t>(list.size());
    list.push_back(c);
}

void GCreatureGrid::Take(GUnitCreature* c)
{
    std::vector<GUnitCreature*>& list = cells_[static_cast<size_t>(c->GridLink.cell)];
    GUnitCreature* last = list.back();
    list[c->GridLink.slot] = last;
    last->GridLink.slot = c->GridLink.slot;
    list.pop_back();
    c->GridLink.cell = -1;
}

void GCreatureGrid::Measure(const GUnitCreature* c)
{
    const float r = std::fabs(c->FootprintRadius());
    if (r > largest_footprint_)
        largest_footprint_ = r;
}

void GCreatureGrid::Linked(GMapObjectBase* object, const GAIMapSector& sector, int32_t player)
{
    auto* c = static_cast<GUnitCreature*>(object);
    if (c->GridLink.cell >= 0)
        Take(c);
    else
        ++size_;
    GCreatureGridLink& link = c->GridLink;
    link.sector = &sector;
    const auto index = static_cast<int32_t>(&sector - sectors_);
    link.column = index % sectors_across_;
    link.row = index / sectors_across_;
    link.player = player;
    link.order = next_order_--;
    Measure(c);
    Put(c, CellOf(c));
}

void GCreatureGrid::Unlinked(GMapObjectBase* object)
{
    auto* c = static_cast<GUnitCreature*>(object);
    if (c->GridLink.cell < 0)
        return;
    Take(c);
    c->GridLink.sector = nullptr;
    --size_;
}

void GCreatureGrid::Moved(GUnitCreature* c)
{
    if (c->GridLink.cell < 0)
        return;
    Measure(c);
    const int32_t cell = CellOf(c);
    if (cell == c->GridLink.cell)
        return;
    Take(c);
    Put(c, cell);
}

bool GCreatureGrid::Consistent() const
{
    size_t n = 0;
    for (size_t k = 0; k < cells_.size(); ++k)
        for (size_t s = 0; s < cells_[k].size(); ++s) {
            const GUnitCreature* c = cells_[k][s];
            if (c->GridLink.cell != static_cast<int32_t>(k) || c->GridLink.slot != s || CellOf(c) != c->GridLink.cell)
                return false;
            ++n;
        }
    return n == size_;
}
