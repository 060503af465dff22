#include "ui/interface_requests.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "app/records/user_file_name.h"
#include "audio/audio_system.h"
#include "platform/steam.h"
#include "render/raster.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/handle_names.h"
#include "script/sql_query.h"
#include "ui/interface.h"
#include "ui/interface_lua.h"
#include "ui/interface_methods.h"
#include "util/file.h"
#include "util/path.h"

namespace {

// --- the database ----------------------------------------------------------------------------

int Fetch(LuaState* L)
{
    LuaCheckSelfTypeNamed(L, LuaQueryTypeName);
    const uint64_t bits = LuaMemberHandleBits(L);
    GInterface* ui = GInterface::FindBySerial(LuaQueryOwner(bits));
    // A failed step ends the rows as at the end, but its message is worth a line.
    return LuaQuery_Fetch(L, ui ? &ui->DatabaseQuery() : nullptr, LuaQuerySerial(bits), true);
}

int DBQueryGet(LuaState* L) { return LuaQuery_Member(L, Fetch); }

// Interface:DBExec(sql): a "DBQuery" handle, the changed-row count or nil. The scripts' SQL
// reaches this database only (see the interface's constructor).
int Script_DBExec(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    const std::string statement(a.String());
    return LuaQuery_Exec(L, self.SharedDatabase(), self.DatabaseQuery(), statement,
                         self.LuaSerialNamed<GInterface>::Serial(), self.DBQueryTag());
}

// --- scenario names --------------------------------------------------------------------------

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The install folders of the subscribed workshop items; none while Steam is not running.
std::vector<std::string> WorkshopFolders()
{
    std::vector<std::string> folders;
    ISteamUGC* ugc = SteamUGC();
    const uint32_t count = ugc ? ugc->GetNumSubscribedItems() : 0;
    if (count == 0)
        return folders;
    std::vector<PublishedFileId_t> ids(count);
    ids.resize(ugc->GetSubscribedItems(ids.data(), count));
    for (PublishedFileId_t id : ids) {
        char folder[260] = {};
        uint64_t size = 0;
        uint32_t time_stamp = 0;
        if (ugc->GetItemInstallInfo(id, &size, folder, sizeof folder, &time_stamp))
            folders.emplace_back(folder);
    }
    return folders;
}

// A ".vyrscn" path below a subscribed item's install folder, as GetSteamWorkshopScenarios
// hands it out.
bool IsWorkshopScenario(const std::string& name)
{
    if (!Contains(name, ".vyrscn"))
        return false;
    for (const std::string& folder : WorkshopFolders()) {
        const size_t length = folder.size();
        if (name.size() > length + 1 && name.compare(0, length, folder) == 0 &&
            (name[length] == '\\' || name[length] == '/') && IsNameInsideFolder(name.substr(length + 1)))
            return true;
    }
    return false;
}

// A String or nil at the cursor (nil and an absent argument give the empty text).
std::string OptionalName(LuaArgs& a)
{
    std::string name;
    if (a.Has())
        a.OptString(name);
    return name;
}

void RequireScenarioName(LuaState* L, const std::string& name)
{
    if (!LuaInterface_AcceptsScenarioName(name))
        L->RaiseError("Scenario name \"" + name + "\" leaves the game's folders");
}

// The interface whose state L belongs to, found through the state's global "Interface".
GInterface* InterfaceOf(LuaState* L)
{
    const LuaValue& handle = L->GlobalValue("Interface");
    GInterface* ui = handle.IsHandleValue() ? GInterface::FindBySerial(handle.u) : nullptr;
    return ui && handle.tag == ui->InterfaceTag() ? ui : nullptr;
}

// The interface's request, which its next update hands to the engine; none when the state's
// "Interface" is gone.
cscenario_request* RequestOf(LuaState* L)
{
    GInterface* ui = InterfaceOf(L);
    return ui ? &ui->ScenarioRequest() : nullptr;
}

void Request(cscenario_request& request, const std::string& name)
{
    request.name = name;
    request.local_player = 1;
    request.random_seed = 13;
}

// The running scenario's name as a request names it: a saved game relative to the user folder.
std::string RunningScenarioName(const GScenario& scenario)
{
    const std::string& file = scenario.FileName();
    const std::string& folder = engine().user_folder;
    if (!folder.empty() && file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
        file[folder.size()] == '\\')
        return file.substr(folder.size() + 1);
    return file;
}

// --- display settings ------------------------------------------------------------------------

// Sizes a renderer cannot have become 0, its own choice of size.
int32_t DisplaySize(float x) { return x >= 0.0f && x < 65536.0f ? static_cast<int32_t>(x) : 0; }

// A run without a window keeps the keys for the next start.
bool HasSwapChain() { return raster.device && raster.device->swap_chain; }

} // namespace

