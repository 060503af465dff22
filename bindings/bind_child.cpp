/*
 * Gives Lua access to the child objects attached to modelled map objects: modelled, particle and
 * text children. A child handle carries its parent's ID and its own, and each member access or
 * method call resolves both again, so a handle can outlive its child and then raises an error.
 * Every child kind has one member table, filled once and reached through ChildGet and ChildSet.
 * The parents' methods create, find, list and destroy children; both ways of creating one gather
 * their arguments in a ChildRequest and end in MakeChild.
 */
#include "bindings/bind_child.h"

#include "bindings/arg_helpers.h"
#include "script/bind_family.h"
#include "script/bind_kinds.h"
#include "bindings/bind_marker.h"
#include "bindings/bind_particle.h"
#include "bindings/bind_point_view.h"
#include "bindings/game_sources.h"
#include "game/child_object.h"
#include "game/modeled_object.h"
#include "game/orientation.h"
#include "game/step.h"
#include "game/template_registry.h"
#include "render/animation.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/point_args.h"
#include "util/numeric.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr char kChildModeled[] = "ChildModeledObject";
constexpr char kChildParticleHandle[] = "ChildParticleEffect";
constexpr char kChildParticle[] = "ChildParticleObject";
constexpr char kChildText[] = "ChildTextObject";
// The error text in MakeChild spells this number out, so the two must change together.
constexpr int kChildLimit = 50;

// The child a handle names, when its parent still stands and still has it.
template <class C>
C* FindChild(uint64_t bits)
{
    // The high word is the parent's map object ID and the low word the child's: 0x0000000700000003
    // means child 3 of object 7. A child of another kind than C gives null too, through the second
    // cast.
    auto* parent = dynamic_cast<GModeledObject*>(LuaFindMapObject(static_cast<uint32_t>(bits >> 32)));
    return parent ? dynamic_cast<C*>(parent->Children.FindByID(static_cast<uint32_t>(bits))) : nullptr;
}

// One child family: its table and the names its messages use.
template <class C>
struct ChildFamily {
    static LuaInterfacePropertyManager<C>& Table()
    {
        // Created on first use and shared by all Lua states in the process, which is why
        // SetUpChildFamily fills it only once.
        static LuaInterfacePropertyManager<C> table;
        return table;
    }
    static const char* handle_type;  // the handle type and the gone message
    static const char* member_type;  // the no-member and self-parameter errors
};
// The two names have no general definition, so each child type used with ChildFamily needs its own
// pair or the program will not link.
template <>
const char* ChildFamily<GChildModeledObject>::handle_type = kChildModeled;
template <>
const char* ChildFamily<GChildModeledObject>::member_type = kChildModeled;
// Particle children use two different names: handles and the gone message say ChildParticleEffect,
// member and self errors say ChildParticleObject.
template <>
const char* ChildFamily<GChildParticleObject>::handle_type = kChildParticleHandle;
template <>
const char* ChildFamily<GChildParticleObject>::member_type = kChildParticle;
template <>
const char* ChildFamily<GChildTextObject>::handle_type = kChildText;
template <>
const char* ChildFamily<GChildTextObject>::member_type = kChildText;

// Callers use the result unchecked, relying on the error to leave the function when the child is
// gone.
template <class C>
C* ResolveChild(LuaState* L)
{
    C* child = FindChild<C>(LuaMemberHandleBits(L));
    if (!child)
        L->RaiseError(std::string("Attempt to access ") + ChildFamily<C>::handle_type + " that no longer exists");
    return child;
}

