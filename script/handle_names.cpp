/*
 * Looks up handle types by registered name rather than by a fixed tag, going through the universe
 * of the given state on each call.
 */
#include "script/handle_names.h"

int LuaFindHandleTag(const LuaState* L, const char* name)
{
    const size_t count = L->g->HandleTypeCount();
    for (size_t index = 0; index < count; ++index) {
        // Index 0 is tag 8; scanning upwards makes the earliest registration win when a name
        // occurs twice.
        const int tag = static_cast<int>(index) + LUA_TFIRSTHANDLETYPE;
        if (LuaIsHandleTypeNamed(L, tag, name))
            return tag;
    }
    return -1;
}

const char* LuaMapObjectClassName(const LuaState* L, int tag)
{
    const char* name = LuaHandleTypeName(L, tag);
    if (!name)
        return nullptr;
    for (const lua_type::MapObjectKind& kind : lua_type::MapObjectKinds)
        if (name == kind.type_name || std::strcmp(name, kind.type_name) == 0)
            return kind.class_name;
    return nullptr;
}

bool LuaIsBIGroupTag(const LuaState* L, int tag)
{
    return LuaIsHandleTypeNamed(L, tag, lua_type::BIObject) ||
           LuaIsHandleTypeNamed(L, tag, lua_type::BuildingObject) ||
           LuaIsHandleTypeNamed(L, tag, lua_type::CreatureObject);
}
