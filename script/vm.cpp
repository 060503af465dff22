// The interpreter loop and the operations its instructions share.
//
// A run of LuaState::Execute lasts from its entry (LuaState::Call or LuaState::Resume) until
// the frame it was entered for returns or a native function yields; script-to-script calls and
// returns stay inside the run. While a script frame runs:
//   - L->ci is its record; its saved_pc is written before anything that can raise, yield or
//     call, so tracebacks and resumes find the position there;
//   - L->top is the record's top, except right after a CALL with C = 0, whose results run up
//     to the top for the one instruction that takes them;
//   - anything that may move the stack (calls, handler calls, vararg tables) is followed by
//     reloading base from L->base.
// Safe points: right after NEWTABLE, CLOSURE and CONCAT have stored their result, on backward
// jumps, on tail calls and on entries that made a vararg table, the collector runs when it is
// due. There every live value of the running frames lies on the stack below L->top (a frame's
// top is its record's top), so a loop that allocates without calling native code is collected
// like any other.
// Errors go through LuaState::RaiseError and are never caught here; the native caller that
// entered the script restores the thread. Nothing in the loop allocates except the objects a
// script asks for (tables, closures, cells, strings, vararg tables).
#include "script/vm.h"

#include "script/opcodes.h"
#include "script/vm_access.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

using namespace lua_code;

// The run form's own opcodes (LuaProto::run_code): operations whose RK operands are known,
// R a register and K a constant, so the interpreter does not tell them apart each time.
enum RunOpCode : int {
    RUN_ADD_RR = kLuaOpCount,
    RUN_ADD_RK,
    RUN_ADD_KR,
    RUN_SUB_RR,
    RUN_SUB_RK,
    RUN_SUB_KR,
    RUN_MUL_RR,
    RUN_MUL_RK,
    RUN_MUL_KR,
    RUN_DIV_RR,
    RUN_DIV_RK,
    RUN_DIV_KR,
    RUN_EQ_RR,
    RUN_EQ_RK,
    RUN_EQ_KR,
    RUN_LT_RR,
    RUN_LT_RK,
    RUN_LT_KR,
    RUN_LE_RR,
    RUN_LE_RK,
    RUN_LE_KR,
    RUN_GETTABLE_R, // key in a register
    RUN_GETTABLE_S, // constant String key
    RUN_SETTABLE_S, // constant String key, value of either kind
    RUN_SELF_S,     // constant String key
};

// The run form of one instruction.
LuaInstruction RunForm(LuaInstruction i, const std::vector<LuaValue>& constants)
{
    const LuaOpCode op = GetOp(i);
    const bool b_constant = IsRKConstant(GetB(i));
    const bool c_constant = IsRKConstant(GetC(i));
    auto string_constant = [&](int x) {
        return IsRKConstant(x) && static_cast<size_t>(RKToConstant(x)) < constants.size() &&
               constants[static_cast<size_t>(RKToConstant(x))].tag == LUA_TSTRING;
    };
    // RR, RK and KR follow one another; two constants keep the general form.
    auto by_operands = [&](int rr) {
        if (b_constant && c_constant)
            return static_cast<int>(op);
        return rr + (b_constant ? 2 : (c_constant ? 1 : 0));
    };
    int run = op;
    switch (op) {
    case OP_ADD: run = by_operands(RUN_ADD_RR); break;
    case OP_SUB: run = by_operands(RUN_SUB_RR); break;
    case OP_MUL: run = by_operands(RUN_MUL_RR); break;
    case OP_DIV: run = by_operands(RUN_DIV_RR); break;
    case OP_EQ: run = by_operands(RUN_EQ_RR); break;
    case OP_LT: run = by_operands(RUN_LT_RR); break;
    case OP_LE: run = by_operands(RUN_LE_RR); break;
    case OP_GETTABLE:
        run = string_constant(GetC(i)) ? RUN_GETTABLE_S : (c_constant ? static_cast<int>(op) : RUN_GETTABLE_R);
        break;
    case OP_SETTABLE: run = string_constant(GetB(i)) ? RUN_SETTABLE_S : static_cast<int>(op); break;
    case OP_SELF: run = string_constant(GetC(i)) ? RUN_SELF_S : static_cast<int>(op); break;
    default: break;
    }
    SetOp(i, static_cast<LuaOpCode>(run));
    return i;
}

// The run's start time, read only when a limit is set. It is also published on
// the state for the natives this run calls (RunTimeLimitPassed), and the outer
// run's start is put back when this run ends.
class RunClock {
public:
    explicit RunClock(LuaState* L) : L_(L), outer_start_(L->run_start_ns)
    {
        L->run_start_ns = 0;
        if (L->time_limit_ms != 0)
            Start();
    }
    ~RunClock() { L_->run_start_ns = outer_start_; }
    RunClock(const RunClock&) = delete;
    RunClock& operator=(const RunClock&) = delete;

    // Loop passes (backward jumps and calls) of this run; the clock is read on every 16th.
    uint32_t counter = 0;

    void Check(LuaState* L)
    {
        if (!started_)
            Start();
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        if (ms > static_cast<long long>(L->time_limit_ms))
            L->RaiseError("Run time limit reached");
    }

private:
    void Start()
    {
        start_ = std::chrono::steady_clock::now();
        started_ = true;
        L_->run_start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count();
    }
    LuaState* L_;
    int64_t outer_start_;
    std::chrono::steady_clock::time_point start_{};
    bool started_ = false;
};

// --- tables -------------------------------------------------------------------------------------

const LuaValue kNil;

inline const LuaValue& TableGetString(const LuaTable* t, const LuaString* key)
{
    const LuaTableNode* node = t->FindStringNode(key, key->hash);
    return node ? node->value : kNil;
}

inline const LuaValue& TableGet(const LuaTable* t, const LuaValue& key)
{
    if (key.tag == LUA_TSTRING) // fields and methods, the most common keys
        return TableGetString(t, key.s);
    if (key.tag == LUA_TNUMBER) {
        const float x = key.n;
        if (x >= 1.0f && x <= static_cast<float>(t->array.size())) {
            const auto n = static_cast<uint32_t>(x);
            if (static_cast<float>(n) == x)
                return t->array[n - 1];
        }
        return t->GetAny(key);
    }
    return t->GetAny(key);
}

inline void TableSet(LuaTable* t, const LuaValue& key, const LuaValue& v)
{
    if (key.tag == LUA_TNUMBER) {
        const float x = key.n;
        if (x >= 1.0f && x <= static_cast<float>(t->array.size())) {
            const auto n = static_cast<uint32_t>(x);
            if (static_cast<float>(n) == x) {
                t->array[n - 1] = v;
                return;
            }
        }
    } else if (key.tag == LUA_TSTRING && v.tag != LUA_TNIL) {
        // An existing member changes in place; nil (a removal) and new members take the long way.
        if (LuaTableNode* node = t->FindStringNode(key.s, key.s->hash)) {
            node->value = v;
            return;
        }
    }
    t->SetAny(key, v);
}

