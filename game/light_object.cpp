/*
 * Keeps a light's own colour, intensity and cap and passes them to render twins, one per buffer.
 * The constructor copies the values from the template; each HeartBeat then derives colour, range
 * and strength through LightShine and writes them to the twin of the given buffer. PlaceGFXObjects
 * moves the existing twins of both buffers without touching the light's own position.
 */
#include "game/light_object.h"

#include "scenario/ai_map.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <algorithm>
#include <cmath>

int GLightObjectTemplate::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, "LightObjectTemplate", Serial());
}

// The level and player arguments are ignored.
GMapObjectBase* GLightObjectTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t, float hover,
                                                const float forward[3], const float up[3], int32_t)
{
    return new GLightObject(map, this, id, x, y, hover, forward, up);
}

GLightShine LightShine(const float colour[3], float intensity)
{
    GLightShine s{};
    for (int i = 0; i < 3; ++i)
        s.colour[i] = colour[i] * intensity * 1000.0f;
    // Solves colour / distance² = 0.1 for the brightest channel. The template defaults give
    // 0.57735 * 3 * 1000 = 1732 per channel, a reach of sqrt(17320) = about 131.6 and a magnitude
    // of 3000.
    s.reach = std::sqrt(std::max({s.colour[0], s.colour[1], s.colour[2]}) / 0.1f);
    s.magnitude = std::sqrt(s.colour[0] * s.colour[0] + s.colour[1] * s.colour[1] + s.colour[2] * s.colour[2]);
    return s;
}

void LightIconColour(const float colour[3], float out[4])
{
    const float length = std::sqrt(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]);
    // Brightness drops out, so only the hue shows: (2, 0, 0) gives (0.5, 0, 0). The length test
    // avoids dividing by zero for black.
    for (int i = 0; i < 3; ++i)
        out[i] = length > 0.0f ? 0.5f * colour[i] / length : 0.0f;
    out[3] = 1.0f;
}

// Lights stand on the ground whatever level their location names.
GLightObject::GLightObject(GAIMap* map, GLightObjectTemplate* t, uint32_t id, float x, float y, float hover,
                           const float forward[3], const float up[3])
    : GMapObjectBase(map, t, id, x, y, 0, hover, forward, up), Intensity(t->Intensity), Cap(t->Cap)
{
    // The light has its own copy, so a later change to the template's colour does not reach it.
    std::copy(t->Color, t->Color + 3, Color);
    Flags |= Enabled;
}

GLightObject::~GLightObject()
{
    SphereTwins.Release();
    LightTwins.Release();
}

void GLightObject::LinkToSector(GAIMapSector* sector) { sector->Link(sector->lights, this); }

void GLightObject::UnlinkFromSector(GAIMapSector* sector) { sector->Unlink(sector->lights, this); }

void GLightObject::MarkSectorChanged(GAIMapSector* sector)
{
    // Both marks are set: one for the list of lights, one for the sector as a whole.
    sector->lights.changed = 1;
    sector->changed = 1;
}

int GLightObject::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, lua_type::LightObject, ID);
}

bool GLightObject::HeartBeat(int buffer, const bool*, uint32_t*)
{
    const float z = Elevation + Hover;
    GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr;
    // Handled before the Enabled test, so a disabled light still shows its icon while hidden units
    // are drawn.
    if (SimSettings().DrawHiddenUnits) {
        GFXSphereIcon* icon = SphereTwins.GetOrCreate(buffer, ID, Template, Template ? Template->MaxDrawDistance : 0.0f);
        icon->center[0] = X;
        icon->center[1] = Y;
        icon->center[2] = z;
        icon->radius = 6.0f;
        LightIconColour(Color, icon->color);
        PlaceTwin(*icon, scene, X, Y);
    } else {
        SphereTwins.Hide(buffer);
    }
    if (!(Flags & Enabled)) {
        LightTwins.Hide(buffer);
        return false;
    }
    GFXLightObject* light = LightTwins.GetOrCreate(buffer, ID, Template, Template ? Template->MaxDrawDistance : 0.0f);
    light->position[0] = X;
    light->position[1] = Y;
    light->position[2] = z;
    light->cap = Cap;
    // Derived anew on each beat, so a change to Color or Intensity shows at the next one.
    const GLightShine shine = LightShine(Color, Intensity);
    std::copy(shine.colour, shine.colour + 3, light->color);
    light->range = shine.reach;
    light->strength = shine.magnitude;
    PlaceTwin(*light, scene, X, Y);
    return false;
}

void GLightObject::PlaceGFXObjects(float x, float y, float z)
{
    // A buffer without a twin is skipped, as nothing is created here. The next HeartBeat writes
    // the position from X, Y and the elevation again.
    for (int b = 0; b < 2; ++b) {
        if (SphereTwins[b]) {
            SphereTwins[b]->center[0] = x;
            SphereTwins[b]->center[1] = y;
            SphereTwins[b]->center[2] = z;
        }
        if (LightTwins[b]) {
            LightTwins[b]->position[0] = x;
            LightTwins[b]->position[1] = y;
            LightTwins[b]->position[2] = z;
        }
    }
}
