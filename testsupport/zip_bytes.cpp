/*
 * Builds a one-member zip in memory: local header and data, central directory entry, then end
 * record. Both headers get their shared fields from common_fields, so they make the same claims,
 * whatever the data's real size is.
 */
#include "testsupport/zip_bytes.h"

namespace testsupport {
namespace {

void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32_t crc32_of(const std::string& data)
{
    // Bitwise CRC-32: the register starts as all ones and is inverted at the end.
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Version, flags, method, time, date, CRC and the two sizes, as both headers hold them.
void common_fields(std::string& out, const claimed_member& m, bool zip64)
{
    put(out, zip64 ? 45 : 20, 2);
    put(out, 0, 2);
    put(out, m.method, 2);
    put(out, 0, 2);
    put(out, 0x21, 2);
    put(out, crc32_of(m.data), 4);
    put(out, m.claimed_stored >= 0 ? static_cast<uint64_t>(m.claimed_stored) : m.data.size(), 4);
    // All ones sends a zip64 reader to the extra field for the size.
    put(out, zip64 ? 0xffffffffu : m.claimed_size, 4);
    put(out, m.name.size(), 2);
    // Must match the extra field stored_zip builds: 2 bytes of id, 2 of length and 8 of size make
    // 12.
    put(out, zip64 ? 12 : 0, 2);
}

} // namespace

std::string stored_zip(const claimed_member& m)
{
    const bool zip64 = m.claimed_size > 0xffffffffu;
    std::string extra;
    if (zip64) {
        put(extra, 1, 2);
        put(extra, 8, 2);
        put(extra, m.claimed_size, 8);
    }
    std::string out;
    put(out, 0x04034b50, 4);
    common_fields(out, m, zip64);
    out += m.name + extra + m.data;

    const size_t directory = out.size();
    put(out, 0x02014b50, 4);
    put(out, 20, 2); // made by
    common_fields(out, m, zip64);
    put(out, 0, 2);  // comment
    put(out, 0, 2);  // disk
    put(out, 0, 2);  // internal attributes
    put(out, 0, 4);  // external attributes
    // 0 because the member's local header opens the archive.
    put(out, 0, 4);  // local header offset
    out += m.name + extra;
    // Taken before the end record is added, which the directory size must not include.
    const size_t directory_size = out.size() - directory;

    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, directory_size, 4);
    put(out, directory, 4);
    put(out, 0, 2);
    return out;
}

} // namespace testsupport
