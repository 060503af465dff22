/*
 * Takes a dead unit from its death animation, through an optional held pose, to a fade that ends
 * in its removal. HeartBeat repeats Pass until the mode settles for this step, then copies the
 * result to the render twin and tells the caller whether to remove the object. Mode,
 * AnimationPosition, AnimationEnd and DeathPoseWaitCount carry the progress from step to step, and
 * script handlers are called at the changes of mode.
 */
#include "game/dead_object.h"

#include "game/step.h"

#include "game/unit_bi.h"
#include "render/animation.h"
#include "render/resources.h"
#include "scenario/ai_map.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {


// Transparency works as opacity here: 1 is solid and 0 is gone. A corpse starting at 1 fades in
// about 240 steps, one starting at 0.5 in about 120.
constexpr float fade_per_step = 1.0f / 240.0f;

} // namespace

GDeadObject::GDeadObject(GAIMap* map, GMapObjectBaseTemplate* t, uint32_t id, float x, float y, uint32_t level,
                         float hover, const float forward[3], const float up[3], int32_t player)
    : GModeledObject(map, t, id, x, y, level, hover, forward, up), Player(player)
{
    Transparency = InitialTransparency;
    if (GUnitObjectTemplate* unit = t ? t->AsUnit() : nullptr) {
        unit->AcquireResources();
        CurMesh = GResourceEntry(unit->Meshes, unit->DefaultMesh);
        CurTexture = GResourceEntry(unit->Textures, unit->DefaultTexture);
        CurNormalMap = GResourceEntry(unit->Textures, unit->DefaultNormalMap);
        CurOverlay = GResourceEntry(unit->Textures, unit->DefaultOverlay);
        CurPlayerMask = GResourceEntry(unit->Textures, unit->DefaultPlayerMask);
        CurAnimation = GResourceEntry(unit->Animations, unit->DefaultAnimation);
    }
    // Has to follow the choice of CurAnimation, from which the end is computed.
    ResetAnimationEnd();
}

GDeadObject::~GDeadObject()
{
    Twins.Release(); // deleted on the main thread
    if (GUnitObjectTemplate* unit = Template ? Template->AsUnit() : nullptr; unit && ID)
        unit->ReleaseResources();
}

GUnitBITemplate* GDeadObject::BITemplate() const { return Template ? Template->AsBI() : nullptr; }

// The end is where the last frame starts: 31 frames of 0.1 seconds give 3.0. Without frames it is
// the largest float, so it does not limit the position drawn by UpdateTwin.
void GDeadObject::ResetAnimationEnd()
{
    if (CurAnimation && CurAnimation->frame_count > 0)
        AnimationEnd = static_cast<float>(CurAnimation->frame_count - 1) * CurAnimation->frame_duration;
    else
        AnimationEnd = std::numeric_limits<float>::max();
}

void GDeadObject::LinkToSector(GAIMapSector* sector) { sector->Link(sector->corpses, this); }

void GDeadObject::UnlinkFromSector(GAIMapSector* sector) { sector->Unlink(sector->corpses, this); }

void GDeadObject::MarkSectorChanged(GAIMapSector* sector)
{
    sector->corpses.changed = 1;
    sector->changed = 1;
}

int GDeadObject::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, "DeadObject");
    return (tag < 0 ? L->PushNil() : L->PushHandle(ID, tag)), 1;
}

bool GDeadObject::HasFrames() const { return CurAnimation && CurAnimation->frame_count > 0; }

// Mode changes before the event is called, so a handler already finds the corpse decaying.
void GDeadObject::StartDecaying(LuaState* L)
{
    Mode = decaying;
    if (GUnitBITemplate* t = BITemplate())
        CallEvent(L, "OnDecaying", t->OnDecaying);
}