template <class C>
int ChildGet(LuaState* L)
{
    C* child = ResolveChild<C>(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    // A result of 1 means the table has pushed a value. Otherwise nil is pushed, so reading an
    // unknown member gives nil, while ChildSet raises an error for one.
    if (ChildFamily<C>::Table().Get(L, child, key.name, key.hash, ChildFamily<C>::member_type) == 1)
        return 1;
    L->PushNil();
    return 1;
}

template <class C>
int ChildSet(LuaState* L)
{
    C* child = ResolveChild<C>(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (!ChildFamily<C>::Table().Set(L, child, key.name, key.hash, ChildFamily<C>::member_type))
        L->NoMemberError(ChildFamily<C>::member_type, key.name);
    return 0;
}

template <class C, class Register>
void SetUpChildFamily(LuaState* L, Register register_members)
{
    // The member table outlives a Lua state but the handle type belongs to one. A second state
    // therefore skips the registration of members and still gets its type entry below.
    static bool set_up = false;
    if (!set_up) {
        register_members(ChildFamily<C>::Table());
        set_up = true;
    }
    LuaHandleType& type = L->RegisterHandleType(ChildFamily<C>::handle_type);
    type.get = ChildGet<C>;
    type.set = ChildSet<C>;
}

} // namespace

// The receiver of a child method: a live child of the family.
template <class C>
struct LuaChildSelf {
    static C* Get(LuaState* L)
    {
        // The tag is compared with the one this state assigned to the family's handle type, and
        // FindChild then checks that the child still exists.
        return LuaResolveSelf<C>(
            L, ChildFamily<C>::member_type,
            [](LuaState* S, int tag) { return tag == LuaFindHandleTag(S, ChildFamily<C>::handle_type); },
            FindChild<C>);
    }
};
// These specialisations must stand before the registrations further down, because C++ requires
// them to be declared before their first use.
template <>
struct LuaSelf<GChildModeledObject> : LuaChildSelf<GChildModeledObject> {};
template <>
struct LuaSelf<GChildParticleObject> : LuaChildSelf<GChildParticleObject> {};

namespace {

// Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. Infinities, NaN and values that
// are not numbers give 0, and numbers too large for the type are clamped.
int32_t Truncated(const LuaValue& v)
{
    return v.IsNumber() && std::isfinite(v.n) ? stx::truncate_clamped<int32_t>(v.n) : 0;
}

// The name as a String, or nil; and the kind tests, always true.
void PushName(LuaState* L, GChildMapObjectBase* child)
{
    child->Name.Value().IsString() ? L->PushObjectRef(child->Name) : L->PushNil();
}
void PushTrue(LuaState* L, GChildMapObjectBase*) { L->PushBoolean(true); }

// --- modelled children ---

using M = GChildModeledObject;

// The handle carries the template's serial and not the child's ID, so the list it names belongs to
// the template and is shared by its children. A child without a template gives nil.
void PushList(LuaState* L, M* child, const char* type_name)
{
    child->Template ? PushHandleOfType(L, type_name, child->Template->Serial()) : L->PushNil();
}
void PushMeshList(LuaState* L, M* c) { PushList(L, c, "MeshList"); }
void PushTextureList(LuaState* L, M* c) { PushList(L, c, "TextureList"); }
void PushAnimationList(LuaState* L, M* c) { PushList(L, c, "AnimationList"); }

// A current resource: a handle of its type or nil, stored without a use.
template <class R, R* M::*Field, const char* TypeName, const char* Wanted>
class CurrentResource : public CLuaBind_Value<M> {
public:
    void Push(LuaState* L, M* child, const char*, const char*) const override
    {
        LuaPushResource(L, TypeName, child->*Field);
    }
    void Assign(LuaState* L, M* child, const char* key, const char*) const override
    {
        const LuaValue& v = LuaAssignedValue(L);
        // Nil is handled first because it carries no resource tag. The pointer is cast to R only
        // after the tag matched that resource's own type; other values raise a type error and
        // leave the field as it was.
        if (v.IsNil())
            child->*Field = nullptr;
        else if (v.tag == LuaFindHandleTag(L, TypeName))
            child->*Field = static_cast<R*>(v.p);
        else
            L->PropertyTypeError(key, Wanted);
    }
};
constexpr char kMeshOrNil[] = "Mesh or Nil";
constexpr char kTextureOrNil[] = "Texture or Nil";
constexpr char kAnimationOrNil[] = "Animation or Nil";

// A write-only key: the template's resource of that number becomes current.
template <class R, R* M::*Field, GResourceMap<R> GUnitObjectTemplate::*Resources>
class ResourceKey : public CLuaBind_Value<M> {
public:
    void Push(LuaState* L, M*, const char*, const char*) const override { L->PushNil(); }
    void Assign(LuaState* L, M* child, const char*, const char*) const override
    {
        const GUnitObjectTemplate* t = child->UnitTemplate();
        // Without a template the current resource stays. With one, a number missing from its map
        // clears the field, as the lookup below shows.
        if (!t)
            return;
        const GResourceMap<R>& resources = t->*Resources;
        auto found = resources.find(Truncated(LuaAssignedValue(L)));
        child->*Field = found == resources.end() ? nullptr : found->second;
    }
};

// Finds the child anew from its ID, so a scale view kept by a script does not hold a pointer into
// the child.
float* ResolveScale(uint32_t id)
{
    auto* child = dynamic_cast<M*>(LuaFindChildByID(id));
    return child ? child->Scale : nullptr;
}

void PushScale(LuaState* L, M* child)
{
    // Registered on the first read only; later reads, for other children too, reuse the same code
    // and differ in the ID they pass.
    static const uint64_t code = LuaRegisterPointField({&ResolveScale, kChildModeled});
    luabind_particle::PushPointView(L, child->ObjectID, code);
}
void AssignScale(LuaState* L, M* child) { LuaAssignedPoint3D(L, child->Scale); }

// A frame number; nothing changes without a current animation.
class AnimationEndFrames : public CLuaBind_Value<M> {
public:
    void Push(LuaState* L, M*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, M* child, const char*, const char*) const override
    {
        // Turns a frame number into the time scale of the animation: with a frame_duration of
        // 0.05, frame 12 gives 0.6. The product is taken with the animation current at this
        // moment, so set CurAnimation first.
        if (child->CurAnimation)
            child->AnimationEnd = static_cast<float>(Truncated(LuaAssignedValue(L))) * child->CurAnimation->frame_duration;
    }
};

// Nil is accepted and passes a null animation on. The two numbers after it must be present and are
// type-checked, but only the animation reaches the child.
int Script_SetAnimation(LuaState* L, M& child, LuaArgs& a)
{
    a.Count(3);
    GAnimation* animation = nullptr;
    const LuaValue v = a.Peek();
    if (!v.IsNil()) {
        if (v.tag != LuaFindHandleTag(L, lua_type::Animation))
            a.TypeError(lua_type::Animation);
        animation = static_cast<GAnimation*>(v.p);
    }
    a.Skip();
    a.Number();
    a.Number();
    child.SetAnimation(animation);
    return 0;
}

// Raise: from minus the collision height to 0; sink: the other way.
template <bool Raise>
int Script_AddHeightModifier(LuaState*, M& child, LuaArgs& a)
{
    a.Count(1);
    const float seconds = a.Number();
    // Adding 0.5 before the cut rounds to the nearest step: 7.6 becomes 8, while 0.4 becomes 0 and
    // adds no modifier.
    const int32_t steps = static_cast<int32_t>(seconds * steps_per_second + 0.5f);
    const GUnitObjectTemplate* t = child.UnitTemplate();
    const float c = t ? t->CollisionHeight : 0.0f;
    GAIMap* map = child.Parent ? child.Parent->Map : nullptr;
    // Needs a parent that is on a map and at least one step; otherwise the call does nothing.
    // Without a template the height is 0, so the modifier runs from 0 to 0.
    if (map && steps > 0)
        map->AddHeightModifier(child.ObjectID, steps, Raise ? -c : 0.0f, Raise ? 0.0f : -c);
    return 0;
}

int Script_SetScale(LuaState*, M& child, LuaArgs& a)
{
    a.Count(3);
    for (float& v : child.Scale) // each as it is read: a later bad argument leaves the earlier ones set
        v = a.Number();
    return 0;
}

int Script_GetScale(LuaState* L, M& child, LuaArgs& a)
{
    a.Count(0);
    for (float v : child.Scale)
        L->PushNumber(v);
    return 3;
}

// --- particle children ---

using PC = GChildParticleObject;

// A negative Mode counts as on. TurnOnOffMode binds the same field as a plain number.
void PushChildIsOn(LuaState* L, PC* child) { L->PushBoolean(child->Mode < 0); }

int Script_ChildTurnOn(LuaState*, PC& child, LuaArgs& a)
{
    a.Count(0);
    child.TurnOn();
    return 0;
}

int Script_ChildTurnOff(LuaState*, PC& child, LuaArgs& a)
{
    a.Count(0);
    child.TurnOff();
    return 0;
}

// --- the parents' methods ---

struct ChildRequest {
    CLuaObjectRef name;
    std::string attachment;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f}; // degrees
    bool follow = false;
    std::string template_name;
    bool flag = false;
};

// A String (all its bytes) or nil (empty).
std::string OptString(LuaArgs& a)
{
    std::string text;
    a.OptString(text);
    return text;
}

// Follow flag, template name and the optional flag from the cursor on.
void ReadTail(LuaArgs& a, ChildRequest& r)
{
    r.follow = a.Boolean();
    r.template_name = a.CString();
    // Has is tested first, so an absent last argument leaves the flag false. This is what lets
    // callers accept two argument counts.
    r.flag = a.Has() && a.OptBoolean();
}

// Both error checks come before a new ID is drawn, so a failed call uses none up. A null saved_id
// asks for a new one.
int MakeChild(LuaState* L, GModeledObject* parent, const ChildRequest& r, const uint32_t* saved_id)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(r.template_name) : nullptr;
    if (!t)
        L->RaiseError("Map Object Template not found \"" + r.template_name + "\"");
    if (parent->Children.Count() >= kChildLimit)
        L->RaiseError("Object can't have more then 50 child objects limit has already been reached");
    float forward[3], up[3];
    // The factor is pi / 180, so 90 degrees become about 1.5708 radians.
    OrientationFromSpinLean(r.angles[0] * 0.017453292f, r.angles[1] * 0.017453292f, r.angles[2] * 0.017453292f,
                            forward, up);
    GScenario* scenario = LuaRunningScenario();
    // A saved ID takes precedence and is used as given. Without one the running scenario supplies
    // the next ID, or 0 when none runs.
    const uint32_t id = saved_id ? *saved_id : (scenario ? scenario->NewMapObjectID(t->Name) : 0);
    GChildMapObjectBase* child = parent->Children.NewChildObject(parent, r.name, id, t, r.attachment, r.offset,
                                                                 forward, up, r.flag, r.follow);
    // A template that makes no child (a light) gives nil.
    if (!child)
        L->PushNil();
    // Returns the number of Lua results: what PushScriptValue reports, or 1 for the nil just
    // pushed.
    return child ? child->PushScriptValue(L) : 1;
}

} // namespace

