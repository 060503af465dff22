// The scenario's table from 32-bit ID to object (or battalion).
//
// Invariants: the element list holds every entry once, in insertion order,
// and that order is the step's update order, so it must not depend on
// addresses or on the bucket layout; replacing the object of an ID keeps the
// entry where it was. Buckets hash with FNV-1a over the ID's four bytes (low
// byte first); there are 8 of them when empty and twice as many whenever the
// entries outnumber them. ID 0 is never found.
//
// Threads: none of its own; the scenario's step rule applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <utility>
#include <vector>

// FNV-1a (32-bit) over the four bytes of an ID, lowest byte first.
inline uint32_t GObjectIDHash(uint32_t id)
{
    uint32_t hash = 2166136261u;
    for (int byte = 0; byte < 4; ++byte) {
        hash ^= (id >> (8 * byte)) & 0xFFu;
        hash *= 16777619u;
    }
    return hash;
}

template <class T>
class GObjectIDTable {
public:
    using entry = std::pair<uint32_t, T*>;
    using iterator = typename std::list<entry>::const_iterator;

    GObjectIDTable() : buckets_(initial_buckets) {}

    T* Find(uint32_t id) const
    {
        if (id == 0)
            return nullptr;
        for (slot e : Bucket(id))
            if (e->first == id)
                return e->second;
        return nullptr;
    }
    // Adds the object under its ID; an ID already present keeps its place.
    void Insert(T* object) { Insert(object->ID, object); }
    void Insert(uint32_t id, T* object)
    {
        for (slot e : Bucket(id))
            if (e->first == id) {
                e->second = object;
                return;
            }
        elements_.emplace_back(id, object);
        Bucket(id).push_back(std::prev(elements_.end()));
        if (elements_.size() > buckets_.size())
            Rehash(buckets_.size() * 2);
    }
    void Erase(uint32_t id)
    {
        std::vector<slot>& bucket = Bucket(id);
        for (size_t i = 0; i < bucket.size(); ++i)
            if (bucket[i]->first == id) {
                elements_.erase(bucket[i]);
                bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    // Empties the table, back to 8 buckets.
    void Clear()
    {
        elements_.clear();
        buckets_.assign(initial_buckets, {});
    }

    size_t Size() const { return elements_.size(); }
    size_t BucketCount() const { return buckets_.size(); }
    // The entries in insertion order.
    iterator begin() const { return elements_.begin(); }
    iterator end() const { return elements_.end(); }

private:
    using slot = typename std::list<entry>::iterator;
    static constexpr size_t initial_buckets = 8;

    std::vector<slot>& Bucket(uint32_t id) { return buckets_[GObjectIDHash(id) % buckets_.size()]; }
    const std::vector<slot>& Bucket(uint32_t id) const { return buckets_[GObjectIDHash(id) % buckets_.size()]; }
    void Rehash(size_t count)
    {
        buckets_.assign(count, {});
        for (slot e = elements_.begin(); e != elements_.end(); ++e)
            Bucket(e->first).push_back(e);
    }

    std::list<entry> elements_;
    std::vector<std::vector<slot>> buckets_;
};
