// LuaSetUp_Engine: the order of registration matters, since each binding
// family copies its base family's property tables when it runs and handle
// types take their tags in the order they are registered.
#include "script/engine/engine_lib.h"

#include "app/records/app_state.h"
#include "app/records/settings.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup.h"
#include "bindings/lua_setup_scenario.h"
#include "online/lua_user.h"
#include "script/engine/engine_lib_internal.h"
#include "script/engine/globals.h"
#include "script/lib_internal.h"
#include "script/state.h"
#include "ui/interface_requests.h"

namespace {

// Gives two globals their starting values, Editor_Run false and InterfaceData an empty table. For
// each one the name is pushed first and the value above it, the order SetGlobal expects.
void RegisterEngineGlobals(LuaState* L)
{
    L->PushCString("Editor_Run");
    L->PushBoolean(false);
    L->SetGlobal();
    L->PushCString("InterfaceData");
    L->PushNewTable();
    L->SetGlobal();
}

// Registers the handle types that do not belong to a binding family, and publishes the settings
// object as a global. Each accessor is attached through the reference that RegisterHandleType
// returns. Inserting or moving a registration here shifts the tags of the types after it.
void RegisterEngineHandleTypes(LuaState* L)
{
    LuaHandleType& colours = L->RegisterHandleType("Quendral_PlayerColor");
    colours.set = LuaQuendralPlayerColor_Set;
    engine_lib::RegisterTriggerTable(L);
    engine_lib::RegisterTrigger(L);
    // This reference is read again below, after RegisterDBQuery has added another type, so the
    // storage behind RegisterHandleType must keep earlier entries in place.
    LuaHandleType& settings = L->RegisterHandleType("QuendralSetting");
    settings.get = LuaQuendralSetting_Get;
    settings.set = LuaQuendralSetting_Set;
    engine_lib::RegisterDBQuery(L);
    // The handle carries the address of the settings object itself, so that object must stay where
    // it is for as long as scripts can reach AppSetting. The tag is the type's index moved past
    // the built-in tags: index 2 becomes LUA_TFIRSTHANDLETYPE + 2.
    L->PushCString("AppSetting");
    L->PushHandle(reinterpret_cast<uintptr_t>(&quendral_setting()),
                  settings.index + LUA_TFIRSTHANDLETYPE);
    L->SetGlobal();
}

// A family must come after the one whose property tables it copies. Called too early, it would
// copy tables that are not filled yet and miss those properties. Put a new family below its base.
void RegisterBindingFamilies(LuaState* L)
{
    LuaSetUp_Scenario(L);
    LuaSetUp_Map(L);
    LuaSetUp_MapObjectBase(L);
    LuaSetUp_StaticModeled(L);
    LuaSetUp_Actioner(L);
    LuaSetUp_BI(L);
    LuaSetUp_Building(L);
    LuaSetUp_Creature(L);
    LuaSetUp_Battalion(L);
    LuaSetUp_ParticleEffect(L);
    LuaSetUp_Projectile(L);
    LuaSetUp_Light(L);
    LuaSetUp_Marker(L);
    LuaSetUp_Dead(L);
    LuaSetUp_ChildParticle(L);
    LuaSetUp_ChildText(L);
    LuaSetUp_ChildModeled(L);
    LuaSetUp_Player(L);
    LuaSetUp_User(L, 0);
}

// Script names paired with their native functions. LuaSetUp_Engine registers the whole table,
// while LuaEngine_SharedFunctions picks entries from it by name, so renaming a time or music entry
// here also means changing the list there.
const lualib::LibFunction engine_functions[] = {
    {"Server_GetValue", Server_GetValue},
    {"KeyPressed", engine_lib::KeyPressed},
    {"AddChatText", engine_lib::AddChatText},
    {"Wait", engine_lib::Wait},
    {"WaitReal", engine_lib::WaitReal},
    {"PlayMusic", engine_lib::PlayMusic},
    {"LoadMusic", engine_lib::LoadMusic},
    {"LengthMusic", engine_lib::LengthMusic},
    {"UnloadMusic", engine_lib::UnloadMusic},
    {"IsPlayingMusic", engine_lib::IsPlayingMusic},
    {"PauseMusic", engine_lib::PauseMusic},
    {"SeekMusic", engine_lib::SeekMusic},
    {"GetMusicVolume", engine_lib::GetMusicVolume},
    {"SetMusicVolume", engine_lib::SetMusicVolume},
    {"ScenarioExists", engine_lib::ScenarioExists},
    {"LoadScenario", engine_lib::LoadScenario},
    {"LoadPrevScenario", engine_lib::LoadPrevScenario},
    {"LoadRMS", engine_lib::LoadRMS},
    {"SaveGame", engine_lib::SaveGame},
    {"SaveRecordedGame", engine_lib::SaveRecordedGame},
    {"SetGameSpeed", engine_lib::SetGameSpeed},
    {"GetGameSpeed", engine_lib::GetGameSpeed},
    {"SetFlyMode", engine_lib::SetFlyMode},
    {"ChangeResolution", LuaInterface_ChangeResolution}, // the interface state's own
    {"EnableFullScreen", LuaInterface_EnableFullScreen},
    {"SetMiniMapTexture", engine_lib::SetMiniMapTexture},
    {"ReplaceSelectedUnit", engine_lib::ReplaceSelectedUnit},
    {"DebugOutput", engine_lib::DebugOutput},
    {"Pause", engine_lib::Pause},
    {"Unpause", engine_lib::Unpause},
    {"DBExec", engine_lib::DBExec},
    {"CreateWalkMesh", engine_lib::CreateWalkMesh},
    {"make_mo", engine_lib::make_mo},
    {"OpenInterfaceWindow", engine_lib::OpenInterfaceWindow},
    {"InterfaceSignalReturn", engine_lib::InterfaceSignalReturn},
    {"InterfaceSignal", engine_lib::InterfaceSignal},
    {"GetServerTime", engine_lib::GetServerTime},
    {"AddToServerTime", engine_lib::AddToServerTime},
    {"ServerTimePast", engine_lib::ServerTimePast},
    {"TillServerTimePast", engine_lib::TillServerTimePast},
    {"ServerTimeToDateTime", engine_lib::ServerTimeToDateTime},
    {"SetSteamAchievement", engine_lib::SetSteamAchievement},
    {"Crash", engine_lib::Crash},
};

} // namespace