// Null both for an unknown ID and for a child that is not a particle child.
GParticleEffectParams* LuaFindChildEmitterParams(uint32_t id)
{
    auto* child = dynamic_cast<GChildParticleObject*>(LuaFindChildByID(id));
    return child ? &child->Params : nullptr;
}

// Has only the child's ID to go by, so it asks every modelled object in the scenario in turn and
// stops at the first match. FindChild avoids this search because its handle also names the parent.
GChildMapObjectBase* LuaFindChildByID(uint32_t id)
{
    GScenario* scenario = LuaRunningScenario();
    if (!scenario)
        return nullptr;
    for (const auto& [object_id, object] : scenario->MapObjects())
        if (auto* parent = dynamic_cast<GModeledObject*>(object))
            if (GChildMapObjectBase* child = parent->Children.FindByID(id))
                return child;
    return nullptr;
}

int LuaNewChildObject(LuaState* L, GModeledObject& parent, LuaArgs& a)
{
    // Name, attachment, offset, three angles, follow flag and template name make eight; the ninth
    // is the optional flag.
    a.CountEither(8, 9);
    ChildRequest r;
    r.name = a.OptStringRef();
    r.attachment = OptString(a);
    const LuaPoint3D offset = a.Read<LuaPoint3D>();
    std::copy(offset.xyz, offset.xyz + 3, r.offset);
    for (float& angle : r.angles)
        angle = a.Number();
    ReadTail(a, r);
    return MakeChild(L, &parent, r, nullptr);
}

