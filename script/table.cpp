// Tables: array part, ordered hash part, traversal and deep copy.
//
// Hash part invariants: list_head..list_tail holds every node once; the nodes of one bucket are
// contiguous on that list and buckets[b] is the first of them (null when the bucket is empty);
// hash_count <= BucketCount() after every insertion.
#include "script/state.h"
#include "script/table.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Stores, finds, walks and copies table entries. SetAny and GetAny send integral Numbers to SetInt
// and GetInt, which use the array when the index fits; other keys go to the hash part, where
// FindNode, Insert and Remove work on nodes linked in bucket runs. Next and DeepCopyFrom visit the
// array first and then the node list. Adding a key may make GrowNodes move all nodes, so node
// pointers must not be kept across it. Reads that miss return a reference to this one shared nil.
const LuaValue nil_value;

constexpr size_t first_bucket_count = 8;
constexpr uint32_t first_node_capacity = 4;

uint32_t float_bits(float x)
{
    if (x == 0.0f)
        x = 0.0f; // -0 and +0 are one key and must hash alike
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Native functions hash by their distance from a function of this library, which every peer
// running the same program computes alike whatever address the program was loaded at.
uint32_t native_function_hash(LuaCFunction f)
{
    const auto anchor = reinterpret_cast<uintptr_t>(&LuaHashKey);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f) - anchor);
}

} // namespace

// Tables and script functions hash by id, not by address, so their order does not depend on where
// they were allocated.
uint32_t LuaHashKey(const LuaValue& key)
{
    switch (key.tag) {
    case LUA_TNUMBER: {
        const uint32_t bits = float_bits(key.n);
        // Small integers stored as floats have zeros in their low bits, which choose the bucket.
        // 1.0 has bits 0x3F800000 and hashes to 0x3F803F80, so with 512 buckets it goes to bucket
        // 384 instead of 0.
        return bits ^ (bits >> 16);
    }
    case LUA_TSTRING: return key.s->hash;
    case LUA_TTABLE: return key.t->id;
    case LUA_TFUNCTION: return key.f->id;
    case LUA_TCFUNCTION: return native_function_hash(key.c);
    default: return static_cast<uint32_t>(key.bits) ^ static_cast<uint32_t>(key.bits >> 32);
    }
}

bool LuaKeyEquals(const LuaValue& a, const LuaValue& b)
{
    if (a.tag != b.tag)
        return false;
    // Comparing by value makes -0 and +0 one key although their bits differ.
    if (a.tag == LUA_TNUMBER)
        return a.n == b.n;
    return a.bits == b.bits; // Strings are interned: same bytes, same pointer
}

LuaTable::~LuaTable() { delete[] nodes; }

void LuaTable::Recycle()
{
    constexpr size_t kept_array_capacity = 64;
    constexpr uint32_t kept_node_capacity = 64;
    list_head = list_tail = nullptr;
    hash_count = 0;
    // Without buckets, the next Insert starts again at 8, so a recycled table grows and orders its
    // keys as a new one does. bucket_mask is set again there too.
    buckets.clear();
    // Only slots below node_count were ever handed out, so this must run before node_count is
    // cleared.
    for (uint32_t i = 0; i < node_count; ++i)
        nodes[i] = LuaTableNode{};
    node_count = 0;
    free_nodes = nullptr;
    if (node_capacity > kept_node_capacity) {
        delete[] nodes;
        nodes = nullptr;
        node_capacity = 0;
    }
    // clear() would keep the memory, so a large array is swapped with an empty vector to release
    // it.
    if (array.capacity() > kept_array_capacity)
        std::vector<LuaValue>().swap(array);
    else
        array.clear();
    read_only = false;
    strict = false;
    cursor = LuaValue();
    mark = 0;
}

// --- hash part ---------------------------------------------------------------------------------

