// The music functions over the running scenario's music player. Channels are
// 1 to 9 here and 0 to 8 in the player; each function holds the music mutex
// for its whole run.
#include "app/records/app_state.h"
#include "bindings/game_sources.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/engine/engine_lib_internal.h"
#include "script/lib_internal.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace {

GScenarioMusic& ScenarioMusic(LuaState* L)
{
    if (!LuaRunningScenario())
        L->RaiseError("Can not use music well no scenario is loaded");
    return LuaRunningScenario()->music;
}

// The player's channel of a script channel, or -1 outside 1 to 9.
int PlayerChannel(int32_t channel)
{
    return channel >= 1 && channel <= GScenarioMusic::channel_count ? channel - 1 : -1;
}

// One music function's run: the scenario's player held under its mutex, the
// argument count checked and the channel of the first argument (-1 outside
// 1 to 9).
struct MusicCall {
    MusicCall(LuaState* L, int arguments)
        : music(ScenarioMusic(L)), lock(music.Mutex())
    {
        LuaArgs a(L);
        a.Count(arguments);
        channel = PlayerChannel(a.Int());
    }

    GScenarioMusic& music;
    std::lock_guard<std::mutex> lock;
    int channel = -1;
};

} // namespace

namespace engine_lib {

int LoadMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    const std::string file(a.At(2).String());
    L->PushNumber(channel < 0 ? 0.0f : music.Load(channel, file));
    return 1;
}

int LengthMusic(LuaState* L)
{
    LuaArgs a(L);
    GScenarioMusic& music = ScenarioMusic(L);
    std::lock_guard<std::mutex> lock(music.Mutex());
    a.Count(1);
    if (a.Type() == LUA_TSTRING) {
        L->PushNumber(music.Length(std::string(a.String())));
        return 1;
    }
    if (a.Type() != LUA_TNUMBER)
        a.TypeError("String", "Number");
    const int channel = std::clamp(a.Int(), 1, GScenarioMusic::channel_count) - 1;
    L->PushNumber(music.stored_length[channel]);
    return 1;
}

int UnloadMusic(LuaState* L)
{
    MusicCall call(L, 1);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    if (channel < 0)
        return 0;
    music.QueueTimed({channel, GScenarioMusic::unload});
    music.playing[channel] = false;
    music.stored_length[channel] = 0.0f;
    return 0;
}

int PlayMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 3);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    const bool loop = a.At(2).Boolean();
    const float fade_in = a.Number();
    if (channel >= 0)
        music.Queue(fade_in, channel, loop, 0.0f);
    return 0;
}

int IsPlayingMusic(LuaState* L)
{
    MusicCall call(L, 1);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    L->PushBoolean(channel >= 0 && music.playing[channel]);
    return 1;
}

int PauseMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    const float fade_out = a.At(2).Number();
    if (channel < 0)
        return 0;
    music.QueueTimed({channel, GScenarioMusic::pause, fade_out});
    if (fade_out == 0.0f)
        music.playing[channel] = false;
    return 0;
}

int SeekMusic(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    const float position = a.At(2).Number();
    if (channel >= 0)
        music.QueueTimed({channel, GScenarioMusic::seek, position});
    return 0;
}

int GetMusicVolume(LuaState* L)
{
    MusicCall call(L, 1);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    L->PushNumber(channel < 0 ? 0.0f : music.stored_volume[channel]);
    return 1;
}

int SetMusicVolume(LuaState* L)
{
    LuaArgs a(L);
    MusicCall call(L, 2);
    GScenarioMusic& music = call.music;
    const int channel = call.channel;
    const float volume = a.At(2).Number();
    if (channel < 0) {
        L->PushNumber(0.0f);
        return 1;
    }
    music.QueueTimed({channel, GScenarioMusic::set_volume, volume});
    const float previous = music.stored_volume[channel];
    music.stored_volume[channel] = volume;
    L->PushNumber(previous);
    return 1;
}

} // namespace engine_lib
