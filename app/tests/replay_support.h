// What the tests that drive brx by a replayed input share: a run of the real
// program on a copy of data/ with a test interface script, the lines of its
// log and GUI dump, and the creatures of its out-of-sync dump.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"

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

// A rectangle of a shot.
inline guitest::rgb_image crop(const guitest::rgb_image& image, int left, int top, int width, int height)
{
    guitest::rgb_image out;
    out.width = width;
    out.height = height;
    for (int y = top; y < top + height; ++y)
        out.rgb.insert(out.rgb.end(), image.at(left, y), image.at(left + width, y));
    return out;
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

// Runs brx in work (a copy of data/ with the interface script of folder, and config appended to
// its "config.fus") with the replay of folder's "input.txt", for frames frames, the settings and
// the arguments given.
inline ::testing::AssertionResult run_replay(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata,
                                             const fs::path& folder, int frames, const std::string& settings,
                                             const std::string& arguments, const std::string& config = "")
{
    copy_data(work, folder);
    if (!config.empty()) {
        std::ofstream out(work.file("config.fus"), std::ios::app);
        out << config;
    }
    return run_brx(work, appdata, folder / "input.txt", frames, settings, arguments);
}

// One creature of an out-of-sync dump: where it is, its battalion, its stance and its current
// action's kind and place.
struct DumpCreature {
    float x = 0.0f, y = 0.0f;
    int level = -1;
    uint32_t battalion = 0;
    int stance = -1;
    int action = -1;
    float action_x = 0.0f, action_y = 0.0f;
};

// The dump's creatures of a battalion by ID: each object's block starts with "ID=<n>" and holds
// "\tLocation={x,y,level}", "\tBattalion->ID=<n>", "\tStance=<n>", "\tAction.Type=<n>" and
// "\tAction.Location={x,y,level}".
inline std::map<uint32_t, DumpCreature> MembersInDump(const fs::path& dump, uint32_t battalion_id)
{
    std::map<uint32_t, DumpCreature> all;
    std::ifstream in(dump, std::ios::binary);
    DumpCreature* at = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("ID=", 0) == 0) {
            at = &all[static_cast<uint32_t>(std::stoul(line.substr(3)))];
        } else if (!at) {
            continue;
        } else if (line.rfind("\tLocation={", 0) == 0) {
            std::istringstream fields(line.substr(11));
            char comma;
            fields >> at->x >> comma >> at->y >> comma >> at->level;
        } else if (line.rfind("\tAction.Location={", 0) == 0) {
            std::istringstream fields(line.substr(18));
            char comma;
            fields >> at->action_x >> comma >> at->action_y;
        } else if (line.rfind("\tAction.Type=", 0) == 0) {
            at->action = std::stoi(line.substr(13));
        } else if (line.rfind("\tBattalion->ID=", 0) == 0) {
            at->battalion = static_cast<uint32_t>(std::stoul(line.substr(15)));
        } else if (line.rfind("\tStance=", 0) == 0) {
            at->stance = std::stoi(line.substr(8));
        }
    }
    std::map<uint32_t, DumpCreature> members;
    for (const auto& [id, creature] : all)
        if (creature.battalion == battalion_id)
            members[id] = creature;
    return members;
}

} // namespace replaytest
