#include "script/bind_family.h"

void LuaBind_RaiseGone(LuaState* L, const char* kind)
{
    L->RaiseError(std::string("Attempt to access ") + kind + " that no longer exists");
}

void LuaBind_SetCustomOrRaise(LuaState* L, const CLuaObjectRef* custom, const char* type_name,
                              const LuaMemberKey& key)
{
    if (!custom || !custom->SetCustomProperty(L))
        L->NoMemberError(type_name, key.name);
}
