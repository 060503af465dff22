// The universe: object creation and accounting, object copies, handle types, reserved words.
#include "script/include_reader.h"
#include "script/message_hook.h"
#include "script/state.h"

void LuaFreeString(LuaString* s);

namespace {

constexpr size_t first_string_buckets = 32;
// Freed tables kept for reuse: enough for a burst of short-lived ones, never a large hoard.
constexpr size_t max_spare_tables = 65536;

const char* const reserved_word_texts[LUA_RESERVED_WORDS] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in", "local",
    "var", "keep", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
};

// Only the cells vary in the charge: two upvalues and one keep variable give 3 * 4 + 8 = 20 bytes.
// NewClosure adds this and FreeObject subtracts it again, so the number of cells must not change
// in between, or bytes_ drifts.
size_t closure_cost(const LuaClosure* f)
{
    return f->cells.size() * 4 + 8;
}

} // namespace

LuaGlobalState::LuaGlobalState()
    : message_hook(&ScriptMessageHook), include_reader(&ScriptIncludeReader),
      string_buckets_(first_string_buckets, nullptr)
{
}

LuaGlobalState::~LuaGlobalState()
{
    for (LuaObjectList* list : {&tables_, &closures_, &upvalues_, &protos_}) {
        while (LuaObject* o = list->Head()) {
            list->Unlink(o);
            FreeObject(o);
        }
    }
    for (LuaString* chain : string_buckets_) {
        while (chain) {
            LuaString* next = chain->chain;
            LuaFreeString(chain);
            chain = next;
        }
    }
    // Runs after the object loop, because FreeObject moves freed tables into spare_tables_ instead
    // of deleting them while there is room.
    for (LuaTable* t : spare_tables_)
        delete t;
    object_copies_.clear();
    for (LuaState* thread : threads)
        thread->g = nullptr; // threads outliving their universe must not reach back into it
}

// The caller unlinks the object first. Its charge comes off bytes_ by the same amount its New
// method added, and the kind picks the type to delete.
void LuaGlobalState::FreeObject(LuaObject* o)
{
    switch (o->kind) {
    case LuaObjectKind::Table:
        bytes_ -= LUA_TABLE_COST;
        if (spare_tables_.size() < max_spare_tables) {
            static_cast<LuaTable*>(o)->Recycle();
            spare_tables_.push_back(static_cast<LuaTable*>(o));
        } else {
            delete static_cast<LuaTable*>(o);
        }
        break;
    case LuaObjectKind::Closure:
        bytes_ -= closure_cost(static_cast<LuaClosure*>(o));
        delete static_cast<LuaClosure*>(o);
        break;
    case LuaObjectKind::UpValue:
        bytes_ -= LUA_CELL_COST;
        delete static_cast<LuaUpValue*>(o);
        break;
    case LuaObjectKind::Proto:
        bytes_ -= LUA_PROTO_COST;
        delete static_cast<LuaProto*>(o);
        break;
    }
}

LuaTable* LuaGlobalState::NewTable()
{
    LuaTable* t;
    if (spare_tables_.empty()) {
        t = new LuaTable;
    } else {
        t = spare_tables_.back();
        spare_tables_.pop_back();
    }
    t->id = NextId();
    tables_.PushBack(t);
    bytes_ += LUA_TABLE_COST;
    return t;
}

LuaProto* LuaGlobalState::NewProto()
{
    auto* p = new LuaProto;
    p->id = NextId();
    protos_.PushBack(p);
    bytes_ += LUA_PROTO_COST;
    return p;
}

LuaClosure* LuaGlobalState::NewClosure(LuaProto* proto)
{
    auto* f = new LuaClosure;
    f->id = NextId();
    f->proto = proto;
    proto->PrepareToRun();
    // Upvalue cells come first, then keep cells, all null until the creator fills them; the
    // collector skips null cells. The size must be set before closure_cost reads it below.
    f->cells.assign(static_cast<size_t>(proto->num_upvalues) + proto->NumKeeps(), nullptr);
    closures_.PushBack(f);
    bytes_ += closure_cost(f);
    return f;
}

LuaUpValue* LuaGlobalState::NewUpValue()
{
    auto* cell = new LuaUpValue;
    cell->id = NextId();
    upvalues_.PushBack(cell);
    bytes_ += LUA_CELL_COST;
    return cell;
}

// The list and the returned reference share one copy. While a reference lives, the use count is
// above 1 and the collector marks the value; once only the list holds it, CollectObjectCopies
// drops it. Nil needs no root and gives an empty reference.
CLuaObjectRef LuaGlobalState::MakeObjectRef(const LuaValue& v)
{
    if (v.tag == LUA_TNIL)
        return CLuaObjectRef();
    auto copy = std::make_shared<CLuaObject>();
    copy->value = v;
    object_copies_.push_back(copy);
    return CLuaObjectRef(std::move(copy), this);
}

void LuaGlobalState::Message(const char* text) const
{
    if (message_hook)
        message_hook(text ? text : "");
}

LuaHandleType& LuaGlobalState::AddHandleType(const char* name)
{
    LuaHandleType& type = handle_types_.emplace_back();
    type.index = static_cast<int32_t>(handle_types_.size() - 1);
    type.name = name;
    handle_type_names.insert(name ? name : "");
    return type;
}

const LuaHandleType* LuaGlobalState::HandleType(int32_t tag) const
{
    if (tag < LUA_TFIRSTHANDLETYPE)
        return nullptr;
    // The test above keeps a negative difference from wrapping to a huge index; tag 8 gives index
    // 0.
    const auto index = static_cast<size_t>(tag - LUA_TFIRSTHANDLETYPE);
    return index < handle_types_.size() ? &handle_types_[index] : nullptr;
}

void LuaGlobalState::CreateReservedWords()
{
    for (int i = 0; i < LUA_RESERVED_WORDS; ++i) {
        reserved_words_[i] = InternCString(reserved_word_texts[i]);
        // The number is one-based, so 0 can mean an ordinary name: "and" gets 1 and "while" 23.
        // The lexer turns it into a token code, so the order here must match its own word list.
        reserved_words_[i]->reserved = i + 1;
    }
}
