// The music functions over the running scenario's music channels. Channels
// are 1 to 9 here and 0 to 8 in the player; each function holds the music
// mutex while it touches them.
#include "app/records/app_state.h"
#include "bindings/game_sources.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/engine/engine_lib_internal.h"
#include "script/lib_internal.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

GScenarioMusic& ScenarioMusic(LuaState* L)
{
    if (!LuaRunningScenario())
        L->RaiseError("Can not use music well no scenario is loaded");
    return LuaRunningScenario()->Music();
}

// The player's channel of a script channel, or -1 outside 1 to 9.
int PlayerChannel(int32_t channel)
{
    return channel >= 1 && channel <= GScenarioMusic::channel_count ? channel - 1 : -1;
}

// One music function's run: the music mutex held, the scenario's channels,
// the argument count checked and the channel of the first argument (-1
// outside 1 to 9).
struct MusicCall {
    MusicCall(LuaState* L, int arguments) : lock(GScenarioMusic::Mutex()), music(ScenarioMusic(L))
    {
        LuaArgs a(L);
        a.Count(arguments);
        channel = PlayerChannel(a.Int());
    }

    std::lock_guard<std::mutex> lock;
    GScenarioMusic& music;
    int channel = -1;
};

} // namespace

namespace engine_lib {

// The file is read before the mutex is taken, so that the frame and the
// keep-alive thread never wait on it; the checks stay in their order.
int LoadMusic(LuaState* L)
{
    LuaArgs a(L);
    {
        std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
        ScenarioMusic(L);
    }
    a.Count(2);
    const int channel = PlayerChannel(a.Int());
    const std::string file(a.String());
    std::shared_ptr<GMusicTrackPreload> preload = channel < 0 ? nullptr : GScenarioMusic::Read(file);
    std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
    GScenarioMusic& music = ScenarioMusic(L);
    L->PushNumber(music.Load(channel, std::move(preload)));
    return 1;
}

int LengthMusic(LuaState* L)
{
    LuaArgs a(L);
    {
        std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
        ScenarioMusic(L);
    }
    a.Count(1);
    if (a.Type() == LUA_TSTRING) {
        L->PushNumber(GScenarioMusic::Length(std::string(a.String())));
        return 1;
    }
    if (a.Type() != LUA_TNUMBER)
        a.TypeError("String", "Number");
    const int channel = std::clamp(a.Int(), 1, GScenarioMusic::channel_count) - 1;
    std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
    L->PushNumber(ScenarioMusic(L).lengths[channel]);
    return 1;
}

int UnloadMusic(LuaState* L)
{
    MusicCall call(L, 1);
    if (call.channel < 0)
        return 0;
    call.music.QueueCommand(call.channel, GScenarioMusic::unload);
    call.music.playing[call.channel] = false;
    call.music.lengths[call.channel] = 0.0f;
    return 0;
}

int PlayMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 3);
    const bool loop = a.At(2).Boolean();
    const float fade_in = a.Number();
    call.music.Queue(call.channel, loop, 0.0f, fade_in);
    return 0;
}

int IsPlayingMusic(LuaState* L)
{
    MusicCall call(L, 1);
    L->PushBoolean(call.channel >= 0 && call.music.playing[call.channel]);
    return 1;
}

int PauseMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    const float fade_out = a.At(2).Number();
    if (call.channel < 0)
        return 0;
    call.music.QueueCommand(call.channel, GScenarioMusic::pause, fade_out);
    if (fade_out == 0.0f)
        call.music.playing[call.channel] = false;
    return 0;
}

int SeekMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    const float position = a.At(2).Number();
    call.music.QueueCommand(call.channel, GScenarioMusic::seek, position);
    return 0;
}

int GetMusicVolume(LuaState* L)
{
    MusicCall call(L, 1);
    L->PushNumber(call.channel < 0 ? 0.0f : call.music.volumes[call.channel]);
    return 1;
}

int SetMusicVolume(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    const float volume = a.At(2).Number();
    if (call.channel < 0) {
        L->PushNumber(0.0f);
        return 1;
    }
    call.music.QueueCommand(call.channel, GScenarioMusic::set_volume, volume);
    const float previous = call.music.volumes[call.channel];
    call.music.volumes[call.channel] = volume;
    L->PushNumber(previous);
    return 1;
}

} // namespace engine_lib
