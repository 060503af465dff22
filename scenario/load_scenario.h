// Finding and loading a scenario (".vyrscn") or saved game (".vyrsav"): a
// folder, or a zip archive, of binary map files and script members (the
// members a save writes). LoadScenario makes the running scenario and calls
// GScenario::Load, which reads the maps, runs the members in their fixed
// order and ends with the creation follow-up (GScenario::FinishLoading).
//
// Threads: main thread only, while no step thread exists. During a load the
// keep-alive thread updates the scenario music under the music mutex and
// reads the load finished flag; it is joined before the load returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class GScenario;
class GSimHost;

// Set while no load runs; the keep-alive thread polls it.
std::atomic<bool>& scenario_load_finished();

// The path a scenario name loads from, or empty when it is not found: a
// ".vyrscn" name as given (a file, folder or pack folder); a ".vyrsav" name in
// the user folder, refused when it has a drive, a leading separator or a ".."
// component; any other name is not found.
std::string FindScenarioPath(const std::string& name, const std::string& user_folder);

// Loads the named scenario on the host and makes it the host's running one. A
// name that is not found, an archive that does not open and a scenario
// without map 0 leave none.
void LoadScenario(GSimHost& host, const std::string& name, const std::string& loading_music, int32_t local_index,
                  uint32_t random_seed);
