// A script value taken out of a script state, so that engine code can keep
// it, hand it to the other script state or send it over the network. Map
// objects and battalions travel as their IDs and become handles of the
// receiving state when pushed.
#pragma once

#include "script/state.h"

#include <cstdint>
#include <string>

class GBattalion;
class GMapObjectBase;
template <class T>
class GObjectIDTable;
namespace stx {
class abstract_reader;
class abstract_writer;
} // namespace stx

class GScriptValue {
public:
    enum kind_type { nil = 0, handle = 1, number = 2, boolean = 3, string = 4, object_id = 5 };

    GScriptValue() = default;
    explicit GScriptValue(bool value) : kind(boolean), b(value) {}
    explicit GScriptValue(const char* value) : kind(string), s(value) {}
    explicit GScriptValue(uint32_t object_or_battalion_id) : kind(object_id), id(object_or_battalion_id) {}

    // A slot of the interface state: its "MapObject" handles give IDs unchecked.
    static GScriptValue FromStack(LuaState* L, int index);
    // A slot of the main state: map objects and battalions that still exist give IDs.
    static GScriptValue FromStackResolved(LuaState* L, int index);
    // For the interface state; IDs become handles of that tag.
    int Push(LuaState* L, int object_tag) const;
    // For the main state; IDs become the handles of the objects or battalions, or nil.
    int PushResolved(const GObjectIDTable<GMapObjectBase>& objects, const GObjectIDTable<GBattalion>& battalions,
                     LuaState* L) const;
    // Little-endian: the kind byte, then the kind's field. A text above 65535
    // bytes raises std::overflow_error after the kind byte.
    void Write(stx::abstract_writer& out) const;
    // False, after the kind byte, for an unknown kind.
    bool Read(stx::abstract_reader& in);

    int kind = nil;
    uint32_t handle_payload = 0;
    float n = 0.0f;
    bool b = false;
    uint32_t id = 0;
    std::string s;
};
