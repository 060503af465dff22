// The static-model family: unit templates with their numbered resource lists
// and the unit objects' model, animation and scale. Every unit family starts
// from these tables.
#include "bindings/bind_static_modeled.h"

#include "bindings/bind_child.h"
#include "game/step.h"

#include "render/animation.h"
#include "render/raster.h"
#include "pathfinding/gpathmap.h"
#include "pathfinding/path_mesh_cache.h"
#include "scenario/ai_map.h"
#include "script/point_args.h"
#include "script/table.h"
#include "util/path.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using T = GUnitObjectTemplate;
using O = GUnitObject;

bool SetBit(const LuaValue& v, uint32_t& mask)
{
    if (!v.IsNumber())
        return false;
    // The cast to unsigned comes before the remainder, so the shift stays within 0 to 31 even for
    // negative numbers: 33 sets bit 1 and -1 sets bit 31. Different IDs can therefore share a bit.
    mask |= 1u << (static_cast<uint32_t>(LuaToInteger(v)) % 32);
    return true;
}


// --- numbered resource lists ("MeshList", "TextureList", "AnimationList"): payload the template's serial ---

template <class R>
struct ResourceList {
    // One constant of this type describes a list completely: its handle type, the type of its
    // elements, the error text for a bad key, the template's map and the manager that loads by
    // name.
    const char* type_name;
    const char* element_type;
    const char* non_number;
    GResourceMap<R> T::*member;
    // A function instead of a reference, so building these constants does not touch the renderer's
    // managers; they are reached only when an entry is assigned.
    CResourceManagerOf<R>& (*manager)();
};

CResourceManagerOf<GMesh>& Meshes() { return raster.MeshManager; }
CResourceManagerOf<GTexture>& Textures() { return raster.TextureManager; }
CResourceManagerOf<GAnimation>& Animations() { return raster.AnimationManager; }

const ResourceList<GMesh> mesh_list{"MeshList", lua_type::Mesh, "MeshList indexed with non-number", &T::Meshes, Meshes};
const ResourceList<GTexture> texture_list{"TextureList", lua_type::Texture, "TextureList indexed with non-number",
                                          &T::Textures, Textures};
const ResourceList<GAnimation> animation_list{"AnimationList", lua_type::Animation,
                                              "AnimationList indexed with non-number", &T::Animations, Animations};

// The list is a template argument because the get and set hooks take only the Lua state; each list
// thus gets its own pair of functions with its description built in.
template <class R, const ResourceList<R>& List>
std::pair<T*, int32_t> ListEntry(LuaState* L)
{
    // The handle holds a serial, not an address, so the template is looked up again on each
    // access. The dynamic_cast also turns a serial of another kind of template into null, which
    // raises the same gone message.
    T* t = dynamic_cast<T*>(GMapObjectBaseTemplate::FindBySerial(LuaMemberHandleKey(L)));
    if (!t)
        LuaBind_RaiseGone(L, "SMObjectTemplate");
    const LuaValue& key = LuaMemberKeyValue(L);
    if (!key.IsNumber())
        L->RaiseError(List.non_number);
    return {t, LuaToInteger(key)};
}

template <class R, const ResourceList<R>& List>
int ListGet(LuaState* L)
{
    // An index whose entry is null reads as nil through LuaPushResource.
    auto [t, index] = ListEntry<R, List>(L);
    return LuaPushResource(L, List.element_type, GResourceEntry(t->*List.member, index));
}

template <class R, const ResourceList<R>& List>
int ListSet(LuaState* L)
{
    // Scripts assign a file name, not a resource handle. The name is normalised through stx::path
    // before the manager finds or creates the resource.
    auto [t, index] = ListEntry<R, List>(L);
    const std::string name = LuaAssignedText(L);
    // The map is touched only when the manager returns a resource, so a failed load keeps the
    // entry that was there.
    if (R* resource = List.manager().FindOrCreate(stx::path(name).str()))
        (t->*List.member)[index] = resource;
    return 0;
}