LuaTableNode* LuaTable::FindNode(const LuaValue& key) const
{
    // With no buckets, the mask below would wrap to all ones and index an empty vector.
    if (buckets.empty() || key.tag == LUA_TNIL)
        return nullptr;
    const uint32_t hash = LuaHashKey(key);
    const size_t mask = buckets.size() - 1;
    const size_t bucket = hash & mask;
    // A bucket's nodes are contiguous, so the first node of another bucket ends the search. With 8
    // buckets, hashes 5 and 13 share a run and hash 6 ends it.
    for (LuaTableNode* node = buckets[bucket]; node && (node->hash & mask) == bucket; node = node->next) {
        if (node->hash == hash && LuaKeyEquals(node->key, key))
            return node;
    }
    return nullptr;
}

// Expects buckets to exist and the node to be off the list.
void LuaTable::LinkByRule(LuaTableNode* node)
{
    const size_t bucket = node->hash & (buckets.size() - 1);
    LuaTableNode* first = buckets[bucket];
    if (first) {
        node->prev = first->prev;
        node->next = first;
        (first->prev ? first->prev->next : list_head) = node;
        // Comes last because the lines above still need the old first->prev to find the neighbour.
        first->prev = node;
    } else {
        node->prev = list_tail;
        node->next = nullptr;
        (list_tail ? list_tail->next : list_head) = node;
        list_tail = node;
    }
    buckets[bucket] = node;
}

// bucket_count must be a power of two for the masks to work. Nodes keep their slots and only their
// links change, so node pointers survive. Entries that share a bucket both before and after come
// out in reverse order, as each one goes in front of those already placed.
void LuaTable::Rehash(size_t bucket_count)
{
    LuaTableNode* node = list_head;
    buckets.assign(bucket_count, nullptr);
    bucket_mask = static_cast<uint32_t>(bucket_count - 1);
    list_head = list_tail = nullptr;
    while (node) {
        // LinkByRule overwrites next, so it is read beforehand.
        LuaTableNode* next = node->next;
        LinkByRule(node);
        node = next;
    }
}

// Doubles the entry array; every link into it moves along.
void LuaTable::GrowNodes()
{
    const uint32_t capacity = node_capacity == 0 ? first_node_capacity : node_capacity * 2;
    auto* moved = new LuaTableNode[capacity];
    LuaTableNode* const old = nodes;
    // Turns a pointer into the old array into one to the same slot of the new array and keeps null
    // as null. It needs old's address, so every link is moved before old is deleted.
    auto relocate = [&](LuaTableNode* p) { return p ? moved + (p - old) : nullptr; };
    for (uint32_t i = 0; i < node_count; ++i) {
        moved[i] = old[i];
        moved[i].prev = relocate(old[i].prev);
        moved[i].next = relocate(old[i].next);
    }
    for (LuaTableNode*& first : buckets)
        first = relocate(first);
    list_head = relocate(list_head);
    list_tail = relocate(list_tail);
    free_nodes = relocate(free_nodes);
    delete[] old;
    nodes = moved;
    node_capacity = capacity;
}

// Reuses the most recently removed slot first. The node may still carry old links, which Insert
// overwrites.
LuaTableNode* LuaTable::NewNode()
{
    if (LuaTableNode* node = free_nodes) {
        free_nodes = node->next;
        return node;
    }
    if (node_count == node_capacity)
        GrowNodes();
    return nodes + node_count++;
}

// The key must be absent and not nil, as SetNode ensures.
LuaTableNode* LuaTable::Insert(const LuaValue& key, uint32_t hash)
{
    if (buckets.empty()) {
        buckets.assign(first_bucket_count, nullptr);
        bucket_mask = first_bucket_count - 1;
    }
    LuaTableNode* node = NewNode();
    *node = LuaTableNode{key, LuaValue(), hash, nullptr, nullptr};
    LinkByRule(node);
    ++hash_count;
    // The ninth key takes 8 buckets to 64; later steps go to 512 and then 1024. The node returned
    // below stays valid because Rehash moves no nodes.
    if (hash_count > buckets.size()) {
        const size_t n = buckets.size();
        Rehash(n < 512 ? n * 8 : n * 2);
    }
    return node;
}

