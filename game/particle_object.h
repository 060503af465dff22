// Particle emitters: map objects without a model whose look is one block of
// numbers (the emitter parameters) that the render side draws particles from.
// Once per step an emitter advances its phase and its switch-on and switch-off
// ramps, hands the block to the twin of the step's buffer (unless the fog
// hides it) and asks to be removed at the end of its switch-off ramp.
//
// The ramps: AgeMax rises from 0 to 1 while switching on (mode 1), AgeMin while
// switching off (mode -1); each is a pair (this step, next step) that the
// render side interpolates between.
#pragma once

#include "game/map_object_base.h"
#include "game/object_template.h"
#include "scene/effect_twins.h"

#include <cstdint>

class GTexture;

// The emitter parameter block, in the order the render side reads it.
struct GParticleEffectParams {
    GTexture* Texture = nullptr;
    int32_t ParticleCount = 128;
    float Gravity = 0.0f;
    float Frequency = 4.0f;
    float WaveIntensity = 0.0f;
    float ConeAngleMax = 0.785398f; // radians
    float ConeAngleMin = 0.0f;
    float ColapseRate = 0.0f;
    float EmiterScale[3] = {16.0f, 16.0f, 16.0f};
    float Color1[3] = {1.0f, 0.0f, 0.0f};
    float Color2[3] = {1.0f, 0.0f, 0.0f};
    float Opacity_Initial = 1.0f;
    float Opacity_Change1 = 0.0f;
    float Opacity_EndChange1 = 0.0f;
    float Opacity_Change2 = 0.0f;
    float Opacity_BeginChange2 = 0.0f;
    float LightingEffect = 0.0f;
    float Size_Initial = 16.0f;
    float Size_Change1 = 0.0f;
    float Size_EndChange1 = 0.0f;
    float Size_Change2 = 0.0f;
    float Size_BeginChange2 = 0.0f;
    float Speed = 16.0f;
    float LifeSpan = 4.0f; // seconds
    uint8_t IsCubic = 0;
    uint8_t RotateRandomly = 0;
    float RotationSpeed = 0.0f;
    float AgeMin[2] = {0.0f, 0.0f};
    float AgeMax[2] = {0.0f, 0.0f};
    float Time[2] = {0.0f, 0.0f};
    float VisualSize = 4.0f;

    // The fraction of one life that passes in a step: 0.25 / |LifeSpan|, or
    // 250 for a zero life span so that a ramp ends at the next step.
    float StepRate() const;
    void TurnOn(int32_t& mode);
    void TurnOff(int32_t& mode);
    // One step of the switch-off count, the phase and the ramps; true when
    // the switch-off ramp has ended.
    bool AdvanceTimers(int32_t& mode, int32_t& time_to_turn_off);
};

using GFXParticleEffect = GFXParticleEffectOf<GParticleEffectParams>;

// The debug icon of an emitter: the complement of its mean colour.
void ParticleIconColour(const GParticleEffectParams& p, float out[4]);

class GParticleObjectTemplate : public GMapObjectBaseTemplate {
public:
    using GMapObjectBaseTemplate::GMapObjectBaseTemplate;
    ~GParticleObjectTemplate() override;

    bool IsParticle() const override { return true; }
    uint32_t GetClassMask() const override { return MAPCLASS_PARTICLE; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;

    GParticleEffectParams Params;
    int32_t TimeToTurnOff = -1; // steps; 0 or less is never
};

class GParticleObject : public GMapObjectBase {
public:
    GParticleObject(GAIMap* map, GParticleObjectTemplate* t, uint32_t id, float x, float y, uint32_t level,
                    float hover, const float forward[3], const float up[3]);
    ~GParticleObject() override;

    bool IsParticle() const override { return true; }
    GParticleObject* AsParticle() override { return this; }
    const GParticleObject* AsParticle() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    int PushScriptValue(LuaState* L) override;
    void PlaceGFXObjects(float x, float y, float z) override;
    void DumpState(std::ostream& out) override;
    void WriteSaveText(std::ostream& out, bool state) const override;

    void TurnOn() { Params.TurnOn(Mode); }
    void TurnOff() { Params.TurnOff(Mode); }

    GFXEffectTwin<GFXParticleEffect> ParticleTwins;
    GFXEffectTwin<GFXSphereIcon> SphereTwins;
    GParticleEffectParams Params;
    int32_t Mode = 1;
    int32_t TimeToTurnOff = -1;

private:
    void FillParticleTwin(int buffer);
    void FillDebugIcon(int buffer);
};