template <class R, const ResourceList<R>& List>
void RegisterList(LuaState* L)
{
    LuaHandleType& type = L->RegisterHandleType(List.type_name);
    type.get = ListGet<R, List>;
    type.set = ListSet<R, List>;
}

// The type name must be one of the constant arrays below, because a string literal cannot be a
// template argument. The handle carries the template's serial, which ListEntry turns back into the
// template.
template <const char* TypeName>
void PushList(LuaState* L, T* t)
{
    const int tag = LuaFindHandleTag(L, TypeName);
    tag < 0 ? L->PushNil() : L->PushHandle(t->Serial(), tag);
}

constexpr char kMeshList[] = "MeshList";
constexpr char kTextureList[] = "TextureList";
constexpr char kAnimationList[] = "AnimationList";

// --- template properties ---
void AssignRadius(LuaState* L, T* t) { t->SetCollisionRadius(LuaAssignedValue(L).IsNumber() ? LuaAssignedValue(L).n : 0.0f); }
// Like the radius, a value that is not a number counts as 0. The sizes go through the template's
// setters and not straight into fields.
void AssignWidth(LuaState* L, T* t) { t->SetCollisionWidth(LuaAssignedValue(L).IsNumber() ? LuaAssignedValue(L).n : 0.0f); }
void AssignLength(LuaState* L, T* t) { t->SetCollisionLength(LuaAssignedValue(L).IsNumber() ? LuaAssignedValue(L).n : 0.0f); }

// The shared mesh of the named walk-mesh file replaces the template's share;
// a file that does not open or is cut short leaves no mesh.
void AssignWalkMesh(LuaState* L, T* t)
{
    // Starts empty, so when the catch below runs, the template ends up with no mesh. Only the
    // past-end exception is handled; another exception would leave before the assignment and keep
    // the old mesh.
    std::shared_ptr<gpath_mesh_real> mesh;
    try {
        mesh = gpath_mesh_cache::load(LuaAssignedText(L));
    } catch (const stx::abstract_reader::past_end_exception&) {
    }
    // This drops just the template's own share; other holders of the old mesh keep it alive.
    t->WalkMesh = std::move(mesh);
}

template <uint8_t T::*Member>
void PushByte(LuaState* L, T* t)
{
    L->PushNumber(static_cast<float>(t->*Member));
}
template <uint8_t T::*Member>
void AssignByte(LuaState* L, T* t)
{
    // Only the low eight bits are kept: 256 is stored as 0 and -1 as 255.
    t->*Member = static_cast<uint8_t>(LuaAssignedInt(L));
}

// The script name differs from the field: it reads the collision radius, and has no assign
// function.
void PushQuickRadius(LuaState* L, T* t) { L->PushNumber(t->CollisionRadius); }
void PushAdjustment(LuaState* L, T* t) { LuaPushPoint2D(L, t->WalkMeshAdjustmentHack); }
void AssignAdjustment(LuaState* L, T* t) { LuaAssignedPoint2D(L, t->WalkMeshAdjustmentHack); }
void PushDefaultScale(LuaState* L, T* t) { LuaPushPoint3D(L, t->DefaultScale); }
void AssignDefaultScale(LuaState* L, T* t) { LuaAssignedPoint3D(L, t->DefaultScale); }

int Script_LinkMeshesForLOD(LuaState*, T& t, LuaArgs& a)
{
    // All three arguments are checked as numbers before any is read, so a bad call leaves the
    // links unchanged.
    LuaCheckNumberArgs(a, 3);
    const int32_t mesh = a.ToInteger(), lod_mesh = a.ToInteger();
    const float distance = a.ToNumber();
    // Each mesh number has at most one link, because a second call for the same mesh overwrites
    // the first. Calling with (1, 2, 30) and then (1, 3, 50) leaves the single link {1, 3, 50}.
    for (auto& link : t.LodLinks)
        if (link.mesh == mesh) {
            link = {mesh, lod_mesh, distance};
            return 0;
        }
    t.LodLinks.push_back({mesh, lod_mesh, distance});
    return 0;
}

