/*
 * Answers a scenario's calls on the engine by passing them on to process-wide records and objects,
 * so an answer shows the state at the moment of the call. The stance functions are the exception:
 * the host keeps them and ties them to the main script state they came from. The text queue and
 * the interface may be null, and text meant for them is then dropped.
 */
#include "app/sim_host.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/interface_data.h"
#include "app/records/main_script_state.h"
#include "app/records/settings.h"
#include "bindings/bind_creature.h"
#include "script/engine/script_random.h"
#include "script/object_ref.h"
#include "script/state.h"
#include "ui/chat_queue.h"
#include "ui/interface.h"
#include "view/view_scene.h"

#include <algorithm>
#include <chrono>
#include <thread>

LuaState* GEngineSimHost::MainState()
{
    // The record can be reached even while no state is open, so its g pointer tells the two cases
    // apart and callers must be ready for null.
    LuaState& L = main_script_state();
    return L.g ? &L : nullptr; // not yet opened
}

// Returns a copy, so a caller that keeps it does not see later changes to the settings record. A
// setting left out here never reaches the copy.
GSimSettings GEngineSimHost::Settings() const
{
    const QuendralSetting& s = quendral_setting();
    GSimSettings out;
    out.EnableFogofWar = s.EnableFogofWar;
    out.EnableTriggerScript = s.EnableTriggerScript;
    out.EnableUnitAI = s.EnableUnitAI;
    out.LogLuaRandom = s.LogLuaRandom;
    out.LogMapObjectCreation = s.LogMapObjectCreation;
    out.LogProjectiles = s.LogProjectiles;
    out.LuaExecutionTimeLimit = s.LuaExecutionTimeLimit;
    out.MaxTaskedPerStep = s.MaxTaskedPerStep;
    out.MaxSelectedUnits = s.MaxSelectedUnits;
    out.MaxSelectedBattalions = s.MaxSelectedBattalions;
    out.InlineStep = !s.step_on_own_thread;
    out.DrawCollisionMapLevel = s.DrawCollisionMapLevel;
    // Filled by position, so these twelve values must keep the order in which the target declares
    // its members; two swapped values of one type would still compile.
    out.map = {s.ViewDefaultAngle,    s.ViewDefaultHover,      s.ViewHoverMin,          s.ViewHoverMax,
               s.ViewZoomedInPitch,   s.ViewZoomedOutPitch,    s.ViewZoomedOutFarPlane, s.MaxShadowDistance,
               s.PathMapUpdatePerStepLimit, s.ObstructedWaterDepth, s.ViewDefaultFov, s.ViewZoomedInFarPlane};
    out.DrawHiddenUnits = s.DrawHiddenUnits;
    out.DoThoroughOutofSyncCheck = s.DoThoroughOutofSyncCheck;
    out.QuickUnitDeath = s.QuickUnitDeath;
    out.CollisionForce = s.CollisionForce;
    out.FriendlyCollisionSlowDownFactor = s.FriendlyCollisionSlowDownFactor;
    out.AutoAttackMoveLimit = s.AutoAttackMoveLimit;
    out.FadeTop = s.fade_top;
    out.FadeTopBegin = s.FadeTopBegin;
    out.FadeTopRate = s.FadeTopRate;
    return out;
}

// The first parentheses fetch the shared generator and the second draw from it, so an extra draw
// shifts the numbers that follow.
uint32_t GEngineSimHost::RandomDraw() { return static_cast<uint32_t>(ScriptRandomEngine()()); }
void GEngineSimHost::SeedRandom(uint32_t seed) { ScriptRandomSeed(seed); }
int64_t GEngineSimHost::StepAccumulator() const { return engine().step_accumulator; }
void GEngineSimHost::ResetStepAccumulator() { engine().step_accumulator = 0; }
bool GEngineSimHost::WindowActive() const { return engine().window_active; }

void GEngineSimHost::PlayerColor(int slot, bool minimap, float out[3])
{
    QuendralSetting& s = quendral_setting();
    const QuendralColor& colour = (minimap ? s.PlayerMiniMapColor : s.PlayerColor)[slot];
    std::copy(colour.begin(), colour.end(), out);
}

void GEngineSimHost::SaveInterfaceData(uint32_t step_count) { SaveInterfaceDataAtStep(step_count); }

bool GEngineSimHost::InterfaceDataText(LuaState* L, std::string& text)
{
    // The leading :: picks the free function; without it the name would find this member, which
    // would call itself without end.
    return ::InterfaceDataText(L, text);
}

GTemplateRegistry* GEngineSimHost::Registry() { return the_template_registry; }

void GEngineSimHost::QueueText(const std::string& line)
{
    if (the_chat_queue)
        the_chat_queue->AddLine(line);
}

void GEngineSimHost::SetCurrentActioner(const std::string& name) { engine().current_actioner = name; }

const GStanceFunctions& GEngineSimHost::StanceActioners()
{
    // Made the first time a scenario asks, and again for a main state opened anew.
    LuaState* L = MainState();
    // With no main state open the functions are dropped, so none of a closed state are kept.
    // Otherwise Aggressive stands for the whole set when the universes are compared, since the set
    // is assigned as one.
    if (!L)
        stances_ = {};
    else if (stances_.Aggressive.Universe() != L->g)
        stances_ = LuaStanceActioners(L);
    return stances_;
}

void GEngineSimHost::LoadingText(const std::string& text)
{
    if (the_interface)
        the_interface->OnChangeLoadingText(text);
}

std::string GEngineSimHost::UserFolder() const { return engine().user_folder; }
void GEngineSimHost::SetRunningScenario(GScenario* scenario) { the_scenario = scenario; }

void GEngineSimHost::Pause(int32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The view's factory lives for the whole process, past every scenario.
GFXSceneFactory* GEngineSimHost::Scenes() { return &view_scene_factory(); }
std::deque<uint8_t>& GEngineSimHost::CreationEvents() { return engine().creation_flag_stack; }
void GEngineSimHost::SetNoScriptNames(bool on) { engine().no_script_names = on; }

void GEngineSimHost::CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration)
{
    object.CopyCustomProperties(declaration);
}

void GEngineSimHost::WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                                           const CLuaObjectRef& declaration)
{
    object.WriteCustomProperties(out, declaration);
}

GSimHost& engine_sim_host()
{
    // Built on the first call and kept until the process ends, so stances_ carries over from one
    // scenario to the next.
    static GEngineSimHost host;
    return host;
}
