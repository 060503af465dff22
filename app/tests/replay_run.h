// Runs of the real brx on a copy of the sample data with replayed window
// input, as the interface replay tests drive it, and the readers of what such
// a run leaves: the GUI command dump with repeated draws folded, and the
// interface scripts' lines of the program log.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace replaytest {

namespace fs = std::filesystem;
using lines = std::vector<std::string>;

inline lines read_lines(const fs::path& file)
{
    lines result;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The dump's draws without their numbers, each draw kept only when it differs from the one before.
inline lines folded_draws(const lines& dump)
{
    std::vector<lines> draws;
    for (const std::string& line : dump) {
        if (line.rfind("GUI draw ", 0) == 0) {
            draws.push_back({"GUI draw:" + line.substr(line.find(':') + 1)});
        } else if (!draws.empty()) {
            draws.back().push_back(line);
        }
    }
    lines folded;
    for (size_t k = 0; k < draws.size(); ++k)
        if (k == 0 || draws[k] != draws[k - 1])
            folded.insert(folded.end(), draws[k].begin(), draws[k].end());
    return folded;
}

// The lines of a run's program log that start with prefix.
inline lines script_lines(const testsupport::temp_dir& appdata, const std::string& prefix)
{
    lines kept;
    for (const std::string& line : testsupport::log_lines(appdata.file("brx/Log1.txt")))
        if (line.rfind(prefix, 0) == 0)
            kept.push_back(line);
    return kept;
}

// Copies data/ into work; with an interface folder, its "GameMain.fus" replaces the sample one.
inline void copy_data(const testsupport::temp_dir& work, const fs::path& interface_folder = {})
{
    fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work.path(), fs::copy_options::recursive);
    if (!interface_folder.empty())
        fs::copy_file(interface_folder / "GameMain.fus", fs::path(work.path()) / "Resource/Interface/GameMain.fus",
                      fs::copy_options::overwrite_existing);
}

// Runs brx headless in work (a copy of data/) with the user folder under appdata, the replay of
// input (none when empty), for at most frames frames, with the settings and the arguments given.
inline ::testing::AssertionResult run_brx(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata,
                                          const fs::path& input, int frames, const std::string& settings,
                                          const std::string& arguments)
{
    const std::string replay = input.empty() ? std::string() : " BRX_INPUT_REPLAY='" + input.string() + "'";
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA='" +
                                appdata.path() + "' BRX_FRAME_MS=250 BRX_QUIT_AFTER_FRAMES=" + std::to_string(frames) +
                                replay + " " + settings + " timeout 240 '" + (fs::current_path() / "brx").string() +
                                "' " + arguments + " 2>stderr.txt";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << "\n" << work.read("stderr.txt");
}

// Runs brx in work (a copy of data/ with the interface script of folder) with the replay of
// folder's "input.txt", for frames frames, the settings and the arguments given.
inline ::testing::AssertionResult run_replay(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata,
                                             const fs::path& folder, int frames, const std::string& settings,
                                             const std::string& arguments)
{
    copy_data(work, folder);
    return run_brx(work, appdata, folder / "input.txt", frames, settings, arguments);
}

} // namespace replaytest
