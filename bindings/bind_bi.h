// The bare-interactive family ("BIObjectTemplate", "BIObject") with its
// damage, defence, actioner-list and drop-off handles. Buildings and
// creatures derive from it.
//
// Sub-table handles name their owner, never its address: the payload is the
// template's serial or the object's ID with the owner kind in the high word,
// resolved again on every access.
#pragma once

#include "game/weapon.h"

#include "script/bind_kinds.h"
#include "bindings/bind_map_object.h"
#include "game/unit_bi.h"

struct BIFamily {
    using Base = StaticModelFamily;
    using Template = GUnitBITemplate;
    using Object = GUnitBI;
    static constexpr const char* TemplateTypeName = "BIObjectTemplate";
    static constexpr const char* ObjectTypeName = "BIObject";
    static constexpr const char* Kind = "BI";
    static Object* FindObject(uint32_t id) { return dynamic_cast<GUnitBI*>(LuaFindMapObject(id)); }
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<GUnitBITemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    static Template* TemplateOf(Object* object) { return object->BITemplate(); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

// One bit of a unit's object flags as a boolean; assigning takes script truth.
template <class T, uint32_t Flag>
class LuaBindObjectFlag : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override
    {
        L->PushBoolean((receiver->Flags & Flag) != 0);
    }
    void Assign(LuaState* L, T* receiver, const char*, const char*) const override
    {
        receiver->Flags = LuaIsTrue(LuaAssignedValue(L)) ? (receiver->Flags | Flag) : (receiver->Flags & ~Flag);
    }
};

// The receiver of a bare-interactive template method: a template of the
// bare-interactive, building, creature or battalion families ("BITemplate" in the error).
GUnitBITemplate* LuaCheckSelfBITemplate(LuaState* L);
// The receiver of a bare-interactive object method: a live object of the
// bare-interactive group ("BIObject" in the error).
GUnitBI* LuaCheckSelfBI(LuaState* L);
template <>
struct LuaSelf<GUnitBITemplate> {
    static GUnitBITemplate* Get(LuaState* L) { return LuaCheckSelfBITemplate(L); }
};
template <>
struct LuaSelf<GUnitBI> {
    static GUnitBI* Get(LuaState* L) { return LuaCheckSelfBI(L); }
};

// The engine-wide strike flags the weapon code clears before and reads after a strike handler.
inline cstrike_flags& strike_flags() { return StrikeFlags(); }

void LuaSetUp_BI(LuaState* L);
