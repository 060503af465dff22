/*
 * Runs a stream cipher whose three keys advance with each plain byte, so a member's bytes must
 * pass through one object in order, starting with its header.
 */
#include "util/zip_crypt.h"

#include <zlib.h>

#include <random>

namespace stx::zip {
namespace {

uint32_t crc_step(uint32_t crc, unsigned char byte)
{
    // A bare table step, without the inversions that zlib's crc32 makes before and after.
    static const z_crc_t* const table = get_crc_table();
    return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

} // namespace

traditional_keys::traditional_keys(const std::string& password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u}
{
    for (char c : password)
        update(static_cast<unsigned char>(c));
}

unsigned char traditional_keys::stream_byte() const
{
    // t is kept to 16 bits, so the product below fits in 32.
    const uint32_t t = (keys_[2] | 2u) & 0xffffu;
    return static_cast<unsigned char>(((t * (t ^ 1u)) >> 8) & 0xffu);
}

void traditional_keys::update(unsigned char plain)
{
    keys_[0] = crc_step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xffu)) * 134775813u + 1u;
    keys_[2] = crc_step(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

void traditional_keys::decrypt(unsigned char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] ^= stream_byte();
        update(bytes[i]);
    }
}

void traditional_keys::encrypt(unsigned char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // The keys advance on the plain byte, so it is saved before the XOR overwrites it; decrypt
        // has it only after the XOR.
        const unsigned char plain = bytes[i];
        bytes[i] ^= stream_byte();
        update(plain);
    }
}

std::string encryption_header(traditional_keys& keys, uint32_t crc)
{
    std::random_device seed;
    std::mt19937 random(seed());
    std::string header(encryption_header_size, '\0');
    for (std::size_t i = 0; i + 2 < header.size(); ++i)
        header[i] = static_cast<char>(random() & 0xff);
    // A crc of 0xAABBCCDD puts 0xBB here and 0xAA in the last byte.
    header[10] = static_cast<char>((crc >> 16) & 0xff);
    header[11] = static_cast<char>((crc >> 24) & 0xff);
    // This advances keys, so the member's data must be encrypted next with the same object.
    keys.encrypt(reinterpret_cast<unsigned char*>(header.data()), header.size());
    return header;
}

} // namespace stx::zip
