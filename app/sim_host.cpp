#include "app/sim_host.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/interface_data.h"
#include "app/records/main_script_state.h"
#include "app/records/settings.h"
#include "script/engine/script_random.h"
#include "script/object_ref.h"
#include "script/state.h"
#include "ui/chat_queue.h"
#include "ui/interface.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

class GEngineSimHost : public GSimHost {
public:
    LuaState* MainState() override
    {
        LuaState& L = main_script_state();
        return L.g ? &L : nullptr; // not yet opened
    }

    GSimSettings Settings() const override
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
        out.map = {s.ViewDefaultAngle,    s.ViewDefaultHover,      s.ViewHoverMin,          s.ViewHoverMax,
                   s.ViewZoomedInPitch,   s.ViewZoomedOutPitch,    s.ViewZoomedOutFarPlane, s.MaxShadowDistance,
                   s.PathMapUpdatePerStepLimit, s.ObstructedWaterDepth};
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

    uint32_t RandomDraw() override { return static_cast<uint32_t>(ScriptRandomEngine()()); }
    void SeedRandom(uint32_t seed) override { ScriptRandomSeed(seed); }
    int64_t StepAccumulator() const override { return engine().step_accumulator; }
    void ResetStepAccumulator() override { engine().step_accumulator = 0; }
    bool WindowActive() const override { return engine().window_active; }

    void PlayerColor(int slot, bool minimap, float out[3]) override
    {
        QuendralSetting& s = quendral_setting();
        const QuendralColor& colour = (minimap ? s.PlayerMiniMapColor : s.PlayerColor)[slot];
        std::copy(colour.begin(), colour.end(), out);
    }

    void SaveInterfaceData(uint32_t step_count) override { SaveInterfaceDataAtStep(step_count); }
    bool InterfaceDataText(LuaState* L, std::string& text) override { return ::InterfaceDataText(L, text); }

    GTemplateRegistry* Registry() override { return the_template_registry; }

    void QueueText(const std::string& line) override
    {
        if (the_chat_queue)
            the_chat_queue->AddLine(line);
    }
    void SetCurrentActioner(const std::string& name) override { engine().current_actioner = name; }
    void LoadingText(const std::string& text) override
    {
        if (the_interface)
            the_interface->OnChangeLoadingText(text);
    }

    std::string UserFolder() const override { return engine().user_folder; }
    void SetRunningScenario(GScenario* scenario) override { the_scenario = scenario; }
    void Pause(int32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    std::deque<uint8_t>& CreationEvents() override { return engine().creation_flag_stack; }
    void SetNoScriptNames(bool on) override { engine().no_script_names = on; }

    void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration) override
    {
        object.CopyCustomProperties(declaration);
    }
    void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                               const CLuaObjectRef& declaration) override
    {
        object.WriteCustomProperties(out, declaration);
    }
};

} // namespace

GSimHost& engine_sim_host()
{
    static GEngineSimHost host;
    return host;
}
