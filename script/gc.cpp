// The mark-and-sweep collector.
//
// Roots: engine-held object copies still shared outside the universe's list, the reserved words,
// and for every thread its open cells, its stack up to the top (the rest is cleared) and its
// globals. Marking keeps reached-but-unscanned objects on an explicit stack, never recursing, so
// that a million nested tables cost heap memory rather than program stack. Strings are marked
// when reached and never scanned. Sweeping frees tables, closures, cells and prototypes, then
// strings, that were not reached, and clears the marks of the rest.
#include "script/state.h"

#include <vector>

void LuaFreeString(LuaString* s);

class LuaMarker {
public:
    void Value(const LuaValue& v)
    {
        switch (v.tag) {
        case LUA_TSTRING: v.s->mark |= 1u; break;
        case LUA_TTABLE: Object(v.t); break;
        case LUA_TFUNCTION: Object(v.f); break;
        default: break;
        }
    }
    void String(LuaString* s)
    {
        if (s)
            s->mark |= 1u;
    }
    void Object(LuaObject* o)
    {
        if (!o || (o->mark & 1u))
            return;
        o->mark |= 1u;
        gray_.push_back(o);
    }
    void Drain()
    {
        while (!gray_.empty()) {
            LuaObject* o = gray_.back();
            gray_.pop_back();
            Scan(o);
        }
    }

private:
    void Scan(LuaObject* o)
    {
        switch (o->kind) {
        case LuaObjectKind::Table: ScanTable(static_cast<LuaTable*>(o)); break;
        case LuaObjectKind::Closure: ScanClosure(static_cast<LuaClosure*>(o)); break;
        case LuaObjectKind::Proto: ScanProto(static_cast<LuaProto*>(o)); break;
        case LuaObjectKind::UpValue: ScanCell(static_cast<LuaUpValue*>(o)); break;
        }
    }
    void ScanTable(LuaTable* t)
    {
        Value(t->cursor);
        for (const LuaValue& v : t->array)
            Value(v);
        for (const LuaTableNode* node = t->list_head; node; node = node->next) {
            Value(node->key);
            Value(node->value);
        }
    }
    void ScanClosure(LuaClosure* f)
    {
        for (LuaUpValue* cell : f->cells)
            Object(cell);
        Object(f->proto);
    }
    void ScanCell(LuaUpValue* cell)
    {
        Value(cell->value);
        Value(*cell->v);
    }
    void ScanProto(LuaProto* p)
    {
        for (const LuaValue& k : p->constants)
            Value(k);
        for (LuaProto* nested : p->protos)
            Object(nested);
        for (const LuaLocVar& local : p->loc_vars)
            String(local.name);
        for (LuaString* name : p->upvalue_names)
            String(name);
        for (LuaString* name : p->keep_names)
            String(name);
        for (LuaString* name : p->source_names)
            String(name);
    }

    std::vector<LuaObject*> gray_;
};

void LuaGlobalState::CollectObjectCopies()
{
    // Copies only the list still holds are dropped; the others are roots.
    for (auto it = object_copies_.begin(); it != object_copies_.end();) {
        if (it->use_count() == 1)
            it = object_copies_.erase(it);
        else
            ++it;
    }
}

void LuaGlobalState::MarkRoots(LuaMarker& marker)
{
    for (const auto& copy : object_copies_)
        marker.Value(copy->value);
    for (LuaString* word : reserved_words_)
        marker.String(word);
    for (LuaState* thread : threads) {
        for (LuaUpValue* cell = thread->open_upvalues; cell; cell = cell->open_next)
            marker.Object(cell);
        if (thread->stack) {
            for (const LuaValue* slot = thread->stack; slot < thread->top; ++slot)
                marker.Value(*slot);
            // Above the top only the slots of open cells are live (the cells mark them); the
            // rest is cleared, since a new frame leaves the registers it writes before reading
            // unfilled and they must never hold an object freed here. The open cells run from
            // the highest slot down.
            const LuaUpValue* cell = thread->open_upvalues;
            for (LuaValue* slot = thread->stack + thread->stack_size; slot-- > thread->top;) {
                while (cell && cell->v > slot)
                    cell = cell->open_next;
                if (!cell || cell->v != slot)
                    *slot = LuaValue();
            }
        }
        marker.Object(thread->globals);
    }
}

void LuaGlobalState::SweepList(LuaObjectList& list)
{
    for (LuaObject* o = list.Head(); o;) {
        LuaObject* next = o->list_next;
        if (o->mark & 1u) {
            o->mark &= ~1u;
        } else {
            list.Unlink(o);
            FreeObject(o);
        }
        o = next;
    }
}

void LuaGlobalState::SweepStrings()
{
    for (LuaString*& head : string_buckets_) {
        LuaString** link = &head;
        while (LuaString* s = *link) {
            if (s->mark & 1u) {
                s->mark &= ~1u;
                link = &s->chain;
            } else {
                *link = s->chain;
                bytes_ -= s->length + LUA_STRING_COST;
                --string_count_;
                LuaFreeString(s);
            }
        }
    }
}

void LuaGlobalState::FullCollection()
{
    CollectObjectCopies();
    LuaMarker marker;
    MarkRoots(marker);
    marker.Drain();
    SweepList(tables_);
    SweepList(closures_);
    SweepList(upvalues_);
    SweepList(protos_);
    SweepStrings();
}

void LuaGlobalState::CheckCollection()
{
    if (bytes_ < threshold_)
        return;
    FullCollection();
    if (bytes_ * 2 >= threshold_)
        threshold_ = bytes_ * 2;
}
