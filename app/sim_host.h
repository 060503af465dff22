// The engine's host of the simulation: what a scenario reads and writes of
// the engine comes from the engine records, the settings, the script random
// engine, InterfaceData, the template registry, the text queue, the interface
// and the map view's scene factory. One host serves every scenario of the
// process; a test may derive from it to give its scenarios other scenes.
//
// Threads: as the scenario calls it; the records it reads follow their own
// rules (the step thread owns the main script state while a step runs).
#pragma once

#include "scenario/sim_host.h"

class GEngineSimHost : public GSimHost {
public:
    LuaState* MainState() override;
    GSimSettings Settings() const override;
    uint32_t RandomDraw() override;
    void SeedRandom(uint32_t seed) override;
    int64_t StepAccumulator() const override;
    void ResetStepAccumulator() override;
    bool WindowActive() const override;
    void PlayerColor(int slot, bool minimap, float out[3]) override;
    void SaveInterfaceData(uint32_t step_count) override;
    bool InterfaceDataText(LuaState* L, std::string& text) override;
    GTemplateRegistry* Registry() override;
    void QueueText(const std::string& line) override;
    void SetCurrentActioner(const std::string& name) override;
    const GStanceFunctions& StanceActioners() override;
    void LoadingText(const std::string& text) override;
    std::string UserFolder() const override;
    void SetRunningScenario(GScenario* scenario) override;
    void Pause(int32_t milliseconds) override;
    GFXSceneFactory* Scenes() override;
    std::deque<uint8_t>& CreationEvents() override;
    void SetNoScriptNames(bool on) override;
    void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration) override;
    void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                               const CLuaObjectRef& declaration) override;

private:
    GStanceFunctions stances_;
};

// The one host of the engine's scenarios.
GSimHost& engine_sim_host();
