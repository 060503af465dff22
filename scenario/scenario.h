// Stand-in for the running scenario until the scenario subsystem is built: the
// fields and join points the application core uses, and a music player that
// records the commands queued on it.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class GScenarioMusic {
public:
    static constexpr int channel_count = 9;
    // Command kinds used by the application core.
    static constexpr int mute = 6;
    static constexpr int restore = 7;

    // Runs after the next step.
    void QueueCommand(int channel, int command_kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands.emplace_back(channel, command_kind);
    }
    std::vector<std::pair<int, int>> commands; // {channel, kind}

private:
    std::mutex mutex_;
};

class GScenario {
public:
    void JoinStepThread() {}

    std::string file_name;
    uint32_t step_counter = 0;
    bool cinematic = false;
    GScenarioMusic music;
};