// A String key's value, looked up first in the slot where this instruction found it last.
inline const LuaValue& CachedGetString(const LuaTable* t, const LuaString* key, uint32_t& slot)
{
    if (const LuaTableNode* node = t->StringNodeAt(slot, key))
        return node->value;
    const LuaTableNode* node = t->FindStringNode(key, key->hash);
    if (!node)
        return kNil;
    slot = t->SlotOf(node);
    return node->value;
}

inline const LuaValue& CachedGet(const LuaTable* t, const LuaValue& key, uint32_t& slot)
{
    if (key.tag == LUA_TSTRING)
        return CachedGetString(t, key.s, slot);
    return TableGet(t, key);
}

// CachedGet for a key known to be a String.
inline const LuaValue& CachedGetField(const LuaTable* t, const LuaValue& key, uint32_t& slot)
{
    return CachedGetString(t, key.s, slot);
}

// TableSet with the slot guess for String keys; a new member's slot is remembered too.
template <bool kStringKey = false>
inline void CachedSet(LuaTable* t, const LuaValue& key, const LuaValue& v, uint32_t& slot)
{
    if ((kStringKey || key.tag == LUA_TSTRING) && v.tag != LUA_TNIL) {
        if (LuaTableNode* node = t->StringNodeAt(slot, key.s)) {
            node->value = v;
            return;
        }
        LuaTableNode* node = t->FindStringNode(key.s, key.s->hash);
        if (!node)
            node = t->SetNode(key, v);
        node->value = v;
        slot = t->SlotOf(node);
        return;
    }
    TableSet(t, key, v);
}

// CachedSet for a key known to be a String.
inline void CachedSetField(LuaTable* t, const LuaValue& key, const LuaValue& v, uint32_t& slot)
{
    CachedSet<true>(t, key, v, slot);
}

// --- handle handlers ----------------------------------------------------------------------------
//
// The helpers of the loop's rarer paths (handlers, comparisons of non-numbers, concatenation,
// a loop's type errors, closures) stay out of line, so that the loop itself stays small
// enough for its frame to stay in registers.

const LuaHandleType* HandleTypeOf(const LuaState* L, const LuaValue& v)
{
    return v.tag >= LUA_TFIRSTHANDLETYPE ? L->g->HandleType(v.tag) : nullptr;
}

// The one place natives are entered. Native code is C++ that may run out of memory (a string or
// table past what can be allocated); that becomes the script error "not enough memory" in the
// native's own frame, and any other C++ exception the script error of its text, so no C++
// exception but the script error unwinds through the interpreter and the engine can still shut
// down in order.
// The frame of the call itself holds nothing to destroy, so the common way through costs only
// the call; the error texts are made in the handlers (RaiseError copies them before it throws).
int LuaRunNative(LuaState* L, LuaCFunction f)
{
    try {
        return f(L);
    } catch (const LuaException&) {
        throw;
    } catch (const std::bad_alloc&) {
        L->RaiseError("not enough memory");
    } catch (const std::length_error&) {
        L->RaiseError("not enough memory");
    } catch (const std::exception& e) {
        L->RaiseError(*e.what() ? e.what() : "not enough memory");
    }
}

// Calls a handler with the handle (as a plain Handle) and the operands; the handler must leave
// exactly `wanted` results. Returns the topmost result (nil when none is wanted).
LuaValue CallHandler(LuaState* L, LuaCFunction handler, const LuaValue& handle, const LuaValue* operands,
                     int count, int wanted)
{
    // Copies first: growing the stack moves the slots the operands came from.
    const LuaValue self = handle;
    LuaValue ops[2];
    for (int i = 0; i < count; ++i)
        ops[i] = operands[i];

    LuaCallInfo* record = L->PushCallInfo();
    L->EnsureNativeSlots();
    record = LuaVM::ci(L);
    *LuaVM::top(L)++ = LuaValue::CFunction(handler);
    LuaVM::base(L) = LuaVM::top(L);
    *LuaVM::top(L)++ = LuaValue::Handle(self.bits, LUA_THANDLE);
    for (int i = 0; i < count; ++i)
        *LuaVM::top(L)++ = ops[i];
    record->base = LuaVM::base(L);
    record->top = LuaVM::top(L) + LUA_NATIVE_SLOTS;
    record->flags = LUA_CI_NATIVE | LUA_CI_HANDLER;

    const int results = LuaRunNative(L, handler);
    const LuaValue result = (results > 0 && LuaVM::top(L) > LuaVM::base(L)) ? LuaVM::top(L)[-1] : LuaValue();
    L->PopCallInfo();
    LuaVM::base(L) = LuaVM::ci(L)->base;
    LuaVM::top(L) = LuaVM::ci(L)->top;
    if (results != wanted)
        L->OperationError("!Internal Error!", self);
    return result;
}

[[gnu::noinline]] LuaValue GetMember(LuaState* L, const LuaValue& object, const LuaValue& key)
{
    const LuaHandleType* type = HandleTypeOf(L, object);
    if (!type || !type->get)
        L->OperationError("index", object);
    return CallHandler(L, type->get, object, &key, 1, 1);
}

[[gnu::noinline]] void SetMember(LuaState* L, const LuaValue& object, const LuaValue& key, const LuaValue& value)
{
    const LuaHandleType* type = HandleTypeOf(L, object);
    if (!type || !type->set)
        L->OperationError("index", object);
    const LuaValue operands[2] = {key, value};
    CallHandler(L, type->set, object, operands, 2, 0);
}

enum class Compare { Equal, Less, LessEqual };

LuaCFunction CompareHandler(const LuaHandleType* type, Compare which)
{
    if (!type)
        return nullptr;
    switch (which) {
    case Compare::Equal: return type->equal;
    case Compare::Less: return type->less_than;
    case Compare::LessEqual: return type->less_equal;
    }
    return nullptr;
}

// A handle operand with a handler for the comparison decides it; the handle always goes first.
bool CompareByHandler(LuaState* L, const LuaValue& a, const LuaValue& b, Compare which, bool& outcome)
{
    if (LuaCFunction h = CompareHandler(HandleTypeOf(L, a), which)) {
        outcome = CallHandler(L, h, a, &b, 1, 1).bits != 0;
        return true;
    }
    if (LuaCFunction h = CompareHandler(HandleTypeOf(L, b), which)) {
        outcome = CallHandler(L, h, b, &a, 1, 1).bits != 0;
        return true;
    }
    return false;
}

// --- arithmetic and comparison -------------------------------------------------------------------

[[noreturn]] void ArithmeticError(LuaState* L, const LuaValue& b, const LuaValue& c)
{
    L->OperationError("do arithimetic on", b.tag == LUA_TNUMBER ? c : b);
}

