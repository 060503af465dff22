// SetUp_Audio and the audio cap script, which runs with the native function
// cap as its only global.
#include "app/setup.h"

#include <cmath>
#include <ostream>

#include "app/records/local_saved_data.h"
#include "app/records/main_script_state.h"
#include "app/records/settings.h"
#include "audio/audio_system.h"
#include "script/args.h"
#include "script/lib_internal.h"
#include "script/state.h"
#include "util/log.h"
#include "util/pack_manager.h"

namespace {

int MaxEffectPlay()
{
    float value = 6.0f;
    if (!main_local_saved_data().get_float("MaxEffectPlay", value))
        main_local_saved_data().set_float("MaxEffectPlay", value);
    // The range is tested before the cast, because converting a float that does not fit an int is
    // undefined. Negative values, NaN and anything from 65536 up become 0.
    return value >= 0.0f && value < 65536.0f ? static_cast<int>(value) : 0;
}

} // namespace

int LuaAudioCap(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const std::string name(a.String());
    const int percent = a.Int();
    ApplyAudioCap(name, percent);
    return 0;
}

void ApplyAudioCap(const std::string& name, int percent)
{
    GAudioSystem& audio = audio_system();
    // Set-up has just emptied the registry, so the cap is kept by name for the
    // effect registered later.
    const float voices = static_cast<float>(audio.max_effect_plays) * static_cast<float>(percent) / 100.0f;
    // Rounds up, so a small share still leaves a voice: with 6 plays, 25 percent is 1.5 and
    // becomes 2, and 1 percent becomes 1. Zero percent gives a cap of 0.
    audio.registry.SetVoiceCap(name, static_cast<int32_t>(std::ceil(voices)));
}

void RunAudioCapScript(LuaState* L, const std::string& text)
{
    const int saved = L->GetTop();
    // The new table is on top of the stack, which is why RunWithGlobals gets index -1. SetTop
    // afterwards removes it along with anything the script left.
    CLuaTable only_cap = L->PushNewTable();
    only_cap.SetFunction("cap", LuaAudioCap);
    L->RunWithGlobals(-1, text.data(), text.size(), "AudioCapScript");
    L->SetTop(saved);
}

void SetUp_Audio(HWND window)
{
    lout& log = program_log();
    log << "Audio SetUp Begin" << std::endl;
    const int max_effect_play = MaxEffectPlay();
    const QuendralSetting& s = quendral_setting();
    audio_system().SetUp(window, max_effect_play, s.AudioMinDistance, s.AudioMaxDistance,
                         s.AudioRollOffFactor, s.AudioDistanceFactor);
    std::string text;
    // Has to follow the audio SetUp: caps set earlier would go when the registry is emptied, and
    // ApplyAudioCap works from the system's max_effect_plays. Without the list no caps are set
    // here.
    if (CPackManager::ReadFile("Resource/AudioCapList.dat", text))
        RunAudioCapScript(&main_script_state(), text);
    log << "Audio SetUp Finished" << std::endl;
}