int LuaNewChildObjectSaved(LuaState* L, GModeledObject& parent, LuaArgs& a)
{
    // Name, four ID bytes, attachment, three offsets, three angles, follow flag and template name
    // make fourteen; the fifteenth is the optional flag.
    a.CountEither(14, 15);
    ChildRequest r;
    r.name = a.OptStringRef();
    uint32_t id = 0;
    // The ID arrives as four numbers, lowest byte first: 1, 2, 0, 0 gives 1 + 2 * 256 = 513. A
    // float can't hold every 32-bit integer exactly, but it does hold each byte. The mask stops an
    // oversized piece from spilling into its neighbours.
    for (int i = 0; i < 4; ++i)
        id |= (static_cast<uint32_t>(stx::truncate_clamped<int32_t>(a.Number())) & 0xFF) << (8 * i);
    r.attachment = OptString(a);
    // Checked pairwise, as the saved statement lists offset then angles: x, spin, y, lean, z, direction.
    for (int i = 0; i < 3; ++i) {
        r.offset[i] = a.At(7 + i).Number();
        r.angles[i] = a.At(10 + i).Number();
    }
    // The loop leaves the cursor after an angle it jumped to, so the tail's position is set
    // explicitly.
    ReadTail(a.At(13), r);
    return MakeChild(L, &parent, r, &id);
}

