// Child objects: named models, emitters and texts that scripts attach to a
// modelled map object. A child is no map object: it has no sector, no
// HeartBeat and no entry in the object tables. It lives in its parent's list,
// is drawn relative to the parent (optionally following a bone of the
// parent's animation) and is updated only when the parent fills or hides its
// own twin of a buffer.
//
// The list runs from the oldest child (First) to the newest (Last); new
// children are appended at the newest end and lookups return the oldest
// match. The list owns its children. Everything here runs on the step thread,
// or between steps for the save writer.
#pragma once

#include "game/particle_object.h"
#include "script/object_ref.h"
#include "scene/effect_twins.h"

#include <cstdint>
#include <ostream>
#include <string>

class GAIMap;
class GAnimation;
class GFXMapScene;
class GMapObjectBaseTemplate;
class GMesh;
class GModeledObject;
class GTexture;
class GTextObjectTemplate;
class LuaState;
struct LuaValue;

class GChildMapObjectBase {
public:
    GChildMapObjectBase(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id, GMapObjectBaseTemplate* t,
                        const std::string& attach_name, const float offset[3], const float forward[3],
                        const float up[3], bool use_parent_draw_distance);
    virtual ~GChildMapObjectBase() = default;
    GChildMapObjectBase(const GChildMapObjectBase&) = delete;
    GChildMapObjectBase& operator=(const GChildMapObjectBase&) = delete;

    // After the parent filled its twin of the buffer; fade: no cinematic runs
    // and the parent's template fades with height.
    virtual void SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent_twin) = 0;
    // The parent's twin of the buffer is hidden; t is the parent's animation time.
    virtual void HideGFX(int buffer, float parent_animation_time) = 0;
    // Pushes the child's handle: its parent's ID and its own.
    virtual int PushScriptValue(LuaState* L) = 0;
    // The statements that recreate the child from a saved game.
    virtual void WriteSaveScript(std::ostream& out, bool state) const {}

    // Same interned string, or neither a string.
    bool NameMatches(const LuaValue& name) const;

    // Newer and older neighbours in the parent's list.
    GChildMapObjectBase* Next = nullptr;
    GChildMapObjectBase* Previous = nullptr;

    GMapObjectBaseTemplate* Template = nullptr;
    std::string AttachName;
    float Offset[3] = {0.0f, 0.0f, 0.0f};
    float Forward[3] = {1.0f, 0.0f, 0.0f};
    float Up[3] = {0.0f, 0.0f, 1.0f};
    GModeledObject* Parent = nullptr;
    uint32_t ObjectID = 0;
    CLuaObjectRef Name;
    uint32_t UseParentDrawDistance = 0;

protected:
    // Children under test, without a parent.
    GChildMapObjectBase() = default;

    float DrawDistance() const;
    // A child movement when the parent twin moves or the bone exists, else none;
    // returns the bone (0 for none).
    int32_t FollowParent(GFXMapObjectBase& twin, const GFXModeledObject* parent_twin) const;
    // The parent's transform applied to the offset.
    static void ParentPoint(const GFXModeledObject* parent_twin, const float offset[3], float out[3]);
    // The first statement of a saved child.
    void WriteCreation(std::ostream& out, const char* follow_word) const;
};

class GChildModeledObject : public GChildMapObjectBase {
public:
    GChildModeledObject(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id, GUnitObjectTemplate* t,
                        const std::string& attach_name, const float offset[3], const float forward[3],
                        const float up[3], bool use_parent_draw_distance, bool follow_parent_animation);
    ~GChildModeledObject() override;

