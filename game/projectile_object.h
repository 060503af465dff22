// A projectile in flight: aimed once at launch (a random error across the
// line of fire, then a ballistic solution), it flies a fixed parabola in
// 0.25-second steps, searches each step for the first unit or terrain it
// crosses, reports the hit once, lies for 21 more steps and is removed.
//
// Its height is the Elevation field; the terrain never moves it. Everything
// runs on the step thread. A launch that has no solution (no speed, or the
// aim at the start point) is never linked: the launch drops it.
#pragma once

#include "game/modeled_object.h"
#include "scene/render_twin.h"

#include <cstdint>

class GProjectileObjectTemplate;

class GUnitBI;
class GUnitObject;

class GProjectileObject : public GModeledObject {
public:
    static constexpr int32_t lying_steps = 21;
    static constexpr float no_hit_age = 1000000.0f;

    // A projectile of a weapon: aimed with the template's error and speeds,
    // leading a target that moves at target_velocity.
    GProjectileObject(GAIMap* map, GProjectileObjectTemplate* t, uint32_t id, const float start[3],
                      const float aim[3], const float target_velocity[3], int32_t player);
    // A projectile of a script: its own gravity and look, no lead.
    GProjectileObject(GAIMap* map, GProjectileObjectTemplate* t, uint32_t id, const float start[3], float gravity,
                      const float aim[3], GMesh* mesh, GTexture* texture, GAnimation* animation, int32_t player);
    ~GProjectileObject() override;

    bool IsProjectile() const override { return true; }
    GProjectileObject* AsProjectile() override { return this; }
    const GProjectileObject* AsProjectile() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    int PushScriptValue(LuaState* L) override;
    void PlaceGFXObjects(float, float, float) override {}
    void SetPlayer(int32_t player) override;
    int32_t GetPlayer() const override { return Player; }
    void DumpState(std::ostream& out) override;
    // The height is the projectile's own; the ground does not carry it.
    void UpdateElevation() override {}

    GProjectileObjectTemplate* ProjectileTemplate() const;
    // Moves the aim point by the random error: at most sqrt(2) x max_error x
    // distance, across the line of fire. Draws two randoms in any case.
    void ScatterAim(float max_error, float aim[3]);
    // Sets the launch velocity and orientation toward the aim point; returns
    // the flight time (0 for a vertical shot), or -1 when there is no launch
    // (speed 0 or less, or the aim at the start).
    float SolveLaunch(float speed, float arc_size, const float aim[3], float min_speed, bool use_bigger_angle,
                      float min_distance_before_bigger_angle);
    // Position and velocity at t seconds of flight.
    void PositionAt(float t, float out[3]) const;
    void VelocityAt(float t, float out[3]) const;
    // The first unit this step's segment crosses, else the terrain; on a hit
    // sets HitAge and HitBoneIndex. Returns the unit's ID, 0 for none or terrain.
    uint32_t FindHit();
    // Reports the hit to the launcher's weapon and to the template.
    void DispatchHit(GUnitBI* target);
    // Places the projectile where it is after `steps` steps of flight.
    void SetAge(int32_t steps);
    // False when the launch had no solution.
    bool Launched() const { return launched_; }

    int32_t AgeStep = 0;
    float InitialPosition[3] = {0.0f, 0.0f, 0.0f};
    float InitialVelocity[3] = {0.0f, 0.0f, 0.0f};
    float Gravity = 70.0f;
    uint32_t LauncherID = 0;
    int32_t LauncherWeapon = -1;
    int32_t Player = 0;
    int32_t HitRating = 0;
    float HitAge = no_hit_age;
    int32_t HitBoneIndex = -255;
    GAnimation* PrevAnimation = nullptr;
    GFXTwin<GFXModeledObject> Twins;

private:
    void Aim(const float start[3], const float aim[3], const float target_velocity[3]);
    // Forward along the velocity, up across it (the up of a vertical shot is (1, 0, 0)).
    void OrientAlong(const float velocity[3]);
    bool FindTerrainHit(const struct HitSegment& segment);
    // The twin of the buffer follows the flight; without a loaded mesh there is none.
    void UpdateTwin(int buffer);
    bool launched_ = false;
    GAIMapSector* linked_to_ = nullptr; // the sector whose list holds it
};