void LuaTable::Remove(LuaTableNode* node)
{
    const size_t mask = buckets.size() - 1;
    const size_t bucket = node->hash & mask;
    // Runs before the unlinking and the reset, since it needs node->next. The next node becomes
    // the run's first only if it belongs to the same bucket; otherwise the bucket is now empty.
    if (buckets[bucket] == node)
        buckets[bucket] = (node->next && (node->next->hash & mask) == bucket) ? node->next : nullptr;
    (node->prev ? node->prev->next : list_head) = node->next;
    (node->next ? node->next->prev : list_tail) = node->prev;
    --hash_count;
    *node = LuaTableNode{};
    // next now links the free list instead of the entry list, so callers that remove while walking
    // must save it first.
    node->next = free_nodes;
    free_nodes = node;
}

LuaTableNode* LuaTable::SetNode(const LuaValue& key, const LuaValue& v)
{
    if (key.tag == LUA_TNIL)
        return nullptr;
    LuaTableNode* node = FindNode(key);
    // Insert may move the nodes, but it returns the new node's final address.
    if (!node)
        node = Insert(key, LuaHashKey(key));
    node->value = v;
    return node;
}

// --- reads and stores --------------------------------------------------------------------------

const LuaValue& LuaTable::Get(const LuaValue& key) const
{
    const LuaTableNode* node = FindNode(key);
    return node ? node->value : nil_value;
}

const LuaValue& LuaTable::GetInt(int32_t n) const
{
    if (n >= 1 && static_cast<uint32_t>(n) <= array.size())
        return array[n - 1];
    return Get(LuaValue::Number(static_cast<float>(n)));
}

// Storing nil removes the entry, unlike SetNode, which keeps an entry whose value is nil.
void LuaTable::Set(const LuaValue& key, const LuaValue& v)
{
    if (key.tag == LUA_TNIL)
        return;
    if (v.tag == LUA_TNIL) {
        if (LuaTableNode* node = FindNode(key))
            Remove(node);
        return;
    }
    SetNode(key, v);
}

// Moves every hash entry whose key now fits into the array. If one stayed behind, GetInt would
// read the array slot and miss its value. size must not be below the current array size.
void LuaTable::GrowArray(uint32_t size)
{
    array.resize(size);
    for (LuaTableNode* node = list_head; node;) {
        // Remove resets the node and reuses next for the free list.
        LuaTableNode* next = node->next;
        int32_t k;
        if (node->key.tag == LUA_TNUMBER && LuaNumberIsIndex(node->key.n, k) && k >= 1 &&
            static_cast<uint32_t>(k) <= size) {
            array[k - 1] = node->value;
            Remove(node);
        }
        node = next;
    }
}

void LuaTable::SetInt(int32_t n, const LuaValue& v)
{
    // 64 bits keep 2 * size from overflowing.
    const auto size = static_cast<int64_t>(array.size());
    if (n >= 1 && n <= size) {
        // Storing nil here leaves a hole; the array keeps its size.
        array[n - 1] = v;
        return;
    }
    // An array of 4 grows to 8 for n from 5 to 8, while 9 goes to the hash part. An empty array
    // grows straight to n up to 32, so storing at 20 gives 20 slots.
    if ((n >= 1 && n <= 2 * size) || (size == 0 && n >= 1 && n <= 32)) {
        GrowArray(static_cast<uint32_t>(std::max<int64_t>(2 * size, n)));
        array[n - 1] = v;
        return;
    }
    Set(LuaValue::Number(static_cast<float>(n)), v);
}

const LuaValue& LuaTable::GetAny(const LuaValue& key) const
{
    int32_t n;
    // 3.0 takes the array path, 2.5 the hash part.
    if (key.tag == LUA_TNUMBER && LuaNumberIsIndex(key.n, n))
        return GetInt(n);
    return Get(key);
}

void LuaTable::SetAny(const LuaValue& key, const LuaValue& v)
{
    int32_t n;
    if (key.tag == LUA_TNUMBER && LuaNumberIsIndex(key.n, n))
        SetInt(n, v);
    else
        Set(key, v);
}

// --- traversal ---------------------------------------------------------------------------------

bool LuaTable::NextInHash(const LuaTableNode* node, LuaValue& key, LuaValue& value) const
{
    if (!node) {
        key = LuaValue();
        value = LuaValue();
        return false;
    }
    key = node->key;
    value = node->value;
    return true;
}

