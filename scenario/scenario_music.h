// The scenario's nine music channels. Scripts queue timed commands; the main
// thread carries them out after each step (delays count those runs, four per
// second) and updates the tracks every frame.
//
// Threads: the step thread queues, the main thread runs commands and updates,
// the keep-alive thread updates while a scenario loads. Every member is used
// only under Mutex(), the engine's one music mutex; a music file is read
// before the mutex is taken, so no thread waits on a file read.
#pragma once

#include "audio/music_track.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The engine's music mutex (not recursive).
std::mutex& music_mutex();

class GScenarioMusic {
public:
    static constexpr int channel_count = 9;
    // Command kinds.
    static constexpr int load = 0;
    static constexpr int unload = 1;
    static constexpr int play = 2;
    static constexpr int pause = 3;
    static constexpr int seek = 4;
    static constexpr int set_volume = 5;
    static constexpr int mute = 6;
    static constexpr int restore = 7;
    static constexpr LONG silence = -10000;

    struct command {
        int32_t channel = 0; // 0 to 8
        int32_t kind = 0;
        std::shared_ptr<GMusicTrackPreload> preload; // load commands
        float value = 0.0f;                          // seconds or volume
        bool flag = false;                           // play: loop
        int32_t delay = 0;                           // command runs still to wait
    };

    GScenarioMusic();
    GScenarioMusic(const GScenarioMusic&) = delete;
    GScenarioMusic& operator=(const GScenarioMusic&) = delete;

    static std::mutex& Mutex() { return music_mutex(); }

    // The file with ".ogg" for its extension, read whole; null (logged by the
    // audio layer) when it cannot be read. Needs no mutex.
    static std::shared_ptr<GMusicTrackPreload> Read(const std::string& file);
    // The length of the named music in seconds, or 0. Needs no mutex.
    static float Length(const std::string& file);

    // Queues the load of a read file on the slot; its length, or 0 (nothing queued).
    float Load(int slot, std::shared_ptr<GMusicTrackPreload> preload);
    // Queues a play command and marks the channel playing at once.
    void Queue(int slot, bool loop, float delay_seconds, float fade_seconds);
    // Queues a command of the kind, due at the next run; a slot outside 0 to 8 queues nothing.
    void QueueCommand(int slot, int kind, float value = 0.0f);
    // Carries out the due commands and recomputes the playing flags.
    void RunCommands();
    // Restores the volumes when asked, then streams and fades every track.
    void Update(float seconds);
    // An inactive window's frame: every voice silent until the next update restores it.
    void Silence();

    std::vector<command> commands;
    std::shared_ptr<GMusicTrack> tracks[channel_count];
    bool playing[channel_count] = {};
    float volumes[channel_count];
    bool restore_volumes = false;
    float lengths[channel_count] = {};

private:
    void Carry(const command& c);
};

// A voice's volume restored: the track's kept level times its fade fraction,
// truncated, minus 5000.
LONG MusicRestoreVolume(const GMusicTrack& track);
