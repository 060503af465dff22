// The container writer's encodings.
#include "tools/effect_container.h"

#include <gtest/gtest.h>

namespace {

TEST(EffectContainerTest, VarintsCarrySevenBitsPerByteWithBitZeroAsMoreFollows)
{
    // The lowest seven bits come first, shifted up by one to leave room for the flag. 300 is 2 x
    // 128 + 44: 44 becomes 88 plus the flag, 0x59, and the 2 becomes 0x04.
    const struct {
        uint64_t value;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {0, {0x00}},
        {1, {0x02}},
        {127, {0xFE}},
        {128, {0x01, 0x02}},
        {300, {0x59, 0x04}},
        {16384, {0x01, 0x01, 0x02}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> out;
        fxtool::write_varint(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
    }
}

TEST(EffectContainerTest, EmptyContainerIsTheIdAndTenEmptyLists)
{
    const std::vector<unsigned char> bytes = fxtool::write_container(fxtool::container{});
    std::vector<unsigned char> expected = {'d', 'x', 'e', 'f', 'f', 'e', 'c', 't'};
    // An empty list is a count of zero in one byte, so the whole container takes 8 + 9 = 17 bytes.
    expected.insert(expected.end(), 9, 0x00);
    EXPECT_EQ(bytes, expected);
}

TEST(EffectContainerTest, StatesAreStoredAsTheirStructuresWithZeroPadding)
{
    fxtool::container c;
    D3D11_DEPTH_STENCIL_DESC ds;
    // A read mask unlike the write mask shows below that the two neighbouring bytes are not
    // swapped.
    ds.StencilReadMask = 0x0F;
    c.depth_stencil_states.emplace_back("s", ds);
    const std::vector<unsigned char> bytes = fxtool::write_container(c);
    // id, empty rasterizer list, count 1, name "s", then 52 bytes.
    ASSERT_EQ(bytes.size(), 8u + 1 + 1 + 2 + 52 + 7);
    const unsigned char* desc = bytes.data() + 12;
    EXPECT_EQ(desc[0], 1);     // DepthEnable
    EXPECT_EQ(desc[4], 1);     // DepthWriteMask all
    EXPECT_EQ(desc[8], 2);     // less
    EXPECT_EQ(desc[16], 0x0F); // read mask
    EXPECT_EQ(desc[17], 0xFF); // write mask
    EXPECT_EQ(desc[18], 0);    // padding
    EXPECT_EQ(desc[19], 0);
    EXPECT_EQ(desc[20], 1); // front stencil-fail op keep
}

} // namespace
