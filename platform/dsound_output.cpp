/*
 * Carries mixed 16-bit stereo frames to their destination by one of two paths. In the paced path a
 * thread compares the monotonic clock with the frames already made, calls the mixer for the
 * shortfall and passes the result to a WAV file or drops it; a stepped output has no thread and
 * takes frames only through deliver. In the SDL path the audio device asks for frames and the
 * mixer fills its buffer directly.
 */
#include "platform/dsound_output.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <vector>

namespace platform::dsound_detail {
namespace {

constexpr uint32_t wav_header_bytes = 44;

// Stores the low byte first whatever the host's byte order, as WAV needs, and moves the caller's
// pointer past it.
void put_u16(uint8_t*& p, uint32_t v)
{
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t*& p, uint32_t v)
{
    put_u16(p, v & 0xFFFF);
    put_u16(p, v >> 16);
}

void put_tag(uint8_t*& p, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>(tag[i]);
}

void write_header(std::FILE* file, uint64_t data_bytes)
{
    // The sizes are 32-bit; a longer recording keeps the largest they hold.
    const uint32_t data = data_bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data_bytes);
    uint8_t header[wav_header_bytes];
    uint8_t* p = header;
    put_tag(p, "RIFF");
    // The RIFF size leaves out its own 8 bytes: the 44-byte header less 8 gives 36, plus the data.
    put_u32(p, 36 + data);
    put_tag(p, "WAVE");
    put_tag(p, "fmt ");
    put_u32(p, 16);
    put_u16(p, 1);
    put_u16(p, output_channels);
    put_u32(p, output_rate);
    // Bytes per second: 48000 * 2 channels * 2 bytes = 192000.
    put_u32(p, output_rate * output_channels * 2);
    put_u16(p, output_channels * 2);
    put_u16(p, 16);
    put_tag(p, "data");
    put_u32(p, data);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file);
}

} // namespace

wav_sink::~wav_sink() { close(); }

bool wav_sink::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    // Reserves the 44 header bytes so that samples follow them; close rewrites them with the real
    // size.
    write_header(file_, 0);
    return true;
}

// count must not exceed mix_period, since the stack buffer holds just that many frames.
void wav_sink::write(const int16_t* frames, uint32_t count)
{
    if (!file_)
        return;
    uint8_t bytes[mix_period * output_channels * 2];
    uint8_t* p = bytes;
    for (uint32_t i = 0; i < count * output_channels; ++i)
        put_u16(p, static_cast<uint16_t>(frames[i]));
    // Counts the bytes fwrite accepted, so a short write does not inflate the size in the header.
    data_bytes_ += std::fwrite(bytes, 1, static_cast<size_t>(p - bytes), file_);
}

void wav_sink::close()
{
    if (!file_)
        return;
    write_header(file_, data_bytes_);
    std::fclose(file_);
    file_ = nullptr;
}

std::unique_ptr<paced_output> paced_output::open(const std::string& path, bool stepped, mix_function mix)
{
    std::unique_ptr<paced_output> out(new paced_output);
    out->mix_ = std::move(mix);
    if (!path.empty()) {
        out->wav_ = std::make_unique<wav_sink>();
        if (!out->wav_->open(path))
            return nullptr;
    }
    // The thread starts last because run uses mix_ and wav_ without waiting for them to be set.
    if (!stepped)
        out->thread_ = std::thread(&paced_output::run, out.get());
    return out;
}

// The join must come before the members go, as run uses them; destroying wav_ afterwards completes
// the file's header.
paced_output::~paced_output()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
}

void paced_output::deliver(const int16_t* frames, uint32_t count)
{
    if (wav_)
        wav_->write(frames, count);
}

void paced_output::run()
{
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    std::vector<int16_t> frames(mix_period * output_channels);
    int64_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(10));
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start);
        // Taken from the start time rather than the last wake, so late wakes and rounding do not
        // add up. After 50 ms 2400 frames are due; with none done they are mixed as 1024, 1024 and
        // 352.
        const int64_t due = elapsed.count() * output_rate / 1000000;
        while (done < due) {
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(due - done, mix_period));
            mix_(frames.data(), n);
            deliver(frames.data(), n);
            done += n;
        }
    }
}

namespace {

class sdl_output : public output {
public:
    ~sdl_output() override
    {
        // Closing the device ends the callbacks while mix_ still exists, and must precede shutting
        // down the subsystem. Both checks let a half-finished open be undone.
        if (device_)
            SDL_CloseAudioDevice(device_);
        if (initialised_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(mix_function mix)
    {
        mix_ = std::move(mix);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = output_rate;
        want.format = AUDIO_S16SYS;
        want.channels = output_channels;
        want.samples = mix_period;
        want.callback = &sdl_output::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The final 0 allows no format changes, so SDL converts if the hardware differs and the
        // callback still gets the requested layout.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0)
            return false;
        // SDL opens devices paused; no callback asks for sound until this.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void callback(void* self, Uint8* stream, int length)
    {
        auto* out = static_cast<sdl_output*>(self);
        int16_t* frames = reinterpret_cast<int16_t*>(stream);
        // length is in bytes, 4 to a stereo frame; requests above mix_period are split to respect
        // the mixer's limit.
        uint32_t left = static_cast<uint32_t>(length) / (output_channels * 2);
        while (left > 0) {
            const uint32_t n = left < mix_period ? left : mix_period;
            out->mix_(frames, n);
            frames += n * output_channels;
            left -= n;
        }
    }

    mix_function mix_;
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
};

} // namespace

std::unique_ptr<output> open_sdl_output(mix_function mix)
{
    auto out = std::make_unique<sdl_output>();
    if (!out->open(std::move(mix)))
        return nullptr;
    return out;
}

} // namespace platform::dsound_detail
