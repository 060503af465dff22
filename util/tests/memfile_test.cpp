/*
 * Exercises an in-memory reader and writer as a pair. The writer appends bytes to a buffer that
 * grows as needed, and the reader walks a block by position, so the writer's data and size can be
 * handed straight to a reader. Reads and seeks that would leave the block raise past_end, and the
 * position must then be what it was before the call.
 */
#include "util/memfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

using past_end = stx::abstract_reader::past_end_exception;

TEST(MemfileReader, EmptyBlock)
{
    auto r = stx::memfile::open_reader(nullptr, 0);
    EXPECT_EQ(r->size(), 0u);
    EXPECT_EQ(r->tell(), 0);
    r->read(nullptr, 0);
    char c;
    EXPECT_THROW(r->read(&c, 1), past_end);
}

TEST(MemfileReader, SeeksInsideTheBlockOnly)
{
    // The literal has an eleventh byte, its terminator, but the reader is told 10, so position 10
    // is the end and a valid seek target.
    const char block[] = "0123456789";
    // Each case seeks from position 4; a refused seek leaves the position at 4.
    const struct {
        int origin; // 0 start, 1 current, 2 end
        int32_t offset;
        int32_t after; // -1: raises
    } cases[] = {
        {0, 0, 0},   {0, 10, 10}, {0, 11, -1}, {0, -1, -1},
        {1, 6, 10},  {1, -4, 0},  {1, 7, -1},  {1, -5, -1},
        {2, 0, 10},  {2, -10, 0}, {2, 1, -1},  {2, -11, -1},
        {0, INT32_MAX, -1}, {1, INT32_MIN, -1},
    };
    for (const auto& c : cases) {
        auto r = stx::memfile::open_reader(block, 10);
        r->seek_from_start(4);
        auto seek = [&] {
            return c.origin == 0   ? r->seek_from_start(c.offset)
                   : c.origin == 1 ? r->seek_from_current(c.offset)
                                   : r->seek_from_end(c.offset);
        };
        if (c.after < 0) {
            EXPECT_THROW(seek(), past_end) << c.origin << " " << c.offset;
            EXPECT_EQ(r->tell(), 4);
        } else {
            // A seek returns the position it left, not the one it reached, hence 4 in each
            // accepted case.
            EXPECT_EQ(seek(), 4) << c.origin << " " << c.offset;
            EXPECT_EQ(r->tell(), c.after);
        }
    }
}

TEST(MemfileReader, ReadPastTheEndKeepsThePosition)
{
    const char block[] = "abcdef";
    auto r = stx::memfile::open_reader(block, 6);
    char buffer[8] = {};
    r->read(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_THROW(r->read(buffer, 3), past_end);
    EXPECT_EQ(r->tell(), 4);
    // In 32 bits 4 + 0xFFFFFFFF wraps to 3, which would pass as inside the 6 bytes, so the bounds
    // check must not rely on that sum.
    EXPECT_THROW(r->read(buffer, 0xFFFFFFFFu), past_end);
    r->read(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    r->seek_from_end(0);
    EXPECT_THROW(r->read(buffer, 1), past_end);
}

TEST(MemfileReader, ModifiedTimeIsWhenTheReaderWasMade)
{
    const char block[] = "x";
    const int64_t before = std::time(nullptr);
    auto r = stx::memfile::open_reader(block, 1);
    const int64_t after = std::time(nullptr);
    EXPECT_GE(r->modified_time(), before);
    EXPECT_LE(r->modified_time(), after);
}

TEST(MemfileWriter, WritesAppendInOrder)
{
    stx::memfile::writer w;
    EXPECT_EQ(w.data(), nullptr);
    EXPECT_EQ(w.write("abc", 3), 3u);
    EXPECT_EQ(w.write("defgh", 5), 5u);
    EXPECT_EQ(w.size(), 8u);
    EXPECT_EQ(w.tell(), 8);
    EXPECT_EQ(std::string(w.buffer().begin(), w.buffer().end()), "abcdefgh");
    // A null pointer is accepted with length 0 and adds nothing, so the size goes from 8 to 9 with
    // the next write.
    w.write(nullptr, 0);
    w.write(std::string("!"));
    EXPECT_EQ(w.size(), 9u);
    EXPECT_EQ(std::memcmp(w.data(), "abcdefgh!", 9), 0);
}

TEST(MemfileWriter, CapacityIsReservedUpTo2GiB)
{
    stx::memfile::writer w(1000);
    EXPECT_GE(w.buffer().capacity(), 1000u);
    EXPECT_EQ(w.size(), 0u);
    // Exactly 2^31 bytes is already too much, and is refused with length_error rather than a
    // failed allocation.
    EXPECT_THROW(stx::memfile::writer(size_t{1} << 31), std::length_error);
}

TEST(Memfile, RoundTripOfRawValues)
{
    // The 4 reserved bytes are fewer than the 9 written, so the buffer has to grow without losing
    // its contents.
    stx::memfile::writer w(4);
    const uint32_t id = 0x11223344;
    const float speed = 1.5f;
    const uint8_t flag = 0xFE;
    w.write(&id, sizeof id);
    w.write(&speed, sizeof speed);
    w.write(&flag, sizeof flag);
    EXPECT_EQ(w.buffer()[0], 0x44); // little-endian, as laid out in memory

    auto r = stx::memfile::open_reader(w.data(), w.size());
    uint32_t id2 = 0;
    float speed2 = 0;
    uint8_t flag2 = 0;
    r->read(&id2, sizeof id2);
    r->read(&speed2, sizeof speed2);
    r->read(&flag2, sizeof flag2);
    EXPECT_EQ(id2, id);
    EXPECT_EQ(speed2, speed);
    EXPECT_EQ(flag2, flag);
    EXPECT_EQ(r->size() - static_cast<uint32_t>(r->tell()), 0u);
    EXPECT_THROW(r->read(&flag2, 1), past_end);
}

} // namespace
