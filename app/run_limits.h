// The two test settings that make a run end by itself: BRX_QUIT_AFTER_STEPS
// (no step starts once the step count reaches N; the run summary goes to the
// log and the main window closes) and BRX_SAVE_AT_STEP (the save
// "Saves/RunStep<K>" is queued as the script function SaveGame queues one).
//
// Main thread only, between steps: the frame loop calls these right after
// FinishStep has joined (or run) the step, when no script runs elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GScenario;

// A new scenario was loaded: its first step's creature counts are taken anew.
void RunLimits_ScenarioChanged();

// After FinishStep: records the creature counts once the first step has
// completed (step count 1, or the first count seen above it), queues the
// chosen save once and, at the quit step, writes the summary and closes the main
// window. True when no further step may start.
bool RunLimits_AfterFinishStep(GScenario& scenario);

// With BRX_QUIT_AFTER_STEPS set and no scenario loaded nor requested (nor an
// online match awaited), the run cannot reach its step: "Run summary: steps 0"
// and the window closes.
// True when it did so.
bool RunLimits_WithoutScenario(bool load_requested);

// The summary lines: the step count, for every player that had creatures at
// the first step how many of them are alive, and the last state hash.
std::vector<std::string> RunSummaryLines(const GScenario& scenario);

// A run with BRX_QUIT_AFTER_STEPS or BRX_QUIT_AFTER_FRAMES set ends by itself:
// scripts and CI read its exit status. Interactive runs end with 0 on every
// path, as ever.
bool RunLimits_Unattended();
// A new run of the entry routine: no failure noted yet.
void RunLimits_BeginRun();
// Notes why the run failed: a scenario that did not load, a critical
// exception, a set-up that could not finish. The first cause is kept.
void RunLimits_Failed(const std::string& cause);
// A LoadScenario of name has just returned: a failure when no scenario runs.
void RunLimits_AfterLoad(const std::string& name);
// The program's exit status: 0 unless the run is unattended and failed; then
// "brx: " and the cause go to standard error as one line and the status is 1.
int RunLimits_ExitStatus();
