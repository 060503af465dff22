// A script value taken out of a script state, so that engine code can keep
// it, hand it to the other script state or send it over the network. Map
// objects and battalions travel as their IDs and become handles of the
// receiving state when pushed.
//
// This library holds the plain value, its wire form and the interface
// state's conversions. The main state's conversions (FromStackResolved,
// PushResolved) resolve IDs against the running scenario; the bindings
// define them (bindings/script_value_resolved.cpp), so only code that links
// the bindings may call them.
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
    // The same for a value the caller has read already.
    static GScriptValue FromValue(LuaState* L, const LuaValue& v);
    // For the interface state; IDs become handles of that tag.
    int Push(LuaState* L, int object_tag) const;

    // A slot of the main state: map objects and battalions that still exist give IDs.
    static GScriptValue FromStackResolved(LuaState* L, int index);
    static GScriptValue FromValueResolved(LuaState* L, const LuaValue& v);
    // For the main state; IDs become the handles of the objects or battalions, or nil.
    int PushResolved(const GObjectIDTable<GMapObjectBase>& objects, const GObjectIDTable<GBattalion>& battalions,
                     LuaState* L) const;

    // Little-endian: the kind byte, then the kind's field. A text above 65535
    // bytes raises std::overflow_error "numeric_cast" after the kind byte.
    void Write(stx::abstract_writer& out) const;
    // False, after the kind byte, for an unknown kind; a boolean byte other
    // than 0 reads true.
    bool Read(stx::abstract_reader& in);

    // The kinds both states copy alike (handle, number, boolean, string);
    // false, leaving out as it is, for any other value.
    static bool FromPlainValue(const LuaValue& v, GScriptValue& out);

    int kind = nil;
    uint32_t handle_payload = 0;
    float n = 0.0f;
    bool b = false;
    uint32_t id = 0;
    std::string s;
};

// The wire form of GScriptValue::Write and GScriptValue::Read.
void WriteScriptValue(stx::abstract_writer& writer, const GScriptValue& value);
bool ReadScriptValue(stx::abstract_reader& reader, GScriptValue& value);