// Builds the map by filtering engine_functions, so a shared function is the same native function
// in both states. LuaGlobals_AddShared then adds its own entries to the same map.
std::map<std::string, int (*)(LuaState*)> LuaEngine_SharedFunctions()
{
    static const char* const names[] = {"GetServerTime", "AddToServerTime", "ServerTimePast",
                                        "TillServerTimePast", "ServerTimeToDateTime", "PlayMusic",
                                        "LoadMusic", "LengthMusic", "UnloadMusic", "IsPlayingMusic",
                                        "PauseMusic", "SeekMusic", "GetMusicVolume", "SetMusicVolume"};
    std::map<std::string, int (*)(LuaState*)> functions;
    // Names are compared as text, not as pointers. A listed name with no entry in engine_functions
    // is skipped without an error, so a misspelling shows up only as a function absent from the
    // interface's state.
    for (const lualib::LibFunction& f : engine_functions)
        for (const char* name : names)
            if (std::string(f.name) == name)
                functions[name] = f.function;
    LuaGlobals_AddShared(functions);
    return functions;
}

// Runs the whole setup in a fixed order. The two source lambdas read the_scenario and
// the_template_registry at each call, so the bindings see a scenario that is replaced later
// without another setup.
void LuaSetUp_Engine(LuaState* L)
{
    // The bindings reach the scenario and the templates only through these sources.
    LuaSetGameSources([] { return the_scenario; }, [] { return the_template_registry; });
    // Comes before every registration below, since each of them writes into the opened state.
    L->Open();
    RegisterEngineGlobals(L);
    // The engine's own handle types go in before the binding families, so they take the earlier
    // tags; swapping the two steps would renumber both groups.
    RegisterEngineHandleTypes(L);
    LuaSetUp_Globals(L);
    RegisterBindingFamilies(L);
    for (const lualib::LibFunction& f : engine_functions)
        L->RegisterFunction(f.name, f.function);
}