// True means the mode changed and another pass is due in the same step; false ends the step. A
// corpse that starts to decay therefore gets its first fade at once.
bool GDeadObject::Pass(LuaState* L, bool& remove)
{
    switch (Mode) {
    case dying:
        // Without frames AnimationEnd is out of reach, so waiting for it would keep the corpse
        // dying.
        if (!HasFrames()) {
            StartDecaying(L);
            return true;
        }
        AnimationPosition += step_seconds;
        if (AnimationPosition < AnimationEnd)
            return false;
        AnimationPosition = AnimationEnd;
        // Zeroed before OnEndDying so that only a count set during that event can hold the pose.
        // Quick death skips the event and goes straight to decaying.
        DeathPoseWaitCount = 0;
        if (!SimSettings().QuickUnitDeath) {
            if (GUnitBITemplate* t = BITemplate())
                CallEvent(L, "OnEndDying", t->OnEndDying);
            if (DeathPoseWaitCount >= 1) {
                Mode = death_pose;
                return true;
            }
        }
        StartDecaying(L);
        return true;
    case death_pose: {
        if (!HasFrames()) {
            AnimationPosition = 0.0f;
            StartDecaying(L);
            return true;
        }
        AdvanceAnimation();
        const uint32_t marks =
            CurAnimation->CountEvents(death_pose_mark, AnimationPosition, AnimationPosition + step_seconds);
        // Each mark played takes one off the count, so a count of 2 lasts for two marks. The cap
        // keeps the cast from turning negative, which would raise the count.
        DeathPoseWaitCount -= static_cast<int32_t>(std::min<uint32_t>(marks, 0x7FFFFFFF));
        if (DeathPoseWaitCount >= 1)
            return false;
        Mode = decaying;
        if (GUnitBITemplate* t = BITemplate())
            CallEvent(L, "OnDecaying", t->OnDecaying);
        // Freezes the pose: UpdateTwin draws no later than AnimationEnd.
        AnimationEnd = AnimationPosition;
        return true;
    }
    case decaying:
        Transparency -= fade_per_step;
        if (Transparency <= 0.0f)
            remove = true;
        return false;
    default:
        return false;
    }
}

void GDeadObject::UpdateTwin(int buffer)
{
    GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr;
    if (!CurMesh) {
        if (GFXModeledObject*& twin = Twins.twins[buffer & 1]) {
            twin->QueueDelete();
            twin = nullptr;
        }
        Children.SyncGFX(scene, buffer, Map, false, nullptr);
        return;
    }
    const GUnitObjectTemplate* t = Template ? Template->AsUnit() : nullptr;
    GFXModeledObject* twin =
        Twins.GetOrCreate(buffer, ID, Template, CurMesh, Template ? Template->MaxDrawDistance : 1000000.0f);
    const GMatrix4x3 world = GetWorldMatrix();
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col)
            twin->world[r][col] = world.m[r][col];
    twin->SetMesh(CurMesh);
    twin->SetBaseTexture(CurTexture ? CurTexture : render_resources().white_texture);
    twin->SetNormalTexture(CurNormalMap);
    twin->SetOverlayTexture(CurOverlay);
    twin->SetMaskTexture(CurPlayerMask);
    twin->SetAnimation(CurAnimation, std::min(AnimationPosition, AnimationEnd));
    twin->SetAnimationEnd(AnimationEnd);
    const GObjectDrawSettings draw = DrawSettings();
    // The rate must not be zero, as it divides below. A begin of 20 and a rate of 10 give alpha 3
    // and alphaRate -0.1, a line that is 1 at 20 and 0 at 30; Transparency is then left out of
    // alpha.
    const bool fade = draw.fade_top && t && t->FadeTop && draw.FadeTopRate != 0.0f;
    twin->alpha = fade ? draw.FadeTopBegin / draw.FadeTopRate + 1.0f : Transparency;
    twin->alphaRate = fade ? -1.0f / draw.FadeTopRate : 0.0f;
    std::copy(std::begin(Scale), std::end(Scale), twin->scale);
    if (Map) {
        const GWaterRecord water = Map->GetWater(static_cast<int32_t>(X) / 32, static_cast<int32_t>(Y) / 32);
        twin->waterColor = water.Color;
        twin->waterLevel = static_cast<float>(water.Height);
        twin->waterDepth = static_cast<float>(water.ShadingB);
    }
    twin->player = Player;
    // Sets or clears the bit, because a twin kept from an earlier step still has its old flags.
    auto mark = [&](uint32_t bit, bool on) { twin->flags = on ? (twin->flags | bit) : (twin->flags & ~bit); };
    mark(GFXMapObjectBase::NoShadow, !(Transparency > 0.0f && t && t->CastsShadow));
    mark(GFXMapObjectBase::NoReflection, !(Template && Template->HasReflection));
    mark(GFXMapObjectBase::Corpse, true);
    mark(GFXMapObjectBase::Selectable, false);
    mark(GFXMapObjectBase::Targetable, false);
    if (scene)
        twin->PlaceInSector(scene, X, Y);
    Children.SyncGFX(scene, buffer, Map, fade, twin);
}

bool GDeadObject::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    LuaState* L = MainState();
    bool remove = false;
    int passes = 0;
    while (Pass(L, remove)) {
        // A plain run needs three passes at most, from dying through death_pose to decaying. The
        // cap stops a step in which the mode keeps changing.
        if (++passes == max_passes) {
            program_log() << "forced to break proccess death loop " << Mode << " "
                          << (Template ? Template->Name : std::string()) << std::endl;
            break;
        }
    }
    UpdateTwin(buffer);
    return remove;
}
