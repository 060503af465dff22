// Script threads: opening, stacks, call records and open cells.
#include "script/state.h"
#include "script/lib.h"

#include <algorithm>

namespace {

// The spare slots come off this: of 45 slots, stack_last sits at index 40.
constexpr int first_stack_size = 45;
constexpr int first_call_infos = 8;

} // namespace

LuaState::~LuaState()
{
    if (owns_universe_) {
        // Deleting the universe clears g, so the pointer is held in a local meanwhile.
        LuaGlobalState* universe = g;
        delete universe; // clears g of every thread still registered, this one included
        g = nullptr;
    } else if (g) {
        g->threads.erase(this);
    }
    FreeStack();
}

void LuaState::Open()
{
    g = new LuaGlobalState;
    owns_universe_ = true;
    g->main_state = this;
    InitStack(g, g->NewTable());
    g->CreateReservedWords();
    LuaSetUp_StdLib(this);
}

void LuaState::SetIncludeFolder(std::string_view folder) { g->include_folder = folder; }

const std::string& LuaState::IncludeFolder() const { return g->include_folder; }

void LuaState::AllocateCallInfos(int count)
{
    auto* records = new LuaCallInfo[count];
    std::copy(base_ci, base_ci + (base_ci ? size_ci : 0), records);
    delete[] base_ci;
    base_ci = records;
    size_ci = count;
    // The current record is found again by index because the array has moved; a LuaCallInfo
    // pointer taken before the growth is dangling afterwards.
    ci = base_ci + ci_index;
    end_ci = base_ci + size_ci;
}

void LuaState::InitStack(LuaGlobalState* universe, LuaTable* shared_globals)
{
    // Must run before g is replaced, so that cells still open on an old stack are closed while
    // their own universe is set.
    FreeStack();
    g = universe;
    globals = shared_globals;
    stack = new LuaValue[first_stack_size];
    stack_size = first_stack_size;
    stack_last = stack + stack_size - LUA_STACK_SPARE;
    top = base = stack;
    ci_index = 0;
    AllocateCallInfos(first_call_infos);
    *ci = LuaCallInfo();
    ci->base = stack;
    ci->top = stack + LUA_NATIVE_SLOTS;
    ci->flags = LUA_CI_NATIVE;
    time_limit_ms = 0;
    native_depth = 0;
    g->threads.insert(this);
}

void LuaState::InitThread(const LuaState& parent)
{
    InitStack(parent.g, parent.globals);
}

void LuaState::UnregisterThread()
{
    if (g)
        g->threads.erase(this);
}

void LuaState::CloseThread()
{
    // Leaves g set, which FreeStack needs in order to close the thread's open cells.
    UnregisterThread();
    FreeStack();
}

// Cells still open on the stack are closed first, as a returning frame closes them, so that
// closures made by a thread that never finished keep their values. Once the universe is gone
// (g cleared) its cells are gone with it.
void LuaState::FreeStack()
{
    if (g && stack)
        CloseUpValues(stack);
    delete[] stack;
    delete[] base_ci;
    stack = top = base = stack_last = nullptr;
    stack_size = 0;
    base_ci = ci = end_ci = nullptr;
    size_ci = 0;
    ci_index = 0;
    open_upvalues = nullptr;
}

// --- the top ----------------------------------------------------------------------------------

void LuaState::SetTopTo(LuaValue* slot)
{
    if (slot < base)
        slot = base;
    // The target is kept as an index because growing frees the old array. Index 50 asks for 56
    // slots, which puts stack_last at 51 or higher.
    if (slot > stack_last) {
        const ptrdiff_t index = slot - stack;
        ReallocStack(static_cast<int>(index) + LUA_STACK_SPARE + 1);
        slot = stack + index;
    }
    while (top < slot)
        *top++ = LuaValue();
    top = slot;
}

void LuaState::SetTop(int i)
{
    // Counts from the base when i is not negative, so 0 empties the frame. Negative values count
    // from the top: -1 changes nothing, -2 drops one value.
    if (i >= 0)
        SetTopTo(base + i);
    else
        SetTopTo(top + i + 1);
}

void LuaState::IncTop()
{
    if (stack_last - top <= 1)
        ReallocStack(stack_size > 0 ? stack_size * 2 : stack_size + 6);
    *top++ = LuaValue();
}

