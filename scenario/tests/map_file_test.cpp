// The binary map file: exact bytes, round trips, files cut short and the
// sizes and lengths the reader refuses.
#include "scenario/ai_map.h"
#include "scenario/map_file.h"
#include "testsupport/program_log.h"
#include "util/log.h"
#include "util/memfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Serializes a map in memory. Together with the reading helper below it gives the tests a round
// trip without touching a file, and lets them cut or patch bytes in between.
std::vector<uint8_t> Bytes(const GAIMap& map)
{
    stx::memfile::writer out;
    map.WriteMapBin(out);
    return out.buffer();
}

// Builds a map from bytes through the reading constructor, whose exceptions pass on to the caller.
// The index is always 3, unlike the 0 of the written maps, so a test can see that it comes from
// the argument.
std::unique_ptr<GAIMap> Read(GAIMapHost& host, const std::vector<uint8_t>& bytes)
{
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return std::make_unique<GAIMap>(host, 3, *reader);
}

// Overwrites four bytes in little-endian order, the order the map file uses, leaving the rest of
// the file as it was.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class MapFile : public ::testing::Test {
protected:
    // Loading a map writes to the program log, so the log is sent to a temporary place first.
    void SetUp() override { testsupport::use_temporary_appdata(); }
    GAIMapHost host;
};

TEST_F(MapFile, ANewSixteenBySixteenMapWritesItsFieldsInOrder)
{
    GAIMap map(host, 0, "Map1", 16, 16);
    const std::vector<uint8_t> bytes = Bytes(map);
    // A 16 x 16 map has 17 x 17 = 289 vertices, and each takes 30 bytes: 2 for the height, 16 for
    // the layers and 12 for water.
    ASSERT_EQ(bytes.size(), 8686u); // 12 + 4 + 30 x 289
    // The name's length, its characters with no closing zero, then width and height, each number
    // as 4 little-endian bytes.
    const uint8_t header[] = {4, 0, 0, 0, 'M', 'a', 'p', '1', 16, 0, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
    // Heights and all 16 layers come before the water, so the water starts at 16 + 578 + 4624 =
    // 5218.
    const size_t water = 16 + 2 * 289 + 16 * 289;
    for (size_t i = 16; i < water; ++i)
        ASSERT_EQ(bytes[i], 0) << "height or layer byte " << i;
    for (size_t v = 0; v < 289; ++v) {
        const uint8_t* record = &bytes[water + 12 * v];
        // A new map's water is zero but for its height: bytes 0x01 0xF0 are the 16-bit value
        // 0xF001, or -4095.
        const uint8_t expected[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xF0, 0, 0};
        ASSERT_EQ(std::memcmp(record, expected, 12), 0) << "water record " << v;
    }
}

TEST_F(MapFile, EveryFieldSurvivesARoundTrip)
{
    GAIMap map(host, 0, "Hills", 32, 16);
    for (size_t i = 0; i < map.Heights.size(); ++i)
        map.Heights[i] = static_cast<int16_t>(i * 37 - 9000);
    for (int l = 0; l < GAIMap::layer_count; ++l)
        for (size_t i = 0; i < map.Layers[l].size(); ++i)
            map.Layers[l][i] = static_cast<uint8_t>(i + 13 * l);
    // Record 5 is vertex (5, 0). Its values have high bits or signs set to catch a field read with
    // the wrong width or sign.
    map.Water[5] = GWaterRecord{0x80112233u, -70000, 120, -3};
    const std::vector<uint8_t> bytes = Bytes(map);
    EXPECT_EQ(bytes.size(), 12u + 5 + 30u * 33 * 17);
    // Heights little-endian at offset 4 + 5 + 8; the water record as laid out.
    EXPECT_EQ(bytes[17], static_cast<uint8_t>(-9000 & 0xFF));
    // Counts back from the file's end, where 561 - 5 = 556 water records remain, which gives
    // offset 10175.
    const size_t record = 17 + 30 * 33 * 17 - 12 * (33 * 17 - 5);
    const uint8_t expected[12] = {0x33, 0x22, 0x11, 0x80, 0x90, 0xEE, 0xFE, 0xFF, 120, 0, 0xFD, 0xFF};
    EXPECT_EQ(std::memcmp(&bytes[record], expected, 12), 0);

    std::unique_ptr<GAIMap> back = Read(host, bytes);
    EXPECT_EQ(back->Name, "Hills");
    // The index isn't stored: the map was written with 0 and takes the 3 given to the reader.
    EXPECT_EQ(back->Index, 3);
    EXPECT_EQ(back->Width, 32);
    EXPECT_EQ(back->Height, 16);
    EXPECT_EQ(back->Heights, map.Heights);
    for (int l = 0; l < GAIMap::layer_count; ++l)
        EXPECT_EQ(back->Layers[l], map.Layers[l]);
    EXPECT_EQ(back->GetWater(5, 0).Color, 0x80112233u);
    EXPECT_EQ(back->GetWater(5, 0).ShadingA, -70000);
    EXPECT_EQ(back->GetWater(5, 0).Height, 120);
    EXPECT_EQ(back->GetWater(5, 0).ShadingB, -3);
    EXPECT_EQ(Bytes(*back), bytes);
    EXPECT_EQ(testsupport::log_lines(program_log().file_path()).back(), "Map Hills Loaded");
}

TEST_F(MapFile, AnEmptyNameWritesAZeroLengthAndReadsBackEmpty)
{
    GAIMap map(host, 0, "", 16, 16);
    const std::vector<uint8_t> bytes = Bytes(map);
    ASSERT_EQ(bytes.size(), 8682u);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12)),
              (std::vector<uint8_t>{0, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0}));
    EXPECT_EQ(Read(host, bytes)->Name, "");
}

