/*
 * Load, Queue and QueueCommand only append to one command list; no track changes until RunCommands
 * walks that list and hands each due command to Carry. Update and Silence act on the tracks
 * directly, outside the list. The playing flags have two sources: Queue sets one ahead of time,
 * and each RunCommands overwrites them all from the tracks.
 */
#include "scenario/scenario_music.h"

#include "game/step.h"
#include "util/numeric.h"

#include <utility>

std::mutex& music_mutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < GScenarioMusic::channel_count; }

// The name without its extension: the audio layer appends ".ogg".
std::string Stem(const std::string& file)
{
    const size_t dot = file.rfind('.');
    const size_t separator = file.find_last_of("/\\");
    // A dot in a folder name is no extension: "a.b/theme" stays whole, while "a.b/theme.wav"
    // becomes "a.b/theme".
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return file;
    return file.substr(0, dot);
}

} // namespace

LONG MusicRestoreVolume(const GMusicTrack& track)
{
    // The sign of fade_duration gives the direction: positive fades in, negative fades out, zero
    // means full level. With a kept level of 5000, duration -4 and 1 elapsed, the fraction is 0.75
    // and the result 3750 - 5000 = -1250.
    float fraction = 1.0f;
    if (track.fade_duration > 0.0f)
        fraction = track.fade_elapsed / track.fade_duration;
    else if (track.fade_duration < 0.0f)
        fraction = 1.0f + track.fade_elapsed / track.fade_duration;
    return stx::truncate_clamped<LONG>(static_cast<float>(track.kept_level) * fraction) - 5000;
}

GScenarioMusic::GScenarioMusic()
{
    for (float& volume : volumes)
        volume = 1.0f;
}

std::shared_ptr<GMusicTrackPreload> GScenarioMusic::Read(const std::string& file)
{
    std::shared_ptr<GMusicTrackPreload> preload = GMusicTrackPreload::Load(Stem(file));
    return preload && preload->Opened() ? preload : nullptr;
}

float GScenarioMusic::Length(const std::string& file)
{
    std::shared_ptr<GMusicTrackPreload> preload = Read(file);
    return preload ? preload->length : 0.0f;
}

float GScenarioMusic::Load(int slot, std::shared_ptr<GMusicTrackPreload> preload)
{
    if (!ValidSlot(slot) || !preload)
        return 0.0f;
    // Read before the move below empties preload. The command also takes the slot's volume as it
    // is now, so a later change to volumes does not reach it.
    const float length = preload->length;
    commands.push_back({slot, load, std::move(preload), volumes[slot]});
    lengths[slot] = length;
    return length;
}

void GScenarioMusic::Queue(int slot, bool loop, float delay_seconds, float fade_seconds)
{
    if (!ValidSlot(slot))
        return;
    // Rounded to the nearest run: 1 second gives 4.5, cut to 4, so four runs count down and the
    // fifth plays; 0.1 second gives 0 and plays at the next run.
    commands.push_back({slot, play, nullptr, fade_seconds, loop, stx::truncate_clamped<int32_t>(delay_seconds * steps_per_second + 0.5f)});
    playing[slot] = true;
}

void GScenarioMusic::QueueCommand(int slot, int kind, float value)
{
    if (ValidSlot(slot))
        commands.push_back({slot, kind, nullptr, value});
}

void GScenarioMusic::RunCommands()
{
    // Waiting commands keep their order, but a later command with a shorter delay overtakes them.
    std::vector<command> kept;
    for (command& c : commands) {
        if (c.delay >= 1) {
            --c.delay;
            kept.push_back(std::move(c));
        } else {
            Carry(c);
        }
    }
    commands = std::move(kept);
    for (int slot = 0; slot < channel_count; ++slot)
        playing[slot] = tracks[slot] && !tracks[slot]->finished;
}

void GScenarioMusic::Carry(const command& c)
{
    std::shared_ptr<GMusicTrack>& track = tracks[c.channel];
    if (c.kind == load) {
        // A failed creation leaves the slot empty, and later commands for it are then dropped
        // below.
        track = GMusicTrack::Create(c.preload);
        if (track)
            track->SetVolume(c.value);
        return;
    }
    if (!track)
        return;
    switch (c.kind) {
    case unload:
        track.reset();
        break;
    case play:
        track->fade_elapsed = 0.0f;
        track->fade_duration = c.value;
        track->loop = c.flag;
        // Cleared here so that the recount ending this same run sees the channel as playing.
        track->finished = false;
        if (track->buffer)
            track->buffer->Play(0, 0, DSBPLAY_LOOPING); // the track itself ends or loops the music
        break;
    case pause:
        if (c.value > 0.0f) {
            track->fade_elapsed = 0.0f;
            track->fade_duration = -c.value;
        } else {
            track->Stop();
            track->finished = true;
        }
        break;
    case seek:
        track->Seek(c.value);
        break;
    case set_volume:
        track->SetVolume(c.value);
        break;
    case mute:
        // Only the buffer goes silent; the track's level and fade stay for restore to compute
        // from.
        if (track->buffer)
            track->buffer->SetVolume(silence);
        break;
    case restore:
        if (track->buffer)
            track->buffer->SetVolume(MusicRestoreVolume(*track));
        break;
    default:
        break;
    }
}

void GScenarioMusic::Update(float seconds)
{
    if (restore_volumes) {
        for (const auto& track : tracks)
            if (track && track->buffer)
                track->buffer->SetVolume(MusicRestoreVolume(*track));
        restore_volumes = false;
    }
    for (const auto& track : tracks)
        if (track)
            track->Update(seconds);
}

void GScenarioMusic::Silence()
{
    // One flag serves all channels, so repeated silent frames need just one restore.
    restore_volumes = true;
    for (const auto& track : tracks)
        if (track && track->buffer)
            track->buffer->SetVolume(silence);
}
