// Scenario requests and saves, game speed, pause, the camera fly mode, the
// minimap texture, selection replacement, walk meshes and make_mo.
#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/user_file_name.h"
#include "bindings/arg_helpers.h"
#include "bindings/game_sources.h"
#include "bindings/scenario_exists.h"
#include "game/player.h"
#include "pathfinding/path_mesh_cache.h"
#include "platform/cursor.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/engine/engine_lib_internal.h"
#include "script/handle_names.h"
#include "script/lib_internal.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// A String or nil first argument (or none at all).
bool OptionalName(LuaState* L, std::string& name)
{
    // Builds its own reader, which starts again at the first argument whatever the caller has
    // already read. On false the caller's name is left untouched, which is how SaveGame keeps its
    // default.
    LuaArgs a(L);
    if (!a.Has() || a.IsNil())
        return false;
    name = a.String();
    return true;
}

// A null loading_ogg leaves the one already in the request as it is. The mutex is held over all
// the fields, so a reader that also takes it can't see the new name beside old values.
void RequestLoad(const std::string& name, const std::string* loading_ogg)
{
    cengine& e = engine();
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    e.scenario_request.name = name;
    e.scenario_request.local_player = 1;
    e.scenario_request.random_seed = 13;
    if (loading_ogg)
        e.scenario_request.loading_ogg = *loading_ogg;
}

} // namespace

namespace engine_lib {

int ScenarioExists(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    std::string name;
    // Refuses a wrong type before OptionalName runs; nil passes and leaves the name empty for the
    // lookup.
    if (!a.IsNil() && a.Type() != LUA_TSTRING)
        a.TypeError("String");
    OptionalName(L, name);
    // The leading :: is needed: inside engine_lib the plain name would find this function, which
    // takes a LuaState.
    L->PushBoolean(::ScenarioExists(name));
    return 1;
}

// The request is stored whether or not the scenario exists; the pushed Boolean just tells the
// script which it was.
int LoadScenario(LuaState* L)
{
    LuaArgs a(L);
    a.CountEither(1, 2);
    const std::string name(a.String());
    if (a.Size() == 2) {
        const std::string loading_ogg(a.At(2).String());
        RequestLoad(name, &loading_ogg);
    } else {
        RequestLoad(name, nullptr);
    }
    L->PushBoolean(::ScenarioExists(name));
    return 1;
}

int LoadPrevScenario(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    RequestLoad(engine().current_scenario, nullptr);
    return 0;
}

int LoadRMS(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string name(a.String());
    // Locked after the argument is read, so a wrong type is raised with the mutex free.
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().random_map_request = name;
    return 0;
}

// No argument and nil both queue "<self>". Saves are appended, so several calls in one script all
// stay, in call order, while a repeated load request overwrites the one before.
int SaveGame(LuaState* L)
{
    LuaArgs a(L);
    a.CountEither(0, 1);
    std::string name = "<self>";
    OptionalName(L, name);
    // The name is joined to the user folder when the save is written.
    if (!IsNameInsideFolder(name))
        L->RaiseError("Save name \"" + name + "\" leaves the user folder");
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().save_queue.push_back(name);
    return 0;
}

int SaveRecordedGame(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    a.String();
    return 0;
}

int SetGameSpeed(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const float speed = a.Number();
    // Read before the write, so that a script can put the old speed back later.
    const float previous = engine().game_speed;
    engine().game_speed = speed;
    L->PushNumber(previous);
    return 1;
}

int GetGameSpeed(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    L->PushNumber(engine().game_speed);
    return 1;
}

int Pause(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    if (LuaRunningScenario())
        LuaRunningScenario()->SetPaused(true);
    return 0;
}

int Unpause(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    if (LuaRunningScenario())
        LuaRunningScenario()->SetPaused(false);
    return 0;
}

// Acts on a change of state; asking for the state already set changes nothing. A wrong argument
// type is an error even without a scenario.
int SetFlyMode(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const bool on = a.Boolean();
    if (!LuaRunningScenario())
        return 0;
    cengine& e = engine();
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    GScenario& scenario = *LuaRunningScenario();
    if (on && !e.fly_mode) {
        // A cinematic already under way keeps its camera track; otherwise one is started from the
        // current view.
        if (!scenario.Cinematic()) {
            scenario.SetCinematic(true);
            if (GAIMap* map = scenario.CurrentMap())
                map->SetCameraTrackFromView();
        }
        // ShowCursor counts its calls, so this must run once per switch-on and not on a repeated
        // one.
        ShowCursor(TRUE);
    } else if (!on && e.fly_mode) {
        scenario.SetCinematic(false);
    }
    // Written last, because both branches above compare against the old value.
    e.fly_mode = on;
    return 0;
}

// The new texture is taken before the old is released, so a texture set
// twice stays loaded.
int SetMiniMapTexture(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    std::string name;
    if (!a.IsNil() && a.Type() != LUA_TSTRING)
        a.TypeError("String");
    GTexture* texture = OptionalName(L, name) ? raster.TextureManager.Get(name) : nullptr;
    if (!LuaRunningScenario()) {
        // With no scenario to hold the texture, the use just taken is given back. It may be null
        // here, after a nil name.
        raster.TextureManager.Release(texture);
        return 0;
    }
    raster.TextureManager.Release(LuaRunningScenario()->ReplaceMinimapTexture(texture));
    return 0;
}

int ReplaceSelectedUnit(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    GUnitBI* old_unit = a.Read<GUnitBI*>();
    GUnitBI* new_unit = a.Read<GUnitBI*>();
    if (!LuaRunningScenario())
        return 0;
    for (auto& player : LuaRunningScenario()->Players())
        if (player)
            player->ReplaceSelectedUnit(old_unit, new_unit);
    return 0;
}

// One name and twelve numbers. The mesh is created after the last number is read, so a wrong type
// in any of them leaves the cache unchanged.
int CreateWalkMesh(LuaState* L)
{
    LuaArgs a(L);
    a.Count(13);
    const std::string name(a.String());
    gpath_mesh_cache::numbers values{};
    for (int i = 0; i < 12; ++i)
        values[static_cast<size_t>(i)] = a.Number();
    gpath_mesh_cache::create(name, values);
    return 0;
}

// A handle of the class's kind on the ID; the object is not looked up.
int make_mo(LuaState* L)
{
    LuaArgs a(L);
    a.Count(5);
    const std::string class_name(a.String());
    uint32_t id = 0;
    // The first number is the lowest byte: 0, 1, 0, 0 gives 256. The parts are joined by OR
    // without a mask, so they belong in 0 to 255.
    for (int i = 0; i < 4; ++i)
        id |= static_cast<uint32_t>(a.Int()) << (8 * i);
    const char* type_name = nullptr;
    for (const lua_type::MapObjectKind& kind : lua_type::MapObjectKinds)
        if (class_name == kind.class_name)
            type_name = kind.type_name;
    // An unknown class and a kind with no registered handle type both end as -1, and the script
    // gets nil.
    const int tag = type_name ? LuaFindHandleTag(L, type_name) : -1;
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(id, tag);
    return 1;
}

} // namespace engine_lib
