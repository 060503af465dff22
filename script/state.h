// Script threads (LuaState) and the universe they share (LuaGlobalState).
//
// Threads: a universe and all its threads are used by one thread of the program at a time; the
// runtime takes no locks and keeps no process-wide mutable state, so separate universes may run on
// separate program threads at once.
//
// Stack invariants: stack <= base <= top <= stack_last < stack + stack_size; stack_last leaves 5
// spare slots. Pushes do not grow the stack: every native call is given 20 free slots. Pointers
// into the stack (top, base, call records, open cells) move together in ReallocStack.
//
// Positions: i >= 1 is the i-th value above the base, i <= 0 counts from the top (-1 the topmost).
// The argument readers instead take pos counted from 0 at the base plus the printed number n.
#pragma once

#include "script/exception.h"
#include "script/function.h"
#include "script/handle_type.h"
#include "script/object.h"
#include "script/object_ref.h"
#include "script/string.h"
#include "script/table.h"
#include "script/value.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class LuaState;
class CLuaTable;

// Receives every script error text (zero-terminated).
using LuaMessageHook = void (*)(const char* text);
// Reads a whole file: a new[]-allocated buffer and its length, or null. The lexer delete[]s it.
using LuaIncludeReader = char* (*)(const char* file_name, size_t* out_length);

enum LuaCallFlags : uint32_t {
    LUA_CI_NATIVE = 0x1,
    LUA_CI_FROM_VM = 0x4,   // entered by CALL: a RETURN continues the caller in the same run
    LUA_CI_SAVEDPC = 0x8,   // saved_pc is valid
    LUA_CI_SUSPENDED = 0x10, // yielded
    LUA_CI_HANDLER = 0x20,  // a handle-type handler call; tracebacks skip it
};

struct LuaCallInfo {
    LuaValue* base = nullptr; // the function sits just below
    LuaValue* top = nullptr;  // highest slot the frame may use
    uint32_t flags = 0;
    const uint32_t* saved_pc = nullptr; // a running frame writes it before it can raise or call
    int32_t tail_calls = 0;
    const char* name = nullptr;    // name native code called the function by, or null
};

constexpr int LUA_NATIVE_SLOTS = 20;    // free slots every native call gets
constexpr int LUA_STACK_SPARE = 5;      // slots beyond the stack limit
constexpr int LUA_MAX_CALL_INFOS = 4096;
constexpr int LUA_MAX_NATIVE_DEPTH = 200;
constexpr int LUA_RESERVED_WORDS = 23;
constexpr size_t LUA_FIRST_THRESHOLD = 0x400000;

// Costs counted in the universe's byte count.
constexpr size_t LUA_STRING_COST = 28; // plus the length
constexpr size_t LUA_TABLE_COST = 68;
constexpr size_t LUA_CELL_COST = 20;
constexpr size_t LUA_PROTO_COST = 148;

class LuaGlobalState {
public:
    LuaGlobalState();
    ~LuaGlobalState();
    LuaGlobalState(const LuaGlobalState&) = delete;
    LuaGlobalState& operator=(const LuaGlobalState&) = delete;

    // Strings.
    LuaString* NewString(const char* bytes, size_t length);
    LuaString* NewString(std::string_view text) { return NewString(text.data(), text.size()); }
    LuaString* InternCString(const char* text);
    // Replaces the Number in slot by its String ("%.5g") and returns the characters.
    const char* NumberToString(LuaValue* slot);

    // Collectable objects, each entered in its list and counted.
    LuaTable* NewTable();
    LuaProto* NewProto();
    LuaClosure* NewClosure(LuaProto* proto); // cells empty (null)
    LuaUpValue* NewUpValue();                // closed, holding nil

    // Collector.
    void FullCollection();
    // Runs a collection when the byte count has reached the threshold and raises the threshold to
    // twice what is left (never lowering it). Called when a call, resume or compile finishes,
    // and by the interpreter at its safe points when CollectionDue says so.
    void CheckCollection();
    bool CollectionDue() const { return bytes_ >= threshold_; }
    size_t ByteCount() const { return bytes_; }
    size_t Threshold() const { return threshold_; }

    CLuaObjectRef MakeObjectRef(const LuaValue& v);
    size_t ObjectCopyCount() const { return object_copies_.size(); }

    // Error output: the hook receives every script error text.
    void Message(const char* text) const;
    LuaMessageHook message_hook;
    LuaIncludeReader include_reader;

