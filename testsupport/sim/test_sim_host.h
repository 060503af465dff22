// The host of scenarios made by tests: every answer the simulation asks of
// the engine is a field the test sets, and every call it makes upward is
// recorded in a field the test reads. Nothing is quiet: a scenario made on
// this host sees exactly what the test gave it.
#pragma once

#include "scenario/sim_host.h"

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

class GTestSimHost : public GSimHost {
public:
    LuaState* MainState() override { return main_state; }
    GSimSettings Settings() const override { return settings; }

    uint32_t RandomDraw() override { return static_cast<uint32_t>(random()); }
    void SeedRandom(uint32_t seed) override;
    int64_t StepAccumulator() const override { return step_accumulator; }
    void ResetStepAccumulator() override;
    bool WindowActive() const override { return window_active; }
    void PlayerColor(int slot, bool minimap, float out[3]) override;

    void SaveInterfaceData(uint32_t step_count) override { interface_data_saves.push_back(step_count); }
    bool InterfaceDataText(LuaState* L, std::string& text) override;

    GTemplateRegistry* Registry() override { return registry; }

    void QueueText(const std::string& line) override { text_lines.push_back(line); }
    void SetCurrentActioner(const std::string& name) override { actioners.push_back(name); }
    const GStanceFunctions& StanceActioners() override { return stances; }
    void LoadingText(const std::string& text) override { loading_texts.push_back(text); }

    std::string UserFolder() const override { return user_folder; }
    void SetRunningScenario(GScenario* scenario) override { running_scenario = scenario; }
    void Pause(int32_t milliseconds) override { pauses.push_back(milliseconds); }
    GFXSceneFactory* Scenes() override { return scenes; }

    std::deque<uint8_t>& CreationEvents() override { return creation_events; }
    void SetNoScriptNames(bool on) override { no_script_names.push_back(on); }

    // Tests of the script-side rule override these; here they copy and write nothing.
    void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration) override {}
    void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                               const CLuaObjectRef& declaration) override
    {
    }

    // The answers.
    LuaState* main_state = nullptr;
    GSimSettings settings;
    std::mt19937 random{5489u}; // the engine's generator, seeded as at start-up
    int64_t step_accumulator = 0;
    bool window_active = false;
    // PlayerColor and PlayerMiniMapColor entries; a missing one reads (0, 0, 0).
    std::map<int, std::array<float, 3>> colours, minimap_colours;
    // The InterfaceData text; none: no such table.
    std::optional<std::string> interface_data;
    GTemplateRegistry* registry = nullptr;
    GStanceFunctions stances; // none unless a test makes them
    std::string user_folder;
    GFXSceneFactory* scenes = nullptr; // null: the maps make scenes of the data half
    std::deque<uint8_t> creation_events;

    // The calls.
    std::vector<uint32_t> seeds;
    int accumulator_resets = 0;
    std::vector<uint32_t> interface_data_saves;
    std::vector<std::string> text_lines;
    std::vector<std::string> actioners;
    std::vector<std::string> loading_texts;
    GScenario* running_scenario = nullptr;
    std::vector<int32_t> pauses;
    std::vector<bool> no_script_names;
};
