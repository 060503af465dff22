// The string hash and the universe's string table (interning).
#include "script/state.h"
#include "script/string.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

// Turns byte sequences into shared LuaString objects held in a chained hash table. NewString
// hashes the bytes with HashEveryByte, searches the chain that hash selects, and on a miss
// allocates a string, links it at the chain's head and may double the table. InternCString and
// NumberToString end in NewString, so their results are shared as well. LuaHashBytes gives a
// second, sampled hash that is stored with the string for use as a table key.
uint32_t LuaHashBytes(const char* bytes, size_t length)
{
    const auto l = static_cast<uint32_t>(length);
    uint32_t h = l;
    // Below 32 bytes the step is 1 and every byte counts; 100 bytes give step 4 and 25 samples.
    const uint32_t step = (l >> 5) + 1;
    // i never drops below step inside the loop, so bytes[i - 1] stays in range and the unsigned
    // subtraction cannot wrap. Length 0 skips the loop and hashes to 0.
    for (uint32_t i = l; i >= step; i -= step)
        h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]);
    return h;
}

uint32_t LuaHashString(const char* text)
{
    return LuaHashBytes(text, std::strlen(text));
}

namespace {

constexpr uint32_t max_string_buckets = 0x3FFFFFFD;

// The table's own hash samples at most 32 bytes, so long texts that differ elsewhere (a
// growing buffer) would share one chain; buckets are chosen by a hash of every byte instead,
// eight at a time, which also tells whether any byte is above 127.
struct BucketHash {
    uint32_t hash;
    bool ascii;
};

uint64_t Mix(uint64_t h, uint64_t word)
{
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    h = (h ^ word) * multiplier;
    return h ^ (h >> 29);
}

// Four independent lanes over 32-byte blocks keep long texts (a growing buffer is hashed
// whole each time it is joined) from waiting on one multiply after another.
BucketHash HashEveryByte(const char* bytes, size_t length)
{
    // Seeding with the length separates texts that differ only in trailing zero bytes, since the
    // last word is padded with zeros.
    uint64_t lanes[4] = {length, length ^ 0x5555555555555555ull, length ^ 0xAAAAAAAAAAAAAAAAull, ~length};
    uint64_t high_bits = 0;
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * lane, sizeof word);
            high_bits |= word;
            lanes[lane] = Mix(lanes[lane], word);
        }
    }
    uint64_t h = Mix(Mix(Mix(lanes[0], lanes[1]), lanes[2]), lanes[3]);
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        high_bits |= word;
        h = Mix(h, word);
    }
    // 45 bytes are read as one 32-byte block, one 8-byte word and 5 bytes here.
    uint64_t rest = 0;
    if (i < length)
        std::memcpy(&rest, bytes + i, length - i);
    high_bits |= rest;
    h = Mix(h, rest);
    // Only the low 32 bits are returned, so the high half is folded in first.
    h ^= h >> 32;
    return {static_cast<uint32_t>(h), (high_bits & 0x8080808080808080ull) == 0};
}

LuaString* allocate_string(const char* bytes, uint32_t length, uint32_t hash, const BucketHash& bucket)
{
    void* memory = ::operator new(offsetof(LuaString, bytes) + length + 1);
    auto* s = static_cast<LuaString*>(memory);
    s->mark = 0;
    s->chain = nullptr;
    s->reserved = 0;
    s->hash = hash;
    s->length = length;
    s->bucket_hash = bucket.hash;
    s->ascii = bucket.ascii;
    if (length)
        std::memcpy(s->bytes, bytes, length);
    s->bytes[length] = '\0';
    return s;
}

} // namespace

void LuaFreeString(LuaString* s)
{
    ::operator delete(s);
}

LuaString* LuaGlobalState::NewString(const char* bytes, size_t length)
{
    if (length > 0xFFFFFFF0u)
        throw std::length_error("string too long");
    const BucketHash bucket = HashEveryByte(bytes, length);
    const size_t mask = string_buckets_.size() - 1;
    // head refers into string_buckets_, so it must be updated before GrowStringTable replaces the
    // vector.
    LuaString*& head = string_buckets_[bucket.hash & mask];
    for (LuaString* s = head; s; s = s->chain) {
        if (s->bucket_hash == bucket.hash && s->length == length && std::memcmp(s->bytes, bytes, length) == 0)
            return s;
    }
    const uint32_t hash = LuaHashBytes(bytes, length);
    LuaString* s = allocate_string(bytes, static_cast<uint32_t>(length), hash, bucket);
    s->chain = head;
    head = s;
    ++string_count_;
    bytes_ += length + LUA_STRING_COST;
    if (string_count_ > string_buckets_.size() && string_buckets_.size() <= max_string_buckets)
        GrowStringTable();
    return s;
}

LuaString* LuaGlobalState::InternCString(const char* text)
{
    return NewString(text, std::strlen(text));
}

// Relinks the existing strings by their stored bucket_hash, so pointers to them stay valid.
// Doubling keeps the size a power of two if it was one, as the masks require.
void LuaGlobalState::GrowStringTable()
{
    std::vector<LuaString*> buckets(string_buckets_.size() * 2, nullptr);
    const size_t mask = buckets.size() - 1;
    for (LuaString* chain : string_buckets_) {
        while (chain) {
            LuaString* s = chain;
            chain = s->chain;
            s->chain = buckets[s->bucket_hash & mask];
            buckets[s->bucket_hash & mask] = s;
        }
    }
    string_buckets_.swap(buckets);
}

// Overwrites the slot's Number with its String, keeping five significant digits: 123456 becomes
// "1.2346e+05".
const char* LuaGlobalState::NumberToString(LuaValue* slot)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.5g", static_cast<double>(slot->n));
    // snprintf returns the length it wanted, which may exceed the buffer, and a negative value on
    // failure, which becomes an empty string here.
    const size_t length = n < 0 ? 0 : (n > 31 ? 31 : static_cast<size_t>(n));
    *slot = LuaValue::String(NewString(text, length));
    return slot->s->bytes;
}
