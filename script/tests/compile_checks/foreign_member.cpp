// Must not compile: a member of a class outside the family's receiver and its
// bases bound into the family's table.
#include "script/bind_property_manager.h"

struct Receiver {
    float speed = 0;
};
struct Stranger {
    float speed = 0;
};

void SetUp(LuaInterfacePropertyManager<Receiver>& table)
{
    LUA_BIND(table, Speed, CLuaBind_Field<Receiver, &Stranger::speed>);
}
