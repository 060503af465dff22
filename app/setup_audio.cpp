// SetUp_Audio and the audio cap script, which runs with the native function
// cap as its only global.
#include "app/setup.h"

#include <cmath>
#include <ostream>

#include "app/records/local_saved_data.h"
#include "app/records/main_script_state.h"
#include "app/records/settings.h"
#include "audio/audio_system.h"
#include "script/lib_internal.h"
#include "script/state.h"
#include "util/log.h"
#include "util/pack_manager.h"
#include "script/args.h"

namespace {

int MaxEffectPlay()
{
    float value = 6.0f;
    if (!main_local_saved_data().get_float("MaxEffectPlay", value))
        main_local_saved_data().set_float("MaxEffectPlay", value);
    return value >= 0.0f && value < 65536.0f ? static_cast<int>(value) : 0;
}

} // namespace

int LuaAudioCap(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const std::string name(a.String());
    const int percent = a.Int();
    GAudioSystem& audio = audio_system();
    auto effect = audio.sound_effects.find(name);
    if (effect == audio.sound_effects.end())
        return 0;
    const long long product = static_cast<long long>(audio.max_effect_plays) * percent;
    effect->second.cap = static_cast<int>(std::ceil(static_cast<float>(product) / 100.0f));
    return 0;
}

void RunAudioCapScript(LuaState* L, const std::string& text)
{
    const int saved = L->GetTop();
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
    audio_system().SetUp(window, max_effect_play, s.AudioDistanceFactor, s.AudioMinDistance,
                         s.AudioMaxDistance, s.AudioRollOffFactor);
    std::string text;
    if (CPackManager::ReadFile("Resource/AudioCapList.dat", text))
        RunAudioCapScript(&main_script_state(), text);
    log << "Audio SetUp Finished" << std::endl;
}