TEST_F(MapFile, AFileCutAnywhereRaisesThePastEndException)
{
    GAIMap map(host, 0, "Map1", 16, 16);
    const std::vector<uint8_t> bytes = Bytes(map);
    // Tries each shorter length, from the empty file to one byte short, so no field may be read
    // without noticing the end.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_THROW(Read(host, cut), stx::abstract_reader::past_end_exception) << "cut at " << n;
    }
}

TEST_F(MapFile, RefusesSizesOutsideWholeSectorsUpTo1008)
{
    GAIMap map(host, 0, "Map1", 16, 16);
    // The values fail for different reasons: zero, no multiple of 16 (17 and 40), above 1008
    // (1024), or far beyond it though still a multiple of 16 (0xFFFFFFF0).
    const uint32_t sizes[][2] = {{0, 16}, {16, 0}, {17, 16}, {16, 40}, {1024, 16}, {16, 0xFFFFFFF0u}};
    for (const auto& size : sizes) {
        std::vector<uint8_t> bytes = Bytes(map);
        // The name "Map1" ends at offset 8, so width and height stand at 8 and 12.
        PutU32(bytes, 8, size[0]);
        PutU32(bytes, 12, size[1]);
        // The data behind the header still fits 16 x 16 only, so for the larger sizes the check
        // has to come before the vertex data is read, or the past-end exception would be raised
        // instead.
        EXPECT_THROW(Read(host, bytes), GMapSizeException) << size[0] << " x " << size[1];
    }
}

TEST_F(MapFile, ADamagedNameLengthRunsOutOfFile)
{
    GAIMap map(host, 0, "Map1", 16, 16);
    // 9000 is a little more than the 8686 bytes of the file. The other two are the largest signed
    // and unsigned values, where adding an offset in 32 bits could wrap: 4 + 0xFFFFFFFF gives 3.
    for (uint32_t length : {9000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes = Bytes(map);
        PutU32(bytes, 0, length);
        EXPECT_THROW(Read(host, bytes), stx::abstract_reader::past_end_exception) << length;
    }
}

} // namespace
