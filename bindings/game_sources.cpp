#include "bindings/game_sources.h"

#include "app/records/settings.h"
#include "bindings/bind_bi.h"
#include "game/object_services.h"
#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"

#include <atomic>
#include <ostream>
#include <limits>

namespace {

// Written by set-up before the step thread exists; atomics keep later reads race-free.
std::atomic<LuaScenarioSource> scenario_source{nullptr};
std::atomic<LuaTemplateRegistrySource> registry_source{nullptr};

} // namespace

void LuaSetGameSources(LuaScenarioSource scenario, LuaTemplateRegistrySource templates)
{
    scenario_source = scenario;
    registry_source = templates;
}

GScenario* LuaRunningScenario()
{
    const LuaScenarioSource source = scenario_source;
    return source ? source() : nullptr;
}

GScenario& LuaCheckRunningScenario(LuaState* L)
{
    GScenario* scenario = LuaRunningScenario();
    if (!scenario)
        L->RaiseError("No scenario running");
    return *scenario;
}

GTemplateRegistry* LuaTemplateRegistry()
{
    const LuaTemplateRegistrySource source = registry_source;
    return source ? source() : nullptr;
}

void LuaSetObjectServices()
{
    GObjectServices& s = object_services();
    s.step_counter = [] {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->step_counter : 0u;
    };
    s.enter_object = [](GMapObjectBase* o) {
        if (GScenario* scenario = LuaRunningScenario())
            scenario->map_objects.Insert(o);
    };
    s.find_object = [](uint32_t id) -> GMapObjectBase* {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->map_objects.Find(id) : nullptr;
    };
    s.erase_object = [](uint32_t id) {
        if (GScenario* scenario = LuaRunningScenario())
            scenario->map_objects.Erase(id);
    };
    s.walk_mesh_height = [](const GAIMap& map, float x, float y, uint32_t level, const GMapObjectBase* ignore,
                            uint32_t* owner_id) {
        if (!map.PathMap)
            return std::numeric_limits<float>::quiet_NaN();
        uint32_t owner = 0;
        const std::weak_ptr<gpath_mesh_instance> skip = ignore ? ignore->GetWalkMeshInstance() : nullptr;
        const float height = map.PathMap->walk_mesh_height(x, y, static_cast<int32_t>(level), owner, skip);
        if (owner_id)
            *owner_id = owner;
        return height;
    };
    s.mark_path_square = [](GAIMap& map, float x0, float y0, float x1, float y1) {
        if (map.PathMap)
            map.PathMap->add_update_region({x0, y0, x1, y1});
    };
    s.walk_mesh_gone = [](GAIMap& map, GAIMapSector& sector, uint32_t id, float x0, float y0, float x1, float y1) {
        sector.RefreshStandingOn(map, id, x0, y0, x1, y1);
    };
    s.test_projectile_hit = [](GAIMapSector& sector, const HitSegment& segment, int32_t player,
                               const GObjectFilter& filter, GProjectileHit& best) {
        sector.TestProjectileHit(segment, player, filter, best);
    };
    s.water = [](const GAIMap& map, int32_t column, int32_t row) { return map.GetWater(column, row); };
    s.draw_settings = [] {
        const QuendralSetting& settings = quendral_setting();
        const GScenario* scenario = LuaRunningScenario();
        GObjectDrawSettings draw;
        draw.fade_top = settings.fade_top && !(scenario && scenario->cinematic);
        draw.FadeTopBegin = settings.FadeTopBegin;
        draw.FadeTopRate = settings.FadeTopRate;
        return draw;
    };
    s.registry = [] { return LuaTemplateRegistry(); };
    s.new_object_id = [](const std::string& name) {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->NewMapObjectID(name) : 0u;
    };
    s.projectile_log = []() -> std::ostream* {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->projectile_log.get() : nullptr;
    };
    s.find_battalion = [](uint32_t id) -> GBattalion* {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->battalions.Find(id) : nullptr;
    };
    s.copy_custom_properties = [](CLuaObjectRef& object, const CLuaObjectRef& declaration) {
        object.CopyCustomProperties(declaration);
    };
    s.write_custom_properties = [](std::ostream& out, const CLuaObjectRef& object, const CLuaObjectRef& declaration) {
        object.WriteCustomProperties(out, declaration);
    };
    LuaSetUnitServices();
}