// --- object properties ---
void PushHasCollision(LuaState* L, O* o) { L->PushBoolean((o->Flags & GMapObjectBase::BlocksPath) != 0); }
// Reading tests the BlocksPath flag, while writing goes through SetPathBlocking with the value's
// Lua truth, so the object handles the change itself.
void AssignHasCollision(LuaState* L, O* o) { o->SetPathBlocking(LuaIsTrue(LuaAssignedValue(L))); }
void PushScale(LuaState* L, O* o) { LuaPushPoint3D(L, o->Scale); }
void AssignScale(LuaState* L, O* o)
{
    // The point is read into a local first and passed to SetScale, so a scale set from script
    // takes the same route as the SetScale method.
    float s[3];
    LuaAssignedPoint3D(L, s);
    o->SetScale(s[0], s[1], s[2]);
}
void PushHeight(LuaState* L, O* o)
{
    // The template's height times the object's third scale component: 2.0 at a scale of 1.5 reads
    // as 3.0. An object without a unit template reads as 0.
    const T* t = o->UnitTemplate();
    L->PushNumber(t ? t->CollisionHeight * o->Scale[2] : 0.0f);
}
// The read side of the names that take a list number on assignment; they have no value to give
// back.
void PushNil(LuaState* L, O*) { L->PushNil(); }
// --- object methods ---
int Script_SetAnimation(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(3);
    // The first argument may be an Animation handle or nil, so it is peeked at and tested by hand,
    // then skipped to bring the reader to the loop argument. Nil leaves the pointer null, which
    // clears the animation.
    const LuaValue v = a.Peek();
    GAnimation* animation = nullptr;
    if (LuaIsHandleTypeNamed(L, v.tag, lua_type::Animation))
        animation = reinterpret_cast<GAnimation*>(static_cast<uintptr_t>(v.bits));
    else if (!v.IsNil())
        a.TypeError("Animation");
    a.Skip();
    const int32_t loop = a.Integer();
    const float speed = a.Number();
    // Asking for the animation already playing changes nothing: it is not restarted, and the new
    // loop and speed are ignored. The test comes after all arguments are read, so wrong ones are
    // still reported.
    if (animation == o.CurAnimation)
        return 0;
    o.CurAnimation = animation;
    // A new animation starts from its beginning; AnimationEnd is not touched here, unlike on
    // assignment to CurAnimation.
    o.AnimationPosition = 0.0f;
    o.AnimationLoop = loop;
    o.AnimationSpeed = speed;
    return 0;
}

int Script_SetScale(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 3);
    const float x = a.Number(), y = a.Number(), z = a.Number();
    o.SetScale(x, y, z);
    return 0;
}

// Both height modifiers: from start to end over trunc(seconds x 4 + 0.5) steps.
} // namespace

void LuaAddHeightModifier(LuaArgs& a, GModeledObject& o, bool raise)
{
    LuaCheckNumberArgs(a, 1);
    // The distance moved is the template's collision height without the object's scale. An object
    // that has no unit template moves by 0.
    const T* t = o.Template ? o.Template->AsUnit() : nullptr;
    const float h = o.Hover;
    const float c = t ? t->CollisionHeight : 0.0f;
    const float steps = a.Number() * steps_per_second + 0.5f;
    // Casting a float outside the int32 range is undefined, so the count is clamped first;
    // 2147483520 is the largest float below 2^31. Infinite or NaN durations become 0 steps.
    const int32_t n = std::isfinite(steps) ? static_cast<int32_t>(std::clamp(steps, -2147483648.0f, 2147483520.0f)) : 0;
    // Sinking goes from the current hover down by the height, raising from that depth back up to
    // the current hover. With a hover of 0 and a height of 3, sinking runs from 0 to -3 and
    // raising from -3 to 0.
    const float start = raise ? h - c : h;
    const float end = raise ? h : h - c;
    // A raise puts the object at its starting depth at once; a sink already starts from where the
    // object is.
    if (raise)
        o.Hover = h - c;
    // A duration that comes to zero or fewer steps adds no modifier.
    if (o.Map && n > 0)
        o.Map->AddHeightModifier(o.ID, n, start, end);
}