    // Handle types; references to entries stay valid however many are registered.
    LuaHandleType& AddHandleType(const char* name);
    const LuaHandleType* HandleType(int32_t tag) const;
    size_t HandleTypeCount() const { return handle_types_.size(); }

    LuaString* ReservedWord(int number) const { return reserved_words_[number - 1]; }
    void CreateReservedWords();

    uint32_t StringCount() const { return string_count_; }
    uint32_t StringBucketCount() const { return static_cast<uint32_t>(string_buckets_.size()); }
    uint64_t TableCount() const { return tables_.Count(); }
    uint64_t ClosureCount() const { return closures_.Count(); }
    uint64_t ProtoCount() const { return protos_.Count(); }
    uint64_t UpValueCount() const { return upvalues_.Count(); }

    // Reused by CONCAT.
    std::vector<char> concat_buffer;
    std::set<std::string> handle_type_names;
    LuaState* main_state = nullptr;
    std::string include_folder;
    // Every thread of the universe.
    std::set<LuaState*> threads;

private:
    uint32_t NextId() { return next_id_++; }
    void GrowStringTable();
    void CollectObjectCopies();
    void MarkRoots(class LuaMarker& marker);
    void SweepList(LuaObjectList& list);
    void SweepStrings();
    void FreeObject(LuaObject* o);

    std::vector<LuaString*> string_buckets_;
    uint32_t string_count_ = 0;
    LuaObjectList protos_;
    LuaObjectList closures_;
    LuaObjectList tables_;
    std::vector<LuaTable*> spare_tables_; // freed tables kept for reuse, outside every list
    std::list<std::shared_ptr<CLuaObject>> object_copies_;
    std::deque<LuaHandleType> handle_types_;
    LuaString* reserved_words_[LUA_RESERVED_WORDS] = {};
    size_t bytes_ = 0;
    size_t threshold_ = LUA_FIRST_THRESHOLD;
    uint32_t next_id_ = 1;
    LuaObjectList upvalues_;
};

class LuaState {
public:
    LuaState() = default;
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // --- state and stack ---
    // A new universe owned by this thread, its globals, the reserved words and the standard
    // library. The universe is deleted with this state.
    void Open();
    // Stack and call records of a new thread of universe g sharing globals; enters the thread
    // map.
    void InitStack(LuaGlobalState* g, LuaTable* globals);
    void UnregisterThread();
    void CloseThread();
    void FreeStack();

    int GetTop() const { return static_cast<int>(top - base); }
    void SetTop(int i);
    void SetTopTo(LuaValue* slot);
    void IncTop();
    ptrdiff_t ReallocStack(int slots);
    // At least 21 slots free before a native call.
    void EnsureNativeSlots();
    // need slots must fit below the stack limit before a script frame is entered.
    void EnsureStack(int need);
    // The next call record (growing the array, "stack overflow" beyond 4096) made current.
    LuaCallInfo* PushCallInfo();
    void PopCallInfo();
    // Open cells.
    LuaUpValue* FindUpValue(LuaValue* slot);
    void CloseUpValues(LuaValue* level);

    // The slot at position i, or null outside the frame's values.
    LuaValue* Slot(int i) const;
    int Type(int i) const;
    const char* TypeName(int tag) const;

    // --- pushes (each returns the new number of values above the base) ---
    int PushValue(int i);
    int PushObjectRef(const CLuaObjectRef& ref);
    int PushUnsigned(uint32_t value);
    int PushCString(const char* text);
    int PushString(std::string_view text);
    int PushNumber(float x) { return Push(LuaValue::Number(x)); }
    int PushBoolean(bool b) { return Push(LuaValue::Boolean(b)); }
    int PushNil() { return Push(LuaValue()); }
    int PushHandle(uint64_t payload, int tag = LUA_THANDLE) { return Push(LuaValue::Handle(payload, tag)); }
    int PushCFunction(LuaCFunction f) { return Push(LuaValue::CFunction(f)); }
    int Push(LuaValue v) // by value: growing may move the slot v came from
    {
        if (top >= stack_last)
            IncTop(); // never write past the stack, even when a caller exceeds its margin
        else
            ++top;
        top[-1] = v;
        return GetTop();
    }
    CLuaTable PushNewTable();
    int PushTableCopy(int i);
    // A new stack object of the standard library's class table (lib_class.cpp).
    int PushNewStack();

