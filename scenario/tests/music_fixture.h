// Scenario music over the null audio device on the stepped clock: a short Ogg
// file in a folder of its own and channels started on it.
#pragma once

#include "audio/audio_system.h"
#include "platform/dsound_test.h"
#include "scenario/scenario_music.h"
#include "testsupport/sound_files.h"
#include "testsupport/temp_dir.h"

#include <memory>
#include <string>

namespace testsupport {

class null_music {
public:
    null_music()
    {
        platform::test::reset_dsound();
        platform::test::set_audio_backend("null");
        platform::test::use_stepped_audio_clock(true);
        audio_system().SetUp(reinterpret_cast<HWND>(1), 6, 1600.0f, 6400.0f, 1.0f, 32.0f);
        folder.write("Song.ogg", ogg_file(1, 22050, sine(1, 22050, 2.0, 330.0, 0.5), 0.0f));
    }
    ~null_music()
    {
        audio_system().TakeDown();
        platform::test::set_audio_backend("");
        platform::test::reset_dsound();
    }
    null_music(const null_music&) = delete;
    null_music& operator=(const null_music&) = delete;

    // The song's name with any extension.
    std::string song(const std::string& extension = ".wav") const { return folder.file("Song" + extension); }
    // The song loaded on the slot and played with the fade, the commands run.
    GMusicTrack& start(GScenarioMusic& music, int slot, float fade = 0.0f, bool loop = true)
    {
        music.Load(slot, GScenarioMusic::Read(song()));
        music.Queue(slot, loop, 0.0f, fade);
        music.RunCommands();
        return *music.tracks[slot];
    }
    static LONG volume(const GMusicTrack& track)
    {
        LONG v = 1;
        track.buffer->GetVolume(&v);
        return v;
    }

    temp_dir folder;
};

} // namespace testsupport
