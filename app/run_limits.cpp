/*
 * Ends an unattended run at a chosen step, queues a save at another, and turns the first noted
 * failure into the exit status. One shared record carries the state between calls: the frame
 * loop's checks fill the counts and set the stop flag, while the failure text waits there until
 * the exit status is asked for. A scenario change resets only the per-scenario part, so neither a
 * stop nor a failure is forgotten by loading another scenario.
 */
#include "app/run_limits.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "platform/backend.h"
#include "platform/window.h"
#include "scenario/scenario.h"
#include "util/log.h"

namespace {

struct run_state {
    std::string failure; // the first cause, "" while the run goes well
    bool counted = false;
    std::map<int, uint32_t> first_counts; // player slot -> creatures at the first step
    bool save_queued = false;             // once per scenario: a paused count stays
    bool stopped = false;
};

run_state& State()
{
    static run_state state;
    return state;
}

void CountFirstStep(const GScenario& scenario, run_state& state)
{
    state.first_counts = scenario.AliveCreatures();
    state.counted = true;
}

void EndRun()
{
    // The flag is set along with the posted message because WM_CLOSE is handled later; until then
    // further calls see the flag and start no step.
    State().stopped = true;
    PostMessageA(app_state.main_window, WM_CLOSE, 0, 0);
}

} // namespace

void RunLimits_ScenarioChanged()
{
    run_state& state = State();
    state.counted = false;
    state.first_counts.clear();
    state.save_queued = false;
}

std::vector<std::string> RunSummaryLines(const GScenario& scenario)
{
    std::vector<std::string> lines{"Run summary: steps " + std::to_string(scenario.StepCounter())};
    const std::map<int, uint32_t> alive = scenario.AliveCreatures();
    // Walks the first counts, not the living, so a player whose creatures have all died is still
    // listed, as "0 of 12" for example.
    for (const auto& [slot, first] : State().first_counts) {
        const auto now = alive.find(slot);
        lines.push_back("Run summary: player " + std::to_string(slot) + " has " +
                        std::to_string(now == alive.end() ? 0 : now->second) + " of " + std::to_string(first) +
                        " creatures alive");
    }
    lines.push_back("Run summary: state hash " + std::to_string(scenario.StateHash()));
    return lines;
}

bool RunLimits_AfterFinishStep(GScenario& scenario)
{
    run_state& state = State();
    // Once stopped, later calls return here, so the summary and WM_CLOSE are not repeated.
    if (state.stopped)
        return true;
    if (!state.counted && scenario.StepCounter() >= 1)
        CountFirstStep(scenario, state);
    const platform::layer_settings& settings = platform::settings();
    // The negative test comes before the cast, which would turn -1 into a huge step number. This
    // block also precedes the quit test, so with both settings at 100 the save is queued before
    // the run ends.
    if (settings.save_at_step >= 0 && scenario.StepCounter() == static_cast<uint64_t>(settings.save_at_step) &&
        !state.save_queued) {
        state.save_queued = true;
        std::lock_guard<std::mutex> lock(scenario_request_mutex());
        engine().save_queue.push_back("Saves/RunStep" + std::to_string(settings.save_at_step));
    }
    if (settings.quit_after_steps < 0 || scenario.StepCounter() < static_cast<uint64_t>(settings.quit_after_steps))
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

bool RunLimits_Unattended()
{
    return platform::unattended_run();
}

void RunLimits_BeginRun()
{
    State().failure.clear();
}

void RunLimits_Failed(const std::string& cause)
{
    run_state& state = State();
    // An empty text means "no failure" in this record, so an empty cause is stored as "failed" to
    // keep it from being lost.
    if (state.failure.empty())
        state.failure = cause.empty() ? "failed" : cause;
}

void RunLimits_AfterLoad(const std::string& name)
{
    if (!the_scenario)
        RunLimits_Failed("scenario \"" + name + "\" did not load");
}

int RunLimits_ExitStatus()
{
    const std::string& failure = State().failure;
    if (failure.empty() || !RunLimits_Unattended())
        return 0;
    std::fprintf(stderr, "brx: %s\n", failure.c_str());
    return 1;
}
