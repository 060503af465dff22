/*
 * Makes particle emitters and their templates available to scripts, and supplies the texture
 * helpers that the emitter parameters use. One shared registration binds the same parameter block
 * on templates and on emitters, and switching and ramp methods are then added for emitters only.
 * Emitter methods find their receiver again from the ID in its handle on each call.
 */
#include "bindings/bind_particle.h"

#include "bindings/arg_helpers.h"
#include "bindings/resource_setters.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "script/handle_names.h"
#include "util/path.h"

#include <string>

GParticleObject* ParticleEffectFamily::FindObject(uint32_t id)
{
    GMapObjectBase* o = LuaFindMapObject(id);
    return o ? o->AsParticle() : nullptr;
}

GParticleObjectTemplate* ParticleEffectFamily::FindTemplate(uint32_t serial)
{
    return dynamic_cast<GParticleObjectTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
}

int LuaPushTexture(LuaState* L, GTexture* texture) { return LuaPushResource(L, lua_type::Texture, texture); }

void LuaSetParticleTextureFromValue(LuaState* L, GTexture** slot)
{
    const std::string text = LuaAssignedText(L);
    // The extension is dropped, so "smoke.tga" asks for "Resource\Other\Particle\smoke".
    const std::string name = "Resource\\Other\\Particle\\" + stx::path(text).replace_extension("").str();
    // The new texture is taken before the old one is released. When the same texture is assigned
    // again, its use count therefore does not fall to zero in between.
    GTexture* taken = raster.TextureManager.Get(name);
    raster.TextureManager.Release(*slot);
    *slot = taken;
}

// The receiver of an emitter method: only a live emitter's own handle.
template <>
struct LuaSelf<GParticleObject> {
    static GParticleObject* Get(LuaState* L)
    {
        // Only the emitter tag is accepted, so handles of other map objects are turned away before
        // any lookup by ID.
        return LuaResolveSelf<GParticleObject>(
            L, lua_type::ParticleEffectObject,
            [](LuaState* S, int tag) { return tag == LuaFindHandleTag(S, lua_type::ParticleEffectObject); },
            [](uint64_t id) { return ParticleEffectFamily::FindObject(static_cast<uint32_t>(id)); });
    }
};

namespace {

using T = GParticleObjectTemplate;
using O = GParticleObject;

// True exactly while the emitter is switching off or off.
void PushIsOn(LuaState* L, O* o) { L->PushBoolean(o->Mode < 0); }

int Script_TurnOn(LuaState*, O& o, LuaArgs& a)
{
    a.Count(0);
    o.TurnOn();
    return 0;
}

int Script_TurnOff(LuaState*, O& o, LuaArgs& a)
{
    a.Count(0);
    o.TurnOff();
    return 0;
}

// Two numbers: the ramp's value for this step and for the next.
template <float (GParticleEffectParams::*Ramp)[2]>
int Script_SetRamp(LuaState*, O& o, LuaArgs& a)
{
    a.Count(2);
    float* ramp = o.Params.*Ramp;
    // Both numbers are read before either is stored, so an error on the second leaves the ramp as
    // it was.
    const float now = a.Number(), next = a.Number();
    ramp[0] = now;
    ramp[1] = next;
    return 0;
}

} // namespace

void LuaSetUp_ParticleEffect(LuaState* L)
{
    LuaSetUpFamily<ParticleEffectFamily>(L, [](auto& t) {
        using namespace luabind_particle;
        LuaRegisterEmitterParams<T, &T::Params, &T::TimeToTurnOff>(t.templates);
        // The shared registration ends at TimeToTurnOff, so Time is bound separately for templates
        // and for emitters.
        LUA_BIND(t.templates, Time, Time<T, &T::Params>);
        LUA_BIND(t.templates, VisualSize, Number<T, &T::Params, &P::VisualSize>);
        LuaRegisterEmitterParams<O, &O::Params, &O::TimeToTurnOff>(t.objects);
        LUA_BIND(t.objects, Time, Time<O, &O::Params>);
        // Assigning this writes Mode directly, without going through TurnOn or TurnOff.
        LUA_BIND(t.objects, TurnOnOffMode, LuaBindNumber<O, &O::Mode>);
        LUA_BIND(t.objects, IsOn, CLuaBind_Accessor<O, PushIsOn>);
        LUA_BIND(t.objects, TurnOn, CLuaBind_Method<O, Script_TurnOn>);
        LUA_BIND(t.objects, TurnOff, CLuaBind_Method<O, Script_TurnOff>);
        LUA_BIND(t.objects, SetAgeMax, CLuaBind_Method<O, Script_SetRamp<&GParticleEffectParams::AgeMax>>);
        LUA_BIND(t.objects, SetAgeMin, CLuaBind_Method<O, Script_SetRamp<&GParticleEffectParams::AgeMin>>);
    });
    // Both names run the same constructor.
    for (const char* name : {"NewParticleEffectObjectTemplate", "NewPFXObjectTemplate"})
        L->RegisterFunction(name, LuaNewObjectTemplate<ParticleEffectFamily>);
}
