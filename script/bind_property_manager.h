// The property table of one bound class: member name -> binding object.
//
// Names are the set-up functions' literals (they live as long as the program)
// and are compared byte for byte. A name hashes with LuaHashString, the hash
// interned script strings already carry, so a lookup never hashes at run time.
// 8 buckets to begin with, at most one name per bucket on average.
//
// Invariant: tables are filled during the main script state's set-up on the
// main thread, before any step thread exists, and never changed afterwards, so
// lookups take no lock. Entries and binding objects are never freed.
#pragma once

#include "script/bind_value.h"
#include "script/string.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

// A base family's binding seen from a derived family's table: the receiver is
// passed on as the base class.
template <class T, class Base>
class CLuaBind_Upcast final : public CLuaBind_Value<T> {
public:
    explicit CLuaBind_Upcast(const CLuaBind_Value<Base>* base) : base_(base) {}
    void Push(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        base_->Push(L, receiver, key, type_name);
    }
    void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        base_->Assign(L, receiver, key, type_name);
    }

private:
    const CLuaBind_Value<Base>* base_;
};

template <class T>
class LuaInterfacePropertyManager {
public:
    LuaInterfacePropertyManager() : buckets_(8, nullptr) {}
    virtual ~LuaInterfacePropertyManager() = default;
    LuaInterfacePropertyManager(const LuaInterfacePropertyManager&) = delete;
    LuaInterfacePropertyManager& operator=(const LuaInterfacePropertyManager&) = delete;

    // 1 with the member's value pushed, or -1 (nothing pushed) when the name is not bound.
    virtual int Get(LuaState* L, T* receiver, const char* key, uint32_t hash, const char* type_name) const
    {
        const CLuaBind_Value<T>* binding = Find(key, hash);
        if (!binding)
            return -1;
        binding->Push(L, receiver, key, type_name);
        return 1;
    }

    // true when the name is bound and its binding took the assigned value.
    virtual bool Set(LuaState* L, T* receiver, const char* key, uint32_t hash, const char* type_name) const
    {
        const CLuaBind_Value<T>* binding = Find(key, hash);
        if (!binding)
            return false;
        binding->Assign(L, receiver, key, type_name);
        return true;
    }

    // Inserts the pair, or replaces the binding of a name already present.
    void Register(const char* name, const CLuaBind_Value<T>* binding)
    {
        const uint32_t hash = LuaHashString(name);
        if (Entry* e = FindEntry(name, hash)) {
            e->binding = binding;
            return;
        }
        Insert(name, hash, binding);
    }

    // Copies every pair of base; names already present keep their binding.
    void CopyFrom(const LuaInterfacePropertyManager& base)
    {
        for (const Entry& e : base.entries_)
            if (!FindEntry(e.name, e.hash))
                Insert(e.name, e.hash, e.binding);
    }

    // The same from the table of a base class: each binding is reached through an upcast.
    template <class Base>
        requires(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>)
    void CopyFrom(const LuaInterfacePropertyManager<Base>& base)
    {
        base.ForEach([this](const char* name, uint32_t hash, const CLuaBind_Value<Base>* binding) {
            if (!FindEntry(name, hash)) {
                auto upcast = std::make_shared<CLuaBind_Upcast<T, Base>>(binding);
                Insert(name, hash, upcast.get());
                upcasts_.push_back(std::move(upcast));
            }
        });
    }

    // f(name, hash, binding) for every pair in insertion order.
    template <class F>
    void ForEach(F f) const
    {
        for (const Entry& e : entries_)
            f(e.name, e.hash, e.binding);
    }

    const CLuaBind_Value<T>* Find(const char* key, uint32_t hash) const
    {
        const Entry* e = FindEntry(key, hash);
        return e ? e->binding : nullptr;
    }

    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        const char* name;
        uint32_t hash;
        const CLuaBind_Value<T>* binding;
        Entry* next;
    };

    Entry* FindEntry(const char* key, uint32_t hash) const
    {
        for (Entry* e = buckets_[hash & (buckets_.size() - 1)]; e; e = e->next)
            if (e->hash == hash && std::strcmp(e->name, key) == 0)
                return e;
        return nullptr;
    }

    void Insert(const char* name, uint32_t hash, const CLuaBind_Value<T>* binding)
    {
        entries_.push_back(Entry{name, hash, binding, nullptr});
        Link(&entries_.back());
        if (entries_.size() > buckets_.size())
            Rehash(buckets_.size() * 2);
    }

    void Link(Entry* e)
    {
        Entry*& head = buckets_[e->hash & (buckets_.size() - 1)];
        e->next = head;
        head = e;
    }

    void Rehash(size_t count)
    {
        buckets_.assign(count, nullptr);
        for (Entry& e : entries_)
            Link(&e);
    }

    std::vector<Entry*> buckets_;
    std::deque<Entry> entries_; // stable addresses; insertion order
    std::vector<std::shared_ptr<const void>> upcasts_; // the adapters of CopyFrom, kept alive
};
