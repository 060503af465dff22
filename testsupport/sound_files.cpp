/*
 * Assembles WAV files from little-endian fields and encodes float samples as Ogg Vorbis, returning
 * the file's bytes in a string. The WAV helpers nest: wav_file wraps a format chunk and a data
 * chunk in riff_wave. The encoder passes samples through libvorbis in blocks and collects the
 * finished pages from libogg.
 */
#include "testsupport/sound_files.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>

namespace testsupport {
namespace {

// Lowest byte first; bytes of value beyond the count are cut off, so 0x12345 in 2 bytes is written
// as 45 23.
void put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The page points into memory the stream owns and may reuse at the next call, so its bytes are
// copied out at once.
void append_page(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

} // namespace

std::string wav_chunk(const std::string& id, const std::string& bytes, int64_t named_size)
{
    std::string out = id.substr(0, 4);
    // A named size changes just this field; the bytes follow in full either way.
    put(out, static_cast<uint32_t>(named_size < 0 ? bytes.size() : named_size), 4);
    return out + bytes;
}

std::string wav_format_body(const wav_format& f)
{
    // Bytes of one sample across the channels: 2 channels of 16 bits give 4, which at 22050 Hz
    // makes 88200 bytes a second below.
    const uint16_t align = f.block_align ? f.block_align : static_cast<uint16_t>(f.channels * f.bits / 8);
    std::string out;
    put(out, f.tag, 2);
    put(out, f.channels, 2);
    put(out, f.rate, 4);
    put(out, f.rate * align, 4);
    put(out, align, 2);
    put(out, f.bits, 2);
    return out;
}

std::string riff_wave(const std::string& chunks)
{
    std::string out = "RIFF";
    // The 4 counts "WAVE"; "RIFF" and this field are left out. A 24-byte format chunk and a
    // 108-byte data chunk give 136.
    put(out, static_cast<uint32_t>(chunks.size() + 4), 4);
    return out + "WAVE" + chunks;
}

std::string wav_file(const wav_format& format, const std::vector<int16_t>& samples)
{
    std::string data;
    for (int16_t s : samples)
        put(data, static_cast<uint16_t>(s), 2);
    return riff_wave(wav_chunk("fmt ", wav_format_body(format)) + wav_chunk("data", data));
}

std::vector<float> sine(int channels, long rate, double seconds, double frequency, double amplitude)
{
    // Rounded to whole frames: 0.5 seconds at 22050 Hz gives 11025.
    const long frames = std::lround(seconds * static_cast<double>(rate));
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frames * channels));
    for (long i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / static_cast<double>(rate));
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<float>(v));
    }
    return out;
}

std::string ogg_file(int channels, long rate, const std::vector<float>& samples, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // Settings the encoder refuses give an empty string; at this point info is all there is to
    // release.
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1); // a fixed serial: the same samples give the same bytes

    std::string out;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    ogg_page page;
    // Flushing forces the three headers out even when they don't fill a page, so the audio starts
    // on a fresh page as Ogg Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        append_page(out, page);

    // Samples that don't fill a last frame are dropped: 7 samples on 2 channels make 3 frames.
    const long frames = static_cast<long>(samples.size()) / channels;
    const long chunk = 4096;
    // The <= leaves one more pass with n = 0 after the last samples: 5000 frames go in as 4096,
    // 904 and 0. Empty input goes straight to that pass.
    for (long done = 0; done <= frames;) {
        const long n = std::min(chunk, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // libvorbis takes one array per channel, so the interleaved samples are split here.
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[static_cast<size_t>((done + i) * channels + c)];
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(n)); // 0 marks the end
        done += n;
        // One write can complete no block or several, so blocks are drained until none is ready.
        // The null packet leaves the output to the bitrate manager, which hands the packets back
        // below.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                // Gives pages as they fill up; what remains waits for the flush after the loop.
                while (ogg_stream_pageout(&stream, &page) != 0)
                    append_page(out, page);
            }
        }
        if (n == 0)
            break;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        append_page(out, page);

    // Released from the dependent objects inward: the block before the dsp state, and info last
    // because the dsp state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace testsupport
