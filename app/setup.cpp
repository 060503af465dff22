// The engine set-up and shut-down sequences. Each quoted log line is written
// at its place in the order; an exception leaves the sequence and is handled
// by the entry routine's guard.
#include "app/setup.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/frame.h"
#include "app/records/interface_data.h"
#include "app/intro_video.h"
#include "app/records/local_saved_data.h"
#include "app/records/main_script_state.h"
#include "app/records/settings.h"
#include "app/run_limits.h"
#include "app/sim_host.h"
#include "audio/audio_system.h"
#include "game/template_registry.h"
#include "online/online.h"
#include "platform/file.h"
#include "platform/steam.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "script/engine/engine_lib.h"
#include "script/message_hook.h"
#include "script/state.h"
#include "ui/chat_queue.h"
#include "ui/interface.h"
#include "util/log.h"
#include "util/pack_manager.h"
#include "util/sql.h"
#include "view/fog_of_war_texture.h"
#include "view/minimap.h"
#include "view/shadow_map.h"
#include "view/shared_effects.h"
#include "view/view_scene.h"

namespace {

constexpr char kStartScript[] = "Resource/Scripts/QuendralStartup.fus";

// Counts the processors this process may run on, not those installed: an affinity mask of 0xF
// gives 4. Only the low 32 bits are counted, and 0 means the query failed.
int CountProcessors()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
        return 0;
    return std::popcount(static_cast<uint32_t>(process_mask & 0xFFFFFFFFu));
}

void MakeUserFolder(cengine& e)
{
    // The folder must be known before the saved data, the gameplay database and the interface data
    // are opened, since each builds its path from it.
    e.user_folder = stx::user_folder_path();
    platform::create_directories(e.user_folder); // a failure shows later, when files are written
}

// Refuses what would reach other files, since scripts run SQL on it.
void OpenGameplayDatabase(cengine& e)
{
    e.gameplay_db = std::make_shared<stx::sql>(platform::native_path(e.user_folder + "\\Gameplay.vyrdb"));
    e.gameplay_db->restrict_for_scripts();
}

// Script errors go to the text queue too, unless the settings hide them.
void InstallScriptTextOutput()
{
    // Both lambdas look up their state when called. The output is installed before the chat queue
    // is created, so a line that arrives earlier finds a null pointer and is dropped from the
    // queue.
    ScriptTextOutput output;
    output.hide_errors = [] { return quendral_setting().HideErrors; };
    output.append_line = [](const char* text) {
        if (the_chat_queue)
            the_chat_queue->AddLine(text);
    };
    ScriptSetTextOutput(output);
}

