/*
 * Keeps the objects attached to a modelled parent in a linked list and mirrors each of them into
 * per-buffer render twins. A child stores its offset and directions relative to the parent, and a
 * sync turns them into world placement through the parent's twin, so that twin must be up to date
 * first. Syncing and hiding both advance a child's clocks, so a simulation step should make one of
 * the two calls, not both. The list owns its children. For a save, each child that can be saved
 * writes a script line that recreates it, followed by its changed state.
 */
#include "game/child_object.h"

#include "game/modeled_object.h"
#include "game/orientation.h"
#include "game/object_template.h"
#include "game/save_text.h"
#include "game/step.h"
#include "render/animation.h"
#include "render/resources.h"
#include "render/resource_manager.h"
#include "scenario/scenario.h"
#include "script/bind_value_text.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "scene/map_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Looks up without inserting, so an unknown key gives null and leaves the map unchanged. The
// pointer is borrowed from the map.
template <class R>
R* Entry(const GResourceMap<R>& resources, int32_t key)
{
    auto found = resources.find(key);
    return found == resources.end() ? nullptr : found->second;
}

void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of becoming NaN through a division by zero.
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// The rotation part of a twin's transform applied to a direction, normalised.
void Rotate(const GFXModeledObject* twin, const float in[3], float out[3])
{
    // The input and output arrays must differ, since each output is written while all inputs are
    // still needed. Without a twin the direction passes through unrotated.
    for (int i = 0; i < 3; ++i)
        out[i] = twin ? twin->world[i][0] * in[0] + twin->world[i][1] * in[1] + twin->world[i][2] * in[2] : in[i];
    // The twin's columns include its scale, so the length is removed here. An unequal scale can
    // still tilt the direction.
    Normalise(out);
}

// Rows (F x s0, side x s1, U x s2, position), side = normalise(U x F).
void SetAxes(float world[3][4], const float f[3], const float u[3], const float position[3], const float scale[3])
{
    // With F = (1, 0, 0) and U = (0, 0, 1) the side is (0, 1, 0). F and U are expected to be unit
    // length and perpendicular, as neither is corrected; if they are parallel, the side is zero
    // and the matrix is flat.
    float side[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    Normalise(side);
    for (int i = 0; i < 3; ++i) {
        world[i][0] = f[i] * scale[0];
        world[i][1] = side[i] * scale[1];
        world[i][2] = u[i] * scale[2];
        world[i][3] = position[i];
    }
}

const GFXModeledObject_Ani* Animated(const GFXModeledObject* twin)
{
    // The cast relies on IsAnimated being true for nothing but GFXModeledObject_Ani.
    return twin && twin->IsAnimated() ? static_cast<const GFXModeledObject_Ani*>(twin) : nullptr;
}

int PushChildHandle(LuaState* L, const char* type_name, const GModeledObject* parent, uint32_t id)
{
    // The handle is built from the two IDs, not from the child's address. A child without a parent
    // has no such pair and is pushed as nil.
    if (parent)
        return PushHandleOfType(L, type_name, ChildHandlePayload(parent->ID, id));
    L->PushNil();
    return 1;
}

} // namespace

GChildMapObjectBase::GChildMapObjectBase(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id,
                                         GMapObjectBaseTemplate* t, const std::string& attach_name,
                                         const float offset[3], const float forward[3], const float up[3],
                                         bool use_parent_draw_distance)
    : Template(t), AttachName(attach_name), Parent(parent), ObjectID(id), Name(name),
      UseParentDrawDistance(use_parent_draw_distance ? 1 : 0)
{
    std::copy(offset, offset + 3, Offset);
    std::copy(forward, forward + 3, Forward);
    std::copy(up, up + 3, Up);
}

// Strings are compared by address, which relies on equal strings sharing one object. All names
// that are not strings count as equal to each other, so a nil argument finds the first child
// without a string name.
bool GChildMapObjectBase::NameMatches(const LuaValue& name) const
{
    const LuaValue mine = Name.Value();
    if (mine.IsString() && name.IsString())
        return mine.s == name.s;
    return !mine.IsString() && !name.IsString();
}

