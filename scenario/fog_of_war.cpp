/*
 * Rebuilds the local player's fog on each update: every cell is hidden first, then discs are
 * cleared around whatever the player may see through. UpdateFogOfWar queues one item per sector
 * and player holding units, reveals markers and timed revealers on its own thread, then lets
 * worker tasks drain the queue. Each disc is cut into row spans, and clear_bits turns a span into
 * atomic byte writes. Clearing bits gives the same result in any order, so the number of tasks and
 * their timing do not change the fog.
 */
#include "scenario/fog_of_war.h"

#include "game/marker_object.h"
#include "game/player.h"
#include "game/unit_creature.h"
#include "render/dxdevice.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "util/worker_pool.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

namespace {

// Truncation toward zero; NaN gives 0 and values beyond the range saturate,
// so a far-off disc only loops over the rows that exist.
int32_t Trunc(float v)
{
    if (!(v == v))
        return 0;
    // The limit is 2^31 because a float cannot hold 2147483647; from there on the cast below would
    // be undefined.
    if (v >= 2147483648.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// Relaxed order is enough in these three helpers: only the access to the single byte must be
// atomic, and no byte's value says anything about another.
void StoreByte(uint8_t& byte, uint8_t value) { std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed); }
void AndByte(uint8_t& byte, uint8_t mask) { std::atomic_ref<uint8_t>(byte).fetch_and(mask, std::memory_order_relaxed); }
void OrByte(uint8_t& byte, uint8_t mask) { std::atomic_ref<uint8_t>(byte).fetch_or(mask, std::memory_order_relaxed); }

// Bits [from, to) of one byte.
uint8_t BitMask(uint32_t from, uint32_t to) { return static_cast<uint8_t>(((1u << to) - 1u) & ~((1u << from) - 1u)); }

} // namespace

fog_of_war_t::fog_of_war_t(int32_t w, int32_t h)
    : width(w), height(h), bit_count(static_cast<uint32_t>(w) * static_cast<uint32_t>(h))
{
    bits.assign((bit_count + 7) / 8, 0xFF);
}

void fog_of_war_t::hide_all()
{
    const uint32_t whole = bit_count / 8;
    for (uint32_t k = 0; k < whole; ++k)
        StoreByte(bits[k], 0xFF);
    // The last byte may be partly used: with 20 cells, bytes 0 and 1 are stored whole and only
    // bits 0 to 3 of byte 2 are set here.
    if (bit_count % 8)
        OrByte(bits[whole], BitMask(0, bit_count % 8));
}

void fog_of_war_t::clear_bits(uint32_t first, uint32_t end)
{
    // Also keeps end - 1 below from wrapping round when end is 0.
    if (first >= end)
        return;
    const uint32_t first_byte = first / 8, last_byte = (end - 1) / 8;
    if (first_byte == last_byte) {
        // Taking the upper bound from end - 1 gives 8, not 0, when the span stops at a byte
        // boundary: for 8 to 16 the mask covers the whole byte.
        AndByte(bits[first_byte], static_cast<uint8_t>(~BitMask(first % 8, (end - 1) % 8 + 1)));
        return;
    }
    uint32_t whole_from = first_byte, whole_to = last_byte + 1;
    // Partial bytes at either end are masked so that neighbouring cells keep their state. For 5 to
    // 20, bits 5 to 7 of byte 0 and bits 0 to 3 of byte 2 are cleared, and only byte 1 is stored
    // as 0.
    if (first % 8) {
        AndByte(bits[first_byte], static_cast<uint8_t>(~BitMask(first % 8, 8)));
        ++whole_from;
    }
    if (end % 8) {
        AndByte(bits[last_byte], static_cast<uint8_t>(~BitMask(0, end % 8)));
        --whole_to;
    }
    for (uint32_t k = whole_from; k < whole_to; ++k)
        StoreByte(bits[k], 0);
}

void fog_of_war_t::reveal_disc(float r, float cx, float cy)
{
    if (!(cx == cx)) // a NaN centre would truncate to column 0
        return;
    // A row counts by the height of its middle, a column as soon as the chord reaches into it.
    // With r = 20 around (40, 40), rows 1 to 3 are visited; row 1 has its middle at 24, so dy =
    // -16, h = 144 and w = 12, which spans 28 to 52 and clears columns 1 to 3.
    const int32_t top = std::max(Trunc((cy - r) * 0.0625f), 0);
    const int32_t bottom = std::min(Trunc((cy + r) * 0.0625f), height - 1);
    for (int32_t i = top; i <= bottom; ++i) {
        const float dy = static_cast<float>(i) * 16.0f + 8.0f - cy;
        const float h = r * r - dy * dy;
        // The disc misses the middle of this row, or the radius or cy was NaN.
        if (h < 0.0f || !(h == h))
            continue;
        const float w = std::sqrt(h);
        const int32_t c0 = std::max(Trunc((cx - w) * 0.0625f), 0);
        const int32_t c1 = std::min(Trunc((cx + w) * 0.0625f), width - 1) + 1; // a saturated column has no successor
        if (c0 >= c1)
            continue;
        const uint32_t row = static_cast<uint32_t>(i) * static_cast<uint32_t>(width);
        clear_bits(row + static_cast<uint32_t>(c0), row + static_cast<uint32_t>(c1));
    }
}

std::shared_ptr<dxrender_target> fog_of_war_t::get_texture(dxdevice& device)
{
    // Only creates the target; the bits are not copied into it here.
    if (!texture)
        device.recreate_render_target(texture, DXGI_FORMAT_R8_UNORM, 1, width, height);
    return texture;
}

// Height above the ground widens the view in proportion: with a view of 200, a bonus of 0.5 and 66
// units above the terrain, the radius is 200 + 66 * 100 / 132 = 250. A unit without a template
// gets 0, and so does one whose sum is negative or NaN.
float GAIMap::ViewRadius(const GUnitBI& unit) const
{
    const GUnitBITemplate* t = unit.Template ? unit.Template->AsBI() : nullptr;
    const float v = t ? t->FogofWarView : 0.0f;
    const float z = unit.Elevation + unit.Hover;
    const float ground = GetTerrainHeight(unit.X, unit.Y);
    const float r = v + (z - ground) * (v * unit.ViewHeightBonus) / 132.0f;
    return r > 0.0f ? r : 0.0f;
}

namespace {

// Borrows the fog and the sector from the map, so an item is good only during the update that
// queued it.
struct fog_work_item {
    fog_of_war_t* fog;
    GAIMapSector* sector;
    int32_t player;
};

struct fog_work_queue {
    std::mutex mutex;
    std::deque<fog_work_item> items;
};

void RevealList(const GAIMap& map, fog_of_war_t& fog, const GMapObjectList& list)
{
    for (GMapObjectBase* o = list.head; o; o = o->SectorNext) {
        const GUnitBI* unit = o->AsBI();
        if (!unit)
            continue;
        float x = o->X, y = o->Y;
        // A creature's disc is centred on its last passable position, while ViewRadius still
        // measures the ground under its current one.
        if (const GUnitCreature* creature = o->AsCreature()) {
            x = creature->LastPassableX;
            y = creature->LastPassableY;
        }
        fog.reveal_disc(map.ViewRadius(*unit), x, y);
    }
}

// Every (sector, player) pair with units of a player whose view the local player gets.
void QueueRevealingSectors(GAIMap& map, int32_t local, const GPlayer* local_player, fog_work_queue& queue)
{
    fog_of_war_t* fog = map.FogOfWar.get();
    for (int32_t p = 1; p < GAIMapSector::player_count; ++p) { // slot 0, Gaia, never reveals
        // Without a local player record no view is shared, but the units of the local index still
        // reveal.
        if (p != local && !(local_player && local_player->ShareView[p]))
            continue;
        for (int32_t k = 0; k < map.SectorCount; ++k) {
            const GAIMapPlayerGroup& g = map.sectors[k].players[p];
            if (g.bis.head || g.buildings.head || g.creatures.head) {
                std::lock_guard<std::mutex> lock(queue.mutex);
                queue.items.push_back({fog, &map.sectors[k], p});
            }
        }
    }
}

void CountDownRevealers(GAIMap& map)
{
    // The count drops before the test, so a revealer with 1 step left is erased by this call.
    for (auto it = map.TimedMapRevealers.begin(); it != map.TimedMapRevealers.end();)
        it = --it->RemainingSteps <= 0 ? map.TimedMapRevealers.erase(it) : std::next(it);
}

// Markers and timed revealers reveal for the local player only; every revealer counts down.
void RevealMarkersAndRevealers(GAIMap& map, int32_t local)
{
    fog_of_war_t& fog = *map.FogOfWar;
    for (int32_t k = 0; k < map.SectorCount; ++k)
        for (GMapObjectBase* o = map.sectors[k].markers.head; o; o = o->SectorNext)
            if (const GMarkerObject* marker = o->AsMarker(); marker && marker->Player == local)
                fog.reveal_disc(marker->View, o->X, o->Y);
    for (const GTimedMapRevealer& revealer : map.TimedMapRevealers)
        if (revealer.Player == local)
            fog.reveal_disc(revealer.Radius, revealer.X, revealer.Y);
    // Comes after the discs, so a revealer added with 3 steps shows its area in three updates
    // before it is gone.
    CountDownRevealers(map);
}

// Takes items off the queue one at a time until it is empty.
void RevealQueued(const GAIMap& map, fog_work_queue& queue)
{
    for (;;) {
        fog_work_item item;
        {
            // The lock covers only the pop; the discs are drawn outside it, which lets the tasks
            // work side by side.
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.items.empty())
                return;
            item = queue.items.front();
            queue.items.pop_front();
        }
        const GAIMapPlayerGroup& g = item.sector->players[item.player];
        RevealList(map, *item.fog, g.bis);
        RevealList(map, *item.fog, g.buildings);
        RevealList(map, *item.fog, g.creatures);
    }
}

} // namespace

void GAIMap::UpdateFogOfWar()
{
    const int32_t local = host.LocalPlayerIndex();
    if (scenario_ && !scenario_->FogOfWar()) {
        // Nothing is drawn from the fog while it is off; timed revealers still run out.
        CountDownRevealers(*this);
        return;
    }
    // Must be complete before the first disc, or it would hide cells again that were just
    // revealed.
    FogOfWar->hide_all();
    // Filled completely before the tasks start, so an empty queue means there is no work left. The
    // tasks refer to this local, so none may outlive the call to run.
    fog_work_queue queue;
    QueueRevealingSectors(*this, local, host.Player(local), queue);
    RevealMarkersAndRevealers(*this, local);
    // Nothing links, unlinks or moves objects while the tasks read them.
    stx::worker_pool::shared().run(fog_task_count, [&](size_t) { RevealQueued(*this, queue); });
}
