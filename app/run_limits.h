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

// With BRX_QUIT_AFTER_STEPS set and no scenario loaded nor requested, the
// run cannot reach its step: "Run summary: steps 0" and the window closes.
// True when it did so.
bool RunLimits_WithoutScenario(bool load_requested);

// The summary lines: the step count, for every player that had creatures at
// the first step how many of them are alive, and the last state hash.
std::vector<std::string> RunSummaryLines(const GScenario& scenario);