// Keeps no state of its own: the previous key alone tells where to go on. With an array of 3, key
// 2 looks at slot 3 next, and key 3 leads to the first list node.
bool LuaTable::Next(LuaValue& key, LuaValue& value) const
{
    uint32_t from = 0; // first array index (0-based) to look at
    int32_t n = 0;
    bool in_array = key.tag == LUA_TNIL;
    if (key.tag == LUA_TNUMBER && LuaNumberIsIndex(key.n, n) && n >= 1) {
        // The array is searched after n even when slot n was just cleared, so a loop
        // that removes the current entry goes on with the next one.
        in_array = static_cast<uint32_t>(n) <= array.size() && array[n - 1].tag != LUA_TNIL;
        // n counts from 1, so as a 0-based index it is already the slot after n. The limit makes
        // an index beyond the array skip the array loop.
        from = std::min(static_cast<uint32_t>(n), static_cast<uint32_t>(array.size()));
    } else if (key.tag != LUA_TNIL) {
        // Any other key belongs to the hash part, so the array is already done.
        from = static_cast<uint32_t>(array.size());
    }
    for (uint32_t i = from; i < array.size(); ++i) {
        if (array[i].tag != LUA_TNIL) {
            key = LuaValue::Number(static_cast<float>(i + 1));
            value = array[i];
            return true;
        }
    }
    // The array is used up, so the walk goes on at the head of the node list.
    if (in_array)
        return NextInHash(list_head, key, value);
    const LuaTableNode* node = FindNode(key);
    return NextInHash(node ? node->next : nullptr, key, value);
}

// --- deep copy ---------------------------------------------------------------------------------

namespace {

// One table being copied: the next array slot, then the next hash node to visit.
struct copy_frame {
    const LuaTable* source;
    LuaTable* target;
    // 0-based index of the next slot to copy.
    uint32_t array_index;
    const LuaTableNode* node;
    bool in_hash;
};

} // namespace

// Depth-first like a recursive copy (sub-tables are made, and filled, when first met), but with
// an explicit stack so that deeply nested tables cannot exhaust the program's stack.
void LuaTable::DeepCopyFrom(LuaGlobalState& g, const LuaTable& source, std::map<const LuaTable*, LuaTable*>& copies)
{
    std::vector<copy_frame> stack;
    auto begin = [&](const LuaTable* src, LuaTable* dst) {
        // Recorded before any entry is copied, so a table that contains itself finds its own copy
        // instead of being copied again.
        copies[src] = dst;
        // Full size from the start, so slots can be filled by index and holes stay nil.
        dst->array.assign(src->array.size(), LuaValue());
        stack.push_back({src, dst, 0, src->list_head, false});
    };
    begin(&source, this);
    while (!stack.empty()) {
        copy_frame& f = stack.back();
        LuaValue key;
        LuaValue value;
        bool array_slot = false;
        if (!f.in_hash && f.array_index < f.source->array.size()) {
            array_slot = true;
            key = LuaValue::Number(static_cast<float>(f.array_index + 1));
            // The frame moves on before the value is handled, because a sub-table may be pushed on
            // top and this frame resumes only later.
            value = f.source->array[f.array_index++];
        } else if (f.node) {
            f.in_hash = true;
            key = f.node->key;
            value = f.node->value;
            f.node = f.node->next;
        } else {
            stack.pop_back();
            continue;
        }
        LuaTable* target = f.target;
        // Only meaningful for array entries: after the first one array_index is 1 and the slot is
        // 0.
        const uint32_t slot = f.array_index - 1;
        if (value.tag == LUA_TTABLE) {
            auto found = copies.find(value.t);
            // A table reached twice gets the same copy both times.
            if (found != copies.end()) {
                value.t = found->second;
            } else {
                // The copy is still empty when it is stored in its parent; its own frame fills it
                // in later rounds.
                LuaTable* copy = g.NewTable();
                const LuaTable* src = value.t;
                value.t = copy;
                begin(src, copy); // may move f: use only the saved target and slot below
            }
        }
        // SetNode keeps entries with nil values and leaves integer keys in the hash part, where
        // Set would drop the first and SetInt could grow the array. Keys are stored as they are,
        // so a table used as a key is not copied.
        if (array_slot)
            target->array[slot] = value;
        else
            target->SetNode(key, value);
    }
}
