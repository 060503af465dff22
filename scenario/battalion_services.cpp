// The scenario's side of a battalion's lifetime: its ID, its entry in the
// battalion table, its player and the selections it leaves.
#include "game/battalion.h"
#include "game/player.h"
#include "game/unit_bi.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"

void InstallBattalionServices()
{
    // Units leaving a building take the nearest spot no creature is headed for.
    unit_services().find_free_spot_near = [](GAIMap& map, float x, float y, uint32_t level, float radius,
                                             float out[2]) {
        gpath_location p{x, y, static_cast<int32_t>(level)};
        if (!map.FindFreeSpotNear(nullptr, p, radius))
            return false;
        out[0] = p.x;
        out[1] = p.y;
        return true;
    };
    GBattalionServices& s = battalion_services();
    s.new_id = [](GScenario* scenario, const std::string& name) -> uint32_t {
        return scenario ? scenario->NewMapObjectID(name) : 0;
    };
    s.enter = [](GScenario* scenario, GBattalion* b) {
        if (scenario)
            scenario->battalions.Insert(b);
    };
    s.leave = [](GScenario* scenario, GBattalion* b) {
        if (scenario && scenario->battalions.Find(b->ID) == b)
            scenario->battalions.Erase(b->ID);
    };
    s.player = [](GScenario* scenario, int32_t index) -> GPlayer* {
        if (!scenario || index < 0 || index >= GScenario::player_slots)
            return nullptr;
        return scenario->players[index].get();
    };
    s.remove_from_selections = [](GScenario* scenario, GBattalion* b) {
        if (scenario)
            scenario->RemoveBattalionFromSelections(b);
    };
    // A new object where another stands, facing as it does.
    s.new_object = [](GAIMap& map, LuaState* L, GMapObjectBaseTemplate* t, uint32_t id, const GMapObjectBase& like,
                      int32_t player) {
        return map.NewObject(L, t, id, like.X, like.Y, like.MapLevel, like.Hover, like.Forward, like.Up, player);
    };
    s.object_fits = [](const GAIMap& map, const GMapObjectBase* object, const gpath_location& p) {
        return map.ObjectFits(object, p);
    };
    s.find_placement = [](const GAIMap& map, const GMapObjectBase* object, const gpath_location& reference,
                          gpath_location& p, float spacing, int32_t rings) {
        return map.FindPlacement(object, 0, reference, p, spacing, rings);
    };
}
