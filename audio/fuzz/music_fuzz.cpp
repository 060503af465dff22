// Feeds arbitrary bytes to the music reader as an Ogg file (the reader takes a
// file name, as the music channels do), then plays what opened as the
// channels play a track: updates that refill its buffer, a seek past the
// middle and a fade, mixed on the stepped clock.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <stdlib.h>

#include "audio/audio_system.h"
#include "audio/music_track.h"
#include "platform/dsound_test.h"
#include "testsupport/fuzz_log.h"

namespace {

const std::string& TrackFile()
{
    static const std::string path = [] {
        char folder[] = "/tmp/brx_music_fuzz_XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        return std::string(folder) + "/track.ogg";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log();
    platform::test::set_audio_backend("null");
    platform::test::use_stepped_audio_clock(true);
    if (!audio_system().SetUp(reinterpret_cast<HWND>(1), 6, 1600.0f, 6400.0f, 1.0f, 32.0f))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(TrackFile().c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    auto preload = std::make_shared<GMusicTrackPreload>(TrackFile());
    if (!preload->Opened())
        return 0;
    const std::shared_ptr<GMusicTrack> track = GMusicTrack::Create(preload);
    if (!track->buffer)
        return 0;
    track->SetVolume(0.8f);
    track->buffer->Play(0, 0, DSBPLAY_LOOPING);
    for (int i = 0; i < 4; ++i) {
        platform::test::advance_audio(24000);
        track->Update(0.5f);
    }
    track->Seek(preload->length * 0.6f);
    track->fade_duration = -0.5f;
    platform::test::advance_audio(24000);
    track->Update(0.5f);
    track->Stop();
    return 0;
}
