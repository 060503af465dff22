// The program brx-sound FILE OUT.wav: runs the sound lines of FILE against the
// audio system in the working folder, as brx would run them, and writes what
// the mixer makes into OUT.wav on a stepped clock, so that a run gives the
// same samples every time.
//
// Lines (numbers are decimal; blank lines are passed over):
//   setup N                             set-up with N plays and the settings
//   cap NAME PERCENT                    the cap rule
//   listener X Y Z FX FY FZ TX TY TZ    listener position and orientation
//   play NAME X Y Z                     one play at a position, as after a step
//   update                              the effect registry update
//   music NAME FADE LOOP                loads and starts the current track
//   volume L | fadeout S | seek S | stop   on the current track
//   advance S                           track update, then S seconds mixed
//   status                              "volume V playing P finished F"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/guard.h"
#include "app/main_window.h"
#include "app/records/settings.h"
#include "app/setup.h"
#include "app/records/static_objects.h"
#include "audio/audio_system.h"
#include "audio/music_track.h"
#include "platform/dsound_test.h"
#include "platform/window.h"
#include "util/log.h"
#include "util/pack_manager.h"

namespace {

bool ToFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

// The numbers of words[first..]; false unless all of them are numbers.
bool Numbers(const std::vector<std::string>& words, size_t first, std::vector<float>& values)
{
    values.clear();
    for (size_t i = first; i < words.size(); ++i) {
        float v = 0.0f;
        if (!ToFloat(words[i], v))
            return false;
        values.push_back(v);
    }
    return true;
}

class sound_script {
public:
    // False for a line that is not one of the commands.
    bool Run(const std::vector<std::string>& words);
    void Finish()
    {
        track_.reset();
        audio_system().TakeDown();
    }

private:
    void Play(const std::string& name, const std::vector<float>& at);
    void OnTrack(const std::string& command, float value);
    void Music(const std::string& name, float fade, bool loop);
    void Status() const;

    std::shared_ptr<GMusicTrack> track_;
};

bool sound_script::Run(const std::vector<std::string>& words)
{
    const std::string& command = words[0];
    const size_t arguments = words.size() - 1;
    const bool named = command == "cap" || command == "play" || command == "music";
    std::vector<float> v;
    if (!Numbers(words, named ? 2 : 1, v) || (named && arguments < 1))
        return false;
    GAudioSystem& audio = audio_system();
    if (command == "setup" && arguments == 1) {
        const QuendralSetting& s = quendral_setting();
        audio.SetUp(app_state.main_window, static_cast<int32_t>(v[0]), s.AudioMinDistance, s.AudioMaxDistance,
                    s.AudioRollOffFactor, s.AudioDistanceFactor);
    } else if (command == "cap" && arguments == 2) {
        ApplyAudioCap(words[1], static_cast<int>(v[0]));
    } else if (command == "listener" && arguments == 9) {
        audio.SetListenerPosition(v[0], v[1], v[2]);
        audio.SetListenerOrientation(v[3], v[4], v[5], v[6], v[7], v[8]);
    } else if (command == "play" && arguments == 4) {
        Play(words[1], v);
    } else if (command == "update" && arguments == 0) {
        audio.registry.Update();
    } else if (command == "music" && arguments == 3) {
        Music(words[1], v[0], v[1] != 0.0f);
    } else if (command == "status" && arguments == 0) {
        Status();
    } else if (command == "advance" && arguments == 1) {
        if (track_)
            track_->Update(v[0]);
        platform::test::advance_audio(std::llround(static_cast<double>(v[0]) * 48000.0));
    } else if ((arguments == 1 && (command == "volume" || command == "fadeout" || command == "seek")) ||
               (arguments == 0 && command == "stop")) {
        if (track_)
            OnTrack(command, arguments ? v[0] : 0.0f);
    } else {
        return false;
    }
    return true;
}

void sound_script::OnTrack(const std::string& command, float value)
{
    if (command == "volume") {
        track_->SetVolume(value);
    } else if (command == "fadeout") {
        track_->fade_elapsed = 0.0f;
        track_->fade_duration = -value;
    } else if (command == "seek") {
        track_->Seek(value);
    } else {
        track_->Stop();
    }
}

void sound_script::Play(const std::string& name, const std::vector<float>& at)
{
    GSoundEffectRegistry& registry = audio_system().registry;
    GSoundEffect* effect = registry.Acquire(registry.FindOrCreate(name));
    if (!effect)
        return;
    effect->Play(at[0], at[1], at[2]);
    effect->Release();
}

void sound_script::Music(const std::string& name, float fade, bool loop)
{
    track_ = audio_system().LoadMusic(name);
    if (!track_)
        return;
    track_->fade_elapsed = 0.0f;
    track_->fade_duration = fade;
    track_->loop = loop;
    track_->finished = false;
    if (track_->buffer)
        track_->buffer->Play(0, 0, DSBPLAY_LOOPING);
}

void sound_script::Status() const
{
    LONG volume = DSBVOLUME_MIN;
    DWORD status = 0;
    if (track_ && track_->buffer) {
        track_->buffer->GetVolume(&volume);
        track_->buffer->GetStatus(&status);
    }
    std::cout << "volume " << volume << " playing " << (status & DSBSTATUS_PLAYING ? 1 : 0) << " finished "
              << (!track_ || track_->finished ? 1 : 0) << std::endl;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

int RunFile(const char* file)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "brx-sound: cannot read %s\n", file);
        return 1;
    }
    int failures = 0;
    sound_script script;
    // A critical exception or a log that cannot be written ends the run as a failure.
    const bool ended = RunGuarded([&] {
        program_log();
        CPackManager::Initialize();
        quendral_setting().SetDefaults();
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const std::vector<std::string> words = Words(line);
            if (words.empty() || script.Run(words))
                continue;
            std::fprintf(stderr, "brx-sound: %s:%d: cannot run \"%s\"\n", file, number, line.c_str());
            ++failures;
        }
        script.Finish();
        CPackManager::Destroy();
    });
    return ended && failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: brx-sound FILE OUT.wav\n");
        return 2;
    }
    setenv("BRX_AUDIO_FILE", argv[2], 1);
    platform::test::set_audio_backend("wav");
    platform::test::use_stepped_audio_clock(true);
    if (!RunGuarded(construct_static_objects))
        return 1;
    CreateMainWindow(GetModuleHandleA(nullptr));
    return RunFile(argv[1]);
}
