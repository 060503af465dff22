// The frame loop: scenario requests between steps, the fixed 250 ms step driven
// by an accumulator that never owes more than one step, interpolated
// rendering, the inactive-window path, present, settings write-back, the frame
// clock and URL opening.
#include "app/frame.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/event_log.h"
#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/engine_clock.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "app/records/user_file_name.h"
#include "app/records/main_script_state.h"
#include "app/run_limits.h"
#include "app/sim_host.h"
#include "game/template_registry.h"
#include "online/online.h"
#include "platform/backend.h"
#include "platform/dsound.h"
#include "platform/steam.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "ui/interface.h"
#include "util/log.h"
#include "util/path.h"

namespace {

constexpr int64_t kStep = engine_clock::step_ticks;
constexpr char kSaveExtension[] = ".vyrsav";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool StartsWith(const std::string& text, const char* start)
{
    return text.rfind(start, 0) == 0;
}

bool SaveQueueEmpty(cengine& e)
{
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    return e.save_queue.empty();
}

bool LoadRequested(cengine& e)
{
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    return !e.scenario_request.name.empty();
}

// The file name below the user folder that a queued save name stands for.
std::string SaveFileName(const std::string& queued, const GScenario& scenario)
{
    std::string name = queued;
    if (name == "<self>") {
        if (EndsWith(scenario.FileName(), kSaveExtension))
            name = scenario.FileName();
        else
            name = "Saves/" + stx::path::stem(scenario.FileName()) + kSaveExtension;
    }
    if (!EndsWith(name, kSaveExtension))
        name += kSaveExtension;
    return name;
}

void BindClearedBackBuffer()
{
    if (!raster.device || !raster.device->swap_chain || !raster.default_depth_buffer)
        return;
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    dxdevice& device = *raster.device;
    device.clear_render_target(*device.swap_chain, black);
    device.clear_depth_stencil(*raster.default_depth_buffer, 1.0f, 0);
    device.set_render_target(device.swap_chain, raster.default_depth_buffer, dxviewport{});
}

void Present(int sync_interval)
{
    if (raster.device && raster.device->swap_chain)
        raster.device->swap_chain->present(sync_interval);
}

// Shown while the old scenario goes and the new one loads.
void DrawInterfaceOnlyFrame()
{
    BindClearedBackBuffer();
    if (quendral_setting().DrawInterface && the_interface)
        the_interface->DrawGUIDefaultLights();
    Present(0);
}

bool MatchInState(int state)
{
    const conline& net = online_client();
    return net.match && net.match->state == state;
}

void ChangeScenario(cengine& e)
{
    if (the_scenario)
        the_scenario->JoinStepThread();
    DrawInterfaceOnlyFrame();
    if (the_scenario) {
        if (!MatchInState(conline_match::state_launching))
            online_client().end_multiplayer_game();
        delete_singleton(the_scenario);
    }
    // Every scenario starts from freshly loaded templates.
    GTemplateRegistry* old_registry = the_template_registry;
    the_template_registry = new GTemplateRegistry();
    delete old_registry;
    the_template_registry->Load(engine_sim_host());

    if (the_interface)
        the_interface->ClearCinematic();
    cscenario_request request;
    {
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        request = e.scenario_request;
    }
    e.current_scenario = request.name;
    LoadScenario(engine_sim_host(), request.name, request.loading_ogg, request.local_player,
                 static_cast<uint32_t>(request.random_seed));
    RunLimits_AfterLoad(request.name);
    {
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        e.scenario_request.clear();
    }
    RunLimits_ScenarioChanged();
    if (!the_scenario)
        return;
    if (the_interface)
        the_interface->OnFinishedLoadingScenario(the_scenario->Cinematic());
    if (MatchInState(conline_match::state_launching)) {
        online_client().match->state = conline_match::state_in_game;
        online_client().match->out_of_sync = false;
    }
}

// The local player's events of the finished step go out as its turn; a
// machine without an interface still sends its (empty) turn, or every other
// player would wait for it.
void SubmitLocalTurn(GScenario& s)
{
    std::vector<GInputEvent> none;
    std::vector<GInputEvent>& pending = the_interface ? the_interface->PendingInputEvents() : none;
    online_client().submit_local_input(s.StepCounter(), s.StateHash(), pending);
    pending.clear();
}

// The turn of an online match: true when it was complete and its inputs ran.
void RunMatchTurn(GScenario& s)
{
    conline& net = online_client();
    if (!net.advance_turn(s.StepCounter())) {
        s.SetWaitingForTurn(true);
        return;
    }
    if (net.check_sync(s.StepCounter()) && quendral_setting().MakeOutOfSyncDump) {
        s.WriteGameDump();
        frame_step_due() = false;
        SendMessageA(app_state.main_window, WM_DESTROY, 0, 0);
    }
    s.SetWaitingForTurn(false);
    for (int player = 1; player < GScenario::player_slots; ++player)
        if (GPlayer* p = s.Player(player))
            net.take_turn_input(s.StepCounter(), static_cast<uint32_t>(player - 1),
                                p->InputEvents);
    RunLoggedPlayerInputs(s, true);
}

// BRX_GAME_DUMP_AT_STEP: the dump of a chosen step, at the point where a
// failed sync check writes it, once per run; the game goes on.
void DumpAtChosenStep(GScenario& s)
{
    static bool written = false;
    const int64_t step = platform::settings().game_dump_at_step;
    if (written || step < 0 || s.StepCounter() != static_cast<uint64_t>(step))
        return;
    written = true;
    s.WriteGameDump();
}

// BRX_DESYNC_AT_STEP: this machine alone changes its state (the script
// random stream moves on by one draw) just before step N (the one traced as
// "Step N hash ...") starts, so that the state hash of that step differs from
// the other machines' and the sync check has a mismatch to find.
void DesyncAtChosenStep(GScenario& s)
{
    static bool done = false;
    const int64_t step = platform::settings().desync_at_step;
    if (done || step < 0 || s.StepCounter() != static_cast<uint64_t>(step))
        return;
    done = true;
    engine_sim_host().RandomDraw();
    program_log() << "Desync: one random draw before step " << step << std::endl;
}

void RunScenarioStep(cengine& e, GScenario& s)
{
    if (!s.WaitingForTurn()) {
        s.FinishStep();
        platform::step_finished(static_cast<int64_t>(s.StepCounter()));
        if (the_interface)
            the_interface->Update(s.StepCounter(), s.StateHash(), s.Cinematic(), s.LocalPlayer(), s.MinimapTexture(),
                                  s.MainState());
        // The interface hands its events to the match itself; without it (or without a local
        // player) the turn still goes out, so that the other machines do not wait for it.
        if (MatchInState(conline_match::state_in_game) && !(the_interface && s.LocalPlayer()))
            SubmitLocalTurn(s);
        DumpAtChosenStep(s);
        if (RunLimits_AfterFinishStep(s))
            return; // the run has its steps: no further step starts
    }
    if (MatchInState(conline_match::state_in_game))
        RunMatchTurn(s);
    else {
        s.SetWaitingForTurn(false); // a match that ended while this step waited for it
        RunLoggedPlayerInputs(s, false);
    }
    s.SwapBuffers();
    if (the_interface)
        the_interface->SetAttachmentGetter(s.CurrentScene());
    if (s.WaitingForTurn())
        return; // the same turn is tried again next frame
    e.step_accumulator -= kStep;
    s.FlushPendingDeletes();
    DesyncAtChosenStep(s);
    s.StartStep();
}

float FrameSeconds(const cengine& e) { return static_cast<float>(engine_clock::to_seconds(e.frame_delta)); }

void RenderScenarioFrame(cengine& e, GScenario& s)
{
    if (e.render_map) {
        s.UpdateMusic(FrameSeconds(e));
        const float fraction = s.UpdateInterpolation();
        if (GFXMapScene* scene = s.CurrentScene())
            scene->Render(fraction);
    }
    online_client().update();
    if (quendral_setting().DrawInterface && the_interface) {
        the_interface->FrameUpdate(FrameSeconds(e));
        the_interface->DrawGUI(s.PlayerColors());
    }
}

void RenderInterfaceFrame(cengine& e)
{
    BindClearedBackBuffer();
    online_client().update();
    if (quendral_setting().DrawInterface && the_interface) {
        the_interface->FrameUpdate(FrameSeconds(e));
        the_interface->DrawGUIDefaultLights();
    }
}

// Nothing is drawn or heard, and the frame is not presented.
void InactiveFrame(cengine& e)
{
    online_client().update();
    if (quendral_setting().DrawInterface && the_interface)
        the_interface->FrameUpdate(FrameSeconds(e));
    if (the_scenario)
        the_scenario->SilenceMusic();
    e.present_allowed = false;
}

// The scaled frame length, truncated toward zero and never more than one step.
int64_t ScaledFrameDelta(int64_t elapsed, float game_speed)
{
    if (game_speed == 1.0f)
        return elapsed < kStep ? elapsed : kStep;
    const float scaled = static_cast<float>(elapsed) * game_speed;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= static_cast<float>(kStep))
        return kStep;
    if (scaled <= -9.2e18f)
        return INT64_MIN;
    return static_cast<int64_t>(scaled);
}

