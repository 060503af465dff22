// Stand-in for the audio system until audio is built: the sound-effect table
// with its voice caps, the music tracks of the intro video, and the set-up and
// take-down calls. Nothing is heard.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "platform/win32_types.h"
#include "util/log.h"
#include "util/pack_manager.h"

struct GSoundEffect {
    int cap = 0; // voices at once
};

class GMusicTrack {
public:
    explicit GMusicTrack(std::string file) : file(std::move(file)) {}

    void Update(float seconds) { position += seconds; }
    void Play() { playing = true; }
    void Stop() { playing = false; }
    bool Stopped() const { return !playing; }

    std::string file;
    float position = 0.0f;
    bool playing = false;
};

class GAudioSystem {
public:
    void SetUp(HWND window, int max_effect_plays, float distance_factor, float min_distance,
               float max_distance, float roll_off_factor)
    {
        this->max_effect_plays = max_effect_plays;
        set_up = true;
    }
    void TakeDown()
    {
        sound_effects.clear();
        program_log() << "Sfx's Destroyed" << std::endl;
        set_up = false;
    }
    // A track for name + ".ogg", or none when there is no such file.
    std::shared_ptr<GMusicTrack> LoadMusic(const std::string& name)
    {
        const std::string file = name + ".ogg";
        if (!CPackManager::FileExists(file))
            return nullptr;
        return std::make_shared<GMusicTrack>(file);
    }

    std::map<std::string, GSoundEffect> sound_effects;
    int max_effect_plays = 0;
    bool set_up = false;
};

// The one audio system.
inline GAudioSystem& audio_system()
{
    static GAudioSystem audio;
    return audio;
}
