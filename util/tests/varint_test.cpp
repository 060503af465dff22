#include "util/memfile.h"
#include "util/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using past_end = stx::abstract_reader::past_end_exception;

TEST(ReadVarint, DecodesLowestGroupFirst)
{
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t value;
    } cases[] = {
        {{0x00}, 0},
        {{0x02}, 1},
        {{0xFE}, 127},
        {{0xFF, 0x02}, 255},
        {{0x03, 0x02}, 129},
        {{0x01, 0x01, 0x02}, 1u << 14},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1E}, 0xFFFFFFFF},
        // Bits past 32 in the fifth byte are dropped, as the shift drops them.
        {{0x01, 0x01, 0x01, 0x01, 0xFE}, 0xF0000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A byte after the value shows that the reader stops at the last group.
        std::vector<uint8_t> data = c.bytes;
        data.push_back(0xAA);
        auto reader = stx::memfile::open_reader(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(stx::abstract_reader::read_varint(*reader), c.value);
        EXPECT_EQ(reader->tell(), static_cast<int32_t>(c.bytes.size()));
    }
}

TEST(ReadVarint, ShortOrOverlongInputThrows)
{
    const std::vector<uint8_t> cases[] = {
        {},
        {0x01},
        {0xFF, 0xFF},
        {0x01, 0x01, 0x01, 0x01, 0x01},       // the fifth byte still says "more"
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x00}, // a sixth byte would shift by 35
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_THROW(stx::abstract_reader::read_varint(*reader), past_end);
    }
}

} // namespace