void AdvanceFrameClock(cengine& e)
{
    if (e.frame_start == 0) {
        e.frame_delta = 0;
    } else {
        e.frame_end = engine_clock::now();
        const engine_clock::duration length = engine_clock::frame_length(e.frame_start, e.frame_end);
        // A sound file keeps the frame clock's time, as a device keeps the wall clock's.
        platform::advance_file_sound_output(length, engine_clock::ticks_per_second);
        e.frame_delta = ScaledFrameDelta(length, e.game_speed);
    }
    if (e.frame_delta > kStep)
        e.frame_delta = kStep;
    // At most one step is owed: a long frame loses the excess. A negative game
    // speed drains the accumulator, but never past the end of its range.
    if (e.frame_delta < 0 && e.step_accumulator < INT64_MIN - e.frame_delta)
        e.step_accumulator = INT64_MIN;
    else
        e.step_accumulator += e.frame_delta;
    if (e.step_accumulator > kStep)
        e.step_accumulator = kStep;
}

void OpenRequestedUrl(cengine& e)
{
    if (e.url_to_open.empty())
        return;
    if (StartsWith(e.url_to_open, "http://") || StartsWith(e.url_to_open, "https://")) {
        ShowWindow(app_state.main_window, SW_MINIMIZE);
        ShellExecuteA(nullptr, "open", e.url_to_open.c_str(), "", nullptr, SW_SHOWNORMAL);
    }
    e.url_to_open.clear();
}

} // namespace

