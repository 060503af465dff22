#include "game/dead_object.h"

#include "game/object_services.h"
#include "game/unit_bi.h"
#include "render/animation.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {


constexpr float step_seconds = 0.25f;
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
    ResetAnimationEnd();
}

GDeadObject::~GDeadObject()
{
    if (GUnitObjectTemplate* unit = Template ? Template->AsUnit() : nullptr; unit && ID)
        unit->ReleaseResources();
}

GUnitBITemplate* GDeadObject::BITemplate() const { return Template ? Template->AsBI() : nullptr; }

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

void GDeadObject::StartDecaying(LuaState* L)
{
    Mode = decaying;
    if (GUnitBITemplate* t = BITemplate())
        CallEvent(L, "OnDecaying", t->OnDecaying);
}

bool GDeadObject::Pass(LuaState* L, bool& remove)
{
    switch (Mode) {
    case dying:
        if (!HasFrames()) {
            StartDecaying(L);
            return true;
        }
        AnimationPosition += step_seconds;
        if (AnimationPosition < AnimationEnd)
            return false;
        AnimationPosition = AnimationEnd;
        DeathPoseWaitCount = 0;
        if (!unit_service::Settings().QuickUnitDeath) {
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
        AnimationPosition += step_seconds;
        if (AnimationPosition > AnimationEnd) {
            AnimationPosition = AnimationEnd;
        } else {
            const float loop = static_cast<float>(AnimationLoop) * CurAnimation->duration;
            if (loop > 0.0f)
                AnimationPosition = std::fmod(AnimationPosition, loop);
        }
        const uint32_t marks =
            CurAnimation->CountEvents(death_pose_mark, AnimationPosition, AnimationPosition + step_seconds);
        DeathPoseWaitCount -= static_cast<int32_t>(std::min<uint32_t>(marks, 0x7FFFFFFF));
        if (DeathPoseWaitCount >= 1)
            return false;
        Mode = decaying;
        if (GUnitBITemplate* t = BITemplate())
            CallEvent(L, "OnDecaying", t->OnDecaying);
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

bool GDeadObject::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    (void)buffer; // the render twin comes with the map scenes
    LuaState* L = object_service::MainState();
    bool remove = false;
    int passes = 0;
    while (Pass(L, remove)) {
        if (++passes == max_passes) {
            program_log() << "forced to break proccess death loop " << Mode << " "
                          << (Template ? Template->Name : std::string()) << std::endl;
            break;
        }
    }
    return remove;
}
