// Loading DDS textures: transparency, sizes, mip levels and the lazy device texture.
#include "render/texture.h"

#include <gtest/gtest.h>

#include "render/dxsurface.h"
#include "render/resource_manager.h"
#include "render/tests/fake_gpu.h"
#include "render/tests/log_tail.h"
#include "testsupport/temp_dir.h"
#include "tools/asset_writer.h"
#include "util/dds.h"

namespace {

using lines = std::vector<std::string>;

// Repeats one fixed colour at four bytes per texel and varies only the alpha. Pieces can be
// joined: texels(3, 255) + texels(1, 254) is a 2 x 2 image whose last texel alone is not opaque.
std::string texels(uint32_t count, unsigned char alpha)
{
    std::string bytes;
    for (uint32_t i = 0; i < count; ++i)
        bytes += std::string{char(10), char(20), char(30), char(alpha)};
    return bytes;
}

class Textures : public ::testing::Test {
protected:
    // The order matters: cwd needs the path of work, and members are destroyed in reverse, so
    // textures goes first, while the log and the directory still exist.
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};
    log_tail log;
    TextureManager textures;
};

TEST_F(Textures, TransparencyComesFromTheFirstImage)
{
    // In a BC1 block the first two 16-bit values are the end colours. 0xFFFF above 0x0000 selects
    // the mode without a transparent index; clear_block swaps them, so its index 3 means
    // transparent.
    const std::string opaque_block("\xFF\xFF\x00\x00\x00\x00\x00\x00", 8);
    const std::string clear_block("\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 8); // 3-colour mode, all index 3
    // The opaque_level_0 case has a fully clear second level yet expects false, because load takes
    // transparency and format from the first image alone.
    const struct {
        const char* name;
        std::string file;
        bool transparency;
        int format;
    } cases[] = {
        {"opaque", assets::dds_rgba(2, 2, {texels(4, 255)}), false, 28},
        {"alpha", assets::dds_rgba(2, 2, {texels(3, 255) + texels(1, 254)}), true, 28},
        {"opaque_level_0", assets::dds_rgba(2, 2, {texels(4, 255), texels(1, 0)}), false, 28},
        {"bc1", assets::dds_dxt1(4, 4, opaque_block), false, 71},
        {"bc1_clear", assets::dds_dxt1(4, 4, clear_block), true, 71},
    };
    for (const auto& c : cases) {
        work.write(std::string(c.name) + ".dds", c.file);
        GTexture* t = textures.Get(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        ASSERT_TRUE(t->is_loaded()) << c.name;
        EXPECT_EQ(t->transparency, c.transparency) << c.name;
        EXPECT_EQ(t->format, c.format) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Textures, EveryLevelIsKeptAndTheDeviceTextureIsMadeOnFirstUse)
{
    // Each level halves both sides, but not below 1: 4 x 2, 2 x 1 and 1 x 1 need 8, 2 and 1
    // texels. The name asked for below differs in case from the file's.
    work.write("Mipped.dds", assets::dds_rgba(4, 2, {texels(8, 255), texels(2, 255), texels(1, 255)}));
    fake_gpu gpu;
    GTexture* t = textures.Get("mipped");
    ASSERT_TRUE(t->is_loaded());
    EXPECT_EQ(t->GetSize(), (std::pair<int, int>{4, 2}));
    ASSERT_EQ(t->contents->images.size(), 3u);
    EXPECT_EQ(t->contents->images[2]->width, 1);
    EXPECT_TRUE(gpu.calls.empty()) << "loading touches no device";

    const auto drawn = t->GetTexture();
    EXPECT_NE(drawn, nullptr);
    EXPECT_EQ(t->GetTexture(), drawn);
    EXPECT_EQ(gpu.calls.size(), 1u);
    EXPECT_EQ(GTexture::GetTextureOf(nullptr), nullptr);

    // Unloading empties the entry but does not destroy it, so t is still used below; drawn then
    // holds the last reference to the old device texture.
    textures.Release(t);
    textures.UpdateLoaded();
    EXPECT_FALSE(t->is_loaded());
    EXPECT_EQ(t->GetSize(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(t->GetTexture(), nullptr);
    EXPECT_EQ(drawn.use_count(), 1) << "a reference taken before the unload stays valid";
    EXPECT_TRUE(textures.Acquire(t));
    // As drawn keeps the old texture alive, a new one cannot share its address, so the pointers
    // must differ.
    EXPECT_NE(t->GetTexture(), drawn) << "read and made again";
}

TEST_F(Textures, AMalformedFileIsAFailedLoad)
{
    std::string file = assets::dds_rgba(2, 2, {texels(4, 255)});
    file[4] = 99; // header size
    work.write("bad.dds", file);
    // Three texels, 12 bytes, where a 2 x 2 image calls for four, 16 bytes.
    work.write("short.dds", assets::dds_rgba(2, 2, {texels(3, 255)}));
    GTexture* bad = textures.Get("bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->is_loaded());
    const lines logged = log.lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].rfind("Texture Load Error \"bad\" ", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1], "Texture File Load Error \"bad\"");
    log.take();
    EXPECT_FALSE(textures.Get("short")->is_loaded());
    EXPECT_EQ(log.lines(), (lines{"Texture Load Error \"short\" read past the end of the file",
                                  "Texture File Load Error \"short\""}));
}

// A texture made in code (the minimap's target) shown under a name with no
// file: counted uses never look for one, and its size is the view's.
TEST_F(Textures, AViewMadeInCodeNeedsNoFile)
{
    auto view = std::make_shared<dxtexture>();
    view->width = 256;
    view->height = 128;
    GTexture* entry = textures.FindOrCreateUnchecked("MadeInCode");
    ASSERT_NE(entry, nullptr);
    entry->SetView(view);
    EXPECT_TRUE(textures.Acquire(entry));
    textures.UpdateLoaded();
    EXPECT_TRUE(entry->is_loaded());
    EXPECT_EQ(entry->GetTexture(), view);
    EXPECT_EQ(entry->GetSize(), (std::pair<int, int>{256, 128}));
    EXPECT_EQ(log.lines(), lines{});

    entry->SetView(nullptr);
    EXPECT_FALSE(entry->is_loaded());
    EXPECT_EQ(entry->GetWidth(), 0);
    entry->SetView(view);
    // Gives back the one use taken by Acquire, so the update unloads the entry; the view itself
    // lives on through the test's own pointer.
    textures.Release(entry);
    textures.UpdateLoaded();
    EXPECT_FALSE(entry->is_loaded()) << "unused: unloaded like any other";
    EXPECT_EQ(entry->GetTexture(), nullptr);
}

} // namespace
