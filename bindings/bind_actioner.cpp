/*
 * Lets scripts read and change a GActionerTemplate through a handle that holds its serial, not a
 * pointer. LuaSetUp_Actioner ties each property name to a bound function, which receives the
 * actioner the handle stands for. Assign functions have no parameter for the new value; they fetch
 * it from the state with the LuaAssigned helpers. The sub-actioner methods answer through the two
 * push functions at the end, which turn a missing actioner into nil.
 */
#include "bindings/bind_actioner.h"

#include "bindings/bind_static_modeled.h"
#include "script/table.h"

namespace {

using A = GActionerTemplate;

// An empty text reads as nil, so a script can't tell a text assigned as "" from an absent one.
void PushOptionalText(LuaState* L, const std::string& text) { text.empty() ? L->PushNil() : L->PushString(text); }
void PushDetails(LuaState* L, A* a) { PushOptionalText(L, a->Details); }
void PushExtendedDetails(LuaState* L, A* a) { PushOptionalText(L, a->ExtendedDetails); }
void AssignDetails(LuaState* L, A* a) { a->Details = LuaAssignedText(L); }
void AssignExtendedDetails(LuaState* L, A* a) { a->ExtendedDetails = LuaAssignedText(L); }
void AssignIcon(LuaState* L, A* a) { a->SetIcon(L, LuaAssignedValue(L)); }

// Replaces the whole set, from one string or from the string values of a table, whose keys don't
// matter: {"a", "b", {}} leaves two entries. Any other value, nil included, just empties it.
void AssignCursorType(LuaState* L, A* a)
{
    a->CursorTypes.clear();
    const LuaValue& v = LuaAssignedValue(L);
    if (v.IsString()) {
        a->CursorTypes.emplace(v.s->bytes, v.s->length);
    } else if (v.IsTable()) {
        // The key is both result and position: each Next call goes on from the key of the last
        // one, so the loop must not change it.
        LuaValue key, value;
        while (v.t->Next(key, value))
            if (value.IsString())
                a->CursorTypes.emplace(value.s->bytes, value.s->length);
    }
}

void AssignStats(LuaState* L, A* a)
{
    // Cleared before the type test, so assigning nil or any other non-table removes all stats.
    // Entries with a non-string key are skipped.
    a->Stats.clear();
    const LuaValue v = LuaAssignedValue(L);
    if (!v.IsTable())
        return;
    LuaValue key, value;
    while (v.t->Next(key, value))
        if (key.IsString())
            a->Stats[std::string(key.s->bytes, key.s->length)] = GScriptValue::FromValueResolved(L, value);
}

int Script_AddSubActioner(LuaState* L, A& actioner, LuaArgs& a)
{
    // The raw pointer is needed only while the handle is pushed, since the handle keeps just the
    // serial.
    return LuaPushActioner(L, actioner.AddSubActioner(LuaCheckOneStringArg(a)).get());
}

int Script_GetSubActioner(LuaState* L, A& actioner, LuaArgs& a)
{
    return LuaPushActionerNamed(L, actioner.SubActioners, LuaCheckOneStringArg(a));
}

// Here table is a stack index, which must stay right while keys and values are pushed above it.
// Scripts then read, for example, ActionerType.NeedUnit as 3.
void FillActionerType(LuaState* L, int table)
{
    const std::pair<const char*, float> entries[] = {{"None", 0},    {"OnOff", 1},   {"NeedPoint", 2},
                                                     {"NeedUnit", 3}, {"SubMenu", 4}, {"Choice", 5}};
    for (const auto& [key, value] : entries) {
        L->PushCString(key);
        L->PushNumber(value);
        L->SetTable(table);
    }
}

} // namespace

int LuaPushActioner(LuaState* L, const GActionerTemplate* actioner)
{
    // A negative tag means the handle type isn't found, and that gives nil too. One value is
    // pushed in either case.
    const int tag = LuaFindHandleTag(L, ActionerFamily::TypeName);
    return (!actioner || tag < 0 ? L->PushNil() : L->PushHandle(actioner->Serial(), tag)), 1;
}

int LuaPushActionerNamed(LuaState* L, const std::vector<std::shared_ptr<GActionerTemplate>>& list,
                         const std::string& name)
{
    // Every entry is dereferenced, so the list must hold no null pointers. With duplicate names
    // the earliest entry wins.
    for (const auto& actioner : list)
        if (actioner->Name == name)
            return LuaPushActioner(L, actioner.get());
    L->PushNil();
    return 1;
}

void LuaSetUp_Actioner(LuaState* L)
{
    LuaSetUpFamily<ActionerFamily>(L, [](auto& tables) {
        auto& p = tables.properties;
        LUA_BIND(p, Icon, LuaBindWriteOnly<A, AssignIcon>);
        LUA_BIND(p, Name, LuaBindText<A, &A::Name>);
        LUA_BIND(p, Details, CLuaBind_Accessor<A, PushDetails, AssignDetails>);
        LUA_BIND(p, ExtendedDetails, CLuaBind_Accessor<A, PushExtendedDetails, AssignExtendedDetails>);
        LUA_BIND(p, CursorType, LuaBindWriteOnly<A, AssignCursorType>);
        LUA_BIND(p, Type, LuaBindNumber<A, &A::Type>);
        LUA_BIND(p, TargetExcludeSubTypes, LuaBindMask<A, &A::TargetExcludeSubTypes>);
        LUA_BIND(p, TargetIncludeSubTypes, LuaBindMask<A, &A::TargetIncludeSubTypes>);
        LUA_BIND(p, DefaultShown, LuaBindFlag<A, &A::DefaultShown>);
        LUA_BIND(p, DefaultGreyed, LuaBindFlag<A, &A::DefaultGreyed>);
        LUA_BIND(p, DefaultReded, LuaBindFlag<A, &A::DefaultReded>);
        LUA_BIND(p, Stats, LuaBindWriteOnly<A, AssignStats>);
        LUA_BIND(p, CheckIsOn, LuaBindHeld<A, &A::OnCheck>);
        LUA_BIND(p, Func, LuaBindHeld<A, &A::Function>);
        LUA_BIND(p, AddSubActioner, CLuaBind_Method<A, Script_AddSubActioner>);
        LUA_BIND(p, GetSubActioner, CLuaBind_Method<A, Script_GetSubActioner>);
    });
    L->DeclareGlobal("ActionerType", LuaValue());
    // The name goes on the stack before the table, and the table is filled in place on top, so
    // that SetGlobal finds the pair in order.
    L->PushCString("ActionerType");
    L->PushNewTable();
    FillActionerType(L, L->GetTop());
    L->SetGlobal();
}