int CompareStrings(const LuaString* a, const LuaString* b)
{
    const uint32_t n = a->length < b->length ? a->length : b->length;
    const int c = std::memcmp(a->bytes, b->bytes, n);
    if (c != 0)
        return c;
    return a->length < b->length ? -1 : (a->length > b->length ? 1 : 0);
}

[[noreturn]] void CompareError(LuaState* L, const LuaValue& a, const LuaValue& b)
{
    if (a.tag == b.tag)
        L->RaiseError(std::string("Attempt to compare two ") + L->TypeName(a.tag) + " values");
    L->RaiseError(std::string("Attempt to compare ") + L->TypeName(a.tag) + " with " + L->TypeName(b.tag));
}

[[gnu::noinline]] bool Ordered(LuaState* L, const LuaValue& a, const LuaValue& b, Compare which)
{
    bool outcome = false;
    if ((a.tag >= LUA_TFIRSTHANDLETYPE || b.tag >= LUA_TFIRSTHANDLETYPE) && CompareByHandler(L, a, b, which, outcome))
        return outcome;
    if (a.tag == b.tag) {
        if (a.tag == LUA_TNUMBER)
            return which == Compare::Less ? a.n < b.n : a.n <= b.n;
        if (a.tag == LUA_TSTRING) {
            const int c = CompareStrings(a.s, b.s);
            return which == Compare::Less ? c < 0 : c <= 0;
        }
    }
    CompareError(L, a, b);
}

[[gnu::noinline]] bool Equal(LuaState* L, const LuaValue& a, const LuaValue& b)
{
    bool outcome = false;
    if ((a.tag >= LUA_TFIRSTHANDLETYPE || b.tag >= LUA_TFIRSTHANDLETYPE) &&
        CompareByHandler(L, a, b, Compare::Equal, outcome))
        return outcome;
    return LuaRawEquals(a, b);
}

// --- concatenation -----------------------------------------------------------------------------

// Converts a Number or Boolean in place; false for values that have no text.
bool ToConcatString(LuaState* L, LuaValue* v)
{
    switch (v->tag) {
    case LUA_TSTRING:
        return true;
    case LUA_TNUMBER: {
        char text[64];
        const int n = LuaFormatConcatNumber(v->n, text, sizeof text);
        *v = LuaValue::String(L->g->NewString(text, static_cast<size_t>(n)));
        return true;
    }
    case LUA_TBOOLEAN:
        *v = LuaValue::String(v->u ? L->g->NewString("true", 4) : L->g->NewString("false", 5));
        return true;
    default:
        return false;
    }
}

// The bytes of a String, Number or Boolean operand; false for values that have no text. A
// Number's text is written into scratch (64 bytes): only the joined text is interned.
bool ConcatText(const LuaValue& v, char* scratch, const char*& bytes, size_t& length)
{
    switch (v.tag) {
    case LUA_TSTRING:
        bytes = v.s->bytes;
        length = v.s->length;
        return true;
    case LUA_TNUMBER:
        length = static_cast<size_t>(LuaFormatConcatNumber(v.n, scratch, 64));
        bytes = scratch;
        return true;
    case LUA_TBOOLEAN:
        bytes = v.u ? "true" : "false";
        length = v.u ? 4 : 5;
        return true;
    default:
        return false;
    }
}

bool HasConcatText(const LuaValue& v)
{
    return v.tag == LUA_TSTRING || v.tag == LUA_TNUMBER || v.tag == LUA_TBOOLEAN;
}

// Joins first..last (registers) from the right; the result lands in *first.
[[gnu::noinline]] void Concat(LuaState* L, LuaValue* first, LuaValue* last)
{
    constexpr uint64_t max_length = 2147483645u;
    int remaining = static_cast<int>(last - first) + 1;
    while (remaining > 1) {
        LuaValue* top = first + remaining - 1; // rightmost operand still to join
        int joined = 2;
        if (!HasConcatText(top[-1]) || !HasConcatText(top[0])) {
            L->OperationError("concatenate", HasConcatText(top[-1]) ? top[0] : top[-1]);
        } else if (top->tag == LUA_TSTRING && top->s->length == 0) {
            ToConcatString(L, top - 1); // joining "" leaves the left operand, as a String
        } else {
            // The pieces of the first operands from the right are kept from the measuring pass
            // to the copying one, so their Numbers are written out once.
            constexpr int kept = 8;
            char texts[kept][64];
            const char* kept_bytes[kept];
            size_t kept_length[kept];
            char scratch[64];
            const char* bytes = "";
            size_t piece = 0;
            uint64_t length = 0;
            for (joined = 0; joined < remaining &&
                             ConcatText(top[-joined], joined < kept ? texts[joined] : scratch, bytes, piece);
                 ++joined) {
                if (joined < kept) {
                    kept_bytes[joined] = bytes;
                    kept_length[joined] = piece;
                }
                length += piece;
                if (length > max_length)
                    L->RaiseError("string size overflow");
            }
            std::vector<char>& buffer = L->g->concat_buffer;
            if (buffer.size() < length)
                buffer.resize(length);
            size_t at = 0;
            for (int i = joined - 1; i >= 0; --i) {
                if (i < kept) {
                    bytes = kept_bytes[i];
                    piece = kept_length[i];
                } else {
                    ConcatText(top[-i], scratch, bytes, piece);
                }
                std::memcpy(buffer.data() + at, bytes, piece);
                at += piece;
            }
            top[-(joined - 1)] = LuaValue::String(L->g->NewString(buffer.data(), at));
        }
        remaining -= joined - 1;
    }
}

// --- numeric for ---------------------------------------------------------------------------------

// Returns true when the loop goes on (the control register updated).
[[gnu::noinline]] bool ForStep(LuaState* L, LuaValue* ra)
{
    if (ra[0].tag != LUA_TNUMBER)
        L->RaiseError("`for' initial value must be a number");
    if (ra[1].tag != LUA_TNUMBER)
        L->RaiseError("`for' limit must be a number");
    if (ra[2].tag != LUA_TNUMBER)
        L->RaiseError("`for' step must be a number");
    const float step = ra[2].n;
    if (step == 0.0f)
        L->RaiseError("`for' step must be not be zero");
    const float index = ra[0].n + step;
    const float limit = ra[1].n;
    if (step > 0.0f ? index <= limit : index >= limit) {
        ra[0] = LuaValue::Number(index);
        return true;
    }
    return false;
}

// --- closures ------------------------------------------------------------------------------------