float GChildMapObjectBase::DrawDistance() const
{
    // The child's own template is used when there is no parent, even if the parent's distance was
    // asked for. A parent without a template gives 0 and does not fall back to the child's.
    const GMapObjectBaseTemplate* t = UseParentDrawDistance && Parent ? Parent->Template : Template;
    return t ? t->MaxDrawDistance : 0.0f;
}

int32_t GChildMapObjectBase::FollowParent(GFXMapObjectBase& twin, const GFXModeledObject* parent_twin) const
{
    // Bone 0 means that no separate bone is followed; it also stands when the parent has no
    // running animation.
    int32_t bone = 0;
    if (const GFXModeledObject_Ani* animated = Animated(parent_twin); animated && animated->animation)
        bone = animated->animation->FindBone(AttachName);
    // The twin is bound to its parent only if the parent itself moves or a bone carries the child.
    // Otherwise the old binding must be dropped, because the twin is reused and would go on
    // following.
    if (parent_twin && (parent_twin->movement || bone != 0))
        twin.SetChildMovement(const_cast<GFXModeledObject*>(parent_twin), bone, Offset, Forward, Up);
    else
        twin.movement.reset();
    return bone;
}

// Maps an offset in the parent's space to a world point, scale included: a parent at x = 100,
// unrotated and scaled by 2, puts an offset of 3 at x = 106. The output must not be the offset
// array, which is read again for each row.
void GChildMapObjectBase::ParentPoint(const GFXModeledObject* p, const float offset[3], float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = p ? p->world[i][0] * offset[0] + p->world[i][1] * offset[1] + p->world[i][2] * offset[2] +
                         p->world[i][3]
                   : offset[i];
}

// Writes one script line that calls the method on O and leaves the new child in C. O must already
// be set by the script around it, and the lines that restore further state refer to C until the
// next child replaces it.
void GChildMapObjectBase::WriteCreation(std::ostream& out, const char* follow_word) const
{
    const LuaValue name = Name.Value();
    out << "C=O:NewChildObjectSaved(";
    // A name that is no string is written as the empty string.
    if (name.IsString())
        LuaWriteSaveString(out, name.s->bytes, name.s->length);
    else
        LuaWriteSaveString(out, std::string());
    out << ',';
    WriteSaveID(out, ObjectID);
    out << ',';
    LuaWriteSaveString(out, AttachName);
    for (float v : Offset) {
        out << ",";
        LuaWriteSaveFloat(out, v);
    }
    float angles[3];
    // Orientation is saved as three angles in degrees, so 1.5708 radians is written as about 90.
    // An angle that is not finite becomes 0 to keep the script readable.
    SpinLeanFromOrientation(Forward, Up, angles[0], angles[1], angles[2]);
    for (float a : angles) {
        out << ",";
        LuaWriteSaveFloat(out, std::isfinite(a) ? a * 57.29578f : 0.0f);
    }
    out << "," << follow_word << ",";
    LuaWriteSaveString(out, Template ? Template->Name : std::string());
    out << "," << (UseParentDrawDistance ? "true" : "false") << ")\n";
}

// --- modelled children ---

GChildModeledObject::GChildModeledObject(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id,
                                         GUnitObjectTemplate* t, const std::string& attach_name,
                                         const float offset[3], const float forward[3], const float up[3],
                                         bool use_parent_draw_distance, bool follow_parent_animation)
    : GChildMapObjectBase(parent, name, id, t, attach_name, offset, forward, up, use_parent_draw_distance),
      FollowParentAnimation(follow_parent_animation ? 1 : 0)
{
    // The template must not be null, which NewChildObject ensures. Its resources are acquired
    // before the lookups and stay held until the destructor, which keeps the borrowed pointers
    // below usable. A default key that is not found leaves null.
    t->AcquireResources();
    CurAnimation = Entry(t->Animations, t->DefaultAnimation);
    CurMesh = Entry(t->Meshes, t->DefaultMesh);
    CurTexture = Entry(t->Textures, t->DefaultTexture);
    CurNormalMap = Entry(t->Textures, t->DefaultNormalMap);
    CurPlayerMask = Entry(t->Textures, t->DefaultPlayerMask);
    std::copy(t->DefaultScale, t->DefaultScale + 3, Scale);
}