namespace {

template <bool Raise>
int Script_AddHeightModifier(LuaState*, O& o, LuaArgs& a)
{
    LuaAddHeightModifier(a, o, Raise);
    return 0;
}

int Script_CreateTeleporter(LuaState*, O& o, LuaArgs& a)
{
    a.Count(8);
    // The first argument must be there but its value is not used; reading it moves on to the
    // coordinates.
    a.String();
    const float ax = a.Number(), ay = a.Number();
    const int32_t alevel = a.Integer();
    const float bx = a.Number(), by = a.Number();
    const int32_t blevel = a.Integer();
    const float seconds = a.Number();
    // Checked after the arguments, so a wrong call raises even when the object is on no map; a
    // correct one then does nothing.
    if (!o.Map || !o.Map->PathMap)
        return 0;
    // The ends are in the object's own ground frame: rotation and translation, no scale.
    const float position[3] = {o.X, o.Y, o.Elevation + o.Hover};
    const float unscaled[3] = {1.0f, 1.0f, 1.0f};
    const GMatrix4x3 m = AxesMatrix(o.Forward, o.Up, position, unscaled);
    // Only the first two rows are needed, as a location is a ground point plus a level. The levels
    // pass through unchanged. With no rotation and the object at (10, 20), an end given as (2, 0)
    // lands at (12, 20).
    auto world = [&](float x, float y, int32_t level) {
        return gpath_location{m.m[0][0] * x + m.m[0][1] * y + m.m[0][3], m.m[1][0] * x + m.m[1][1] * y + m.m[1][3],
                              level};
    };
    const gpath_location from = world(ax, ay, alevel);
    const gpath_location to = world(bx, by, blevel);
    const float steps = seconds * steps_per_second;
    // Truncated without rounding, unlike the height modifiers: 2.9 steps wait 2, and less than one
    // step waits 0. NaN fails the first comparison and also gives 0; larger values stop at the
    // largest float that fits an int32.
    const int32_t wait = steps >= 1.0f ? (steps < 2147483520.0f ? static_cast<int32_t>(steps) : 2147483520) : 0;
    const uint64_t mask = o.GetBlockingMask();
    // The 64-bit blocking mask is passed as its low half, then its high half. The object's ID
    // identifies the teleporter, and Script_DestroyTeleporter removes it by the same ID.
    o.Map->PathMap->create_teleporter(o.ID, from, to, static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32),
                                      wait);
    return 0;
}

int Script_DestroyTeleporter(LuaState*, O& o, LuaArgs& a)
{
    // The string is required but not used; the receiver's ID alone chooses what is destroyed.
    LuaCheckOneStringArg(a);
    if (o.Map && o.Map->PathMap)
        o.Map->PathMap->core.destroy_teleporter(o.ID);
    return 0;
}

int Script_GetAnimationName(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    // With no animation the result is an empty string, not nil, so scripts can compare it
    // directly.
    L->PushString(o.CurAnimation ? o.CurAnimation->name : std::string());
    return 1;
}