// Builds the closure of CLOSURE from its capture and keep pseudo-instructions at pc (the caller
// steps over them).
[[gnu::noinline]] LuaClosure* MakeClosure(LuaState* L, LuaClosure* parent, LuaProto* proto, LuaValue* base,
                                          const LuaValue* k, const LuaInstruction* pc)
{
    LuaClosure* closure = L->g->NewClosure(proto);
    for (uint32_t j = 0; j < proto->num_upvalues; ++j) {
        const LuaInstruction pseudo = *pc++;
        const int b = GetB(pseudo);
        switch (GetOp(pseudo)) {
        case OP_GETUPVAL: closure->UpValue(j) = parent->UpValue(static_cast<uint32_t>(b)); break;
        case OP_GETKEEP: closure->UpValue(j) = parent->Keep(static_cast<uint32_t>(b)); break;
        default: closure->UpValue(j) = L->FindUpValue(base + b); break;
        }
    }
    for (uint32_t j = 0; j < proto->NumKeeps(); ++j) {
        const LuaInstruction pseudo = *pc++;
        LuaUpValue* cell = L->g->NewUpValue();
        switch (GetOp(pseudo)) {
        case OP_LOADK: cell->value = k[GetBx(pseudo)]; break;
        case OP_LOADBOOL: cell->value = LuaValue::Boolean(GetB(pseudo) != 0); break;
        default: cell->value = LuaValue(); break;
        }
        closure->Keep(j) = cell;
    }
    return closure;
}

// --- tables ------------------------------------------------------------------------------------

// Reserves room for the list items a constructor announces (B: the count rounded up, as
// three bits of mantissa and an exponent), so filling them allocates once. The array's size,
// which decides where keys go, stays 0.
inline void ReserveListItems(LuaTable* t, int hint)
{
    const int exponent = hint >> 3;
    if (hint != 0 && exponent <= 16)
        t->array.reserve(static_cast<size_t>(hint & 7) << exponent);
}

// --- script calls --------------------------------------------------------------------------------

// Enters a script function with fixed parameters whose frame fits the stack and whose record
// fits the record array (the caller checked both): the same frame EnterScript lays out, with
// every record field written once.
// Missing parameters and the registers the code may read before writing start as nil; the
// rest may hold what an earlier frame left (the collector clears the stack above the top, so
// that is never a freed object). Extra arguments are dropped.
[[gnu::noinline]] void FillFrame(LuaValue* base, int args, const LuaProto* p)
{
    for (LuaValue* v = base + (args < p->num_params ? args : p->num_params); v < base + p->run_fill_end; ++v)
        *v = LuaValue();
}

inline void EnterFixedFrame(LuaState* L, LuaValue* func, const LuaProto* p, int size, int args)
{
    LuaValue* base = func + 1;
    if (args != p->run_args_without_fill)
        FillFrame(base, args, p);
    LuaCallInfo* record = ++LuaVM::ci(L);
    ++LuaVM::ci_index(L);
    record->base = base;
    record->top = base + size;
    record->flags = LUA_CI_SAVEDPC;
    record->saved_pc = p->run_code.data();
    record->tail_calls = 0;
    record->name = nullptr;
    LuaVM::base(L) = base;
    LuaVM::top(L) = record->top;
}

} // namespace

// --- shared with the call machinery ------------------------------------------------------------

void LuaProto::PrepareToRun()
{
    if (run_code.size() != code.size()) {
        run_code = code;
        for (size_t pc = 0; pc < run_code.size(); ++pc) {
            if (GetOp(run_code[pc]) == OP_CLOSURE) {
                // The capture and keep pseudo-instructions after it stay as they are.
                const auto nested = static_cast<size_t>(GetBx(run_code[pc]));
                if (nested < protos.size() && protos[nested])
                    pc += protos[nested]->num_upvalues + protos[nested]->NumKeeps();
                continue;
            }
            run_code[pc] = RunForm(run_code[pc], constants);
        }
    }
    if (field_slots.size() != code.size())
        field_slots.assign(code.size(), 0);
    run_frame_size = is_vararg ? (1 << 24) : FrameSize();
    run_fill_end = fill_end < num_params ? num_params : fill_end;
    if (run_fill_end > FrameSize())
        run_fill_end = FrameSize();
    run_args_without_fill = run_fill_end == num_params ? num_params : -1;
    field_slot_offset = reinterpret_cast<intptr_t>(field_slots.data()) - reinterpret_cast<intptr_t>(run_code.data());
}

