// The main state's conversions of script values: IDs are checked against and
// resolved through the running scenario's object and battalion tables.
#include "command/script_value.h"

#include "bindings/arg_helpers.h"
#include "game/battalion.h"
#include "game/map_object_base.h"
#include "scenario/object_id_table.h"
#include "script/handle_names.h"
#include "script/state.h"

// An index without a slot gives the default value.
GScriptValue GScriptValue::FromStackResolved(LuaState* L, int index)
{
    const LuaValue* slot = L->Slot(index);
    return slot ? FromValueResolved(L, *slot) : GScriptValue();
}

// Plain values are copied whole. An object or battalion handle is reduced to its ID, and only if a
// lookup finds it at this moment; anything else returns the default value.
GScriptValue GScriptValue::FromValueResolved(LuaState* L, const LuaValue& v)
{
    GScriptValue value;
    if (FromPlainValue(v, value))
        return value;
    const bool live_object = LuaIsMapObjectTag(L, v.tag) && LuaFindMapObject(v.u);
    const bool live_battalion = LuaIsHandleTypeNamed(L, v.tag, lua_type::Battalion) && LuaFindBattalion(v.u);
    if (live_object || live_battalion) {
        value.kind = object_id;
        value.id = v.u;
    }
    return value;
}

int GScriptValue::PushResolved(const GObjectIDTable<GMapObjectBase>& objects,
                               const GObjectIDTable<GBattalion>& battalions, LuaState* L) const
{
    // Push needs a tag only for object IDs, which are ruled out here, so LUA_THANDLE just fills
    // the parameter.
    if (kind != object_id)
        return Push(L, LUA_THANDLE);
    // The ID may have outlived its object since the copy was made, so it is looked up again,
    // objects before battalions.
    if (GMapObjectBase* object = objects.Find(id)) {
        object->PushScriptValue(L);
        return 1;
    }
    const int battalion_tag = LuaFindHandleTag(L, lua_type::Battalion);
    // An ID in neither table still pushes nil, which keeps the returned count of 1 true.
    if (battalions.Find(id) && battalion_tag >= 0)
        L->PushHandle(id, battalion_tag);
    else
        L->PushNil();
    return 1;
}
