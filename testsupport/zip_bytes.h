// Zip archives built byte by byte, for readers that must not trust what an
// archive claims: one member whose directory entry may claim other sizes than
// the bytes that follow.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct claimed_member {
    std::string name;
    std::string data;     // the bytes stored after the local header
    uint64_t claimed_size; // uncompressed size in both headers; above 32 bits a zip64 field holds it
    uint16_t method = 0;   // 0 stored, 8 deflated (data then stands for raw deflate bytes)
    int64_t claimed_stored = -1; // compressed size in both headers; -1: the size of data
};

std::string stored_zip(const claimed_member& member);

} // namespace testsupport
