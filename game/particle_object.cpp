/*
 * Runs particle effects: each object copies its template's parameters and then advances its own
 * timers. HeartBeat moves the timers first, then writes the new state to the drawing twin of the
 * given buffer, or hides that twin under fog. Mode 1 runs the AgeMax ramp from 0 to 1, mode -1
 * does the same with AgeMin, and mode 0 leaves both still.
 */
#include "game/particle_object.h"
#include "game/step.h"

#include "render/resources.h"
#include "render/resource_manager.h"
#include "scenario/ai_map.h"
#include "scenario/map_sector.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <cmath>

float GParticleEffectParams::StepRate() const
{
    const float life = std::fabs(LifeSpan);
    // The share of a life that passes in one step; a negative span counts by its size. A zero span
    // cannot be divided by, and 250 takes a ramp past 1 at once.
    return life == 0.0f ? 250.0f : step_seconds / life;
}

void GParticleEffectParams::TurnOn(int32_t& mode)
{
    AgeMax[0] = 0.0f;
    AgeMax[1] = StepRate();
    mode = 1;
}

void GParticleEffectParams::TurnOff(int32_t& mode)
{
    AgeMin[0] = 0.0f;
    AgeMin[1] = StepRate();
    mode = -1;
}

namespace {

// One step of a ramp: true once it has reached 1.
bool AdvanceRamp(float ramp[2], float rate)
{
    // The pair holds a step's start and end values. With rate 0.25, TurnOn leaves (0, 0.25); three
    // calls give (0.25, 0.5), (0.5, 0.75) and (0.75, 1), and the fourth returns true. An end value
    // above 1 is cut back to 1 on the next call.
    if (ramp[1] < 1.0f) {
        ramp[0] = ramp[1];
        ramp[1] += rate;
        return false;
    }
    ramp[0] = 1.0f;
    ramp[1] = 1.0f;
    return true;
}

} // namespace

bool GParticleEffectParams::AdvanceTimers(int32_t& mode, int32_t& time_to_turn_off)
{
    // A count of 1 runs out in this call, while 0 or less means no timer. AgeMin starts at (0, 0),
    // unlike in TurnOff, because the mode -1 branch below advances it to (0, rate) in the same
    // call.
    if (time_to_turn_off > 0 && --time_to_turn_off <= 0) {
        AgeMin[0] = 0.0f;
        AgeMin[1] = 0.0f;
        mode = -1;
    }
    const float rate = StepRate();
    float phase = std::fmod(Time[1], 1.0f);
    // fmod keeps the sign of its input, so -0.25 is brought to 0.75.
    if (phase < 0.0f)
        phase += 1.0f;
    Time[0] = phase;
    Time[1] = phase + rate;
    if (mode == 1) {
        if (AdvanceRamp(AgeMax, rate))
            mode = 0;
    } else if (mode == -1) {
        return AdvanceRamp(AgeMin, rate);
    }
    return false;
}

void ParticleIconColour(const GParticleEffectParams& p, float out[4])
{
    // One minus the mean of the two colours: channel values 1 and 0.5 give 0.25.
    for (int i = 0; i < 3; ++i)
        out[i] = 1.0f - (p.Color1[i] + p.Color2[i]) / 2.0f;
    out[3] = 1.0f;
}

GParticleObjectTemplate::~GParticleObjectTemplate() { render_resources().TextureManager.Release(Params.Texture); }

int GParticleObjectTemplate::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, "ParticleEffectObjectTemplate", Serial());
}

GMapObjectBase* GParticleObjectTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                                   float hover, const float forward[3], const float up[3], int32_t)
{
    return new GParticleObject(map, this, id, x, y, level, hover, forward, up);
}

GParticleObject::GParticleObject(GAIMap* map, GParticleObjectTemplate* t, uint32_t id, float x, float y,
                                 uint32_t level, float hover, const float forward[3], const float up[3])
    : GMapObjectBase(map, t, id, x, y, level, hover, forward, up), Params(t->Params), TimeToTurnOff(t->TimeToTurnOff)
{
    ++t->InstanceCount;
    // This use is separate from the template's own. The destructor releases whatever
    // Params.Texture then holds, so code that changes the pointer must move the use along with it.
    render_resources().TextureManager.Acquire(Params.Texture);
}

