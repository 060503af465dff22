// The header every collectable object but strings carries, and the creation-ordered lists the
// universe keeps of them.
//
// The collector (gc.cpp) finds an object's children by its kind:
//   Table   -> iteration cursor, array slots, hash keys and values
//   Closure -> its upvalue and keep cells (the cell, its own slot and the value it points at),
//              then its prototype
//   Proto   -> constants, nested prototypes, names of locals, upvalues and keep variables,
//              source names
//   UpValue -> its own slot and the value it points at
// Strings have only a mark word (string.h); they live in the universe's string table.
//
// `id` is the universe's creation counter at the object's birth: table keys that are objects hash
// by it, never by address, so that every machine traverses tables alike.
#pragma once

#include <cstdint>

enum class LuaObjectKind : uint8_t { Table, Closure, UpValue, Proto };

struct LuaObject {
    explicit LuaObject(LuaObjectKind k) : kind(k) {}

    uint32_t mark = 0; // bit 0: reached by the running collection
    uint32_t id = 0;
    LuaObjectKind kind;
    LuaObject* list_prev = nullptr;
    LuaObject* list_next = nullptr;
};

// Intrusive doubly linked list in creation order. It does not own its members.
class LuaObjectList {
public:
    void PushBack(LuaObject* o)
    {
        o->list_prev = tail_;
        o->list_next = nullptr;
        if (tail_)
            tail_->list_next = o;
        else
            head_ = o;
        tail_ = o;
        ++count_;
    }
    void Unlink(LuaObject* o)
    {
        (o->list_prev ? o->list_prev->list_next : head_) = o->list_next;
        (o->list_next ? o->list_next->list_prev : tail_) = o->list_prev;
        o->list_prev = o->list_next = nullptr;
        --count_;
    }
    LuaObject* Head() const { return head_; }
    uint64_t Count() const { return count_; }

private:
    LuaObject* head_ = nullptr;
    LuaObject* tail_ = nullptr;
    uint64_t count_ = 0;
};
