// Scenario requests and saves, game speed, pause, the camera fly mode, the
// minimap texture, selection replacement, walk meshes and make_mo.
#include "app/app_state.h"
#include "app/engine.h"
#include "app/user_file_name.h"
#include "bindings/scenario_exists.h"
#include "game/player.h"
#include "pathfinding/path_mesh_cache.h"
#include "platform/cursor.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "scenario/scenario.h"
#include "script/arg_helpers.h"
#include "script/engine_lib_internal.h"
#include "script/handle_names.h"
#include "script/lib_internal.h"

#include <cstring>
#include <mutex>
#include <string>

using lualib::CheckInt;
using lualib::CheckNumber;
using lualib::CheckString;

namespace {

// A String or nil argument at slot 0 (or none at all).
bool OptionalName(LuaState* L, std::string& name)
{
    // With no argument or nil, name is left as the caller set it, so a default put there
    // beforehand survives: an empty string in ScenarioExists, "<self>" in SaveGame. Stack calls
    // such as IsNil count from 1, while CheckString takes slots counted from 0, so both lines look
    // at the same argument.
    if (L->GetTop() < 1 || L->IsNil(1))
        return false;
    name = CheckString(L, 0);
    return true;
}

// Fills the shared request under its mutex and loads nothing itself. A second call before the
// request is taken overwrites the first. With a null loading_ogg, the field keeps the value it
// already had.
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
    L->CheckArgCount(1, 1);
    std::string name;
    // Raises for anything but nil or a String, so OptionalName below meets only those two. Nil
    // then asks about the empty name.
    if (!L->IsNil(1) && !L->IsString(1))
        L->ArgTypeError(0, 1, "String");
    OptionalName(L, name);
    L->PushBoolean(::ScenarioExists(name));
    return 1;
}

int LoadScenario(LuaState* L)
{
    L->CheckArgCountEither(1, 1, 2, 2);
    const std::string name(CheckString(L, 0));
    if (L->GetTop() == 2) {
        const std::string loading_ogg(CheckString(L, 1));
        RequestLoad(name, &loading_ogg);
    } else {
        RequestLoad(name, nullptr);
    }
    // The result only informs the script: the request has been stored by now, whether or not the
    // scenario exists.
    L->PushBoolean(::ScenarioExists(name));
    return 1;
}

int LoadPrevScenario(LuaState* L)
{
    L->CheckArgCount(0, 0);
    // Asks for the scenario that is current now, with the same player and seed values as
    // LoadScenario.
    RequestLoad(engine().current_scenario, nullptr);
    return 0;
}

int LoadRMS(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const std::string name(CheckString(L, 0));
    // Taken after the argument check, so the mutex is held only for the assignment.
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().random_map_request = name;
    return 0;
}

int SaveGame(LuaState* L)
{
    L->CheckArgCountEither(0, 0, 1, 1);
    std::string name = "<self>";
    OptionalName(L, name);
    // The name is joined to the user folder when the save is written.
    if (!IsNameInsideFolder(name))
        L->RaiseError("Save name \"" + name + "\" leaves the user folder");
    // RaiseError throws, so a refused name never reaches the queue. Saves are appended, so several
    // calls queue several saves, unlike load requests, which replace one another.
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().save_queue.push_back(name);
    return 0;
}

int SaveRecordedGame(LuaState* L)
{
    L->CheckArgCount(1, 1);
    CheckString(L, 0);
    return 0;
}

int SetGameSpeed(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const float speed = CheckNumber(L, 0);
    // Read before the assignment, so the script gets the old speed back and can restore it later.
    const float previous = engine().game_speed;
    engine().game_speed = speed;
    L->PushNumber(previous);
    return 1;
}

int GetGameSpeed(LuaState* L)
{
    L->CheckArgCount(0, 0);
    L->PushNumber(engine().game_speed);
    return 1;
}