void RegisterTemplateNames(LuaInterfacePropertyManager<T>& t)
{
    // These three read as a list handle and have no assign function; entries are set by indexing
    // the list, as in template.Mesh[1] = "file".
    LUA_BIND(t, Mesh, CLuaBind_Accessor<T, PushList<kMeshList>>);
    LUA_BIND(t, Texture, CLuaBind_Accessor<T, PushList<kTextureList>>);
    LUA_BIND(t, Animation, CLuaBind_Accessor<T, PushList<kAnimationList>>);
    LUA_BIND(t, DefaultMesh, LuaBindNumber<T, &T::DefaultMesh>);
    LUA_BIND(t, DefaultTexture, LuaBindNumber<T, &T::DefaultTexture>);
    LUA_BIND(t, DefaultNormalMap, LuaBindNumber<T, &T::DefaultNormalMap>);
    LUA_BIND(t, DefaultPlayerMask, LuaBindNumber<T, &T::DefaultPlayerMask>);
    LUA_BIND(t, DefaultOverlay, LuaBindNumber<T, &T::DefaultOverlay>);
    LUA_BIND(t, DefaultAnimation, LuaBindNumber<T, &T::DefaultAnimation>);
    LUA_BIND(t, PortraitMesh, LuaBindNumber<T, &T::PortraitMesh>);
    LUA_BIND(t, PortraitTexture, LuaBindNumber<T, &T::PortraitTexture>);
    LUA_BIND(t, PortraitNormalMap, LuaBindNumber<T, &T::PortraitNormalMap>);
    LUA_BIND(t, PortraitPlayerMask, LuaBindNumber<T, &T::PortraitPlayerMask>);
    LUA_BIND(t, PortraitOverlay, LuaBindNumber<T, &T::PortraitOverlay>);
    LUA_BIND(t, PortraitAnimation, LuaBindNumber<T, &T::PortraitAnimation>);
    LUA_BIND(t, HasCollision, LuaBindFlag<T, &T::HasCollision>);
    // The three sizes and WalkMesh can be assigned but not read back under these names.
    LUA_BIND(t, CollisionRadius, LuaBindWriteOnly<T, AssignRadius>);
    LUA_BIND(t, CollisionWidth, LuaBindWriteOnly<T, AssignWidth>);
    LUA_BIND(t, CollisionLength, LuaBindWriteOnly<T, AssignLength>);
    LUA_BIND(t, CollisionHeight, LuaBindNumber<T, &T::CollisionHeight>);
    LUA_BIND(t, CollisionQuickRadius, CLuaBind_Accessor<T, PushQuickRadius>);
    LUA_BIND(t, WalkMesh, LuaBindWriteOnly<T, AssignWalkMesh>);
    LUA_BIND(t, WalkMeshAdjustmentHack, CLuaBind_Accessor<T, PushAdjustment, AssignAdjustment>);
    LUA_BIND(t, HasGravity, LuaBindFlag<T, &T::HasGravity>);
    LUA_BIND(t, Floats, LuaBindFlag<T, &T::Floats>);
    LUA_BIND(t, ForceGaia, LuaBindFlag<T, &T::ForceGaia>);
    LUA_BIND(t, RecordInstances, LuaBindFlag<T, &T::RecordInstances>);
    LUA_BIND(t, ObstructsView, LuaBindFlag<T, &T::ObstructsView>);
    LUA_BIND(t, NoClipReflection, LuaBindFlag<T, &T::NoClipReflection>);
    LUA_BIND(t, FadeTop, LuaBindFlag<T, &T::FadeTop>);
    LUA_BIND(t, SlopeReaction, CLuaBind_Accessor<T, PushByte<&T::SlopeReaction>, AssignByte<&T::SlopeReaction>>);
    LUA_BIND(t, WaterReaction, CLuaBind_Accessor<T, PushByte<&T::WaterReaction>, AssignByte<&T::WaterReaction>>);
    LUA_BIND(t, CastsShadow, LuaBindFlag<T, &T::CastsShadow>);
    LUA_BIND(t, Selectable, LuaBindFlag<T, &T::Selectable>);
    LUA_BIND(t, Targetable, LuaBindFlag<T, &T::Targetable>);
    LUA_BIND(t, DefaultScale, CLuaBind_Accessor<T, PushDefaultScale, AssignDefaultScale>);
    LUA_BIND(t, FacesCamera, LuaBindFlag<T, &T::FacesCamera>);
    LUA_BIND(t, HighlightedWhenSelected, LuaBindFlag<T, &T::HighlightedWhenSelected>);
    LUA_BIND(t, WalkMeshExcludeSubTypes, LuaBindMask<T, &T::WalkMeshExcludeSubTypes>);
    LUA_BIND(t, OnCreation, LuaBindHeld<T, &T::OnCreation>);
    LUA_BIND(t, OnDestruction, LuaBindHeld<T, &T::OnDestruction>);
    LUA_BIND(t, OnHeartBeat, LuaBindHeld<T, &T::OnHeartBeat>);
    LUA_BIND(t, OnReload, LuaBindHeld<T, &T::OnReload>);
    LUA_BIND(t, LinkMeshesForLOD, CLuaBind_Method<T, Script_LinkMeshesForLOD>);
}

