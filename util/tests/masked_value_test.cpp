#include "util/masked_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

TEST(MaskedValue, RoundTripKeepsEveryBitPattern)
{
    const uint32_t patterns[] = {
        0x00000000, // 0.0
        0x80000000, // -0.0
        0x7F800000, // +inf
        0xFF800000, // -inf
        0x7FC00000, // quiet NaN
        0x7F800001, // signalling NaN, smallest payload
        0xFFFFFFFF, // NaN, every payload bit
        0x00000001, // smallest subnormal
        0x40FCCCCD, // 7.9
        0x4F800002, // 2^32 + 512
    };
    for (uint32_t bits : patterns) {
        SCOPED_TRACE(bits);
        uint8_t slot[4];
        WriteMaskedValue(slot, std::bit_cast<float>(bits));
        EXPECT_EQ(std::bit_cast<uint32_t>(ReadMaskedInt(slot)), bits);
    }
}

TEST(MaskedValue, NoByteHoldsThePlainFloat)
{
    // Every mask byte is non-zero, so no byte of the float shows through,
    // whatever the value; 0.0 is where a zero mask byte would show.
    for (float value : {0.0f, 1.0f, -1.5f, 100.0f}) {
        SCOPED_TRACE(value);
        uint8_t slot[4];
        WriteMaskedValue(slot, value);
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            EXPECT_NE(slot[i], static_cast<uint8_t>(bits >> (24 - 8 * i))) << "byte " << i;
    }
}

TEST(MaskedValue, SixteenSlotsInARowStayApart)
{
    uint8_t slots[16 * 4];
    for (int i = 0; i < 16; ++i)
        WriteMaskedValue(slots + 4 * i, 0.0f);
    WriteMaskedValue(slots + 4 * 7, 42.5f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ReadMaskedInt(slots + 4 * i), i == 7 ? 42.5f : 0.0f) << "slot " << i;
}

} // namespace
