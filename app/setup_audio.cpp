// SetUp_Audio and the audio cap script, which runs with the native function
// cap as its only global.
#include "app/setup.h"

#include <cmath>
#include <ostream>

#include "app/local_saved_data.h"
#include "app/main_script_state.h"
#include "app/settings.h"
#include "audio/audio_system.h"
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
    return value >= 0.0f && value < 65536.0f ? static_cast<int>(value) : 0;
}

} // namespace

int LuaAudioCap(LuaState* L)
{
    L->CheckArgCount(2, 2);
    const std::string name(lualib::CheckString(L, 0));
    const int percent = lualib::CheckInt(L, 1);
    ApplyAudioCap(name, percent);
    return 0;
}

void ApplyAudioCap(const std::string& name, int percent)
{
    GAudioSystem& audio = audio_system();
    // Set-up has just emptied the registry, so the cap is kept by name for the
    // effect registered later.
    const float voices = static_cast<float>(audio.max_effect_plays) * static_cast<float>(percent) / 100.0f;
    audio.registry.SetVoiceCap(name, static_cast<int32_t>(std::ceil(voices)));
}

void RunAudioCapScript(LuaState* L, const std::string& text)
{
    L->Push(LuaValue::Table(L->globals)); // kept on the stack to be restored
    const int saved = L->GetTop();
    CLuaTable only_cap = L->PushNewTable();
    only_cap.SetFunction("cap", LuaAudioCap);
    L->globals = L->Slot(-1)->t;
    if (L->Compile(text.data(), text.size(), "AudioCapScript") == 0)
        L->CallFunctionUnnamed(0);
    L->SetTop(saved);
    L->globals = L->Slot(-1)->t;
    L->SetTop(-2);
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
    if (CPackManager::ReadFile("Resource/AudioCapList.dat", text))
        RunAudioCapScript(&main_script_state(), text);
    log << "Audio SetUp Finished" << std::endl;
}