    void SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent_twin) override;
    void HideGFX(int buffer, float parent_animation_time) override;
    int PushScriptValue(LuaState* L) override;
    void WriteSaveScript(std::ostream& out, bool state) const override;

    GUnitObjectTemplate* UnitTemplate() const;
    // The animation becomes current and restarts, unless it is already.
    void SetAnimation(GAnimation* animation);

    GFXTwin<GFXModeledObject> Twins;
    GMesh* CurMesh = nullptr;
    GTexture* CurTexture = nullptr;
    GTexture* CurNormalMap = nullptr;
    GTexture* CurPlayerMask = nullptr;
    GAnimation* CurAnimation = nullptr;
    uint8_t FollowParentAnimation = 0;
    float Transparency = 1.0f;
    float AnimationTime = 0.0f;
    float AnimationEnd = 3.4028235e38f;
    float Scale[3] = {1.0f, 1.0f, 1.0f};

private:
    void StepAnimation(const GFXModeledObject* parent_twin);
    void FillTwin(GFXModeledObject& twin, GFXMapScene* scene, bool fade, const GObjectDrawSettings& settings,
                  const GFXModeledObject* parent_twin);
};

class GChildParticleObject : public GChildMapObjectBase {
public:
    GChildParticleObject(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id, GParticleObjectTemplate* t,
                         const std::string& attach_name, const float offset[3], const float forward[3],
                         const float up[3], bool use_parent_draw_distance);
    ~GChildParticleObject() override;

    void SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent_twin) override;
    void HideGFX(int buffer, float parent_animation_time) override;
    int PushScriptValue(LuaState* L) override;
    void WriteSaveScript(std::ostream& out, bool state) const override;

    void TurnOn() { Params.TurnOn(Mode); }
    void TurnOff() { Params.TurnOff(Mode); }
    // The emitter timers; a faded-out child stays, invisible.
    void AdvanceTimers() { Params.AdvanceTimers(Mode, TimeToTurnOff); }

    GFXEffectTwin<GFXParticleEffect> Twins;
    GParticleEffectParams Params;
    int32_t Mode = 1;
    int32_t TimeToTurnOff = -1;
};

class GChildTextObject : public GChildMapObjectBase {
public:
    using GChildMapObjectBase::GChildMapObjectBase;
    ~GChildTextObject() override;

    void SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent_twin) override;
    void HideGFX(int buffer, float parent_animation_time) override;
    int PushScriptValue(LuaState* L) override;

    GFXEffectTwin<GFXTextObject> Twins;
    std::string Text;
};

class GChildObjectList {
public:
    GChildObjectList() = default;
    ~GChildObjectList() { Clear(); }
    GChildObjectList(const GChildObjectList&) = delete;
    GChildObjectList& operator=(const GChildObjectList&) = delete;

    // A modelled child for a unit template, an emitter for a particle
    // template, a text for a text template; null for any other template.
    GChildMapObjectBase* NewChildObject(GModeledObject* parent, const CLuaObjectRef& name, uint32_t id,
                                        GMapObjectBaseTemplate* t, const std::string& attach_name,
                                        const float offset[3], const float forward[3], const float up[3],
                                        bool use_parent_draw_distance, bool follow_parent_animation);
    // The oldest child of that name, or null.
    GChildMapObjectBase* GetChildObject(const LuaValue& name) const;
    // Deletes the oldest child of that name; false when there is none.
    bool DestroyChildObject(const LuaValue& name);
    // The child with that object ID, or null.
    GChildMapObjectBase* FindByID(uint32_t id) const;
    int32_t Count() const;
    void Clear();

    // Oldest first, after the parent has filled its own twin.
    void SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent_twin);
    void HideGFX(int buffer, float parent_animation_time);
    void WriteSaveScript(std::ostream& out, bool state) const;

    GChildMapObjectBase* First = nullptr;
    GChildMapObjectBase* Last = nullptr;

private:
    void Append(GChildMapObjectBase* child);
};

// The payload of a child handle: the parent's ID above the child's.
inline uint64_t ChildHandlePayload(uint32_t parent_id, uint32_t child_id)
{
    return (static_cast<uint64_t>(parent_id) << 32) | child_id;
}