bool& frame_step_due()
{
    static bool step_due = false;
    return step_due;
}

void ProcessPendingSaves()
{
    cengine& e = engine();
    if (SaveQueueEmpty(e))
        return;
    if (!the_scenario) {
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        e.save_queue.clear();
        return;
    }
    the_scenario->JoinStepThread();
    std::vector<std::string> queue;
    {
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        queue.swap(e.save_queue);
    }
    for (const std::string& queued : queue) {
        program_log() << "Saving Scenario " << queued << std::endl;
        const std::string name = SaveFileName(queued, *the_scenario);
        if (!IsNameInsideFolder(name)) {
            program_log() << "Save name leaves the user folder: " << name << std::endl;
            continue;
        }
        the_scenario->Save(e.user_folder + "\\" + name);
    }
}

void Quendral_FrameBegin()
{
    cengine& e = engine();
    online_client().login_from_setting();
    if (e.logout_requested) {
        e.logout_requested = false;
        online_client().logout();
    }
    ProcessPendingSaves();
    // A scenario change waits for a frame in which a step was due.
    if (LoadRequested(e) && (!the_scenario || frame_step_due()))
        ChangeScenario(e);
    {
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        e.random_map_request.clear();
    }
    e.frame_start = engine_clock::now();
}

void Quendral_FrameStepAndRender()
{
    cengine& e = engine();
    frame_step_due() = false;
    if (!the_scenario && RunLimits_WithoutScenario(LoadRequested(e) || online_client().awaits_match()))
        return;
    if (e.step_accumulator >= kStep) {
        frame_step_due() = true;
        if (the_scenario) {
            RunScenarioStep(e, *the_scenario);
        } else {
            if (the_interface)
                the_interface->Update(0, 0, false, nullptr, nullptr, nullptr);
            e.step_accumulator -= kStep;
        }
    }
    if (e.window_active) {
        if (the_scenario)
            RenderScenarioFrame(e, *the_scenario);
        else
            RenderInterfaceFrame(e);
    } else {
        InactiveFrame(e);
    }
    SteamAPI_RunCallbacks();
}

void Quendral_FrameEnd()
{
    cengine& e = engine();
    if (e.present_allowed) {
        if (e.window_active) {
            bool vsync = true; // missing key: on
            main_local_saved_data().get_bool("VSync", vsync);
            Present(vsync ? 1 : 0);
        }
    } else {
        e.present_allowed = true; // a frame whose rendering was skipped is never shown
    }
    raster.AnimationManager.UpdateLoaded();
    raster.MeshManager.UpdateLoaded();
    raster.TextureManager.UpdateLoaded();
    WriteChangedLocalSavedData();
    AdvanceFrameClock(e);
    OpenRequestedUrl(e);
}