void RegisterObjectNames(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, CurMesh, LuaBindResource<O, &O::CurMesh, lua_type::Mesh>);
    LUA_BIND(o, CurTexture, LuaBindResource<O, &O::CurTexture, lua_type::Texture>);
    LUA_BIND(o, CurNormalMap, LuaBindResource<O, &O::CurNormalMap, lua_type::Texture>);
    LUA_BIND(o, CurOverlay, LuaBindResource<O, &O::CurOverlay, lua_type::Texture>);
    // CurAnimation has its own functions because assigning it also resets the playback state,
    // which the plain resource binder used for the mesh and textures does not know about.
    LUA_BIND(o, CurAnimation, CLuaBind_Accessor<O, LuaPushCurAnimation, LuaAssignCurAnimation>);
    LUA_BIND(o, AnimationSpeed, LuaBindNumber<O, &O::AnimationSpeed>);
    LUA_BIND(o, AnimationEnd, LuaBindWriteOnly<O, LuaAssignAnimationEndFrames>);
    LUA_BIND(o, Transparency, LuaBindNumber<O, &O::Transparency>);
    LUA_BIND(o, HasCollision, CLuaBind_Accessor<O, PushHasCollision, AssignHasCollision>);
    LUA_BIND(o, Scale, CLuaBind_Accessor<O, PushScale, AssignScale>);
    LUA_BIND(o, Height, CLuaBind_Accessor<O, PushHeight>);
    // These four take a number from the object's template list instead of a resource handle, and
    // read as nil.
    LUA_BIND(o, cmsh, CLuaBind_Accessor<O, PushNil, LuaAssignMeshKey>);
    LUA_BIND(o, ctxt, CLuaBind_Accessor<O, PushNil, LuaAssignCurTextureKey>);
    LUA_BIND(o, cnrm, CLuaBind_Accessor<O, PushNil, LuaAssignCurNormalMapKey>);
    LUA_BIND(o, cani, CLuaBind_Accessor<O, PushNil, LuaAssignAnimationKey>);
    LUA_BIND(o, SetAnimation, CLuaBind_Method<O, Script_SetAnimation>);
    LUA_BIND(o, SetScale, CLuaBind_Method<O, Script_SetScale>);
    LUA_BIND(o, AddRaiseModifier, CLuaBind_Method<O, Script_AddHeightModifier<true>>);
    LUA_BIND(o, AddSinkModifier, CLuaBind_Method<O, Script_AddHeightModifier<false>>);
    LUA_BIND(o, GetAnimationName, CLuaBind_Method<O, Script_GetAnimationName>);
    LUA_BIND(o, CreateTeleporter, CLuaBind_Method<O, Script_CreateTeleporter>);
    LUA_BIND(o, DestroyTeleporter, CLuaBind_Method<O, Script_DestroyTeleporter>);
}

void SetNumber(LuaState* L, const char* name, float value) { L->DeclareGlobal(name, LuaValue::Number(value)); }

} // namespace

// Builds a bit mask from the table's values; the keys are ignored. Numbers may stand directly in
// the table or one table deeper: {1, {3, 33}} sets bits 1 and 3, since 33 wraps to 1, and returns
// 10. A value that is not a table gives an empty mask.
uint32_t LuaReadIDTable(LuaState* L, const LuaValue& value)
{
    uint32_t mask = 0;
    if (!value.IsTable())
        return mask;
    LuaValue key, entry;
    while (value.t->Next(key, entry)) {
        if (SetBit(entry, mask))
            continue;
        // An entry must be a number or a table of numbers; deeper tables and other types raise.
        if (!entry.IsTable())
            L->RaiseError("Bad type given to IDTable");
        LuaValue inner_key, inner;
        while (entry.t->Next(inner_key, inner))
            if (!SetBit(inner, mask))
                L->RaiseError("Bad type given to IDTable");
    }
    return mask;
}

