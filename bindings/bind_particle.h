// The particle-effect family: emitter templates and emitters on the map, and
// the emitter parameters that particle children share with them. Emitter
// objects do not read through to their template: every parameter exists on
// the object, copied from the template when it is made.
#pragma once

#include "script/bind_family.h"
#include "script/bind_kinds.h"
#include "bindings/bind_map_object.h"
#include "bindings/bind_point_view.h"
#include "bindings/bind_static_modeled.h"
#include "game/child_object.h"
#include "game/particle_object.h"
#include "game/step.h"
#include "script/point_args.h"

#include <cmath>
#include <cstdint>
#include <string>

struct ParticleEffectFamily {
    using Base = MapObjectFamily;
    using Template = GParticleObjectTemplate;
    using Object = GParticleObject;
    static constexpr const char* TemplateTypeName = "ParticleEffectObjectTemplate";
    static constexpr const char* ObjectTypeName = "ParticleEffectObject";
    static constexpr const char* Kind = "Particle";
    static Object* FindObject(uint32_t id);
    static Template* FindTemplate(uint32_t serial);
    static Template* TemplateOf(Object*) { return nullptr; }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

// Takes the texture "Resource\Other\Particle\" + the assigned value's text with
// a use; the one held before is released.
void LuaSetParticleTextureFromValue(LuaState* L, GTexture** slot);
// A "Texture" handle, or nil for none.
int LuaPushTexture(LuaState* L, GTexture* texture);

// The parameters of the particle child with that object ID, or null.
GParticleEffectParams* LuaFindChildEmitterParams(uint32_t id);

namespace luabind_particle {

using P = GParticleEffectParams;

template <class T, auto Block>
P& Params(T* receiver)
{
    return luabind_detail::As<typename luabind_detail::member_pointer<decltype(Block)>::owner>(receiver)->*Block;
}

template <class T, auto Block, auto Field>
class Number : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override { L->PushNumber(Params<T, Block>(r).*Field); }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        Params<T, Block>(r).*Field = v.IsNumber() ? v.n : 0.0f;
    }
};

// Kept in radians, read and written in degrees.
template <class T, auto Block, auto Field>
class Angle : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override
    {
        L->PushNumber(Params<T, Block>(r).*Field * 57.29578f);
    }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        Params<T, Block>(r).*Field = (v.IsNumber() ? v.n : 0.0f) * 0.017453292f;
    }
};

template <class T, auto Block, auto Field>
class Flag : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override
    {
        L->PushBoolean((Params<T, Block>(r).*Field) != 0);
    }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        Params<T, Block>(r).*Field = (v.tag == LUA_TNIL || (v.tag == LUA_TBOOLEAN && v.u == 0)) ? 0 : 1;
    }
};

// The field of a live emitter or particle child, found again by its ID.
template <auto Field>
float* ResolveEmitterField(uint32_t id)
{
    GParticleObject* o = ParticleEffectFamily::FindObject(id);
    return o ? o->Params.*Field : nullptr;
}
template <auto Field>
float* ResolveChildEmitterField(uint32_t id)
{
    GParticleEffectParams* p = LuaFindChildEmitterParams(id);
    return p ? p->*Field : nullptr;
}

inline int PushPointView(LuaState* L, uint32_t id, uint64_t code)
{
    const int tag = LuaPointViewTag(L, 3);
    tag < 0 ? L->PushNil() : L->PushHandle(static_cast<uint64_t>(id) | (code << 32), tag);
    return 1;
}

// A Point3D handle on the receiver's own three floats (on an emitter a view
// through its ID); assigning copies.
template <class T, auto Block, auto Field>
class Point : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override
    {
        if constexpr (std::is_same_v<T, GParticleObject>) {
            static const uint64_t code = LuaRegisterPointField({&ResolveEmitterField<Field>, ParticleEffectFamily::Kind});
            PushPointView(L, r->ID, code);
        } else if constexpr (std::is_same_v<T, GChildParticleObject>) {
            static const uint64_t code = LuaRegisterPointField({&ResolveChildEmitterField<Field>, "ChildParticleEffect"});
            PushPointView(L, r->ObjectID, code);
        } else {
            LuaPushPoint3D(L, Params<T, Block>(r).*Field);
        }
    }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        LuaAssignedPoint3D(L, Params<T, Block>(r).*Field);
    }
};

template <class T, auto Block>
class Count : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override
    {
        L->PushNumber(static_cast<float>(Params<T, Block>(r).ParticleCount));
    }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        Params<T, Block>(r).ParticleCount = v.IsNumber() && std::isfinite(v.n) ? static_cast<int32_t>(v.n) : 0;
    }
};

