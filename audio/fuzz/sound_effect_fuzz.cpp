// Feeds arbitrary bytes to the WAV reader as an effect's file, as the effect
// registry reads one (GSoundEffect::Read, which takes every failure as a
// failed load: nothing may leave it), then plays what loaded and mixes it on
// the stepped clock. Byte 0 picks 3-D or not; with bit 1 set the input gets
// the RIFF and WAVE tags, so that mutations reach the chunks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "platform/dsound_test.h"
#include "testsupport/fuzz_log.h"
#include "util/memfile.h"

namespace {

GAudioSystem& Audio()
{
    static GAudioSystem* audio = [] {
        platform::test::set_audio_backend("null");
        platform::test::use_stepped_audio_clock(true);
        auto* made = new GAudioSystem();
        if (!made->SetUp(reinterpret_cast<HWND>(1), 6, 1600.0f, 6400.0f, 1.0f, 32.0f))
            std::abort();
        return made;
    }();
    return *audio;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 2) && bytes.size() >= 12) {
        std::memcpy(bytes.data(), "RIFF", 4);
        std::memcpy(bytes.data() + 8, "WAVE", 4);
    }
    GSoundEffect effect(Audio(), "fuzz", (data[0] & 1) != 0, 3);
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (effect.Read(*reader)) {
        effect.Play(10.0f, 20.0f, 0.0f);
        effect.Play(-10.0f, 0.0f, 0.0f);
        platform::test::advance_audio(2048);
    }
    effect.Unload();
    return 0;
}