GParticleObject::~GParticleObject()
{
    render_resources().TextureManager.Release(Params.Texture);
    if (Template && ID)
        --Template->InstanceCount;
    ParticleTwins.Release();
    SphereTwins.Release();
}

void GParticleObject::LinkToSector(GAIMapSector* sector) { sector->Link(sector->particles, this); }

void GParticleObject::UnlinkFromSector(GAIMapSector* sector) { sector->Unlink(sector->particles, this); }

void GParticleObject::MarkSectorChanged(GAIMapSector* sector)
{
    sector->particles.changed = 1;
    sector->changed = 1;
}

int GParticleObject::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, lua_type::ParticleEffectObject, ID);
}

bool GParticleObject::HeartBeat(int buffer, const bool*, uint32_t*)
{
    // Once the turn-off ramp has finished, the twins are not touched in this call.
    if (Params.AdvanceTimers(Mode, TimeToTurnOff))
        return true;
    const bool fogged = Template && Template->HideInFogofWar && Scenario() && Scenario()->FogHides(*Map, X, Y);
    if (fogged)
        ParticleTwins.Hide(buffer);
    else
        FillParticleTwin(buffer);
    FillDebugIcon(buffer);
    return false;
}

void GParticleObject::FillParticleTwin(int buffer)
{
    GFXParticleEffect* twin =
        ParticleTwins.GetOrCreate(buffer, ID, Template, Template ? Template->MaxDrawDistance : 0.0f);
    twin->SetTexture(Params.Texture);
    twin->block = Params;
    // The flag is cleared as well as set, so a twin that is used again cannot keep an old value.
    if (Template && !Template->HasReflection)
        twin->flags |= GFXMapObjectBase::NoReflection;
    else
        twin->flags &= ~GFXMapObjectBase::NoReflection;
    const float position[3] = {X, Y, Elevation + Hover};
    const float unit[3] = {1.0f, 1.0f, 1.0f};
    const GMatrix4x3 m = AxesMatrix(Forward, Up, position, unit);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            twin->world[r][c] = m.m[r][c];
    PlaceTwin(*twin, Map ? Map->scenes[buffer & 1] : nullptr, X, Y);
}

void GParticleObject::FillDebugIcon(int buffer)
{
    // Shown only after AgeMax has begun to rise and before AgeMin is complete. Fog is not checked
    // here, so the icon can show while the effect is hidden.
    if (!(SimSettings().DrawHiddenUnits && Params.AgeMax[1] > 0.0f && Params.AgeMin[0] < 1.0f)) {
        SphereTwins.Hide(buffer);
        return;
    }
    GFXSphereIcon* icon = SphereTwins.GetOrCreate(buffer, ID, Template, Template ? Template->MaxDrawDistance : 0.0f);
    icon->center[0] = X;
    icon->center[1] = Y;
    icon->center[2] = Elevation + Hover;
    icon->radius = 12.0f;
    ParticleIconColour(Params, icon->color);
    PlaceTwin(*icon, Map ? Map->scenes[buffer & 1] : nullptr, X, Y);
}

void GParticleObject::PlaceGFXObjects(float x, float y, float z)
{
    // Moves the existing twins of both buffers and creates none. Here z is the final height,
    // whereas the fill methods add Hover to Elevation.
    for (int b = 0; b < 2; ++b) {
        if (GFXParticleEffect* twin = ParticleTwins[b]) {
            twin->world[0][3] = x;
            twin->world[1][3] = y;
            twin->world[2][3] = z;
        }
        if (SphereTwins[b]) {
            SphereTwins[b]->center[0] = x;
            SphereTwins[b]->center[1] = y;
            SphereTwins[b]->center[2] = z;
        }
    }
}