template <class T, auto Block>
class Texture : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override
    {
        LuaPushTexture(L, Params<T, Block>(r).Texture);
    }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        LuaSetParticleTextureFromValue(L, &Params<T, Block>(r).Texture);
    }
};

// The phase: writing a number sets it for this step and the next; a saved
// emitter writes the pair {this step, next step}.
template <class T, auto Block>
class Time : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* r, const char*, const char*) const override { L->PushNumber(Params<T, Block>(r).Time[0]); }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        P& p = Params<T, Block>(r);
        if (v.IsTable())
            LuaAssignedPoint2D(L, p.Time);
        else
            p.Time[0] = p.Time[1] = v.IsNumber() ? v.n : 0.0f;
    }
};

// Seconds in whole steps, rounded up.
template <class T, auto Steps>
class StepSeconds : public CLuaBind_Value<T> {
    using owner = typename luabind_detail::member_pointer<decltype(Steps)>::owner;

public:
    void Push(LuaState* L, T* r, const char*, const char*) const override
    {
        L->PushNumber(static_cast<float>(luabind_detail::As<owner>(r)->*Steps) * step_seconds);
    }
    void Assign(LuaState* L, T* r, const char*, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        const float steps = std::ceil((v.IsNumber() ? v.n : 0.0f) * steps_per_second);
        luabind_detail::As<owner>(r)->*Steps = std::isfinite(steps) ? static_cast<int32_t>(steps) : 0;
    }
};

} // namespace luabind_particle

// The emitter parameters from Texture to TimeToTurnOff, in their order, on
// the block Block of T; Steps is T's switch-off count.
template <class T, auto Block, auto Steps>
void LuaRegisterEmitterParams(LuaInterfacePropertyManager<T>& t)
{
    using namespace luabind_particle;
    LUA_BIND(t, Texture, Texture<T, Block>);
    LUA_BIND(t, ParticleCount, Count<T, Block>);
    LUA_BIND(t, Gravity, Number<T, Block, &P::Gravity>);
    LUA_BIND(t, Frequency, Number<T, Block, &P::Frequency>);
    LUA_BIND(t, WaveIntensity, Number<T, Block, &P::WaveIntensity>);
    LUA_BIND(t, ConeAngleMax, Angle<T, Block, &P::ConeAngleMax>);
    LUA_BIND(t, ConeAngleMin, Angle<T, Block, &P::ConeAngleMin>);
    LUA_BIND(t, ColapseRate, Number<T, Block, &P::ColapseRate>);
    LUA_BIND(t, EmiterScale, Point<T, Block, &P::EmiterScale>);
    LUA_BIND(t, Color1, Point<T, Block, &P::Color1>);
    LUA_BIND(t, Color2, Point<T, Block, &P::Color2>);
    LUA_BIND(t, Opacity_Initial, Number<T, Block, &P::Opacity_Initial>);
    LUA_BIND(t, Opacity_Change1, Number<T, Block, &P::Opacity_Change1>);
    LUA_BIND(t, Opacity_EndChange1, Number<T, Block, &P::Opacity_EndChange1>);
    LUA_BIND(t, Opacity_Change2, Number<T, Block, &P::Opacity_Change2>);
    LUA_BIND(t, Opacity_BeginChange2, Number<T, Block, &P::Opacity_BeginChange2>);
    LUA_BIND(t, LightingEffect, Number<T, Block, &P::LightingEffect>);
    LUA_BIND(t, Size_Initial, Number<T, Block, &P::Size_Initial>);
    LUA_BIND(t, Size_Change1, Number<T, Block, &P::Size_Change1>);
    LUA_BIND(t, Size_EndChange1, Number<T, Block, &P::Size_EndChange1>);
    LUA_BIND(t, Size_Change2, Number<T, Block, &P::Size_Change2>);
    LUA_BIND(t, Size_BeginChange2, Number<T, Block, &P::Size_BeginChange2>);
    LUA_BIND(t, RotateRandomly, Flag<T, Block, &P::RotateRandomly>);
    LUA_BIND(t, RotationSpeed, Number<T, Block, &P::RotationSpeed>);
    LUA_BIND(t, Speed, Number<T, Block, &P::Speed>);
    LUA_BIND(t, LifeSpan, Number<T, Block, &P::LifeSpan>);
    LUA_BIND(t, IsCubic, Flag<T, Block, &P::IsCubic>);
    LUA_BIND(t, TimeToTurnOff, StepSeconds<T, Steps>);
}

void LuaSetUp_ParticleEffect(LuaState* L);
