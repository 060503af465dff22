/*
 * Decodes an Ogg Vorbis file held in memory and streams it into a DirectSound buffer used as a
 * ring. The track's constructor fills the whole ring once; the caller then starts it looping, and
 * each Update reads the play cursor, adds the distance moved to played_bytes, handles the end of
 * the track, refills the half the cursor has left and steps the fade. Refill and Decode share
 * write_offset and end_of_data, and Seek clears the latter so that decoding resumes. A null buffer
 * marks a track that could not be set up, and the public methods do nothing on it.
 */
#include "audio/music_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "audio/audio_system.h"
#include "util/log.h"
#include "util/pack_manager.h"

// The result is a count of bytes, which equals the item count because vorbisfile reads with an
// item size of 1. Zero at the end of the block is how the decoder learns that the data is over.
size_t music_memory_read(void* destination, size_t item_size, size_t items, void* memory)
{
    auto* m = static_cast<music_memory*>(memory);
    const size_t size = m->bytes.size();
    const size_t at = static_cast<size_t>(std::max<int32_t>(m->position, 0));
    if (at >= size)
        return 0;
    const size_t n = std::min(size - at, item_size * items);
    std::memcpy(destination, m->bytes.data() + at, n);
    m->position += static_cast<int32_t>(n);
    return n;
}

int music_memory_seek(void* memory, ogg_int64_t offset, int origin)
{
    auto* m = static_cast<music_memory*>(memory);
    const int64_t size = static_cast<int64_t>(m->bytes.size());
    int64_t to = 0;
    switch (origin) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = m->position + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return -1;
    }
    // A target outside the block is pulled to its nearest edge instead of failing. With 1000
    // bytes, an offset of -200 from the end gives 800, while +50 gives 1050 and is held at 1000,
    // where the next read returns 0.
    m->position = static_cast<int32_t>(std::clamp<int64_t>(to, 0, size));
    return 0;
}

int music_memory_close(void* memory)
{
    delete static_cast<music_memory*>(memory);
    return 0;
}

long music_memory_tell(void* memory) { return static_cast<music_memory*>(memory)->position; }

int16_t music_sample(float sample)
{
    // nearbyint rounds in the current mode, which is to nearest, ties to even.
    if (std::isnan(sample)) // a damaged stream's NaN would make the conversion undefined
        return 0;
    // The clamp has to come before the cast, since converting an out-of-range float is undefined.
    // A full-scale 1.0 becomes 32768 and is held at 32767; -1.0 gives exactly -32768.
    return static_cast<int16_t>(std::clamp(std::nearbyint(sample * 32768.0f), -32768.0f, 32767.0f));
}

std::shared_ptr<GMusicTrackPreload> GMusicTrackPreload::Load(const std::string& name)
{
    if (!CPackManager::FileExists(name + ".ogg")) {
        program_log() << "Attempt to load nonexistant music file \"" << name << "\"" << std::endl;
        return nullptr;
    }
    return std::make_shared<GMusicTrackPreload>(name + ".ogg");
}

GMusicTrackPreload::GMusicTrackPreload(const std::string& file_name)
{
    std::memset(&decoder, 0, sizeof decoder);
    auto memory = std::make_unique<music_memory>();
    // Read in pieces, so that a pack member's claimed size is never allocated
    // before its bytes arrive; a damaged member reads as missing.
    try {
        std::shared_ptr<stx::abstract_reader> in = CPackManager::Open(file_name);
        // The size limit keeps every offset in the block within the 32-bit position. A larger file
        // leaves the bytes empty and takes the failure path below.
        if (in && in->size() < 0x7FFFFFFF)
            stx::read_whole(*in, memory->bytes);
    } catch (const std::exception& e) {
        program_log() << "Audio OGG Error \"" << file_name << "\" " << e.what() << std::endl;
        memory->bytes.clear();
    }
    // An absent file, an empty one and one whose read threw all end here with opened still false,
    // so the destructor leaves the zeroed decoder alone.
    if (memory->bytes.empty()) {
        program_log() << "Audio OGG Error \"" << file_name << "\" file does not exist" << std::endl;
        return;
    }
    const ov_callbacks callbacks = {music_memory_read, music_memory_seek, music_memory_close,
                                    music_memory_tell};
    if (ov_open_callbacks(memory.get(), &decoder, nullptr, 0, callbacks) != 0) {
        // The decoder does not close a source it failed to open; the block is
        // freed here.
        program_log() << "Audio OGG Error \"" << file_name << "\" couldn't open file" << std::endl;
        std::memset(&decoder, 0, sizeof decoder);
        return;
    }
    // From here the decoder owns the block and frees it through music_memory_close. Giving it up
    // only after a successful open lets the unique_ptr free it on the failure path.
    memory.release();
    opened = true;
    // The -1 asks for the duration of the whole file, over all its chained streams.
    length = static_cast<float>(ov_time_total(&decoder, -1));
}

GMusicTrackPreload::~GMusicTrackPreload()
{
    // ov_clear also calls the close callback, which deletes the memory block.
    if (opened)
        ov_clear(&decoder);
}