ptrdiff_t LuaState::ReallocStack(int slots)
{
    // Never cut off values or frames in use.
    LuaValue* highest = top;
    for (LuaCallInfo* record = base_ci; record && record <= ci; ++record)
        highest = std::max(highest, record->top);
    // A frame may own slots above top, so the highest record top counts as well. With the highest
    // at index 40, at least 46 slots are allocated, whatever was asked for.
    const int needed = static_cast<int>(highest - stack) + LUA_STACK_SPARE + 1;
    slots = std::max(slots, needed);

    auto* fresh = new LuaValue[slots];
    std::copy(stack, stack + std::min(stack_size, slots), fresh);
    const ptrdiff_t moved = fresh - stack;
    // Cells and records are rebased by their offset from the old stack, so this must happen before
    // that array is deleted and stack is overwritten.
    for (LuaUpValue* cell = open_upvalues; cell; cell = cell->open_next)
        cell->v = fresh + (cell->v - stack);
    for (LuaCallInfo* record = base_ci; record && record <= ci; ++record) {
        // A record just pushed has null pointers until its caller fills them in, and those stay
        // null.
        if (record->base)
            record->base = fresh + (record->base - stack);
        if (record->top)
            record->top = fresh + (record->top - stack);
    }
    top = fresh + (top - stack);
    base = fresh + (base - stack);
    delete[] stack;
    stack = fresh;
    stack_size = slots;
    stack_last = stack + stack_size - LUA_STACK_SPARE;
    return moved;
}

void LuaState::EnsureNativeSlots()
{
    // With 20 values on a 45-slot stack 20 slots are free, one too few; doubling to 90 leaves 65.
    while (stack_last - top < LUA_NATIVE_SLOTS + 1)
        ReallocStack(stack_size < 20 ? stack_size + 25 : stack_size * 2);
}

void LuaState::EnsureStack(int need)
{
    // When the whole stack is smaller than need, one step suffices: the limit rises to the old
    // size plus need. Otherwise doubling repeats until the space fits.
    while (stack_last - top < need)
        ReallocStack(stack_size < need ? stack_size + need + LUA_STACK_SPARE : stack_size * 2);
}

// --- call records -----------------------------------------------------------------------------

LuaCallInfo* LuaState::PushCallInfo()
{
    // Growth and the overflow error come before ci moves, so a raise leaves the current record as
    // it was. Doubling from 8 reaches 4096 exactly, and a full array of that size raises.
    if (ci + 1 == end_ci) {
        if (size_ci * 2 > LUA_MAX_CALL_INFOS)
            RaiseError("stack overflow");
        AllocateCallInfos(size_ci * 2);
    }
    ++ci;
    ++ci_index;
    *ci = LuaCallInfo();
    return ci;
}

void LuaState::PopCallInfo()
{
    // The base record set up by InitStack stays, so ci remains valid with no call running.
    if (ci_index > 0) {
        --ci;
        --ci_index;
    }
}

// --- open cells -------------------------------------------------------------------------------

LuaUpValue* LuaState::FindUpValue(LuaValue* slot)
{
    LuaUpValue** link = &open_upvalues;
    // Stops at the place that keeps the list ordered: with cells open on slots 7, 5 and 2, slot 4
    // goes between 5 and 2. A cell already open on the slot is returned instead, so closures
    // capturing the same slot share one variable.
    while (*link && (*link)->v > slot)
        link = &(*link)->open_next;
    if (*link && (*link)->v == slot)
        return *link;
    LuaUpValue* cell = g->NewUpValue();
    cell->v = slot;
    cell->open_next = *link;
    *link = cell;
    return cell;
}

void LuaState::CloseUpValues(LuaValue* level)
{
    // The order lets the loop stop at the first cell below level: with 7, 5 and 2 open, level 5
    // closes 7 and 5.
    while (open_upvalues && open_upvalues->v >= level) {
        LuaUpValue* cell = open_upvalues;
        // The value is copied before v is redirected to the cell's own storage; closures reading
        // through v then no longer depend on the stack slot.
        cell->value = *cell->v;
        cell->v = &cell->value;
        open_upvalues = cell->open_next;
        cell->open_next = nullptr;
    }
}
