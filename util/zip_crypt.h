// The traditional (PKWARE) zip encryption, done here rather than by minizip:
// the system's minizip leaves it out of reading and computes it wrongly on
// 64-bit targets when writing. Members are read and written raw through
// minizip and pass through these keys and zlib on our side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stx::zip {

// Size of the random header in front of every encrypted member.
constexpr std::size_t encryption_header_size = 12;

class traditional_keys {
public:
    explicit traditional_keys(const std::string& password);

    void decrypt(unsigned char* bytes, std::size_t n);
    void encrypt(unsigned char* bytes, std::size_t n);

private:
    unsigned char stream_byte() const;
    void update(unsigned char plain);

    uint32_t keys_[3];
};

// The encrypted header for a member whose CRC is crc: ten random bytes and
// the CRC's two high bytes, the last of which readers check.
std::string encryption_header(traditional_keys& keys, uint32_t crc);

} // namespace stx::zip
