#include "app/run_limits.h"

#include <map>
#include <mutex>
#include <string>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "game/player.h"
#include "game/unit_creature.h"
#include "platform/backend.h"
#include "platform/window.h"
#include "scenario/scenario.h"
#include "util/log.h"

namespace {

struct run_state {
    bool counted = false;
    std::map<int, uint32_t> first_counts; // player slot -> creatures at the first step
    bool stopped = false;
};

run_state& State()
{
    static run_state state;
    return state;
}

uint32_t AliveCreatures(const GPlayer& player)
{
    uint32_t alive = 0;
    for (const auto& [id, creature] : player.Creatures)
        if (creature && creature->IsAlive())
            ++alive;
    return alive;
}

void CountFirstStep(const GScenario& scenario, run_state& state)
{
    state.first_counts.clear();
    for (int slot = 0; slot < GScenario::player_slots; ++slot)
        if (const GPlayer* player = scenario.players[slot].get())
            if (const uint32_t count = AliveCreatures(*player))
                state.first_counts[slot] = count;
    state.counted = true;
}

void EndRun()
{
    State().stopped = true;
    PostMessageA(app_state.main_window, WM_CLOSE, 0, 0);
}

} // namespace

void RunLimits_Reset()
{
    State() = run_state{};
}

void RunLimits_ScenarioChanged()
{
    State().counted = false;
    State().first_counts.clear();
}

std::vector<std::string> RunSummaryLines(const GScenario& scenario)
{
    std::vector<std::string> lines{"Run summary: steps " + std::to_string(scenario.step_counter)};
    for (const auto& [slot, first] : State().first_counts) {
        const GPlayer* player = scenario.players[slot].get();
        lines.push_back("Run summary: player " + std::to_string(slot) + " has " +
                        std::to_string(player ? AliveCreatures(*player) : 0) + " of " + std::to_string(first) +
                        " creatures alive");
    }
    lines.push_back("Run summary: state hash " + std::to_string(scenario.state_hash));
    return lines;
}

bool RunLimits_AfterFinishStep(GScenario& scenario)
{
    run_state& state = State();
    if (state.stopped)
        return true;
    if (!state.counted && scenario.step_counter >= 1)
        CountFirstStep(scenario, state);
    const platform::layer_settings& settings = platform::settings();
    if (settings.save_at_step >= 0 && scenario.step_counter == static_cast<uint64_t>(settings.save_at_step)) {
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        engine().save_queue.push_back("Saves/RunStep" + std::to_string(settings.save_at_step));
    }
    if (settings.quit_after_steps < 0 || scenario.step_counter < static_cast<uint64_t>(settings.quit_after_steps))
        return false;
    for (const std::string& line : RunSummaryLines(scenario))
        program_log() << line << std::endl;
    EndRun();
    return true;
}

bool RunLimits_WithoutScenario(bool load_requested)
{
    run_state& state = State();
    if (state.stopped || load_requested || platform::settings().quit_after_steps < 0)
        return state.stopped;
    program_log() << "Run summary: steps 0" << std::endl;
    EndRun();
    return true;
}
