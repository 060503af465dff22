// Stand-in for the script value copies of the game bindings until the
// bindings are built: a value copied out of a script state and pushed back.
#pragma once

#include "script/handle_names.h"
#include "script/state.h"

#include <cstdint>
#include <string>

class GScriptValue {
public:
    enum kind_type { nil = 0, handle = 1, number = 2, boolean = 3, string = 4, object_id = 5 };

    // A copy of the value at a stack index: plain values as they are, map
    // objects and battalions by ID, anything else nil.
    static GScriptValue FromStackResolved(LuaState* L, int index)
    {
        GScriptValue v;
        const LuaValue* slot = L->Slot(index);
        if (!slot)
            return v;
        if (slot->tag == LUA_TNUMBER) {
            v.kind = number;
            v.n = slot->n;
        } else if (slot->tag == LUA_TBOOLEAN) {
            v.kind = boolean;
            v.b = slot->u != 0;
        } else if (slot->tag == LUA_TSTRING) {
            v.kind = string;
            v.s.assign(slot->s->bytes, slot->s->length);
        } else if (LuaIsMapObjectTag(L, slot->tag) ||
                   LuaIsHandleTypeNamed(L, slot->tag, lua_type::Battalion)) {
            v.kind = object_id;
            v.id = slot->u;
        } else if (slot->IsHandleValue()) {
            v.kind = handle;
            v.handle_tag = slot->tag;
            v.handle_bits = slot->bits;
        }
        return v;
    }

    int kind = nil;
    float n = 0.0f;
    bool b = false;
    uint32_t id = 0;
    int32_t handle_tag = LUA_THANDLE;
    uint64_t handle_bits = 0;
    std::string s;
};