GChildModeledObject::~GChildModeledObject()
{
    // The twins go first because they refer to meshes and textures that the template may give up
    // next.
    Twins.Release();
    if (GUnitObjectTemplate* t = UnitTemplate())
        t->ReleaseResources();
}

GUnitObjectTemplate* GChildModeledObject::UnitTemplate() const { return Template ? Template->AsUnit() : nullptr; }

void GChildModeledObject::SetAnimation(GAnimation* animation)
{
    // Setting the current animation again does not restart it; only a real change resets the time
    // to 0.
    if (animation == CurAnimation)
        return;
    CurAnimation = animation;
    AnimationTime = 0.0f;
}

void GChildModeledObject::StepAnimation(const GFXModeledObject* parent_twin)
{
    // Following needs both the flag and an animated parent twin. If the parent is not animated,
    // the child runs its own animation despite the flag.
    if (const GFXModeledObject_Ani* animated = Animated(parent_twin); FollowParentAnimation && animated)
        AnimationTime = animated->animationTime;
    else if (CurAnimation) // the time cycles over the animation; the twin holds at AnimationEnd
        AdvanceAnimation(AnimationTime, std::numeric_limits<float>::max(), CurAnimation->duration);
    else
        AnimationTime = 0.0f;
}

void GChildModeledObject::SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* p)
{
    // The clock runs before the mesh is checked, so a child without a mesh keeps its animation
    // time moving.
    StepAnimation(p);
    if (!CurMesh) {
        if (GFXModeledObject* twin = Twins[buffer])
            twin->Hide();
        return;
    }
    GFXModeledObject* twin =
        Twins.GetOrCreate(buffer, p ? p->id : 0, p ? p->objectTemplate : nullptr, CurMesh, DrawDistance());
    const GScenario* scenario = map ? map->Scenario() : nullptr;
    FillTwin(*twin, scene, fade, scenario ? scenario->DrawSettings() : GObjectDrawSettings(), p);
}