bool LuaInterface_AcceptsScenarioName(const std::string& name)
{
    return IsNameInsideFolder(name) || IsWorkshopScenario(name);
}

bool LuaInterface_ScenarioFound(const std::string& name)
{
    return LuaInterface_AcceptsScenarioName(name) && !FindScenarioPath(name, engine().user_folder).empty();
}

int LuaInterface_ScenarioExists(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushBoolean(LuaInterface_ScenarioFound(OptionalName(a)));
    return 1;
}

// With a running scenario: that scenario again, offline.
int LuaInterface_RestartScenario(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    GInterface* ui = InterfaceOf(L);
    if (!the_scenario || !ui)
        return 0;
    Request(ui->ScenarioRequest(), RunningScenarioName(*the_scenario));
    ui->ScenarioRequestFlags() = 0;
    return 0;
}

// Replaces the request whether or not the scenario exists; the loader reports a missing one.
int LuaInterface_LoadScenario(LuaState* L)
{
    LuaArgs a(L);
    a.CountEither(1, 2);
    const std::string name = OptionalName(a);
    const bool has_music = a.Size() == 2;
    const std::string music = has_music ? OptionalName(a) : std::string();
    RequireScenarioName(L, name);
    const bool exists = LuaInterface_ScenarioFound(name);
    if (cscenario_request* request = RequestOf(L)) {
        Request(*request, name);
        if (has_music)
            request->loading_ogg = music;
    }
    L->PushBoolean(exists);
    return 1;
}

int LuaInterface_LoadPrevScenario(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    if (cscenario_request* request = RequestOf(L))
        Request(*request, engine().current_scenario);
    return 0;
}

// nil stores the empty text, with which a load keeps the music the engine's request has.
int LuaInterface_SetScenarioLoadingOgg(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string file = OptionalName(a);
    if (cscenario_request* request = RequestOf(L))
        request->loading_ogg = file;
    return 0;
}

// "<self>" is the running scenario's own name; the frame loop writes the queue in order.
int LuaInterface_SaveGame(LuaState* L)
{
    LuaArgs a(L);
    a.CountEither(0, 1);
    std::string name = OptionalName(a);
    if (name.empty() && (a.Size() == 0 || L->IsNil(1)))
        name = "<self>";
    // The name is joined to the user folder when the save is written.
    if (!IsNameInsideFolder(name))
        L->RaiseError("Save name \"" + name + "\" leaves the user folder");
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    engine().save_queue.push_back(name);
    return 0;
}

// {stem = install folder + "\" + name} for every scenario of every installed item; a later item's
// scenario of the same stem wins.
int LuaInterface_GetSteamWorkshopScenarios(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    L->PushNewTable();
    const int table = L->GetTop();
    for (const std::string& folder : WorkshopFolders()) {
        for (const auto& entry : stx::file::find_files(folder + "\\*.vyrscn")) {
            L->PushString(stx::path::stem(entry.first));
            L->PushString(folder + "\\" + entry.first);
            L->SetTable(table);
        }
    }
    return 1;
}

