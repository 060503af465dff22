// Reading the engine's little-endian resource files with every count checked
// against the bytes left before anything is allocated for it. Files come
// from packs and mods: a count that does not fit raises the stream's
// past-end failure instead of a huge allocation, and large arrays are read
// in bounded pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/shared_array_util.h"
#include "util/stream.h"

class checked_reader {
public:
    explicit checked_reader(stx::abstract_reader& stream) : stream_(stream), size_(stream.size()) {}

    uint32_t size() const { return size_; }
    uint32_t position() { return static_cast<uint32_t>(stream_.tell()); }
    uint32_t left()
    {
        const uint32_t p = position();
        return p < size_ ? size_ - p : 0;
    }
    // Throws past_end_exception unless count items of item_size bytes are left.
    void require(uint64_t count, uint64_t item_size)
    {
        if (item_size != 0 && count > left() / item_size)
            throw stx::abstract_reader::past_end_exception();
    }

    void bytes(void* destination, uint32_t n)
    {
        if (n != 0)
            stream_.read(destination, n);
    }
    uint32_t u32() { return value<uint32_t>(); }
    int32_t i32() { return value<int32_t>(); }
    uint64_t u64() { return value<uint64_t>(); }
    float f32() { return value<float>(); }
    uint8_t u8() { return value<uint8_t>(); }
    void skip(uint32_t n)
    {
        require(n, 1);
        stream_.seek_from_current(static_cast<int32_t>(n));
    }
    // A length-prefixed name (32-bit length, raw bytes).
    std::string text()
    {
        const uint32_t length = u32();
        require(length, 1);
        std::string s(length, '\0');
        bytes(s.data(), length);
        return s;
    }
    std::string fixed(uint32_t length)
    {
        std::string s(length, '\0');
        bytes(s.data(), length);
        return s;
    }
    // count items of T into out. The stream's size may still lie (a pack
    // member claims its size), so a large array is read in pieces that grow
    // only as their bytes arrive, and takes its place once complete.
    template <class T>
    void array(stx::shared_array<T>& out, uint32_t count)
    {
        require(count, sizeof(T));
        constexpr uint32_t piece_items = piece_bytes / sizeof(T) > 0 ? piece_bytes / sizeof(T) : 1;
        if (count <= piece_items) {
            resize_zeroed(out, count);
            bytes(out.get(), count * static_cast<uint32_t>(sizeof(T)));
            return;
        }
        std::vector<T> pieces;
        while (pieces.size() < count) {
            const size_t from = pieces.size();
            const uint32_t n = std::min<uint32_t>(piece_items, count - static_cast<uint32_t>(from));
            pieces.resize(from + n);
            bytes(pieces.data() + from, n * static_cast<uint32_t>(sizeof(T)));
        }
        out.reset(count);
        std::memcpy(static_cast<void*>(out.get()), pieces.data(), pieces.size() * sizeof(T));
    }

private:
    template <class T>
    T value()
    {
        T v;
        stream_.read(&v, sizeof v);
        return v;
    }

    static constexpr uint32_t piece_bytes = 1u << 20;

    stx::abstract_reader& stream_;
    uint32_t size_;
};