void GChildModeledObject::FillTwin(GFXModeledObject& twin, GFXMapScene* scene, bool fade,
                                   const GObjectDrawSettings& settings, const GFXModeledObject* p)
{
    const GUnitObjectTemplate* t = UnitTemplate();
    // Scales multiply: a child scale of 0.5 under a parent scale of 2 gives 1.
    for (int i = 0; i < 3; ++i)
        twin.scale[i] = Scale[i] * (p ? p->scale[i] : 1.0f);
    FollowParent(twin, p);
    float position[3], f[3], u[3];
    ParentPoint(p, Offset, position);
    Rotate(p, Forward, f);
    Rotate(p, Up, u);
    // The product of both scales goes in here, which is why Rotate had to strip the parent's scale
    // from the directions.
    SetAxes(twin.world, f, u, position, twin.scale);
    twin.flags = (t && t->FacesCamera) ? (twin.flags | GFXMapObjectBase::FaceCamera)
                                       : (twin.flags & ~GFXMapObjectBase::FaceCamera);
    twin.subId = ObjectID;

    twin.SetMesh(CurMesh);
    // Only the base texture has a fallback; the normal map and the mask may be passed on as null.
    twin.SetBaseTexture(CurTexture ? CurTexture : render_resources().white_texture);
    twin.SetNormalTexture(CurNormalMap);
    twin.SetMaskTexture(CurPlayerMask);
    // AnimationTime itself is not clamped, only the value shown: at time 1.5 with an end of 1.0
    // the twin gets 1.0.
    twin.SetAnimation(CurAnimation, std::min(AnimationTime, AnimationEnd));
    twin.SetAnimationEnd(AnimationEnd);

    // This branch replaces the child's Transparency and the parent's alpha altogether. With
    // FadeTopBegin 100 and FadeTopRate 50, alpha is 3 and alphaRate is -0.02. The test for 0
    // guards both divisions.
    if (fade && t && t->FadeTop && settings.FadeTopRate != 0.0f) {
        twin.alpha = settings.FadeTopBegin / settings.FadeTopRate + 1.0f;
        twin.alphaRate = -1.0f / settings.FadeTopRate;
    } else {
        twin.alpha = Transparency * (p ? p->alpha : 1.0f);
        twin.alphaRate = 0.0f;
    }
    const uint32_t parent_flags = p ? p->flags : 0;
    const bool visible = twin.alpha > 0.0f;
    // These five bits are rebuilt from nothing on each sync, since a reused twin would otherwise
    // keep values from an earlier state. Bits outside the mask survive.
    uint32_t flags = twin.flags & ~(0x20u | 0x10000u | 0x40u | 0x2u | 0x4000u);
    if ((parent_flags & 0x20) && t && t->Selectable && visible)
        flags |= 0x20;
    if (t && t->HighlightedWhenSelected)
        flags |= 0x10000;
    flags |= parent_flags & 0x40;
    // Set for a child that must not cast a shadow, which includes one that is fully transparent.
    if (!(visible && t && t->CastsShadow))
        flags |= 0x2;
    if (!Template || !Template->HasReflection)
        flags |= 0x4000;
    twin.flags = flags | 0x1 | 0x8;
    twin.player = p ? p->player : 0;
    PlaceTwin(twin, scene, position[0], position[1]);
}

void GChildModeledObject::HideGFX(int buffer, float parent_animation_time)
{
    // Must be handled before StepAnimation, which would advance the child's own animation when
    // given no parent twin.
    if (FollowParentAnimation)
        AnimationTime = parent_animation_time;
    else
        StepAnimation(nullptr);
    if (GFXModeledObject* twin = Twins[buffer])
        twin->Hide();
}

int GChildModeledObject::PushScriptValue(LuaState* L)
{
    return PushChildHandle(L, "ChildModeledObject", Parent, ObjectID);
}

void GChildModeledObject::WriteSaveScript(std::ostream& out, bool state) const
{
    // Children are written only in the state pass; the other pass writes nothing for them.
    if (!state)
        return;
    WriteCreation(out, FollowParentAnimation ? "true" : "false");
    if (const GUnitObjectTemplate* t = UnitTemplate()) {
        WriteResourceKey(out, "C", "cmsh", t->Meshes, CurMesh, t->DefaultMesh);
        WriteResourceKey(out, "C", "ctxt", t->Textures, CurTexture, t->DefaultTexture);
        WriteResourceKey(out, "C", "cnrm", t->Textures, CurNormalMap, t->DefaultNormalMap);
        WriteResourceKey(out, "C", "cpmk", t->Textures, CurPlayerMask, t->DefaultPlayerMask);
        WriteResourceKey(out, "C", "cani", t->Animations, CurAnimation, t->DefaultAnimation);
    }
    // The end is saved as a frame number: 1.0 with frames of 0.25 gives 4. An end beyond the
    // duration does not cut the animation short and is left out.
    if (CurAnimation && CurAnimation->frame_duration > 0.0f && AnimationEnd <= CurAnimation->duration)
        out << "C.AnimationEnd=" << static_cast<int32_t>(AnimationEnd / CurAnimation->frame_duration) << "\n";
    out << "C:SetScale(";
    LuaWriteSaveFloats(out, Scale, 3);
    out << ")\n";
    if (Transparency != 1.0f) {
        out << "C.Transparency=";
        LuaWriteSaveFloat(out, Transparency);
        out << "\n";
    }
}

