// The sound output of the game: the DirectSound device, its primary buffer and
// 3-D listener, the distances every new voice takes, and the registry of sound
// effects. One object for the whole process (audio_system()).
//
// Threads: set-up, take-down, the listener calls and ApplySoundSettings run on
// the main thread; the registry is used by one thread at a time (see
// sound_effect.h); the music tracks read the device only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/sound_effect.h"
#include "platform/dsound.h"
#include "platform/win32_types.h"

class GMusicTrack;

class GAudioSystem {
public:
    GAudioSystem();
    ~GAudioSystem();
    GAudioSystem(const GAudioSystem&) = delete;
    GAudioSystem& operator=(const GAudioSystem&) = delete;

    // False when no device could be had; the game then runs without sound.
    bool SetUp(HWND window, int32_t max_effect_plays, float min_distance, float max_distance,
               float roll_off_factor, float distance_factor);
    void TakeDown();

    // Unchanged values never reach the device.
    void SetListenerPosition(float x, float y, float z);
    void SetListenerOrientation(float front_x, float front_y, float front_z, float top_x, float top_y,
                                float top_z);

    // New distances for the voices made from now on and the listener block
    // applied again as set-up builds it.
    void ApplySoundSettings(float distance_factor, float min_distance, float max_distance,
                            float roll_off_factor);

    // A track over name + ".ogg", or none when there is no such file.
    std::shared_ptr<GMusicTrack> LoadMusic(const std::string& name);

    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* primary_buffer = nullptr;
    IDirectSound3DListener* listener = nullptr;

    float distance_factor = 0.0f;
    float min_distance = 0.0f;
    float max_distance = 0.0f;

    float listener_position[3] = {0.0f, 0.0f, 0.0f};
    float listener_front[3] = {1.0f, 0.0f, 0.0f};
    float listener_top[3] = {0.0f, 0.0f, 1.0f};
    DS3DLISTENER listener_parameters;

    int32_t max_effect_plays = 0;
    GSoundEffectRegistry registry;

private:
    void ApplyListenerBlock(float roll_off_factor);
    // Releases the listener, the primary buffer and the device, in that order.
    void ReleaseDevice();
};

// The one audio system.
GAudioSystem& audio_system();
