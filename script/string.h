// Interned strings. Every universe keeps exactly one LuaString per byte sequence, so String values
// compare by pointer. Make them through LuaGlobalState::NewString / InternCString (state.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct LuaString {
    uint32_t mark;      // bit 0: reached by the running collection
    LuaString* chain;   // next string of the same bucket
    int32_t reserved;   // reserved-word number 1..23, 0 for ordinary strings
    uint32_t hash;
    uint32_t length;    // bytes, not counting the terminator; zero bytes may occur inside
    uint32_t bucket_hash; // hash of every byte: chooses the string table bucket
    bool ascii;         // no byte above 127, so byte positions are character positions
    char bytes[1];      // length bytes followed by a terminating zero

    const char* c_str() const { return bytes; }
};

// The hash the string table and the property managers use.
uint32_t LuaHashString(const char* text);
uint32_t LuaHashBytes(const char* bytes, size_t length);