// --- particle children ---

GChildParticleObject::GChildParticleObject(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id,
                                           GParticleObjectTemplate* t, const std::string& attach_name,
                                           const float offset[3], const float forward[3], const float up[3],
                                           bool use_parent_draw_distance)
    : GChildMapObjectBase(parent, name, id, t, attach_name, offset, forward, up, use_parent_draw_distance),
      Params(t->Params), TimeToTurnOff(t->TimeToTurnOff)
{
    // The reference belongs to the texture named in this child's own copy of the parameters. Code
    // that changes Params.Texture must move the reference too, because the destructor releases
    // whatever is named there then.
    render_resources().TextureManager.Acquire(Params.Texture);
}

GChildParticleObject::~GChildParticleObject()
{
    Twins.Release();
    render_resources().TextureManager.Release(Params.Texture);
}

void GChildParticleObject::SyncGFX(GFXMapScene* scene, int buffer, GAIMap*, bool, GFXModeledObject* p)
{
    // Runs here and in HideGFX, so the timers go on while the effect is hidden.
    AdvanceTimers();
    GFXParticleEffect* twin =
        Twins.GetOrCreate(buffer, p ? p->id : 0, p ? p->objectTemplate : nullptr, DrawDistance());
    FollowParent(*twin, p);
    float position[3];
    ParentPoint(p, Offset, position);
    // A twin bound to a parent's movement gets no world matrix here. For the others the axes have
    // unit scale, so the parent's scale moves the effect's position but does not enlarge its axes.
    if (!twin->movement) {
        float f[3], u[3];
        Rotate(p, Forward, f);
        Rotate(p, Up, u);
        const float unit[3] = {1.0f, 1.0f, 1.0f};
        SetAxes(twin->world, f, u, position, unit);
    }
    twin->subId = ObjectID;
    twin->SetTexture(Params.Texture);
    // The whole block is copied on each sync, so a changed parameter reaches the twin of each
    // buffer when that buffer is next synced.
    twin->block = Params;
    if (!Template || !Template->HasReflection)
        twin->flags |= GFXMapObjectBase::NoReflection;
    else
        twin->flags &= ~GFXMapObjectBase::NoReflection;
    twin->flags |= GFXMapObjectBase::MeshPickOnly;
    PlaceTwin(*twin, scene, position[0], position[1]);
}

void GChildParticleObject::HideGFX(int buffer, float)
{
    AdvanceTimers();
    Twins.Hide(buffer);
}

int GChildParticleObject::PushScriptValue(LuaState* L)
{
    return PushChildHandle(L, "ChildParticleEffect", Parent, ObjectID);
}

void GChildParticleObject::WriteSaveScript(std::ostream& out, bool state) const
{
    if (state)
        WriteCreation(out, "false");
}

// --- text children ---

GChildTextObject::~GChildTextObject() { Twins.Release(); }

void GChildTextObject::SyncGFX(GFXMapScene* scene, int buffer, GAIMap*, bool, GFXModeledObject* p)
{
    // Text takes its draw distance from the parent's template whatever UseParentDrawDistance says,
    // and gets 0 without one.
    const GMapObjectBaseTemplate* parent_template = Parent ? Parent->Template : nullptr;
    GFXTextObject* twin = Twins.GetOrCreate(buffer, p ? p->id : 0, Template,
                                            parent_template ? parent_template->MaxDrawDistance : 0.0f);
    twin->SetText(Text);
    FollowParent(*twin, p);
    ParentPoint(p, Offset, twin->position);
    twin->flags |= GFXMapObjectBase::NoReflection | GFXMapObjectBase::MeshPickOnly;
    twin->subId = ObjectID;
    PlaceTwin(*twin, scene, twin->position[0], twin->position[1]);
}

void GChildTextObject::HideGFX(int buffer, float) { Twins.Hide(buffer); }