int Pause(LuaState* L)
{
    L->CheckArgCount(0, 0);
    if (the_scenario)
        the_scenario->paused = true;
    return 0;
}

int Unpause(LuaState* L)
{
    L->CheckArgCount(0, 0);
    if (the_scenario)
        the_scenario->paused = false;
    return 0;
}

int SetFlyMode(LuaState* L)
{
    L->CheckArgCount(1, 1);
    if (!L->IsBoolean(1))
        L->ArgTypeError(0, 1, "Boolean");
    const bool on = L->ToBoolean(1);
    if (!the_scenario)
        return 0;
    cengine& e = engine();
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    GFXMapView& view = the_scenario->view;
    // The view is touched only when the mode changes; repeating the current value just stores it
    // again. A view that is already flying freely keeps its camera track, which is otherwise
    // started from the present view.
    if (on && !e.fly_mode) {
        if (!view.free_flying) {
            view.free_flying = true;
            GCameraTrack::SetFromView(view);
        }
        ShowCursor(TRUE);
    } else if (!on && e.fly_mode) {
        view.free_flying = false;
    }
    e.fly_mode = on;
    return 0;
}

// The new texture is taken before the old is released, so a texture set
// twice stays loaded.
int SetMiniMapTexture(LuaState* L)
{
    L->CheckArgCount(1, 1);
    std::string name;
    if (!L->IsNil(1) && !L->IsString(1))
        L->ArgTypeError(0, 1, "String");
    // Nil gives a null texture, which clears the scenario's minimap texture below.
    GTexture* texture = OptionalName(L, name) ? raster.TextureManager.Get(name) : nullptr;
    if (!the_scenario) {
        // With no scenario to own the texture, the reference just taken is given back.
        raster.TextureManager.Release(texture);
        return 0;
    }
    raster.TextureManager.Release(the_scenario->minimap_texture);
    the_scenario->minimap_texture = texture;
    return 0;
}

int ReplaceSelectedUnit(LuaState* L)
{
    L->CheckArgCount(2, 2);
    GUnitBI* old_unit = LuaCheckBIArg(L, 0, 1);
    GUnitBI* new_unit = LuaCheckBIArg(L, 1, 2);
    if (!the_scenario)
        return 0;
    // Player slots may be empty, hence the null test.
    for (auto& player : the_scenario->players)
        if (player)
            player->ReplaceSelectedUnit(old_unit, new_unit);
    return 0;
}

int CreateWalkMesh(LuaState* L)
{
    L->CheckArgCount(13, 13);
    const std::string name(CheckString(L, 0));
    gpath_mesh_cache::numbers values{};
    // Slot 0 holds the name, so values[0] comes from slot 1 and values[11] from slot 12.
    for (int i = 0; i < 12; ++i)
        values[static_cast<size_t>(i)] = CheckNumber(L, i + 1);
    gpath_mesh_cache::create(name, values);
    return 0;
}

// A handle of the class's kind on the ID; the object is not looked up.
int make_mo(LuaState* L)
{
    L->CheckArgCount(5, 5);
    const std::string class_name(CheckString(L, 0));
    uint32_t id = 0;
    // Builds the ID from four numbers, lowest byte first: 1, 2, 0, 0 gives 1 + 2 * 256 = 513. The
    // numbers are not masked, so each must lie in 0 to 255 to stay out of its neighbours' bits.
    for (int i = 0; i < 4; ++i)
        id |= static_cast<uint32_t>(CheckInt(L, i + 1)) << (8 * i);
    const char* type_name = nullptr;
    for (const lua_type::MapObjectKind& kind : lua_type::MapObjectKinds)
        if (class_name == kind.class_name)
            type_name = kind.type_name;
    const int tag = type_name ? LuaFindHandleTag(L, type_name) : -1;
    // An unknown class name and a kind with no registered handle type both end here, and the
    // script gets nil instead of an error.
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(id, tag);
    return 1;
}

} // namespace engine_lib
