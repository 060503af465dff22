// Music: an Ogg Vorbis file held whole in memory with an open decoder over it
// (GMusicTrackPreload), played by a track (GMusicTrack) through a 12-second
// 16-bit buffer that is refilled half by half while it plays, with a level,
// fades, looping and a finished flag.
//
// Threads: a track takes no lock and is updated by one thread at a time (the
// main thread per frame, the keep-alive thread while a scenario loads); its
// preload's decoder is used only by its refill and seek.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dsound.h"

// The memory block the decoder reads through the four callbacks below; the
// decoder owns it once opened and frees it through music_memory_close.
struct music_memory {
    std::string bytes;
    int32_t position = 0;
};

size_t music_memory_read(void* destination, size_t item_size, size_t items, void* memory);
// origin 0 from the start, 1 from the position, 2 from the end, clamped to the
// block; -1 for any other origin.
int music_memory_seek(void* memory, ogg_int64_t offset, int origin);
int music_memory_close(void* memory);
long music_memory_tell(void* memory);

// A decoded float sample as 16-bit PCM: times 32768, rounded to nearest with
// ties to even, clamped to -32768 .. 32767.
int16_t music_sample(float sample);

class GMusicTrackPreload {
public:
    // name + ".ogg" when it exists; an empty reference (logged) otherwise.
    static std::shared_ptr<GMusicTrackPreload> Load(const std::string& name);

    // file_name with its ".ogg". Failures are logged and leave it unopened.
    explicit GMusicTrackPreload(const std::string& file_name);
    ~GMusicTrackPreload();
    GMusicTrackPreload(const GMusicTrackPreload&) = delete;
    GMusicTrackPreload& operator=(const GMusicTrackPreload&) = delete;

    bool Opened() const { return opened; }

    OggVorbis_File decoder;
    bool opened = false;
    float length = 0.0f; // seconds
};

class GMusicTrack {
public:
    static constexpr int buffer_seconds = 12;

    // A track over the audio system's device; without a device or an opened
    // decoder it has no buffer and does nothing.
    static std::shared_ptr<GMusicTrack> Create(std::shared_ptr<GMusicTrackPreload> preload);

    GMusicTrack(IDirectSound8* device, std::shared_ptr<GMusicTrackPreload> preload);
    ~GMusicTrack();
    GMusicTrack(const GMusicTrack&) = delete;
    GMusicTrack& operator=(const GMusicTrack&) = delete;

    void Stop();
    void Seek(float seconds);
    // level 0 to 1 (0 or less is silence).
    void SetVolume(float level);
    // Counts what was played, loops or stops at the end, refills the half that
    // was played and steps the fade.
    void Update(float seconds);

    IDirectSoundBuffer* buffer = nullptr;
    std::shared_ptr<GMusicTrackPreload> preload;
    float fade_elapsed = 0.0f;
    float fade_duration = 0.0f; // > 0 fade-in, < 0 fade-out that stops the track
    int32_t kept_level = 5000;  // level x 5000
    // 64-bit so that tracks of any length play.
    int64_t played_bytes = 0;
    int64_t total_bytes = 0;
    int32_t write_offset = 0;
    int32_t buffer_size = 0;
    int32_t bits_per_frame = 0;
    int32_t channels = 0;
    bool end_of_data = true;
    bool finished = false;
    bool loop = true;

private:
    void Refill(int32_t bytes);
    int32_t Decode(uint8_t* region, int32_t length);
    // The level with the fade's fraction, in 1/100 dB.
    LONG FadedVolume(float fraction) const;
};