// Empties its own queue once and ends.
void PumpOwnQueue()
{
    MSG msg;
    // With a null window, PeekMessageA sees only messages of the calling thread, so this never
    // takes messages meant for the main window's thread.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A pointer the manager keeps owning.
template <class R>
std::shared_ptr<R> Borrowed(R* resource)
{
    // The aliasing constructor with an empty owner gives a pointer without a control block: get()
    // works, but use_count() is 0 and no copy ever deletes the resource. Its lifetime stays with
    // the manager's Acquire and Release.
    return std::shared_ptr<R>(std::shared_ptr<R>(), resource);
}

template <class Manager>
auto AcquireEntry(Manager& manager, const std::string& name)
{
    auto* resource = manager.FindOrCreate(name);
    // A resource that could not be found or created is not acquired, and the caller gets a null
    // pointer.
    if (resource)
        manager.Acquire(resource);
    return Borrowed(resource);
}

void AcquireRallyFlag(cengine& e)
{
    const QuendralSetting& s = quendral_setting();
    e.rally_flag_mesh = AcquireEntry(raster.MeshManager, s.RallyFlagMesh);
    e.rally_flag_texture = Borrowed(raster.TextureManager.Get(s.RallyFlagTexture));
    e.rally_flag_mask = Borrowed(raster.TextureManager.Get(s.RallyFlagPlayerMask));
    // The animation is optional: with an empty name its pointer stays null, so users of the flag
    // have to allow for that.
    if (!s.RallyFlagAnimation.empty())
        e.rally_flag_animation = AcquireEntry(raster.AnimationManager, s.RallyFlagAnimation);
}

void ReleaseRallyFlag(cengine& e)
{
    // Each resource goes back to its manager before its pointer is reset. The reset alone would
    // release nothing, since these pointers do not own, and after it get() would have nothing left
    // to hand over.
    raster.MeshManager.Release(e.rally_flag_mesh.get());
    raster.TextureManager.Release(e.rally_flag_texture.get());
    raster.TextureManager.Release(e.rally_flag_mask.get());
    raster.AnimationManager.Release(e.rally_flag_animation.get());
    e.rally_flag_mesh.reset();
    e.rally_flag_texture.reset();
    e.rally_flag_mask.reset();
    e.rally_flag_animation.reset();
}

// The ground circle the map view draws, copied under the interface's mutex.
GFXGroundCircle InterfaceGroundCircle()
{
    // The renderer may ask while no interface exists, as after take-down has deleted it; it then
    // gets a default circle.
    if (!the_interface)
        return {};
    const GInterface::GroundCircle c = the_interface->DrawnGroundCircle();
    return GFXGroundCircle{c.x, c.y, c.radius};
}

void SetUpSharedRenderResources(cengine& e)
{
    SetUp_ParticleTextureList();
    SetUp_MapObjectEffects();
    SetUp_TerrainEffects();
    SetUp_WaterEffects();
    SetUp_SkyEffects();
    // The three objects are created once and kept: releasing them leaves the pointers set, so a
    // later set-up calls SetUp on the same objects.
    if (!e.fog_texture)
        e.fog_texture = std::make_shared<GFXFogOfWarTexture>();
    if (!e.minimap)
        e.minimap = std::make_shared<GFXMinimap>();
    if (!e.shadow_map)
        e.shadow_map = std::make_shared<GFXShadowMap>();
    e.fog_texture->SetUp();
    e.minimap->SetUp();
    e.shadow_map->SetUp();
    SetGroundCircleSource(&InterfaceGroundCircle);
}

void ReleaseSharedRenderResources(cengine& e)
{
    // The callback is withdrawn first, so nothing asks for the circle while the resources are
    // being released.
    SetGroundCircleSource(nullptr);
    Release_MapObjectEffects();
    Release_TerrainEffects();
    Release_WaterEffects();
    Release_SkyResources();
    ReleaseMSAASharedResources();
    ReleaseHDRSharedResources();
    if (e.fog_texture)
        e.fog_texture->Release();
    if (e.minimap)
        e.minimap->Release();
    if (e.shadow_map)
        e.shadow_map->Release();
}

void RunStartScript(LuaState* L)
{
    std::string text;
    // A missing start script is logged and skipped; set-up goes on without it.
    if (!CPackManager::ReadFile(kStartScript, text)) {
        program_log() << "Couldn't open engine start script \"" << kStartScript << "\"" << std::endl;
        return;
    }
    const int top = L->GetTop();
    // The script is called only when it compiled, which Compile reports as 0. Restoring the top
    // then drops whatever either step left on the stack.
    if (L->Compile(text.data(), text.size(), kStartScript) == 0)
        L->CallFunctionUnnamed(0);
    L->SetTop(top);
}

void LoadStartScenario(cengine& e)
{
    cscenario_request& request = e.scenario_request;
    if (request.name.empty())
        return;
    // A scenario that already runs may have a step on its own thread, which must end before the
    // load replaces what it works on.
    if (the_scenario)
        the_scenario->JoinStepThread();
    the_interface->OnChangeLoadingText("Loading Scenario " + request.name);
    the_interface->ClearCinematic();
    e.current_scenario = request.name;
    LoadScenario(engine_sim_host(), request.name, request.loading_ogg, request.local_player,
                 static_cast<uint32_t>(request.random_seed));
    // Must come straight after the load, because it judges success by whether the_scenario is set.
    // The same pointer is tested again below, since a failed load can leave it null.
    RunLimits_AfterLoad(request.name);
    if (the_scenario)
        the_interface->OnFinishedLoadingScenario(the_scenario->Cinematic());
    // An empty name marks the request as served. It is cleared last because the calls above still
    // use it.
    request.name.clear();
}

void CallOnAppExit()
{
    if (the_interface)
        the_interface->CallHook("OnAppExit");
}

} // namespace