// The name may be nil as well as a string. When no child matches, the script gets nil and no
// error.
int LuaGetChildObject(LuaState* L, GModeledObject& parent, LuaArgs& a)
{
    a.Count(1);
    const CLuaObjectRef name = a.OptStringRef();
    GChildMapObjectBase* child = parent.Children.GetChildObject(name.Value());
    if (!child)
        L->PushNil();
    return child ? child->PushScriptValue(L) : 1;
}

int LuaDestroyChildObject(LuaState* L, GModeledObject& parent, LuaArgs& a)
{
    a.Count(1);
    const CLuaObjectRef name = a.OptStringRef();
    L->PushBoolean(parent.Children.DestroyChildObject(name.Value()));
    return 1;
}

// Fills a new script stack with the children under keys 1 to n in list order, then returns its
// "pop" entry and the stack itself. A generic for loop in Lua takes such a pair as the function to
// call and the value to pass it.
int LuaChildren(LuaState* L, GModeledObject& parent, LuaArgs& a)
{
    a.Count(0);
    const int stack = L->PushNewStack();
    int n = 0;
    for (GChildMapObjectBase* c = parent.Children.First; c; c = c->Next) {
        L->PushNumber(static_cast<float>(++n));
        c->PushScriptValue(L);
        L->SetTable(stack);
    }
    // Keeps the element count beside the elements. It is written even without children, when it is
    // 0.
    L->PushCString("_last");
    L->PushNumber(static_cast<float>(n));
    L->SetTable(stack);
    L->PushCString("pop");
    L->GetTable(stack);
    L->PushValue(stack);
    return 2;
}

void LuaSetUp_ChildParticle(LuaState* L)
{
    SetUpChildFamily<PC>(L, [](LuaInterfacePropertyManager<PC>& t) {
        LUA_BIND(t, Name, CLuaBind_Accessor<PC, PushName>);
        LUA_BIND(t, IsParticleEffect, CLuaBind_Accessor<PC, PushTrue>);
        LuaRegisterEmitterParams<PC, &PC::Params, &PC::TimeToTurnOff>(t);
        LUA_BIND(t, TurnOnOffMode, LuaBindNumber<PC, &PC::Mode>);
        LUA_BIND(t, Time, luabind_particle::Time<PC, &PC::Params>);
        LUA_BIND(t, IsOn, CLuaBind_Accessor<PC, PushChildIsOn>);
        LUA_BIND(t, TurnOn, CLuaBind_Method<PC, Script_ChildTurnOn>);
        LUA_BIND(t, TurnOff, CLuaBind_Method<PC, Script_ChildTurnOff>);
    });
}