std::shared_ptr<GMusicTrack> GMusicTrack::Create(std::shared_ptr<GMusicTrackPreload> preload)
{
    return std::make_shared<GMusicTrack>(audio_system().device, std::move(preload));
}

// Each early return leaves buffer null, the state the other methods test for. The buffer takes the
// file's own rate and channel count, so nothing is resampled here, and only mono and stereo are
// accepted.
GMusicTrack::GMusicTrack(IDirectSound8* device, std::shared_ptr<GMusicTrackPreload> preload_)
    : preload(std::move(preload_))
{
    if (!device || !preload || !preload->Opened())
        return;
    const vorbis_info* info = ov_info(&preload->decoder, -1);
    if (!info || info->channels < 1 || info->channels > 2)
        return;
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(info->channels);
    format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(info->channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    DSBUFFERDESC description;
    description.dwSize = DSBUFFERDESC_SIZE;
    description.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    // At 44100 Hz stereo this is 176400 bytes a second times 12, or 2116800 bytes. Each half is
    // then 6 seconds and a whole number of frames, so a refill never splits a frame.
    description.dwBufferBytes = format.nAvgBytesPerSec * buffer_seconds;
    description.lpwfxFormat = &format;
    if (FAILED(device->CreateSoundBuffer(&description, &buffer, nullptr))) {
        buffer = nullptr;
        program_log() << "Audio OGG Error CreateSoundBuffer failed" << std::endl;
        return;
    }
    buffer_size = static_cast<int32_t>(description.dwBufferBytes);
    played_bytes = 0;
    end_of_data = false;
    finished = false;
    channels = info->channels;
    bits_per_frame = 16 * channels;
    // Frames become bytes of 16-bit output: a stereo frame has 32 bits, so 1000 frames count as
    // 4000 bytes. Update compares played_bytes with this.
    total_bytes = ov_pcm_total(&preload->decoder, -1) * bits_per_frame / 8;
    // Filling the entire ring brings write_offset back to 0, so the first half is the next to be
    // rewritten, once the cursor has moved into the second.
    Refill(buffer_size);
}

GMusicTrack::~GMusicTrack()
{
    if (!buffer)
        return;
    buffer->Stop();
    finished = true;
    buffer->Release();
    buffer = nullptr;
}

void GMusicTrack::Stop()
{
    if (!buffer)
        return;
    buffer->Stop();
    finished = true;
}

void GMusicTrack::Seek(float seconds)
{
    if (!buffer)
        return;
    ov_time_seek(&preload->decoder, seconds);
    // The position is read back from the decoder rather than computed from seconds, so it is the
    // frame where the seek really landed.
    played_bytes = ov_pcm_tell(&preload->decoder) * bits_per_frame / 8;
    // The stream goes on from the new position at the next refill.
    end_of_data = false;
}

LONG GMusicTrack::FadedVolume(float fraction) const
{
    // Scripts give the level and the fade: the fraction of a fade is held to
    // 0 .. 1 (NaN as 1) so that the product always fits.
    const float held = fraction >= 0.0f ? std::min(fraction, 1.0f) : (fraction < 0.0f ? 0.0f : 1.0f);
    // The result runs from -5000 (-50 dB) upwards. A level of 0.8 is kept as 4000, which gives
    // -1000 at full fraction and -3000 at half.
    return static_cast<LONG>(static_cast<float>(kept_level) * held) - 5000;
}

void GMusicTrack::SetVolume(float level)
{
    if (!(level > 0.0f)) { // NaN too
        // Silence uses the device's minimum, because the formula in FadedVolume would stop at -50
        // dB, which can still be heard.
        kept_level = 0;
        if (buffer)
            buffer->SetVolume(DSBVOLUME_MIN);
        return;
    }
    // Levels above 1 are kept as given, within what the device's range ever needs.
    kept_level = static_cast<int32_t>(std::min(level, 1000.0f) * 5000.0f);
    if (!buffer)
        return;
    // A level set in the middle of a fade is scaled by the fade's progress so that the volume
    // doesn't jump. One second into a fade-out of -4, the fraction is 1 + 1 / -4 = 0.75.
    float fraction = 1.0f;
    if (fade_duration > 0.0f)
        fraction = fade_elapsed / fade_duration;
    else if (fade_duration < 0.0f)
        fraction = 1.0f + fade_elapsed / fade_duration;
    buffer->SetVolume(FadedVolume(fraction));
}

// Has to run more often than the cursor crosses half the buffer, or old samples are heard again. A
// buffer that isn't playing returns at once, which also holds the fade where it is.
void GMusicTrack::Update(float seconds)
{
    DWORD status = 0;
    if (!buffer || FAILED(buffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING))
        return;
    DWORD cursor = 0;
    buffer->GetCurrentPosition(&cursor, nullptr);
    // A negative difference means the cursor wrapped. With a ring of 2116800 bytes, a last offset
    // of 2100000 and a cursor at 10000, the result is -2090000 + 2116800 = 26800 bytes played. A
    // full lap between two calls can't be seen.
    int64_t delta = static_cast<int64_t>(cursor) - played_bytes % buffer_size;
    if (delta < 0)
        delta += buffer_size;
    played_bytes += delta;
    // The end is judged by what was played, not by end_of_data, because the decoder runs ahead of
    // the cursor and dries up while decoded sound is still waiting in the ring.
    if (played_bytes >= total_bytes) {
        if (loop) {
            Seek(0.0f);
        } else {
            buffer->Stop();
            finished = true;
        }
    }
    // Running dry stops the refills only; the fade goes on so that a fade-out
    // still ends.
    if (!end_of_data) {
        // Only the half without the cursor is written. write_offset flips after each refill, so
        // further updates within the same half do nothing.
        const int32_t half = buffer_size / 2;
        const int32_t at = static_cast<int32_t>(cursor);
        if (at < half && write_offset == half)
            Refill(buffer_size - half);
        else if (at >= half && write_offset == 0)
            Refill(half);
    }
    // Resetting the elapsed time while no fade is set makes the next one start from its beginning.
    if (fade_duration == 0.0f) {
        fade_elapsed = 0.0f;
        return;
    }
    const float fraction =
        std::clamp(fade_duration > 0.0f ? fade_elapsed / fade_duration : 1.0f + fade_elapsed / fade_duration,
                   0.0f, 1.0f);
    buffer->SetVolume(FadedVolume(fraction));
    // The volume for the current elapsed time is applied before this test, so a fade reaches its
    // final level before it ends. With a duration of -0.5 and steps of 0.5, the first call plays
    // at full level and the second reaches fraction 0 and stops the track.
    if (fade_elapsed >= std::fabs(fade_duration)) {
        if (fade_duration < 0.0f) {
            buffer->Stop();
            finished = true;
        }
        fade_duration = 0.0f;
    }
    fade_elapsed += seconds;
}

void GMusicTrack::Refill(int32_t bytes)
{
    void* region[2] = {nullptr, nullptr};
    DWORD length[2] = {0, 0};
    if (FAILED(buffer->Lock(static_cast<DWORD>(write_offset), static_cast<DWORD>(bytes), &region[0], &length[0],
                            &region[1], &length[1], 0))) {
        program_log() << "Audio OGG Error Lock failed" << std::endl;
    } else {
        DWORD counted[2] = {0, 0};
        // Lock returns a second region when the range wraps past the end of the buffer; otherwise
        // that pointer is null and is skipped.
        for (int r = 0; r < 2; ++r) {
            if (!region[r])
                continue;
            auto* p = static_cast<uint8_t*>(region[r]);
            const int32_t n = static_cast<int32_t>(length[r]);
            // With the decoder dry, the region is filled with silence, since the looping buffer
            // would otherwise repeat the samples from its last pass.
            if (end_of_data) {
                std::memset(p, 0, static_cast<size_t>(n));
                counted[r] = length[r];
                continue;
            }
            const int32_t produced = Decode(p, n);
            if (produced < n) {
                end_of_data = true;
                std::memset(p + produced, 0, static_cast<size_t>(n - produced));
            }
            counted[r] = static_cast<DWORD>(produced);
        }
        buffer->Unlock(region[0], counted[0], region[1], counted[1]);
    }
    // The offset advances even when the lock failed, which keeps the halves alternating in step
    // with the cursor.
    write_offset = (write_offset + bytes) % buffer_size;
}

// Writes interleaved 16-bit samples and returns the bytes produced. Fewer than length means that
// the stream ended or failed, and the caller pads the rest.
int32_t GMusicTrack::Decode(uint8_t* region, int32_t length)
{
    const int32_t frame_bytes = channels * 2;
    int32_t produced = 0;
    while (produced < length && !end_of_data) {
        const int wanted = (length - produced) / frame_bytes;
        if (wanted == 0)
            break;
        float** pcm = nullptr;
        int link = 0;
        // A call may deliver fewer frames than wanted, so the loop goes on until the region is
        // full. Zero is the end of the stream, and a negative result other than OV_HOLE is treated
        // the same way.
        const long frames = ov_read_float(&preload->decoder, &pcm, wanted, &link);
        if (frames == OV_HOLE)
            continue; // a gap in the stream: the next packet goes on where the output stands
        if (frames <= 0) {
            end_of_data = true;
            break;
        }
        const vorbis_info* info = ov_info(&preload->decoder, link);
        // A chained stream may change its channel count while the buffer's stays fixed: missing
        // channels become silence and surplus ones are dropped.
        const int decoded_channels = info ? info->channels : 0;
        uint8_t* out = region + produced;
        for (long j = 0; j < frames; ++j)
            for (int c = 0; c < channels; ++c) {
                const auto s = static_cast<uint16_t>(music_sample(c < decoded_channels ? pcm[c][j] : 0.0f));
                // The low byte goes first, as PCM buffers expect, whatever the byte order of the
                // host.
                out[(j * channels + c) * 2] = static_cast<uint8_t>(s);
                out[(j * channels + c) * 2 + 1] = static_cast<uint8_t>(s >> 8);
            }
        produced += static_cast<int32_t>(frames) * frame_bytes;
    }
    return produced;
}
