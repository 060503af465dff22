// Where a sound device's mixed frames go: a pacing thread that mixes in real
// time and hands the frames to a sink (dropped, or appended to a WAV file), or
// the machine's output through SDL2, which pulls frames itself. Private to the
// sound layer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::dsound_detail {

constexpr int output_rate = 48000;
constexpr int output_channels = 2;
// Frames mixed per call of the mixer at most.
constexpr uint32_t mix_period = 1024;

// Mixes frames (at most mix_period) of interleaved stereo into out.
using mix_function = std::function<void(int16_t* out, uint32_t frames)>;

// A 16-bit stereo 48 kHz WAV file; the sizes in its header are completed when
// it closes.
class wav_sink {
public:
    ~wav_sink();
    bool open(const std::string& path);
    void write(const int16_t* frames, uint32_t count);
    void close();

private:
    std::FILE* file_ = nullptr;
    uint64_t data_bytes_ = 0;
};

class output {
public:
    virtual ~output() = default;
    // Frames handed on since the start (stepped and paced outputs).
    virtual void deliver(const int16_t* frames, uint32_t count) {}
};

// Dropped frames or a WAV file, mixed by a thread at the pace of the
// monotonic clock, or only when stepped.
class paced_output : public output {
public:
    // path empty: frames are dropped.
    static std::unique_ptr<paced_output> open(const std::string& path, bool stepped, mix_function mix);
    ~paced_output() override;
    void deliver(const int16_t* frames, uint32_t count) override;

private:
    void run();

    mix_function mix_;
    std::unique_ptr<wav_sink> wav_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// The machine's output; null when SDL2 audio cannot open.
std::unique_ptr<output> open_sdl_output(mix_function mix);

} // namespace platform::dsound_detail
