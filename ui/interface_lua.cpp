// GInterface::InitializeLua: everything the interface scripts can call, in
// the order the state is filled. Handle types take their tags in that order.
#include "ui/interface_lua.h"

#include <chrono>

#include "app/records/settings.h"
#include "online/lua_lobby.h"
#include "online/lua_user.h"
#include "ui/interface.h"
#include "ui/interface_methods.h"

GInterface* InterfaceFamily::Find(uint32_t serial) { return GInterface::FindBySerial(serial); }

namespace {

void SetGlobalHandle(LuaState* L, const char* name, uint32_t serial, int tag)
{
    L->PushCString(name);
    L->PushHandle(serial, tag);
    L->SetGlobal();
}

void SetGlobalTable(LuaState* L, const char* name)
{
    L->PushCString(name);
    L->PushNewTable();
    L->SetGlobal();
}

// The kinds of actioner buttons, in the order scripts have always seen them registered.
void SetActionerTypes(LuaState* L)
{
    L->PushCString("ActionerType");
    L->PushNewTable()
        .SetNumber("None", 0)
        .SetNumber("NeedPoint", 2)
        .SetNumber("NeedUnit", 3)
        .SetNumber("OnOff", 1)
        .SetNumber("SubMenu", 4)
        .SetNumber("Choice", 5);
    L->SetGlobal();
}

} // namespace

void GInterface::InitializeLua()
{
    random_.seed(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    Open();
    LuaSetUp_User(this, 1);
    RegisterFunction("Server_GetValue", Server_GetValue);

    // The table is filled by the first interface of the process and shared by every later one.
    auto& tables = LuaFamilyTables<InterfaceFamily>();
    if (!tables.set_up) {
        LuaInterface_AddViewMethods(tables.properties);
        LuaInterface_AddDatabaseMethods(tables.properties);
    }
    dbquery_tag_ = LuaInterface_RegisterDBQuery(*this);
    interface_tag_ = LuaSetUpFamily<InterfaceFamily>(this, [](auto&) {}).object_tag;
    SetGlobalHandle(this, "Interface", LuaSerialNamed<GInterface>::Serial(), interface_tag_);
    SetGlobalTable(this, "CallBack");
    SetGlobalTable(this, "__InterfaceData");
    SetActionerTypes(this);
    LuaSetUp_AppSetting(this, &quendral_setting());
    map_object_tag_ = RegisterHandleType("MapObject").index + LUA_TFIRSTHANDLETYPE;

    LuaSetUp_Lobby(this);
    LuaInterface_AddSoundGlobals(*this);
    LuaInterface_AddScenarioGlobals(*this);
    LuaInterface_AddDisplayGlobals(*this);
}
