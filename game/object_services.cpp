/*
 * Routes calls from the map objects to hooks held in one process-wide record. A wrapper reads its
 * hook at the moment of the call, so a hook installed or cleared later takes effect from the next
 * call on. With a null hook, the wrappers that return a value give a default answer and the others
 * do nothing, so callers must cope with results such as null, 0 and NaN. A null that comes from an
 * installed hook is handed on in the same way.
 */
#include "game/object_services.h"

#include "audio/sound_effect.h"
#include "scenario/ai_map.h"

#include <limits>

GObjectServices& object_services()
{
    // Built on the first call with every hook null. C++ runs that construction once even when
    // threads race for it, but later writes to the hooks are not synchronised.
    static GObjectServices services;
    return services;
}

namespace object_service {

uint32_t StepCounter()
{
    auto f = object_services().step_counter;
    return f ? f() : 0;
}

void EnterObject(GMapObjectBase* object)
{
    if (auto f = object_services().enter_object)
        f(object);
}

GMapObjectBase* FindObject(uint32_t id)
{
    auto f = object_services().find_object;
    return f ? f(id) : nullptr;
}

void EraseObject(uint32_t id)
{
    if (auto f = object_services().erase_object)
        f(id);
}

float TerrainHeight(const GAIMap& map, float x, float y)
{
    auto f = object_services().terrain_height;
    return f ? f(map, x, y) : 0.0f;
}

float WalkMeshHeight(const GAIMap& map, float x, float y, uint32_t level, const GMapObjectBase* ignore,
                     uint32_t* owner_id)
{
    auto f = object_services().walk_mesh_height;
    // NaN keeps "no walk mesh" apart from a real height of 0. Test it with isnan, since
    // comparisons such as h > z are false for it. Without a hook owner_id is not written, so the
    // caller must give it a value first.
    return f ? f(map, x, y, level, ignore, owner_id) : std::numeric_limits<float>::quiet_NaN();
}

void MarkPathSquare(GAIMap& map, float x0, float y0, float x1, float y1)
{
    if (auto f = object_services().mark_path_square)
        f(map, x0, y0, x1, y1);
}

void WalkMeshGone(GAIMap& map, GAIMapSector& sector, uint32_t id, float x0, float y0, float x1, float y1)
{
    if (auto f = object_services().walk_mesh_gone)
        f(map, sector, id, x0, y0, x1, y1);
}

void TestProjectileHit(GAIMapSector& sector, const HitSegment& segment, int32_t player, const GObjectFilter& filter,
                       GProjectileHit& best)
{
    if (auto f = object_services().test_projectile_hit)
        f(sector, segment, player, filter, best);
}

GWaterRecord Water(const GAIMap& map, int32_t column, int32_t row)
{
    auto f = object_services().water;
    return f ? f(map, column, row) : GWaterRecord();
}

GObjectDrawSettings DrawSettings()
{
    auto f = object_services().draw_settings;
    return f ? f() : GObjectDrawSettings();
}

// Without a hook the effect is dereferenced here, so it must not be null.
bool AcquireSound(GSoundEffect* effect)
{
    if (auto f = object_services().acquire_sound)
        return f(effect);
    ++effect->use_count; // no audio system: the use is only counted
    return true;
}

LuaState* MainState()
{
    auto f = object_services().main_state;
    return f ? f() : nullptr;
}

bool UnitAIEnabled()
{
    auto f = object_services().unit_ai_enabled;
    return f ? f() : true;
}

void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration)
{
    if (auto f = object_services().copy_custom_properties)
        f(object, declaration);
}

void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object, const CLuaObjectRef& declaration)
{
    if (auto f = object_services().write_custom_properties)
        f(out, object, declaration);
}

void QueueText(const std::string& line)
{
    if (auto f = object_services().queue_text)
        f(line);
}

GTemplateRegistry* Registry()
{
    auto f = object_services().registry;
    return f ? f() : nullptr;
}

bool DrawHiddenUnits()
{
    auto f = object_services().draw_hidden_units;
    return f && f();
}

bool FogHides(const GAIMap& map, float x, float y)
{
    auto f = object_services().fog_hides;
    return f && f(map, x, y);
}

uint32_t NewObjectID(const std::string& name)
{
    auto f = object_services().new_object_id;
    return f ? f(name) : 0;
}

std::ostream* ProjectileLog()
{
    auto f = object_services().projectile_log;
    return f ? f() : nullptr;
}

GBattalion* FindBattalion(uint32_t id)
{
    auto f = object_services().find_battalion;
    // Groups as (f && id) ? f(id) : nullptr, so ID 0 gives null without calling the hook.
    return f && id ? f(id) : nullptr;
}

} // namespace object_service
