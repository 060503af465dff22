// The "Actioner" handle type: one command button of an interactive template
// and its sub-menu. Handles carry the actioner's serial.
#pragma once

#include "script/bind_family.h"
#include "game/actioner.h"

struct ActionerFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GActionerTemplate;
    static constexpr const char* TypeName = "Actioner";
    static constexpr const char* Kind = "Actioner";
    static constexpr bool UnknownReadsNil = true;
    static Receiver* Find(uint32_t serial) { return GActionerTemplate::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(Receiver*) { return nullptr; }
};

// The receiver of an actioner method: an "Actioner" of a live template.
template <>
struct LuaSelf<GActionerTemplate> : LuaFamilySelf<ActionerFamily> {};

// The actioner's handle, or nil for none.
int LuaPushActioner(LuaState* L, const GActionerTemplate* actioner);

// The first actioner of the list with exactly that name, or nil.
int LuaPushActionerNamed(LuaState* L, const std::vector<std::shared_ptr<GActionerTemplate>>& list,
                         const std::string& name);

void LuaSetUp_Actioner(LuaState* L);
