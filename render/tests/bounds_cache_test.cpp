// The bounds cache file: layout, when it is written, damaged files.
#include "render/bounds_cache.h"

#include <gtest/gtest.h>

#include "render/resource_manager.h"
#include "platform/file.h"
#include "render/tests/log_tail.h"
#include "testsupport/temp_dir.h"
#include "tools/asset_writer.h"

namespace {

using lines = std::vector<std::string>;

// The first maximum tells the records of a test apart, and the kind shows that more than the box
// survives the file.
GBoundsRecord record(float x)
{
    GBoundsRecord r;
    r.maximum[0] = x;
    r.kind = 3;
    return r;
}

class BoundsCacheFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is static and outlives the fixture, so entries of an earlier test have to go
        // before the next one starts.
        GraphicsBoundsCache::Reset();
        log.take();
    }
    testsupport::temp_dir work;
    // Declared after the directory and so destroyed before it: the working directory is left
    // before the temporary one goes.
    testsupport::scoped_cwd cwd{work.path()};
    log_tail log;
    MeshManager meshes; // set-up reads the file, take-down writes it
};

TEST_F(BoundsCacheFile, WrittenAtTakeDownOnlyWhenChangedAndInAWorkingCopy)
{
    meshes.Initialize();
    meshes.Clear();
    EXPECT_FALSE(platform::exists(GraphicsBoundsCache::file)) << "nothing stored";

    GraphicsBoundsCache::SetStatic("a", 1, record(1));
    GraphicsBoundsCache::SetStatic("bb", 2, record(2));
    meshes.Clear();
    EXPECT_FALSE(platform::exists(GraphicsBoundsCache::file)) << "no .svn";

    work.write(".svn/entries", "");
    // Nothing was stored since the last Clear, yet the file is written now: a change stays pending
    // until a write takes place.
    meshes.Clear();
    const std::string bytes = work.read(GraphicsBoundsCache::file);
    // Magic and count take 8 bytes, entry "a" 4 + 1 + 64 = 69, entry "bb" 4 + 2 + 64 = 70, and the
    // count of animated models 4, together 151.
    ASSERT_EQ(bytes.size(), 151u);
    // The magic is 51905, or 0xCAC1, stored low byte first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xC1\xCA\0\0", 4));

    // Empties the cache in memory, so the records found below can only come from the file.
    GraphicsBoundsCache::Reset();
    meshes.Initialize();
    GBoundsRecord found;
    ASSERT_TRUE(GraphicsBoundsCache::FindStatic("bb", found));
    EXPECT_EQ(found.maximum[0], 2.0f);
    EXPECT_EQ(found.kind, 3u);
    EXPECT_TRUE(GraphicsBoundsCache::FindStatic("a", found));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BoundsCacheFile, AnimatedEntriesAndEmptyNamesRoundTrip)
{
    work.write(".svn/entries", "");
    meshes.Initialize();
    GraphicsBoundsCache::SetStatic("", 1, record(5));
    // The size expected below has room for one entry with the empty name, so a second one would
    // show there too.
    GraphicsBoundsCache::SetStatic("", 1, record(6)); // replaces
    GraphicsBoundsCache::SetAnimated("knight", 1, "walk", 2, record(7));
    GraphicsBoundsCache::SetAnimated("knight", 1, "run", 3, record(8));
    meshes.Clear();
    // magic, n, ("" entry), m, "knight", k, two animations
    EXPECT_EQ(work.read(GraphicsBoundsCache::file).size(),
              4u + 4 + (4 + 64) + 4 + (4 + 6 + 4) + (4 + 4 + 64) + (4 + 3 + 64));

    GraphicsBoundsCache::Reset();
    meshes.Initialize();
    GBoundsRecord found;
    ASSERT_TRUE(GraphicsBoundsCache::FindStatic("", found));
    EXPECT_EQ(found.maximum[0], 6.0f);
    ASSERT_TRUE(GraphicsBoundsCache::FindAnimated("knight", "run", found));
    EXPECT_EQ(found.maximum[0], 8.0f);
    log.take();
    // An unknown animation of a known model and an unknown model log different lines. "Knight" is
    // not "knight": names are compared with case.
    EXPECT_FALSE(GraphicsBoundsCache::FindAnimated("knight", "jump", found));
    EXPECT_FALSE(GraphicsBoundsCache::FindAnimated("Knight", "walk", found));
    EXPECT_EQ(log.lines(), (lines{"Could not find animation \"jump\" with model \"knight\" by name",
                                  "Could not find model \"Knight\" by name"}));
}

TEST_F(BoundsCacheFile, WrongOrDamagedFilesLeaveAnEmptyCache)
{
    // One complete static entry: name length 1, the name "m" and a 64-byte record. The case that
    // ends early announces two entries but holds only this one.
    assets::byte_writer entry;
    entry.u32(1).tag("m").raw(std::string(64, '\0').data(), 64);
    const struct {
        const char* name;
        std::string bytes;
        // A wrong magic is passed over without a log line; the damaged files have the right magic
        // and log one line each.
        lines logged;
    } cases[] = {
        {"wrong magic", assets::byte_writer().u32(0xCAC2).u32(1).tag("\x01\0\0\0m").bytes + std::string(64, '\0'), {}},
        {"ends early", assets::byte_writer().u32(51905).u32(2).bytes + entry.bytes,
         {"Bounds cache \"CachedGraphicsBounds.dat\" is damaged and was ignored"}},
        {"name longer than the file", assets::byte_writer().u32(51905).u32(1).u32(0x7FFFFFFF).bytes,
         {"Bounds cache \"CachedGraphicsBounds.dat\" is damaged and was ignored"}},
        {"counts beyond the file", assets::byte_writer().u32(51905).u32(0).u32(0xFFFFFFFF).bytes,
         {"Bounds cache \"CachedGraphicsBounds.dat\" is damaged and was ignored"}},
    };
    for (const auto& c : cases) {
        GraphicsBoundsCache::Reset();
        work.write(GraphicsBoundsCache::file, c.bytes);
        // Only what Initialize logs is compared, not lines left from the round before.
        log.take();
        meshes.Initialize();
        EXPECT_EQ(log.lines(), c.logged) << c.name;
        GBoundsRecord found;
        // Even the complete entry before the damage is dropped, so a damaged file never leaves a
        // half-filled cache.
        EXPECT_FALSE(GraphicsBoundsCache::FindStatic("m", found)) << c.name;
    }
}

TEST_F(BoundsCacheFile, AFileThatCannotBeWrittenIsLogged)
{
    work.write(".svn/entries", "");
    // Writing a file beneath the cache's name turns that name into a directory, which cannot be
    // opened as a file.
    work.write(std::string(GraphicsBoundsCache::file) + "/in_the_way", "");
    meshes.Initialize();
    GraphicsBoundsCache::SetStatic("a", 1, record(1));
    log.take();
    meshes.Clear();
    EXPECT_EQ(log.lines(), lines{"Bounds cache \"CachedGraphicsBounds.dat\" could not be written"});
}

} // namespace
