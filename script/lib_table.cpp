// The table library. All accesses are raw.
#include "script/lib_internal.h"
#include "script/args.h"

using namespace lualib;

namespace {

// unpack returns at most this many values: a native call has 20 free slots and
// the argument and the collecting array take two.
constexpr int kUnpackLimit = 18;

int table_is(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushBoolean(a.Type() == LUA_TTABLE);
    return 1;
}

// Non-nil array slots plus the entries of the hash part.
int table_count(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const LuaTable* t = a.Table();
    uint32_t count = t->HashCount();
    for (const LuaValue& v : t->array)
        if (!v.IsNil())
            ++count;
    L->PushNumber(static_cast<float>(count));
    return 1;
}

int table_copy(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    a.Table();
    L->PushTableCopy(1);
    return 1;
}

// The iterator of pair: (table, previous key or nil) -> key, value; nothing at the end.
int table_pair_next(LuaState* L)
{
    LuaArgs a(L);
    const LuaTable* t = a.Table();
    LuaValue key = a.Value(); // nil when absent
    LuaValue value;
    if (!t->Next(key, value))
        return 0;
    L->Push(key);
    L->Push(value);
    return 2;
}

int table_pair(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    a.Table();
    L->PushCFunction(table_pair_next);
    L->PushValue(1);
    L->PushNil();
    return 3;
}

int table_markreadonly(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    a.Table()->read_only = true;
    return 0;
}

int table_markstrick(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    a.Table()->strict = true;
    return 0;
}

// The values in iteration order (keys dropped), at most 18 of them.
int table_unpack(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const LuaTable* source = a.Table();
    L->PushNewTable();
    LuaTable* values = L->Slot(-1)->t;
    LuaValue key;
    LuaValue value;
    int count = 0;
    while (count < kUnpackLimit && source->Next(key, value))
        values->SetInt(++count, value);
    for (int i = 1; i <= count; ++i)
        L->Push(values->GetInt(i));
    return count;
}

} // namespace

void lualib::OpenTable(LuaState* L)
{
    static const LibFunction functions[] = {
        {"is", table_is},
        {"count", table_count},
        {"countitems", table_count},
        {"copy", table_copy},
        {"pair", table_pair},
        {"markreadonly", table_markreadonly},
        {"markstrick", table_markstrick},
        {"unpack", table_unpack},
    };
    RegisterLibrary(L, "table", functions);
}