// Pushes exactly one value in both cases and returns that count, so a get hook can return the call
// directly. The handle's payload is the resource's address, which LuaAssignedResource and
// SetAnimation cast back.
int LuaPushResource(LuaState* L, const char* type_name, const void* resource)
{
    const int tag = LuaFindHandleTag(L, type_name);
    if (!resource || tag < 0)
        return (L->PushNil()), 1;
    return (L->PushHandle(reinterpret_cast<uintptr_t>(resource), tag)), 1;
}

void* LuaAssignedResource(LuaState* L, const char* type_name, const char* key)
{
    const LuaValue& v = LuaAssignedValue(L);
    if (v.IsNil())
        return nullptr;
    // The result is an untyped pointer that the caller casts, so this check is the only thing
    // tying it to the right type. type_name must match the caller's cast.
    if (!LuaIsHandleTypeNamed(L, v.tag, type_name))
        L->PropertyTypeError(key, (std::string(type_name) + " or Nil").c_str());
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v.bits));
}

void LuaPushCurAnimation(LuaState* L, GModeledObject* o) { LuaPushResource(L, lua_type::Animation, o->CurAnimation); }

void LuaAssignCurAnimation(LuaState* L, GModeledObject* o)
{
    // The value is read and checked first, so a wrong type raises before any playback field
    // changes.
    o->CurAnimation = static_cast<GAnimation*>(LuaAssignedResource(L, lua_type::Animation, "CurAnimation"));
    // Assignment restarts playback even when the animation is the same one, in contrast to
    // SetAnimation: position 0, loop 1 and normal speed.
    o->AnimationPosition = 0.0f;
    o->AnimationLoop = 1;
    o->AnimationSpeed = 1.0f;
    // The largest float means no early end. Because this is reset here, a script has to assign
    // AnimationEnd after CurAnimation for it to last.
    o->AnimationEnd = std::numeric_limits<float>::max();
}

void LuaAssignAnimationEndFrames(LuaState* L, GModeledObject* o)
{
    // The frame number becomes a time by the current animation's frame duration: frame 12 at 0.5
    // per frame ends at 6.0. Without an animation there is no duration to use, and the assignment
    // has no effect.
    const int32_t frame = LuaAssignedInt(L);
    if (o->CurAnimation)
        o->AnimationEnd = static_cast<float>(frame) * o->CurAnimation->frame_duration;
}

namespace {

const GUnitObjectTemplate* UnitTemplateOf(const GModeledObject* o) { return o->Template ? o->Template->AsUnit() : nullptr; }

// Looks up the assigned number in one of the template's lists. An object without a unit template
// gets null, so the keyed assignments then clear the resource instead of keeping the old one.
template <class R>
R* KeyedEntry(LuaState* L, const GModeledObject* o, GResourceMap<R> GUnitObjectTemplate::*list)
{
    const GUnitObjectTemplate* t = UnitTemplateOf(o);
    return t ? GResourceEntry(t->*list, LuaAssignedInt(L)) : nullptr;
}

} // namespace

void LuaAssignMeshKey(LuaState* L, GModeledObject* o) { o->CurMesh = KeyedEntry(L, o, &GUnitObjectTemplate::Meshes); }
void LuaAssignCurTextureKey(LuaState* L, GModeledObject* o)
{
    o->CurTexture = KeyedEntry(L, o, &GUnitObjectTemplate::Textures);
}
void LuaAssignCurNormalMapKey(LuaState* L, GModeledObject* o)
{
    // Normal maps come from the same numbered list as textures; the template has no separate one.
    o->CurNormalMap = KeyedEntry(L, o, &GUnitObjectTemplate::Textures);
}
void LuaAssignAnimationKey(LuaState* L, GModeledObject* o)
{
    // Changes only the pointer: position, loop, speed and end stay as they were, unlike assignment
    // to CurAnimation.
    o->CurAnimation = KeyedEntry(L, o, &GUnitObjectTemplate::Animations);
}

