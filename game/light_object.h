// Lights: coloured point lights placed on the ground level of a map. A light
// has no model; while it is enabled (flag Enabled) it hands its colour,
// strength and reach to the light twin of the step's buffer.
#pragma once

#include "game/map_object_base.h"
#include "game/object_template.h"
#include "scene/effect_twins.h"

class GLightObjectTemplate : public GMapObjectBaseTemplate {
public:
    using GMapObjectBaseTemplate::GMapObjectBaseTemplate;

    bool IsLight() const override { return true; }
    uint32_t GetClassMask() const override { return MAPCLASS_LIGHT; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;

    // Colour, intensity and cap every light copies at creation: a grey of length 1.
    float Color[3] = {0.57735032f, 0.57735032f, 0.57735032f};
    float Intensity = 3.0f;
    float Cap = 2.0f;
};

// What the light twin receives: colour x intensity x 1000 per channel, the
// reach at which the brightest channel falls to 0.1, and the colour's length.
struct GLightShine {
    float colour[3];
    float reach;
    float magnitude;
};
GLightShine LightShine(const float colour[3], float intensity);
// The debug icon's colour: half the colour's direction; black for no colour.
void LightIconColour(const float colour[3], float out[4]);

class GLightObject : public GMapObjectBase {
public:
    GLightObject(GAIMap* map, GLightObjectTemplate* t, uint32_t id, float x, float y, float hover,
                 const float forward[3], const float up[3]);
    ~GLightObject() override;

    bool IsLight() const override { return true; }
    GLightObject* AsLight() override { return this; }
    const GLightObject* AsLight() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    int PushScriptValue(LuaState* L) override;
    void PlaceGFXObjects(float x, float y, float z) override;
    void WriteSaveText(std::ostream& out, bool state) const override;

    GFXEffectTwin<GFXSphereIcon> SphereTwins;
    GFXEffectTwin<GFXLightObject> LightTwins;
    float Color[3] = {1.0f, 1.0f, 1.0f};
    float Intensity = 0.0f;
    float Cap = 0.0f;

protected:
    // Kinds under test, outside any scenario.
    GLightObject() = default;
};