    // --- reads ---
    float ToNumber(int i) const;
    int32_t ToInteger(int i) const;
    bool ToBoolean(int i) const;
    const char* ToString(int i);
    uint64_t ToHandle(int i) const;
    CLuaObjectRef ToStringRef(int i) const;
    CLuaObjectRef GetObjectRef(int i) const;
    bool IsNil(int i) const { return Type(i) == LUA_TNIL; }
    bool IsBoolean(int i) const { return Type(i) == LUA_TBOOLEAN; }
    bool IsNumber(int i) const { return Type(i) == LUA_TNUMBER; }
    bool IsString(int i) const { return Type(i) == LUA_TSTRING; }
    bool IsTable(int i) const { return Type(i) == LUA_TTABLE; }
    bool IsFunction(int i) const { return Type(i) == LUA_TFUNCTION; }
    bool IsCFunction(int i) const { return Type(i) == LUA_TCFUNCTION; }
    bool IsHandle(int i) const { return Type(i) == LUA_THANDLE; }
    // Member write: t[1]..t[4] of the third value as floats (0 where missing).
    void GetColorFromValue(float rgba[4]) const;
    bool RawEqualsTop(int i) const;

    // --- tables and globals (raw) ---
    void GetTable(int i);
    void SetTable(int i);
    void GetGlobal(const char* name);
    void GetGlobalByKey();
    void SetGlobal();
    void RegisterFunction(const char* name, LuaCFunction f);
    LuaHandleType& RegisterHandleType(const char* name);

    // --- what engine code needs of a state besides the stack API ---
    // A counted reference to any value of this universe.
    CLuaObjectRef MakeObjectRef(const LuaValue& v) const { return g->MakeObjectRef(v); }
    // A String value of this universe holding the text.
    LuaValue StringValue(std::string_view text) const { return LuaValue::String(g->NewString(text)); }
    // The handle types of this universe: the one of a tag (null for none) and their count.
    const LuaHandleType* HandleTypeForTag(int tag) const { return g->HandleType(tag); }
    size_t HandleTypeCount() const { return g->HandleTypeCount(); }
    // The raw value of a global (nil when there is none).
    const LuaValue& GlobalValue(const char* name);
    // The globals table itself, for engine code that walks every global.
    const LuaTable* GlobalTable() const { return globals; }
    // globals[name] = value, raw; a nil value still declares the name.
    void DeclareGlobal(std::string_view name, const LuaValue& value);
    // Compiles and runs a chunk with the table at stack index table_index as its only globals;
    // the state's own globals and the top are back afterwards. 0 on success, 1 otherwise (a
    // compile error runs nothing).
    int RunWithGlobals(int table_index, const char* text, size_t length, const char* chunk_name);
    // The folder of this universe that "#include" directives of chunks compiled from now on
    // resolve against ("" for the working folder).
    void SetIncludeFolder(std::string_view folder);
    const std::string& IncludeFolder() const;
    // Makes this state a new thread of parent's universe that shares parent's globals.
    void InitThread(const LuaState& parent);
    // Back to the start of the function that is the first value on this thread's stack: the
    // call records of a run that has started are dropped and the function stays alone. Returns
    // whether a run had started; a thread with an empty stack is left as it is.
    bool RewindThread();
    // Call records in use above the base one (0: no call runs).
    int CallDepth() const { return ci_index; }
    // The source name of the script function at the first call level above the base; empty
    // when that level is no script function or no call runs.
    std::string FirstLevelSourceName() const;

    // --- argument checks (raise script errors) ---
    void CheckArgCount(int expected, int shown);
    void CheckArgCountEither(int a, int shown_a, int b, int shown_b);
    void CheckArgCountAtLeast(int a, int shown);
    [[noreturn]] void ArgTypeError(int pos, int n, const char* wanted);
    [[noreturn]] void ArgTypeEitherError(int pos, int n, const char* wanted_a, const char* wanted_b);
    [[noreturn]] void SelfTypeError(const char* wanted);
    [[noreturn]] void PropertyTypeError(const char* property, const char* wanted);
    [[noreturn]] void NoMemberError(const char* type_name, const char* key);
    const char* CheckStringArg(int pos, int n);
    void OptStringArg(int pos, int n, std::string& out);
    const char* OptCStringArg(int pos, int n);
    CLuaObjectRef OptStringRefArg();
    bool OptBooleanArg(int pos, int n);
    uint64_t OptHandleArg();
    CLuaObjectRef CheckFunctionArg(int pos, int n);
    CLuaObjectRef OptFunctionArg(int pos, int n);