std::string LuaCheckOneStringArg(LuaArgs& a)
{
    a.Count(1);
    return a.CString();
}

// Checks the count and every type before the caller reads anything, so a method that changes state
// cannot stop halfway through on a bad later argument.
void LuaCheckNumberArgs(LuaArgs& a, int count)
{
    a.Count(count);
    for (int n = 1; n <= count; ++n)
        if (!a.At(n).IsNumber())
            a.TypeError("Number");
    // The checks move the reader along, so it is set back to the first argument for the caller's
    // own reads.
    a.At(1);
}


namespace {

bool IsAnyOf(LuaState* L, int tag, std::initializer_list<const char*> types)
{
    for (const char* type : types)
        if (LuaIsHandleTypeNamed(L, tag, type))
            return true;
    return false;
}

} // namespace

// Methods of this family also accept handles of the unit families built on it, so each accepted
// handle type is listed by name. The payload is an object ID that is looked up again on each call,
// and the cast gives null for map objects that are not units.
O* LuaCheckSelfSMObject(LuaState* L)
{
    return LuaResolveSelf<O>(
        L, "SMObject",
        [](LuaState* S, int tag) {
            return IsAnyOf(S, tag, {lua_type::SMObject, lua_type::BIObject, lua_type::BuildingObject,
                                    lua_type::CreatureObject});
        },
        [](uint64_t id) { return dynamic_cast<O*>(LuaFindMapObject(static_cast<uint32_t>(id))); });
}

// The template counterpart, with a serial in place of an object ID and BattalionTemplate accepted
// as well. A template handle type missing from this list is not taken as a receiver for these
// methods.
T* LuaSelf<T>::Get(LuaState* L)
{
    return LuaResolveSelf<T>(
        L, "SMObjectTemplate",
        [](LuaState* S, int tag) {
            return IsAnyOf(S, tag, {"SMObjectTemplate", "BIObjectTemplate", "BuildingObjectTemplate",
                                    "CreatureObjectTemplate", "BattalionTemplate"});
        },
        [](uint64_t serial) {
            return dynamic_cast<T*>(GMapObjectBaseTemplate::FindBySerial(static_cast<uint32_t>(serial)));
        });
}

namespace {

// The parent for the shared child methods is found with the same check as the other object
// methods, so they accept the same handle types.
GModeledObject* ChildParent(LuaState* L) { return LuaCheckSelfSMObject(L); }

} // namespace

void LuaSetUp_StaticModeled(LuaState* L)
{
    LuaSetUpFamily<StaticModelFamily>(L, [](auto& tables) {
        RegisterTemplateNames(tables.templates);
        RegisterObjectNames(tables.objects);
        LuaRegisterChildMethods<GUnitObject, ChildParent>(tables.objects);
    });
    SetNumber(L, "LandOnly", 0);
    SetNumber(L, "WaterOnly", 1);
    SetNumber(L, "BothLandWater", 2);
    SetNumber(L, "NoInput", 0);
    SetNumber(L, "InputUnit", 1);
    SetNumber(L, "InputPoint", 2);
    // Both names register the same function, so scripts can use either to create a template of
    // this family.
    for (const char* name : {"NewSMObjectTemplate", "NewUnitObjectTemplate"})
        L->RegisterFunction(name, LuaNewObjectTemplate<StaticModelFamily>);
    // Without these types the template's Mesh, Texture and Animation would read as nil.
    // Registering them after the family works because PushList looks up the tag at each read.
    RegisterList<GMesh, mesh_list>(L);
    RegisterList<GTexture, texture_list>(L);
    RegisterList<GAnimation, animation_list>(L);
}
