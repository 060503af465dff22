// The table builder's store of an arbitrary value (the other setters live with
// the native API).
#include "script/state.h"

CLuaTable& CLuaTable::SetValue(const char* name, int32_t tag, uint64_t payload)
{
    return Store(name, LuaValue::Handle(payload, tag));
}