int LuaInterface_ChangeResolution(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const int32_t width = DisplaySize(std::trunc(a.Number()));
    const int32_t height = DisplaySize(std::trunc(a.Number()));
    clocal_saved_data& saved = main_local_saved_data();
    saved.set_float("ScreenResolutionX", static_cast<float>(width));
    saved.set_float("ScreenResolutionY", static_cast<float>(height));
    if (HasSwapChain())
        raster.Resize(width, height);
    return 0;
}

int LuaInterface_EnableFullScreen(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const bool on = a.Boolean();
    clocal_saved_data& saved = main_local_saved_data();
    saved.set_bool("WindowMode", !on);
    if (!HasSwapChain())
        return 0;
    if (on) {
        float width = 0.0f, height = 0.0f;
        saved.get_float("ScreenResolutionX", width);
        saved.get_float("ScreenResolutionY", height);
        raster.SetFullScreen(DisplaySize(width), DisplaySize(height));
    } else {
        raster.SetWindowed(); // nothing when already windowed
    }
    return 0;
}

// Read by the next present.
int LuaInterface_EnableVSync(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    main_local_saved_data().set_bool("VSync", a.Boolean());
    return 0;
}

int LuaInterface_HDRBlurDelta(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    main_local_saved_data().set_float("HDRBlurDelta", a.Number());
    return 0;
}

int LuaInterface_MSAASampleCount(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    main_local_saved_data().set_float("MSAASampleCount", std::trunc(a.Number()));
    return 0;
}

// The settings' distances for the voices made from now on and the listener block again; nothing
// more without a sound device.
int LuaInterface_ApplySoundSettings(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    const QuendralSetting& settings = quendral_setting();
    audio_system().ApplySoundSettings(settings.AudioDistanceFactor, settings.AudioMinDistance,
                                      settings.AudioMaxDistance, settings.AudioRollOffFactor);
    return 0;
}

void LuaInterface_AddDatabaseMethods(GInterfaceMethods& t) { LUA_BIND(t, DBExec, GInterfaceMethod<Script_DBExec>); }

int LuaInterface_RegisterDBQuery(GInterface& ui)
{
    LuaHandleType& type = ui.RegisterHandleType(LuaQueryTypeName);
    type.get = DBQueryGet;
    return type.index + LUA_TFIRSTHANDLETYPE;
}

void LuaInterface_AddSoundGlobals(GInterface& ui)
{
    ui.RegisterFunction("ApplySoundSettings", LuaInterface_ApplySoundSettings);
}

void LuaInterface_AddScenarioGlobals(GInterface& ui)
{
    ui.RegisterFunction("ScenarioExists", LuaInterface_ScenarioExists);
    ui.RegisterFunction("RestartScenario", LuaInterface_RestartScenario);
    ui.RegisterFunction("LoadScenario", LuaInterface_LoadScenario);
    ui.RegisterFunction("LoadPrevScenario", LuaInterface_LoadPrevScenario);
    ui.RegisterFunction("SetScenarioLoadingOgg", LuaInterface_SetScenarioLoadingOgg);
    ui.RegisterFunction("SaveGame", LuaInterface_SaveGame);
}

void LuaInterface_AddDisplayGlobals(GInterface& ui)
{
    ui.RegisterFunction("SetMouseCursor", LuaInterface_SetMouseCursor);
    ui.RegisterFunction("GetSteamWorkshopScenarios", LuaInterface_GetSteamWorkshopScenarios);
    ui.RegisterFunction("ChangeResolution", LuaInterface_ChangeResolution);
    ui.RegisterFunction("EnableFullScreen", LuaInterface_EnableFullScreen);
    ui.RegisterFunction("EnableVSync", LuaInterface_EnableVSync);
    ui.RegisterFunction("HDRBlurDelta", LuaInterface_HDRBlurDelta);
    ui.RegisterFunction("MSAASampleCount", LuaInterface_MSAASampleCount);
}