namespace {

// Decimal digits of n, written backwards from end; returns the first.
char* WriteDigits(uint64_t n, char* end)
{
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

// The text snprintf gives for an integral x: "%g" prints every digit below a million,
// "%.0f" prints the exact value. Returns -1 for values left to snprintf.
int FormatIntegralNumber(float x, char* out, int size)
{
    if (!(x == std::trunc(x)) || x <= -1000000.0f || x >= 18446744073709551616.0f)
        return -1;
    char digits[24];
    char* end = digits + sizeof digits;
    char* first;
    if (x < 0.0f || (x == 0.0f && std::signbit(x))) {
        first = WriteDigits(static_cast<uint64_t>(-static_cast<double>(x)), end);
        *--first = '-';
    } else {
        first = WriteDigits(static_cast<uint64_t>(x), end);
    }
    const int n = static_cast<int>(end - first);
    if (n >= size)
        return -1;
    std::memcpy(out, first, static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

} // namespace

int LuaFormatConcatNumber(float x, char* out, int size)
{
    const int integral = FormatIntegralNumber(x, out, size);
    if (integral >= 0)
        return integral;
    const double d = x;
    const int n = x < 100000.0f ? std::snprintf(out, static_cast<size_t>(size), "%g", d)
                                : std::snprintf(out, static_cast<size_t>(size), "%.0f", d);
    return n < 0 ? 0 : (n >= size ? size - 1 : n);
}

LuaValue* LuaMoveResults(LuaValue* dst, LuaValue* src, int count, int wanted)
{
    const int kept = (wanted < 0 || count < wanted) ? count : wanted;
    if (dst != src)
        for (int i = 0; i < kept; ++i)
            dst[i] = src[i];
    LuaValue* end = dst + kept;
    for (; wanted >= 0 && end < dst + wanted; ++end)
        *end = LuaValue();
    return end;
}

namespace {

// LuaCallNative, inline in the interpreter's CALL.
[[gnu::always_inline]] inline int CallNative(LuaState* L, LuaValue* func, LuaCFunction f, const char* name, uint32_t flags)
{
    LuaCallInfo* record = LuaVM::ci(L) + 1;
    if (record != LuaVM::end_ci(L) && LuaVM::stack_last(L) - LuaVM::top(L) >= LUA_NATIVE_SLOTS + 1) {
        // The record array and the stack have room: the record is written in place.
        LuaVM::ci(L) = record;
        ++LuaVM::ci_index(L);
        record->base = func + 1;
        record->top = LuaVM::top(L) + LUA_NATIVE_SLOTS;
        record->flags = flags;
        record->saved_pc = nullptr;
        record->tail_calls = 0;
        record->name = name;
    } else {
        const ptrdiff_t at = func - LuaVM::stack(L);
        L->PushCallInfo();
        L->EnsureNativeSlots();
        record = LuaVM::ci(L);
        record->base = LuaVM::stack(L) + at + 1;
        record->top = LuaVM::top(L) + LUA_NATIVE_SLOTS;
        record->flags = flags;
        record->name = name;
    }
    LuaVM::base(L) = record->base;
    int results = LuaRunNative(L, f);
    const int available = static_cast<int>(LuaVM::top(L) - LuaVM::base(L));
    if (results > available)
        results = available; // a native function cannot hand back more than it pushed
    return results;
}

} // namespace

int LuaCallNative(LuaState* L, LuaValue* func, LuaCFunction f, const char* name, uint32_t flags)
{
    return CallNative(L, func, f, name, flags);
}

int LuaTableIterator(LuaState* L)
{
    LuaValue* t = L->Slot(1);
    if (!t || t->tag != LUA_TTABLE) {
        L->PushNil();
        return 1;
    }
    LuaTable* table = t->t;
    LuaValue key = table->cursor;
    LuaValue value;
    if (!table->Next(key, value)) {
        L->PushNil(); // the cursor stays at the end, so a loop sharing it ends too
        return 1;
    }
    table->cursor = key;
    L->Push(value);
    L->Push(key);
    return 2;
}

void LuaState::OperationError(const char* op, const LuaValue& v)
{
    RaiseError(std::string("Can not ") + op + " type " + TypeName(v.tag));
}

// --- the loop ----------------------------------------------------------------------------------

LuaValue* LuaState::Execute()
{
    LuaState* const L = this;
    RunClock clock(L);
    // pc, base, the constants and the closure's cells live in registers; the record learns pc
    // (saved_pc) only before something that can raise, yield or call.
    const LuaInstruction* pc = L->ci->saved_pc;
    LuaValue* base = nullptr;
    LuaInstruction i = 0;
    const LuaValue* k = nullptr;
    LuaUpValue* const* cells = nullptr;
    intptr_t slot_offset = 0;

    auto enter_closure = [&](const LuaClosure* f) {
        const LuaProto* p = f->proto;
        k = p->constants.data();
        cells = f->cells.data();
        slot_offset = p->field_slot_offset;
    };
    // The slot guess of the running instruction: its word of field_slots lies slot_offset
    // bytes from the instruction.
    auto slot = [&]() -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(reinterpret_cast<intptr_t>(pc - 1) + slot_offset);
    };
    auto load_frame = [&]() {
        base = L->base;
        enter_closure(base[-1].f);
    };
    auto collect_if_due = [&]() {
        if (L->g->CollectionDue())
            L->g->CheckCollection();
    };
    // Computed where used rather than kept, so that fewer values stay live across calls.
    auto RA = [&]() { return base + GetA(i); };
    auto Cl = [&]() { return base[-1].f; };
    auto rk = [&](int x) -> const LuaValue* { return x >= kRKConstantBase ? k + (x - kRKConstantBase) : base + x; };
    // Operands as the run form's opcodes know them: either kind, a register, a constant.
#define OPERAND_RK(x) rk(x)
#define OPERAND_R(x) (base + (x))
#define OPERAND_K(x) (k + ((x) - kRKConstantBase))
    load_frame();

    // Every instruction ends by fetching and jumping to the next one itself, so that each
    // jump is predicted on its own.
    static const void* const dispatch[64] = {
        &&op_move, &&op_loadk, &&op_loadbool, &&op_loadnil, &&op_getupval, &&op_getkeep, &&op_getglobal,
        &&op_gettable, &&op_setglobal, &&op_setupval, &&op_setkeep, &&op_settable, &&op_newtable, &&op_self,
        &&op_add, &&op_sub, &&op_mul, &&op_div, &&op_pow, &&op_unm, &&op_not, &&op_concat, &&op_jmp, &&op_eq,
        &&op_lt, &&op_le, &&op_test, &&op_call, &&op_call, &&op_return, &&op_forloop, &&op_tforloop,
        &&op_tforprep, &&op_setlist, &&op_setlist, &&op_close, &&op_closure,
        &&op_add_rr, &&op_add_rk, &&op_add_kr, &&op_sub_rr, &&op_sub_rk, &&op_sub_kr,
        &&op_mul_rr, &&op_mul_rk, &&op_mul_kr, &&op_div_rr, &&op_div_rk, &&op_div_kr,
        &&op_eq_rr, &&op_eq_rk, &&op_eq_kr, &&op_lt_rr, &&op_lt_rk, &&op_lt_kr, &&op_le_rr, &&op_le_rk, &&op_le_kr,
        &&op_gettable_r, &&op_gettable_s, &&op_settable_s, &&op_self_s,
        &&op_bad, &&op_bad};
    static_assert(kLuaOpCount == 37 && OP_CLOSURE == 36 && OP_SETLISTO == 34 && OP_TAILCALL == 28,
                  "the dispatch table follows the opcode order");
    static_assert(RUN_ADD_RR == kLuaOpCount && RUN_SELF_S == 61, "then the run form's own opcodes");
#define NEXT_INSTRUCTION()                                                   \
    do {                                                                     \
        i = *pc++;                                                           \
        goto* dispatch[GetOp(i)];                                            \
    } while (false)
#define SAVE_PC() (L->ci->saved_pc = pc)
    // Where control can come back (backward jumps and calls): the run-time limit is looked at
    // on every 16th pass, so straight code between two passes is bounded by a function's length.
    // It runs before the jump, so a limit error names the line of the loop's own jump.
#define LOOP_POINT()                                                         \
    do {                                                                     \
        if (L->time_limit_ms != 0 && (clock.counter++ & 15u) == 0) {         \
            SAVE_PC();                                                       \
            clock.Check(L);                                                  \
        }                                                                    \
    } while (false)
    // A test that holds runs the jump after it (always a JMP) at once.
#define TAKE_TEST_JUMP()                                                     \
    do {                                                                     \
        const LuaInstruction jump = *pc;                                     \
        if (GetOp(jump) != OP_JMP) {                                         \
            NEXT_INSTRUCTION();                                              \
        }                                                                    \
        const int offset = GetSBx(jump);                                     \
        if (offset < 0) {                                                    \
            LOOP_POINT();                                                    \
            pc += offset + 1;                                                \
            collect_if_due();                                                \
        } else {                                                             \
            pc += offset + 1;                                                \
        }                                                                    \
    } while (false)

    NEXT_INSTRUCTION();
    {
        {
        op_move:
            *RA() = base[GetB(i)];
            NEXT_INSTRUCTION();
        op_loadk:
            *RA() = k[GetBx(i)];
            NEXT_INSTRUCTION();
        op_loadbool:
            *RA() = LuaValue::Boolean(GetB(i) != 0);
            if (GetC(i) != 0)
                ++pc;
            NEXT_INSTRUCTION();
        op_loadnil:
            for (LuaValue* v = RA(); v <= base + GetB(i); ++v)
                *v = LuaValue();
            NEXT_INSTRUCTION();
        op_getupval:
            *RA() = *cells[GetB(i)]->v;
            NEXT_INSTRUCTION();
        op_getkeep:
            *RA() = *Cl()->Keep(static_cast<uint32_t>(GetB(i)))->v;
            NEXT_INSTRUCTION();
        op_getglobal: {
            const LuaValue& name = k[GetBx(i)];
            *RA() = name.tag == LUA_TSTRING ? CachedGetString(L->globals, name.s, slot()) : L->globals->Get(name);
            NEXT_INSTRUCTION();
        }
#define GETTABLE(key_operand, get)                                           \
    {                                                                        \
        const LuaValue* rb = base + GetB(i);                                 \
        const LuaValue* key = key_operand(GetC(i));                          \
        if (rb->tag == LUA_TTABLE) {                                         \
            LuaValue* ra = RA();                                             \
            const LuaValue& v = get(rb->t, *key, slot());                    \
            if (v.tag == LUA_TNIL && rb->t->strict) {                        \
                SAVE_PC();                                                   \
                L->RaiseError("Attempt to access non-existant member in table with strick members"); \
            }                                                                \
            *ra = v;                                                         \
        } else {                                                             \
            SAVE_PC();                                                       \
            const LuaValue v = GetMember(L, *rb, *key);                      \
            base = L->base;                                                  \
            *RA() = v;                                                       \
        }                                                                    \
        NEXT_INSTRUCTION();                                                  \
    }
        op_gettable:
            GETTABLE(OPERAND_RK, CachedGet)
        op_gettable_r:
            GETTABLE(OPERAND_R, CachedGet)
        op_gettable_s:
            GETTABLE(OPERAND_K, CachedGetField)
#undef GETTABLE
        op_setglobal: {
            if (RA()->bits == reinterpret_cast<uintptr_t>(Cl())) {
                SAVE_PC();
                L->RaiseError("function can not assign self to something else");
            }
            const LuaValue& name = k[GetBx(i)];
            LuaTableNode* node = name.tag == LUA_TSTRING ? L->globals->StringNodeAt(slot(), name.s) : nullptr;
            if (!node) {
                node = L->globals->FindNode(name);
                if (node)
                    slot() = L->globals->SlotOf(node);
            }
            if (!node) {
                SAVE_PC();
                L->RaiseError("Attempt to set non-existant global variable");
            }
            node->value = *RA();
            NEXT_INSTRUCTION();
        }
        op_setupval:
            if (RA()->bits == reinterpret_cast<uintptr_t>(Cl())) {
                SAVE_PC();
                L->RaiseError("function can not assign self to something else");
            }
            *cells[GetB(i)]->v = *RA();
            NEXT_INSTRUCTION();
        op_setkeep:
            if (RA()->bits == reinterpret_cast<uintptr_t>(Cl())) {
                SAVE_PC();
                L->RaiseError("function can not assign self to something else");
            }
            *Cl()->Keep(static_cast<uint32_t>(GetB(i)))->v = *RA();
            NEXT_INSTRUCTION();
#define SETTABLE(key_operand, set)                                           \
    {                                                                        \
        const LuaValue* key = key_operand(GetB(i));                          \
        const LuaValue* value = rk(GetC(i));                                 \
        if (RA()->tag == LUA_TTABLE) {                                       \
            if (RA()->t->read_only) {                                        \
                SAVE_PC();                                                   \
                L->OperationError("index read-only", *RA());                 \
            }                                                                \
            set(RA()->t, *key, *value, slot());                              \
        } else {                                                             \
            SAVE_PC();                                                       \
            SetMember(L, *RA(), *key, *value);                               \
            base = L->base;                                                  \
        }                                                                    \
        NEXT_INSTRUCTION();                                                  \
    }
        op_settable:
            SETTABLE(OPERAND_RK, CachedSet)
        op_settable_s:
            SETTABLE(OPERAND_K, CachedSetField)
#undef SETTABLE
        op_newtable: {
            LuaValue* ra = RA();
            const int hint = GetB(i);
            LuaTable* t = L->g->NewTable();
            ReserveListItems(t, hint);
            *ra = LuaValue::Table(t);
            collect_if_due();
            NEXT_INSTRUCTION();
        }
#define SELF(key_operand, get)                                               \
    {                                                                        \
        const LuaValue object = base[GetB(i)];                               \
        const LuaValue* key = key_operand(GetC(i));                          \
        LuaValue* ra = RA();                                                 \
        ra[1] = object;                                                      \
        if (object.tag == LUA_TTABLE) {                                      \
            *ra = get(object.t, *key, slot());                               \
        } else {                                                             \
            SAVE_PC();                                                       \
            const LuaValue v = GetMember(L, object, *key);                   \
            base = L->base;                                                  \
            *RA() = v;                                                       \
        }                                                                    \
        NEXT_INSTRUCTION();                                                  \
    }
        op_self:
            SELF(OPERAND_RK, CachedGet)
        op_self_s:
            SELF(OPERAND_K, CachedGetField)
#undef SELF
#define ARITHMETIC(b_operand, c_operand, expression)                          \
    {                                                                        \
        const LuaValue* b = b_operand(GetB(i));                              \
        const LuaValue* c = c_operand(GetC(i));                              \
        if (b->tag != LUA_TNUMBER || c->tag != LUA_TNUMBER) {                \
            SAVE_PC();                                                       \
            ArithmeticError(L, *b, *c);                                      \
        }                                                                    \
        *RA() = expression;                                                  \
        NEXT_INSTRUCTION();                                                  \
    }
#define SUM LuaValue::Number(b->n + c->n)
#define DIFFERENCE LuaValue::Number(b->n - c->n)
#define PRODUCT LuaValue::Number(b->n * c->n)
#define QUOTIENT (c->n == 0.0f ? LuaValue() : LuaValue::Number(b->n / c->n))
        op_add:
            ARITHMETIC(OPERAND_RK, OPERAND_RK, SUM)
        op_add_rr:
            ARITHMETIC(OPERAND_R, OPERAND_R, SUM)
        op_add_rk:
            ARITHMETIC(OPERAND_R, OPERAND_K, SUM)
        op_add_kr:
            ARITHMETIC(OPERAND_K, OPERAND_R, SUM)
        op_sub:
            ARITHMETIC(OPERAND_RK, OPERAND_RK, DIFFERENCE)
        op_sub_rr:
            ARITHMETIC(OPERAND_R, OPERAND_R, DIFFERENCE)
        op_sub_rk:
            ARITHMETIC(OPERAND_R, OPERAND_K, DIFFERENCE)
        op_sub_kr:
            ARITHMETIC(OPERAND_K, OPERAND_R, DIFFERENCE)
        op_mul:
            ARITHMETIC(OPERAND_RK, OPERAND_RK, PRODUCT)
        op_mul_rr:
            ARITHMETIC(OPERAND_R, OPERAND_R, PRODUCT)
        op_mul_rk:
            ARITHMETIC(OPERAND_R, OPERAND_K, PRODUCT)
        op_mul_kr:
            ARITHMETIC(OPERAND_K, OPERAND_R, PRODUCT)
        op_div:
            ARITHMETIC(OPERAND_RK, OPERAND_RK, QUOTIENT)
        op_div_rr:
            ARITHMETIC(OPERAND_R, OPERAND_R, QUOTIENT)
        op_div_rk:
            ARITHMETIC(OPERAND_R, OPERAND_K, QUOTIENT)
        op_div_kr:
            ARITHMETIC(OPERAND_K, OPERAND_R, QUOTIENT)
        op_pow:
            ARITHMETIC(OPERAND_RK, OPERAND_RK,
                       LuaValue::Number(static_cast<float>(std::pow(static_cast<double>(b->n), static_cast<double>(c->n)))))
#undef SUM
#undef DIFFERENCE
#undef PRODUCT
#undef QUOTIENT
#undef ARITHMETIC
        op_unm: {
            const LuaValue* b = base + GetB(i);
            if (b->tag != LUA_TNUMBER) {
                SAVE_PC();
                L->OperationError("do arithimetic on", *b);
            }
            *RA() = LuaValue::Number(-b->n);
            NEXT_INSTRUCTION();
        }
        op_not:
            *RA() = LuaValue::Boolean(!LuaIsTrue(base[GetB(i)]));
            NEXT_INSTRUCTION();
        op_concat:
            SAVE_PC();
            Concat(L, base + GetB(i), base + GetC(i));
            *RA() = base[GetB(i)];
            collect_if_due();
            NEXT_INSTRUCTION();
        op_jmp:
            if (GetSBx(i) < 0) {
                LOOP_POINT();
                pc += GetSBx(i);
                collect_if_due();
            } else {
                pc += GetSBx(i);
            }
            NEXT_INSTRUCTION();
#define COMPARE_EQUAL(b_operand, c_operand)                                  \
    {                                                                        \
        /* Two values without handlers compare raw; only handles may call out. */ \
        const LuaValue* b = b_operand(GetB(i));                              \
        const LuaValue* c = c_operand(GetC(i));                              \
        bool outcome;                                                        \
        if (b->tag < LUA_TFIRSTHANDLETYPE && c->tag < LUA_TFIRSTHANDLETYPE) { \
            outcome = b->tag == c->tag &&                                    \
                      (b->tag == LUA_TNUMBER ? b->n == c->n : (b->tag == LUA_TNIL || b->bits == c->bits)); \
        } else {                                                             \
            SAVE_PC();                                                       \
            outcome = Equal(L, *b, *c);                                      \
            base = L->base;                                                  \
        }                                                                    \
        if (outcome != (GetA(i) != 0))                                       \
            ++pc;                                                            \
        else                                                                 \
            TAKE_TEST_JUMP();                                                \
        NEXT_INSTRUCTION();                                                  \
    }
#define COMPARE_ORDER(b_operand, c_operand, op, which)                       \
    {                                                                        \
        const LuaValue* b = b_operand(GetB(i));                              \
        const LuaValue* c = c_operand(GetC(i));                              \
        bool outcome;                                                        \
        if (b->tag == LUA_TNUMBER && c->tag == LUA_TNUMBER) {                \
            outcome = b->n op c->n;                                          \
        } else {                                                             \
            SAVE_PC();                                                       \
            outcome = Ordered(L, *b, *c, which);                             \
            base = L->base;                                                  \
        }                                                                    \
        if (outcome != (GetA(i) != 0))                                       \
            ++pc;                                                            \
        else                                                                 \
            TAKE_TEST_JUMP();                                                \
        NEXT_INSTRUCTION();                                                  \
    }
        op_eq:
            COMPARE_EQUAL(OPERAND_RK, OPERAND_RK)
        op_eq_rr:
            COMPARE_EQUAL(OPERAND_R, OPERAND_R)
        op_eq_rk:
            COMPARE_EQUAL(OPERAND_R, OPERAND_K)
        op_eq_kr:
            COMPARE_EQUAL(OPERAND_K, OPERAND_R)
        op_lt:
            COMPARE_ORDER(OPERAND_RK, OPERAND_RK, <, Compare::Less)
        op_lt_rr:
            COMPARE_ORDER(OPERAND_R, OPERAND_R, <, Compare::Less)
        op_lt_rk:
            COMPARE_ORDER(OPERAND_R, OPERAND_K, <, Compare::Less)
        op_lt_kr:
            COMPARE_ORDER(OPERAND_K, OPERAND_R, <, Compare::Less)
        op_le:
            COMPARE_ORDER(OPERAND_RK, OPERAND_RK, <=, Compare::LessEqual)
        op_le_rr:
            COMPARE_ORDER(OPERAND_R, OPERAND_R, <=, Compare::LessEqual)
        op_le_rk:
            COMPARE_ORDER(OPERAND_R, OPERAND_K, <=, Compare::LessEqual)
        op_le_kr:
            COMPARE_ORDER(OPERAND_K, OPERAND_R, <=, Compare::LessEqual)
#undef COMPARE_EQUAL
#undef COMPARE_ORDER
        op_test: {
            const LuaValue* rb = base + GetB(i);
            if (!LuaIsTrue(*rb) == (GetC(i) != 0)) {
                ++pc;
            } else {
                if (GetA(i) != kNoRegister)
                    *RA() = *rb;
                TAKE_TEST_JUMP();
            }
            NEXT_INSTRUCTION();
        }
        op_call: {
            LOOP_POINT();
            LuaValue* ra = RA();
            if (GetB(i) != 0)
                L->top = ra + GetB(i);
            if (ra->tag == LUA_TFUNCTION && GetOp(i) == OP_CALL) {
                const int args = GetB(i) != 0 ? GetB(i) - 1 : static_cast<int>(L->top - (ra + 1));
                LuaCallInfo* caller = L->ci;
                caller->saved_pc = pc;
                caller->flags |= LUA_CI_FROM_VM | LUA_CI_SAVEDPC;
                const LuaClosure* callee = ra->f;
                const LuaProto* p = callee->proto;
                const int size = p->run_frame_size;
                if (caller + 1 == L->end_ci || L->stack_last - (ra + 1) < size) {
                    L->EnterScript(ra, nullptr); // vararg table, more records or a larger stack
                    pc = L->ci->saved_pc;
                    load_frame();
                    if (p->is_vararg)
                        collect_if_due(); // the entry made the vararg table
                } else {
                    EnterFixedFrame(L, ra, p, size, args);
                    pc = p->run_code.data();
                    base = ra + 1;
                    enter_closure(callee);
                }
                NEXT_INSTRUCTION();
            }
            SAVE_PC();
            if (ra->tag >= LUA_TFIRSTHANDLETYPE) {
                const LuaHandleType* type = HandleTypeOf(L, *ra);
                if (type && type->call)
                    *ra = LuaValue::CFunction(type->call);
            }
            if (ra->tag == LUA_TCFUNCTION) {
                L->ci->flags |= LUA_CI_SAVEDPC;
                const int results = CallNative(L, ra, ra->c, nullptr, LUA_CI_NATIVE);
                if (results < 0)
                    return nullptr; // suspended: the native record stays current; the frame resumes at pc
                LuaValue* first = L->top - results;
                --L->ci; // the native record lies above this frame's
                --L->ci_index;
                L->base = base = L->ci->base;
                const int wanted = GetC(i) - 1;
                LuaValue* end = LuaMoveResults(RA(), first, results, wanted);
                L->top = wanted >= 0 ? L->ci->top : end;
                NEXT_INSTRUCTION();
            }
            if (ra->tag != LUA_TFUNCTION)
                L->OperationError("call", *ra);
            // A tail call of a script function reuses the record.
            if (L->open_upvalues)
                L->CloseUpValues(base);
            LuaValue* func = base - 1;
            const ptrdiff_t count = L->top - ra;
            for (ptrdiff_t j = 0; j < count; ++j)
                func[j] = ra[j];
            L->top = func + count;
            LuaReenterScript(L, func);
            pc = L->ci->saved_pc;
            load_frame();
            // A loop of tail calls has no backward jump: each entry is a safe point.
            collect_if_due();
            NEXT_INSTRUCTION();
        }
        op_return: {
            LuaValue* first = RA();
            if (GetB(i) != 0)
                L->top = first + GetB(i) - 1;
            if (L->open_upvalues && L->open_upvalues->v >= base)
                L->CloseUpValues(base);
            LuaCallInfo* callee = L->ci;
            if (!(callee[-1].flags & LUA_CI_FROM_VM)) {
                callee->saved_pc = pc;
                callee->flags |= LUA_CI_SAVEDPC;
                return first;
            }
            // The callee's record is dropped here, so it needs no final position.
            const int count = static_cast<int>(L->top - first);
            LuaValue* func = base - 1;
            LuaCallInfo* caller = callee - 1; // never the base record, which no CALL made
            L->ci = caller;
            --L->ci_index;
            pc = caller->saved_pc;
            const int asked = GetC(pc[-1]) - 1;
            if (asked == 1) {
                *func = count > 0 ? *first : LuaValue();
                L->top = caller->top;
            } else {
                LuaValue* end = LuaMoveResults(func, first, count, asked);
                L->top = asked >= 0 ? caller->top : end;
            }
            // A resumed thread returns to callers that an earlier run entered.
            caller->flags &= ~LUA_CI_FROM_VM;
            L->base = base = caller->base;
            enter_closure(base[-1].f);
            NEXT_INSTRUCTION();
        }
        op_forloop: {
            LuaValue* ra = RA();
            if (ra[0].tag == LUA_TNUMBER && ra[1].tag == LUA_TNUMBER && ra[2].tag == LUA_TNUMBER && ra[2].n != 0.0f) {
                const float step = ra[2].n;
                const float index = ra[0].n + step;
                if (step > 0.0f ? index <= ra[1].n : index >= ra[1].n) {
                    ra[0] = LuaValue::Number(index);
                    LOOP_POINT();
                    pc += GetSBx(i);
                    collect_if_due();
                }
            } else {
                SAVE_PC();
                if (ForStep(L, ra)) {
                    LOOP_POINT();
                    pc += GetSBx(i);
                    collect_if_due();
                }
            }
            NEXT_INSTRUCTION();
        }
        op_tforloop: {
            int c = GetC(i);
            LuaValue* ra = RA();
            const ptrdiff_t at = ra - L->stack;
            LuaValue* call = ra + c + 3;
            call[0] = ra[0];
            call[1] = ra[1];
            call[2] = ra[2];
            L->top = call + 3;
            SAVE_PC();
            L->Call(nullptr, call, c + 1);
            base = L->base;
            c = GetC(pc[-1]);
            LuaValue* loop = L->stack + at;
            L->top = L->ci->top;
            call = loop + c + 3;
            for (int j = 0; j <= c; ++j)
                loop[2 + j] = call[j];
            if (loop[2].tag == LUA_TNIL)
                ++pc;
            NEXT_INSTRUCTION();
        }
        op_tforprep:
            if (RA()->tag == LUA_TTABLE) {
                RA()->t->cursor = LuaValue();
                RA()[1] = RA()[0];
                RA()[0] = LuaValue::CFunction(&LuaTableIterator);
            } else if (RA()->tag != LUA_TFUNCTION && RA()->tag != LUA_TCFUNCTION) {
                SAVE_PC();
                L->OperationError("for-in loop", *RA());
            }
            pc += GetSBx(i);
            NEXT_INSTRUCTION();
        op_setlist: {
            const int bx = GetBx(i);
            int count = (bx & (kFieldsPerFlush - 1)) + 1;
            if (GetOp(i) == OP_SETLISTO) {
                count = static_cast<int>(L->top - RA()) - 1;
                L->top = L->ci->top;
            }
            LuaValue* ra = RA();
            if (ra->tag == LUA_TTABLE) {
                const int first = bx - (bx & (kFieldsPerFlush - 1));
                for (int j = 1; j <= count; ++j)
                    ra->t->SetInt(first + j, ra[j]);
            }
            NEXT_INSTRUCTION();
        }
        op_close:
            L->CloseUpValues(RA());
            NEXT_INSTRUCTION();
        op_closure: {
            LuaValue* ra = RA();
            LuaProto* proto = Cl()->proto->protos[static_cast<size_t>(GetBx(i))];
            LuaClosure* closure = MakeClosure(L, Cl(), proto, base, k, pc);
            pc += proto->num_upvalues + proto->NumKeeps();
            *ra = LuaValue::Function(closure);
            collect_if_due();
            NEXT_INSTRUCTION();
        }
        op_bad:
            L->InternalError("bad opcode");
        }
    }
#undef OPERAND_RK
#undef OPERAND_R
#undef OPERAND_K
#undef TAKE_TEST_JUMP
#undef LOOP_POINT
#undef SAVE_PC
#undef NEXT_INSTRUCTION
}

bool LuaState::RunTimeLimitPassed() const
{
    if (time_limit_ms == 0 || run_start_ns == 0)
        return false;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return now - run_start_ns > static_cast<int64_t>(time_limit_ms) * 1000000;
}
