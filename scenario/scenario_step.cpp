// The simulation step and the main-thread operations around it.
//
// Order of one frame-loop step (main thread): FinishStep (join, or run the
// step inline), the interface update, RunPlayerInputs, SwapBuffers (music
// commands and queued sounds last), the fill buffer's pending deletions, then
// StartStep. While a step thread runs, only it touches the simulation state
// and the main script state; the main thread meets it only at the join.
//
// The step's results are deterministic: objects are visited in the object
// table's insertion order, and the hash mixes only simulation values and the
// engine's seeded random generator.
#include "scenario/scenario.h"

#include "audio/audio_system.h"
#include "game/step.h"
#include "audio/sound_effect.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/masked_value.h"
#include "util/step_trace.h"
#include "util/trace.h"
#include "scene/map_scene.h"
#include "scene/camera_track.h"

#include <cmath>
#include <iterator>

namespace {

// Scripts name a track's length in steps; the track moves while it is shorter.
void AdvanceTrack(GCameraTrack& track, GTriggerManager& triggers)
{
    if (track.StepCount == 0)
        return;
    ++track.Step;
    if (track.Step < track.StepCount)
        return;
    track.StepCount = 0;
    if (track.Name.empty())
        return;
    if (GTrigger* trigger = triggers.Find(track.Name)) {
        trigger->enabled = true;
        trigger->pending_arguments.clear();
    }
    track.Name.clear();
}

void AdvanceFade(GCameraTrack& track)
{
    if (track.FadeLength > 0) {
        if (++track.FadeStep >= track.FadeLength) {
            track.FadeHeld = 1;
            track.FadeLength = 0;
        }
    } else if (track.FadeLength < 0) {
        if (++track.FadeStep >= -int64_t{track.FadeLength})
            track.FadeLength = 0;
    }
}

} // namespace

float StepFractionOf(int64_t accumulator)
{
    const float fraction = static_cast<float>(accumulator) / static_cast<float>(step_ticks);
    if (!(fraction > 0.0f))
        return 0.0f;
    return fraction > 1.0f ? 1.0f : fraction;
}

float GScenario::StepFraction() const
{
    return StepFractionOf(host_.StepAccumulator());
}

uint32_t StepHashResource(float value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9223372036854775808.0f)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void GScenario::JoinStepThread() { step_thread_.wait(); }

// One step at a time: a caller that skipped the join gets it here rather than
// a second step over the first. The step thread is made with the first step
// and kept.
void GScenario::StartStep()
{
    JoinStepThread();
    if (!host_.Settings().InlineStep)
        step_thread_.start([this] { Step(); });
}

void GScenario::FinishStep()
{
    Record("FinishStep");
    if (step_thread_.busy())
        step_thread_.wait();
    else if (host_.Settings().InlineStep)
        Step();
    FlushPendingDeletes();
    for (const auto& map : maps_)
        map->RebuildDirtyTerrain();
}

void GScenario::FlushPendingDeletes()
{
    for (const auto& map : maps_)
        if (GFXMapScene* scene = map->scenes[current_scene_ & 1])
            scene->FlushPendingDeletes();
}

void GScenario::RunPlayerInputs()
{
    Record("RunPlayerInputs");
    for (const auto& player : players_)
        if (player)
            player->ExecuteInputEvents(step_counter_, recorded_game_.get());
}

void GScenario::Step()
{
    Record("Step");
    const GSimSettings settings = host_.Settings();
    LuaState* L = host_.MainState();
    if (L && step_counter_ > 20)
        L->time_limit_ms = settings.LuaExecutionTimeLimit;
    if (settings.EnableUnitAI && !paused_ && !waiting_for_turn_) {
        orders_.MaxTaskedPerStep = settings.MaxTaskedPerStep;
        orders_.Execute();
        StepCameraTracks();
        triggers_.Step(settings.EnableTriggerScript);
    }
    if (!paused_ && !waiting_for_turn_) {
        host_.SaveInterfaceData(step_counter_);
        state_hash_ = hash_seed;
        UpdateObjects(current_scene_, state_hash_);
        for (const auto& map : maps_)
            map->Tick();
        if (step_counter_ % 4 == 0)
            BattalionHeartBeat(L);
        CompleteHash(state_hash_);
        LogStepTrace(step_counter_, state_hash_);
        ++step_counter_;
    }
    if (settings.EnableUnitAI)
        for (const auto& map : maps_)
            map->ProcessPathMapUpdates(true);
}

void GScenario::StepCameraTracks()
{
    for (const auto& map : maps_) {
        if (cinematic_)
            AdvanceTrack(map->CameraTrack, triggers_);
        AdvanceFade(map->CameraTrack);
    }
}

void GScenario::CompleteHash(uint32_t& hash) const
{
    hash = StepMix(hash, next_object_id_);
    hash = StepMix(hash, host_.RandomDraw());
    for (const auto& player : players_)
        for (int r = 1; r <= GPlayer::resource_count; ++r) {
            const float value = player ? ReadMaskedInt(player->MaskedResource(r)) : 0.0f;
            hash = StepMix(hash, StepHashResource(value));
        }
}

