// Sound files made in memory for tests and for the sample data: WAV files
// assembled chunk by chunk (so that broken ones can be made too) and Ogg Vorbis
// files encoded from float samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct wav_format {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    // 0: channels x bits / 8.
    uint16_t block_align = 0;
};

// One chunk: its 4-byte id, its bytes, and the size written in its header
// (-1: the real size).
std::string wav_chunk(const std::string& id, const std::string& bytes, int64_t named_size = -1);
// The 16 bytes of a format chunk's body.
std::string wav_format_body(const wav_format& format);
// "RIFF", a size, "WAVE" and the chunks.
std::string riff_wave(const std::string& chunks);
// A whole PCM WAV file of 16-bit samples.
std::string wav_file(const wav_format& format, const std::vector<int16_t>& samples);

// Interleaved samples in -1 .. 1 encoded as Ogg Vorbis at the quality (-0.1 to 1).
std::string ogg_file(int channels, long rate, const std::vector<float>& samples, float quality = 0.4f);
// seconds of a sine of the frequency at amplitude, on every channel.
std::vector<float> sine(int channels, long rate, double seconds, double frequency, double amplitude);

} // namespace testsupport
