// Corpses: what stays on the map when a bare-interactive unit dies. A corpse
// finishes its dying animation, may hold its death pose for a number of
// animation marks that "OnEndDying" chooses, then fades out and is removed.
//
// Modes: 0 dying -> (1 death pose, only with a positive DeathPoseWaitCount)
// -> 2 decaying -> removed when fully transparent. Step thread only.
#pragma once

#include "game/modeled_object.h"
#include "scene/render_twin.h"

#include <cstdint>

class GUnitBITemplate;

class GDeadObject : public GModeledObject {
public:
    static constexpr int32_t dying = 0;
    static constexpr int32_t death_pose = 1;
    static constexpr int32_t decaying = 2;
    static constexpr int max_passes = 20;
    static constexpr uint32_t death_pose_mark = 5;

    // The template's resources are used for the corpse's lifetime; the current
    // ones start as the template's defaults. Not yet linked.
    GDeadObject(GAIMap* map, GMapObjectBaseTemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                const float forward[3], const float up[3], int32_t player);
    ~GDeadObject() override;

    bool IsDead() const override { return true; }
    GDeadObject* AsDead() override { return this; }
    const GDeadObject* AsDead() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    int32_t GetPlayer() const override { return Player; }
    int PushScriptValue(LuaState* L) override;
    void WriteSaveText(std::ostream& out, bool state) const override;
    void PlaceGFXObjects(float x, float y, float z) override {}

    // The dead unit's template when it is interactive (its handlers steer the corpse).
    GUnitBITemplate* BITemplate() const;
    // The end of the current animation: its last frame, or unbounded without one.
    void ResetAnimationEnd();

    GFXTwin<GFXModeledObject> Twins;
    GTexture* CurPlayerMask = nullptr;
    int32_t Player = 0;
    int32_t Mode = dying;
    int32_t DeathPoseWaitCount = 0;
    float InitialTransparency = 1.0f;

private:
    // The twin of the buffer from the corpse's model state; without a mesh it is released.
    void UpdateTwin(int buffer);
    // One pass of the state machine: true when the mode changed and another pass runs.
    bool Pass(LuaState* L, bool& remove);
    void StartDecaying(LuaState* L);
    bool HasFrames() const;
};
