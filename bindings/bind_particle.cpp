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
    const std::string name = "Resource\\Other\\Particle\\" + stx::path(text).replace_extension("").str();
    GTexture* taken = raster.TextureManager.Get(name);
    raster.TextureManager.Release(*slot);
    *slot = taken;
}

namespace {

using T = GParticleObjectTemplate;
using O = GParticleObject;

// True exactly while the emitter is switching off or off.
void PushIsOn(LuaState* L, O* o) { L->PushBoolean(o->Mode < 0); }

// Only a live emitter's own handle.
O* CheckSelf(LuaState* L)
{
    const LuaValue* self = L->Slot(1);
    O* o = self && self->tag == LuaFindHandleTag(L, lua_type::ParticleEffectObject)
               ? ParticleEffectFamily::FindObject(self->u)
               : nullptr;
    if (!o)
        L->SelfTypeError(lua_type::ParticleEffectObject);
    return o;
}

int Script_TurnOn(LuaState* L)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(1, 0);
    o->TurnOn();
    return 0;
}

int Script_TurnOff(LuaState* L)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(1, 0);
    o->TurnOff();
    return 0;
}

// Two numbers: the ramp's value for this step and for the next.
void SetRamp(LuaState* L, float ramp[2])
{
    L->CheckArgCount(3, 2);
    for (int i = 2; i <= 3; ++i)
        if (!L->IsNumber(i))
            L->ArgTypeError(i - 1, i - 1, "Number");
    ramp[0] = L->ToNumber(2);
    ramp[1] = L->ToNumber(3);
}

int Script_SetAgeMax(LuaState* L)
{
    SetRamp(L, CheckSelf(L)->Params.AgeMax);
    return 0;
}

int Script_SetAgeMin(LuaState* L)
{
    SetRamp(L, CheckSelf(L)->Params.AgeMin);
    return 0;
}

} // namespace

void LuaSetUp_ParticleEffect(LuaState* L)
{
    LuaSetUpFamily<ParticleEffectFamily>(L, [](auto& t) {
        using namespace luabind_particle;
        LuaRegisterEmitterParams<T, &T::Params, &T::TimeToTurnOff>(t.templates);
        LUA_BIND(t.templates, Time, Time<T, &T::Params>);
        LUA_BIND(t.templates, VisualSize, Number<T, &T::Params, &P::VisualSize>);
        LuaRegisterEmitterParams<O, &O::Params, &O::TimeToTurnOff>(t.objects);
        LUA_BIND(t.objects, Time, Time<O, &O::Params>);
        LUA_BIND(t.objects, TurnOnOffMode, LuaBindNumber<O, &O::Mode>);
        LUA_BIND(t.objects, IsOn, CLuaBind_Accessor<O, PushIsOn>);
        LUA_BIND(t.objects, TurnOn, CLuaBind_Method<O, Script_TurnOn>);
        LUA_BIND(t.objects, TurnOff, CLuaBind_Method<O, Script_TurnOff>);
        LUA_BIND(t.objects, SetAgeMax, CLuaBind_Method<O, Script_SetAgeMax>);
        LUA_BIND(t.objects, SetAgeMin, CLuaBind_Method<O, Script_SetAgeMin>);
    });
    for (const char* name : {"NewParticleEffectObjectTemplate", "NewPFXObjectTemplate"})
        L->RegisterFunction(name, LuaNewObjectTemplate<ParticleEffectFamily>);
}
