// Sound effects: WAV files loaded on first use into one buffer each and played
// in 3-D through voices (the loaded buffer, then duplicates sharing its data)
// up to a cap per effect; the registry that owns them by name, unloads the
// effects nobody uses and gives idle voices back one per update.
//
// Threads: no lock. The registry and its effects are used by one thread at a
// time: the step thread during a step, the main thread between steps and while
// a scenario loads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound.h"
#include "util/stream.h"

class GAudioSystem;

class GSoundEffect {
public:
    GSoundEffect(GAudioSystem& audio, std::string name, bool three_d, int32_t cap);
    ~GSoundEffect();
    GSoundEffect(const GSoundEffect&) = delete;
    GSoundEffect& operator=(const GSoundEffect&) = delete;

    // Reads a WAV stream into the loaded buffer: the same one when the effect
    // is still loaded with data of the same layout, else a new one after the
    // old buffer and its voices were released. Failures are logged; the effect
    // is then unloaded.
    bool Read(stx::abstract_reader& in);
    // Once at a world position, on the first idle voice or a new one within the
    // cap; silent when there is none or nothing is loaded.
    void Play(float x, float y, float z);
    // One use fewer (never below 0); the registry update unloads.
    void Release();

    // Releases every voice and the loaded buffer.
    void Unload();
    // Removes the first voice that is not playing; false when all play.
    bool TrimIdleVoice();

    bool Loaded() const { return loaded_buffer != nullptr; }
    // Whether any of the effect's voices is still playing.
    bool AnyVoicePlaying() const;
    size_t VoiceCount() const { return voices_.size(); }
    // "Audio Wav Error \"<name>\"" and the tail, in the program log.
    void LogError(const char* tail) const;

    GAudioSystem& audio;
    const bool three_d;
    int32_t voice_cap;
    IDirectSoundBuffer* loaded_buffer = nullptr;
    const std::string name;
    uint32_t use_count = 0;

private:
    struct voice {
        IDirectSoundBuffer* buffer = nullptr;
        IDirectSound3DBuffer* spatial = nullptr;
    };

    bool ReadChunks(stx::abstract_reader& in, WAVEFORMATEX& format, std::vector<uint8_t>& samples);
    bool MakeLoadedBuffer(const WAVEFORMATEX& format, const std::vector<uint8_t>& samples);
    bool CopyIntoLoadedBuffer(const std::vector<uint8_t>& samples);
    voice* AddVoice();
    static void ReleaseVoice(voice& v);
    static void Skip(stx::abstract_reader& in, uint32_t bytes);

    std::vector<voice> voices_;
    WAVEFORMATEX loaded_format_;
    size_t loaded_bytes_ = 0;
};

class GSoundEffectRegistry {
public:
    explicit GSoundEffectRegistry(GAudioSystem& audio) : audio(audio) {}

    // The effect of that exact name, registered now when name + ".wav" exists;
    // none otherwise. Never reads the file.
    GSoundEffect* FindOrCreate(const std::string& name);
    // The registered effect of that name or none; registers nothing.
    GSoundEffect* Find(const std::string& name) const;
    // One use more; the first use reads the file unless loading is deferred.
    GSoundEffect* Acquire(GSoundEffect* effect);
    // Unloads the effects without users, loads the used ones that are not
    // loaded and gives back one idle voice of each loaded one.
    void Update();

    // Sets the voice cap of the effect of that name, now when it is registered
    // and when it is registered later.
    void SetVoiceCap(const std::string& name, int32_t cap);

    // Destroys every effect and forgets the caps.
    void Clear();
    size_t Size() const { return effects_.size(); }

    GAudioSystem& audio;
    bool defer_loading = false;

private:
    bool Load(GSoundEffect& effect);

    std::map<std::string, std::shared_ptr<GSoundEffect>> effects_;
    std::map<std::string, int32_t> caps_;
};