// The turn targets: the object visited as number c has its 4-, 8- and
// 20-step turn when c and 3, c and 7 and c mod 20 meet them. Garrisoned
// objects count but are not visited.
void GScenario::UpdateObjects(int buffer, uint32_t& hash)
{
    for (const auto& map : maps_)
        if (GFXMapScene* scene = map->scenes[buffer & 1])
            scene->BeginFill();
    const uint32_t s = step_counter_;
    const int64_t t4 = host_.Settings().EnableUnitAI ? int64_t{(s - 2) & 3u} : -1;
    const uint32_t t8 = s & 7u;
    const uint32_t t20 = s % 20u;
    LuaState* L = host_.MainState();
    uint32_t c = 0;
    for (auto at = map_objects_.begin(); at != map_objects_.end();) {
        const auto next = std::next(at);
        GMapObjectBase* object = at->second;
        at = next;
        const uint32_t number = c++;
        if (object->Flags & GMapObjectBase::Garrisoned)
            continue;
        const bool turns[3] = {int64_t{number & 3u} == t4, (number & 7u) == t8, number % 20u == t20};
        if (!(object->Flags & GMapObjectBase::Removed) && !object->HeartBeat(buffer, turns, &hash))
            continue;
        if (object->Sector)
            object->UnlinkFromSector(object->Sector);
        object->OnDestruction();
        object->SetScriptName(L, std::string());
        if (object->Map)
            object->Map->HeightModifiers.erase(object->ID);
        delete object; // leaves the object table
    }
    for (const auto& map : maps_)
        if (GFXMapScene* scene = map->scenes[buffer & 1])
            scene->EndFill();
}

void GScenario::SwapBuffers()
{
    Record("SwapBuffers");
    if (paused_ || waiting_for_turn_) {
        if (current_scene_object_)
            current_scene_object_->paused = true;
    } else {
        if (current_scene_object_)
            current_scene_object_->paused = false;
        const int old = current_scene_ & 1;
        GAIMap* focus = current_map_;
        current_scene_object_ = focus ? focus->scenes[old] : nullptr;
        if (current_scene_object_ && local_player_) {
            local_player_->CollectSelectionDrawInfo(old, selection_draw_);
            current_scene_object_->TakeSelection(selection_draw_);
        }
        auto copy = [this, old](GAIMap& map) {
            GFXMapScene* scene = map.scenes[old];
            const GFXMapScene* other = map.scenes[1 - old];
            if (!scene || !other)
                return;
            FillSwapState(map, swap_state_);
            scene->CopyFromMap(swap_state_, *other);
        };
        for (const auto& map : maps_)
            if (!focus || map->Index != focus->Index)
                copy(*map);
        if (focus)
            copy(*focus);
        current_scene_ = 1 - old;
    }
    {
        std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
        music_.RunCommands();
    }
    PlayQueuedSounds();
}

void GScenario::PlayQueuedSounds()
{
    const bool active = host_.WindowActive();
    for (const GQueuedSound& sound : queued_sounds_) {
        if (active)
            sound.effect->Play(sound.x, sound.y, sound.z);
        sound.effect->Release();
    }
    queued_sounds_.clear();
    if (!voice_queue_.empty()) {
        size_t dropped_from = 0;
        if (!current_voice_ || !current_voice_->AnyVoicePlaying()) {
            if (current_voice_)
                current_voice_->Release();
            const GQueuedSound& first = voice_queue_.front();
            current_voice_ = first.effect; // keeps the record's use
            if (active)
                current_voice_->Play(first.x, first.y, first.z);
            dropped_from = 1;
        }
        for (size_t i = dropped_from; i < voice_queue_.size(); ++i)
            voice_queue_[i].effect->Release();
        voice_queue_.clear();
    }
    audio_system().registry.Update();
}

void GScenario::BattalionHeartBeat(LuaState* L)
{
    stx::trace("battalions", "BattalionHeartBeat"); // the step's join point
    if (!L)
        return;
    const int tag = LuaFindHandleTag(L, lua_type::Battalion);
    std::vector<GBattalion*> order;
    for (const auto& [id, battalion] : battalions_) // a handler may add or remove battalions
        order.push_back(battalion);
    for (GBattalion* battalion : order) {
        GBattalionTemplate* t = battalion->Template ? battalion->Template->AsBattalion() : nullptr;
        if (!t || t->OnBattalionHeartBeat.IsEmpty())
            continue;
        LuaStackGuard guard(L);
        L->PushObjectRef(t->OnBattalionHeartBeat);
        if (tag < 0)
            L->PushNil();
        else
            L->PushHandle(battalion->ID, tag);
        if (L->CallFunction("OnBattalionHeartBeat", 1, 0) != 0)
            t->OnBattalionHeartBeat.Reset(); // no battalion of the template runs it again
    }
}