int GChildTextObject::PushScriptValue(LuaState* L) { return PushChildHandle(L, "ChildTextObject", Parent, ObjectID); }

// --- the list ---

GChildMapObjectBase* GChildObjectList::NewChildObject(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id,
                                                      GMapObjectBaseTemplate* t, const std::string& attach_name,
                                                      const float offset[3], const float forward[3],
                                                      const float up[3], bool use_parent_draw_distance,
                                                      bool follow_parent_animation)
{
    // Returns null for a missing template or one of no supported kind, and the list is then
    // unchanged. Names and IDs are not checked for duplicates.
    if (!t)
        return nullptr;
    GChildMapObjectBase* child = nullptr;
    if (GUnitObjectTemplate* unit = t->AsUnit())
        child = new GChildModeledObject(parent, name, id, unit, attach_name, offset, forward, up,
                                        use_parent_draw_distance, follow_parent_animation);
    else if (t->IsParticle())
        child = new GChildParticleObject(parent, name, id, static_cast<GParticleObjectTemplate*>(t), attach_name,
                                         offset, forward, up, use_parent_draw_distance);
    else if (dynamic_cast<GTextObjectTemplate*>(t))
        child = new GChildTextObject(parent, name, id, t, attach_name, offset, forward, up, use_parent_draw_distance);
    if (child)
        Append(child);
    return child;
}

// Takes ownership. The child must not be in a list already, as both of its links are overwritten.
void GChildObjectList::Append(GChildMapObjectBase* child)
{
    child->Previous = Last;
    child->Next = nullptr;
    if (Last)
        Last->Next = child;
    else
        First = child;
    Last = child;
}

// With duplicate names the earliest child added wins; later ones are reached only once it is
// destroyed.
GChildMapObjectBase* GChildObjectList::GetChildObject(const LuaValue& name) const
{
    for (GChildMapObjectBase* c = First; c; c = c->Next)
        if (c->NameMatches(name))
            return c;
    return nullptr;
}

bool GChildObjectList::DestroyChildObject(const LuaValue& name)
{
    // Each conditional below picks the link to rewrite. In A, B, C, destroying B joins A and C;
    // destroying A makes B the First, with no Previous. Pointers to the child are invalid
    // afterwards.
    GChildMapObjectBase* c = GetChildObject(name);
    if (!c)
        return false;
    (c->Previous ? c->Previous->Next : First) = c->Next;
    (c->Next ? c->Next->Previous : Last) = c->Previous;
    delete c;
    return true;
}

GChildMapObjectBase* GChildObjectList::FindByID(uint32_t id) const
{
    for (GChildMapObjectBase* c = First; c; c = c->Next)
        if (c->ObjectID == id)
            return c;
    return nullptr;
}

int32_t GChildObjectList::Count() const
{
    // Counted by walking the list, so the cost grows with its length.
    int32_t n = 0;
    for (const GChildMapObjectBase* c = First; c; c = c->Next)
        ++n;
    return n;
}

void GChildObjectList::Clear()
{
    for (GChildMapObjectBase* c = First; c;) {
        // The link is read before the delete, since it is gone with the child.
        GChildMapObjectBase* next = c->Next;
        delete c;
        c = next;
    }
    First = Last = nullptr;
}

void GChildObjectList::SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent_twin)
{
    for (GChildMapObjectBase* c = First; c; c = c->Next)
        c->SyncGFX(scene, buffer, map, fade, parent_twin);
}

void GChildObjectList::HideGFX(int buffer, float parent_animation_time)
{
    for (GChildMapObjectBase* c = First; c; c = c->Next)
        c->HideGFX(buffer, parent_animation_time);
}

void GChildObjectList::WriteSaveScript(std::ostream& out, bool state) const
{
    // Goes from First to Last, so running the script recreates the children in the same order and
    // a lookup by duplicate name still finds the same one.
    for (const GChildMapObjectBase* c = First; c; c = c->Next)
        c->WriteSaveScript(out, state);
}