// Text children get a single property and no methods, so no LuaSelf specialisation is declared for
// them above.
void LuaSetUp_ChildText(LuaState* L)
{
    SetUpChildFamily<GChildTextObject>(L, [](LuaInterfacePropertyManager<GChildTextObject>& t) {
        LUA_BIND(t, Text, LuaBindText<GChildTextObject, &GChildTextObject::Text>);
    });
}

// Resources have three kinds of key: Mesh gives the template's list, CurMesh takes a handle, and
// cmsh takes a number looked up in that list's map. Texture, normal map, player mask and animation
// follow the same idea.
void LuaSetUp_ChildModeled(LuaState* L)
{
    SetUpChildFamily<M>(L, [](LuaInterfacePropertyManager<M>& t) {
        LUA_BIND(t, Name, CLuaBind_Accessor<M, PushName>);
        LUA_BIND(t, IsModeled, CLuaBind_Accessor<M, PushTrue>);
        LUA_BIND(t, Mesh, CLuaBind_Accessor<M, PushMeshList>);
        LUA_BIND(t, Texture, CLuaBind_Accessor<M, PushTextureList>);
        LUA_BIND(t, Animation, CLuaBind_Accessor<M, PushAnimationList>);
        LUA_BIND(t, CurMesh, CurrentResource<GMesh, &M::CurMesh, lua_type::Mesh, kMeshOrNil>);
        LUA_BIND(t, CurTexture, CurrentResource<GTexture, &M::CurTexture, lua_type::Texture, kTextureOrNil>);
        LUA_BIND(t, CurNormalMap, CurrentResource<GTexture, &M::CurNormalMap, lua_type::Texture, kTextureOrNil>);
        LUA_BIND(t, CurPlayerMask, CurrentResource<GTexture, &M::CurPlayerMask, lua_type::Texture, kTextureOrNil>);
        LUA_BIND(t, CurAnimation,
                 CurrentResource<GAnimation, &M::CurAnimation, lua_type::Animation, kAnimationOrNil>);
        LUA_BIND(t, Scale, CLuaBind_Accessor<M, PushScale, AssignScale>);
        LUA_BIND(t, AnimationEnd, AnimationEndFrames);
        LUA_BIND(t, Transparency, LuaBindNumber<M, &M::Transparency>);
        LUA_BIND(t, cmsh, ResourceKey<GMesh, &M::CurMesh, &GUnitObjectTemplate::Meshes>);
        LUA_BIND(t, ctxt, ResourceKey<GTexture, &M::CurTexture, &GUnitObjectTemplate::Textures>);
        // The player mask and the normal map are picked from the template's Textures, like the
        // main texture, and differ only in the field they set.
        LUA_BIND(t, cpmk, ResourceKey<GTexture, &M::CurPlayerMask, &GUnitObjectTemplate::Textures>);
        LUA_BIND(t, cnrm, ResourceKey<GTexture, &M::CurNormalMap, &GUnitObjectTemplate::Textures>);
        LUA_BIND(t, cani, ResourceKey<GAnimation, &M::CurAnimation, &GUnitObjectTemplate::Animations>);
        LUA_BIND(t, SetAnimation, CLuaBind_Method<M, Script_SetAnimation>);
        LUA_BIND(t, AddRaiseModifier, CLuaBind_Method<M, Script_AddHeightModifier<true>>);
        LUA_BIND(t, AddSinkModifier, CLuaBind_Method<M, Script_AddHeightModifier<false>>);
        LUA_BIND(t, SetScale, CLuaBind_Method<M, Script_SetScale>);
        LUA_BIND(t, GetScale, CLuaBind_Method<M, Script_GetScale>);
    });
}