// The order of the steps carries their dependencies. The user folder comes before the files in it,
// the script state before the settings made from it, and the saved data, pack manager and settings
// before the display and audio steps that read them. The interface exists before the start script
// runs, and the start scenario is loaded last, on top of all the rest.
void Quendral_SetUp(bool full_window, const std::string& start_scenario, bool show_intro)
{
    lout& log = program_log();
    cengine& e = engine();
    log << "Quendral_SetUp" << std::endl;
    SteamAPI_Init();
    e.processor_count = CountProcessors();
    MakeUserFolder(e);
    main_local_saved_data().load(e.user_folder, "local_saved_data");
    log << "Quendral Setting Up " << 0 << "," << (full_window ? 1 : 0) << std::endl;
    log << "Found " << e.processor_count << " Proccessors" << std::endl;
    OpenGameplayDatabase(e);

    log << "Lua Opened" << std::endl;
    LuaState* L = &main_script_state();
    LuaSetUp_Engine(L);
    InstallScriptTextOutput();
    log << "Lua Set Up" << std::endl;
    CPackManager::Initialize();
    log << "PackManager Initialized" << std::endl;
    SetUp_DefaultSettings(L);
    log << "Default Settings Initialized" << std::endl;
    clocal_saved_data::register_script_functions(L);

    SetUp_Display(app_state.main_window, full_window);
    SetUp_Audio(app_state.main_window);
    if (show_intro) {
        PlayIntroVideo("introvid");
        log << "Video Done" << std::endl;
    }

    // A thread that cannot start (a low address-space limit) leaves only its
    // own empty queue unpumped: set-up goes on.
    std::thread message_thread;
    try {
        message_thread = std::thread(PumpOwnQueue);
    } catch (const std::system_error& e) {
        log << "Message Thread not started: " << e.what() << std::endl;
    }
    the_chat_queue = new cchat_queue();
    GInterface::ShareMainStateFunctions(LuaEngine_SharedFunctions());
    // With DrawInterface off the script path is null, but the object is still created, so the
    // calls below and in LoadStartScenario use the_interface without a check.
    the_interface = new GInterface(
        quendral_setting().DrawInterface ? "Resource/Interface/GameMain.fus" : nullptr, start_scenario);
    log << "Interface Created" << std::endl;
    // From now on what the online client learns reaches the interface scripts.
    online_client().set_hooks(the_interface);
    the_interface->OnChangeLoadingText("Loading Basics");
    log << "Interface First Render" << std::endl;
    // Joining a thread that never started would throw, hence the test; one that did start must be
    // joined before its std::thread object is destroyed, or the program terminates.
    if (message_thread.joinable())
        message_thread.join();
    log << "Message Thread joined" << std::endl;

    AcquireRallyFlag(e);
    SetUpSharedRenderResources(e);
    the_interface->OnChangeLoadingText("Loading Object Scripts");
    // Any registry left from an earlier set-up goes first, so the templates are loaded into an
    // empty one.
    delete_singleton(the_template_registry);
    the_template_registry = new GTemplateRegistry();
    the_template_registry->Load(engine_sim_host());
    log << "Quendral SetUp Complete" << std::endl;

    the_interface->OnChangeLoadingText("Loading QuendralStartup.fus");
    RunStartScript(L);
    the_interface->OnChangeLoadingText("Loading InterfaceData Hack");
    ReadInterfaceData(L, e.user_folder);

    the_interface->Update(0, 0, false, nullptr, nullptr, nullptr);
    LoadStartScenario(e);
}

// Takes things down roughly against the order of set-up, users before what they use. The step
// thread is joined first, so that neither the exit hook nor the saves run beside a simulation
// step.
void Quendral_TakeDown()
{
    cengine& e = engine();
    lout& log = program_log();
    if (the_scenario)
        the_scenario->JoinStepThread();
    CallOnAppExit();
    // Comes after the exit hook and before the scenario is deleted, so saves still queued at that
    // point are handled while there is a scenario to save.
    ProcessPendingSaves();
    online_client().shutdown();
    if (the_scenario) {
        online_client().end_multiplayer_game();
        delete_singleton(the_scenario);
    }
    // The client holds a plain pointer to the interface, which would dangle if the interface were
    // deleted first.
    online_client().set_hooks(nullptr);
    delete_singleton(the_interface);
    // The cursors go with the window layer still up, not with the engine record at exit.
    e.current_cursor.reset();
    e.cursors.clear();
    delete_singleton(the_chat_queue);
    delete_singleton(the_template_registry);
    // Both releases go through the raster's managers or device resources, so they have to come
    // before raster.TakeDown.
    ReleaseRallyFlag(e);
    ReleaseSharedRenderResources(e);
    raster.TakeDown();
    audio_system().TakeDown();
    // Reads from the main script state, so it must run before CloseMainScriptState below.
    WriteInterfaceData(&main_script_state(), e.user_folder);
    CPackManager::Destroy();
    log << "Pack Manager Destroyed" << std::endl;
    // The script side closes first: queries, then the state. Only then does the engine drop its
    // reference to the database that scripts query.
    LuaEngine_CloseQueries();
    CloseMainScriptState();
    e.gameplay_db.reset();
    log << "Lua Closed" << std::endl;
    if (quendral_setting().shut_down_steam)
        SteamAPI_Shutdown();
}