    // --- errors (reported through the universe's hook, then LuaException) ---
    // error.cpp holds these three; its traceback gives only the first line until the full
    // traceback is written there.
    [[noreturn]] void RaiseError(const char* text);
    [[noreturn]] void RaiseError(const std::string& text) { RaiseError(text.c_str()); }
    void ReportError(const char* text);
    std::string Traceback();
    // "Lua Internal Error " + text, without a traceback; code 1.
    [[noreturn]] void InternalError(const char* text);
    // "Can not " + op + " type " + the value's type name.
    [[noreturn]] void OperationError(const char* op, const LuaValue& v);

    // --- calls into scripts (call.cpp, coroutine.cpp; the interpreter in vm.cpp) ---
    // Calls the function at func with the values above it as arguments and leaves exactly
    // nresults results from func on (-1: all). Errors propagate as LuaException, so callers sit
    // inside CallFunction, Resume, Compile or RunString.
    void Call(const char* name, LuaValue* func, int nresults);
    // The function lies below the nargs topmost values. 0 on success; 1 when it is not a
    // function or the call failed (the state is restored and the error reported once).
    int CallFunction(const char* name, int nargs, int nresults);
    int CallFunctionUnnamed(int nargs);
    // 0: the chunk is pushed as a script function; 1: compile error, top unchanged.
    int Compile(const char* text, size_t length, const char* chunk_name);
    // Compiles and calls the chunk; the top is put back. 0 on success, 1 otherwise.
    int RunString(const char* text, const char* chunk_name);
    // Starts or continues this thread with the nargs topmost values; 0 on a return or a yield.
    int Resume(int nargs);
    // For a native function that scripts called: suspends the thread, keeping one value.
    int Yield();
    // After a caught LuaException: back to the call record saved_index, cells closed, top at
    // the function slot of the call that failed.
    void RestoreAfterError(int saved_index, int saved_depth);
    // Enters the script function at func as CALL does; the new record is current.
    void EnterScript(LuaValue* func, const char* name);
    // Runs from the current script frame until the frame this run was entered for returns
    // (the slot of its first result, results up to top) or a native function yields (null).
    LuaValue* Execute();

    LuaGlobalState* g = nullptr;
    uint32_t time_limit_ms = 0; // 0: none
    int64_t run_start_ns = 0;   // start of the running script run on the steady clock, 0: none

    // True when a script run is under way on this thread and has passed the limit: natives
    // that work long on script-chosen input stop then.
    bool RunTimeLimitPassed() const;

private:
    // The stack, the call records and the globals belong to the virtual machine's files
    // (script/); engine code reaches them only through the calls above.
    friend struct LuaVM;
    friend class LuaGlobalState; // marks the threads' stacks
    LuaValue* top = nullptr;
    LuaValue* base = nullptr;
    LuaValue* stack_last = nullptr;
    LuaValue* stack = nullptr;
    int stack_size = 0;
    LuaCallInfo* ci = nullptr;
    LuaCallInfo* end_ci = nullptr;
    LuaCallInfo* base_ci = nullptr;
    int size_ci = 0;
    int ci_index = 0;
    int native_depth = 0; // script calls made from native code, at most 200
    LuaTable* globals = nullptr;
    LuaUpValue* open_upvalues = nullptr; // ordered by slot, highest first

    const LuaValue& At(int i) const;
    const LuaValue& ArgAt(int pos) const;
    bool ArgMissing(int pos) const;
    void AllocateCallInfos(int count);
    bool owns_universe_ = false;
};

// Chained stores into the table just pushed on a state: each pushes name and value, stores them
// raw into the table below them and pops the two.
class CLuaTable {
public:
    explicit CLuaTable(LuaState* L) : L_(L) {}
    CLuaTable& SetString(const char* name, const char* value);
    CLuaTable& SetNumber(const char* name, float value);
    CLuaTable& SetBoolean(const char* name, bool value);
    CLuaTable& SetFunction(const char* name, LuaCFunction value);
    // Any value given by its tag and payload (table_builder.cpp).
    CLuaTable& SetValue(const char* name, int32_t tag, uint64_t payload);

private:
    CLuaTable& Store(const char* name, const LuaValue& value);
    LuaState* L_;
};

// Puts the top back to its count on entry when the scope ends.
class LuaStackGuard {
public:
    explicit LuaStackGuard(LuaState* L) : L_(L), saved_(L->GetTop()) {}
    ~LuaStackGuard() { L_->SetTop(saved_); }
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

private:
    LuaState* L_;
    int saved_;
};
