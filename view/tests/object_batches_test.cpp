// Walking a frame's batch lists: runs of equal textures hold whole runs of
// meshes and those whole runs of animations, twins in the order they came;
// the instanced draws of a run flush at the buffer's size and never draw an
// empty batch; the animation frame a twin shows.
#include "view/object_batches.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/animation.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "scene/render_twin.h"

namespace {

// A writer over a plain array: counts its mappings, checks that no record is
// handed out past the buffer's size and that nothing is closed twice.
struct FakeWriter {
    explicit FakeWriter(uint32_t capacity) : records(capacity, -1) {}

    int& Next()
    {
        if (!open) {
            open = true;
            ++maps;
        }
        EXPECT_LT(count, records.size()) << "a record past the buffer";
        return records[count++ % records.size()];
    }
    bool Full() const { return count >= records.size(); }
    uint32_t Count() const { return count; }
    uint32_t Close()
    {
        EXPECT_TRUE(open) << "closed without a mapping";
        open = false;
        const uint32_t n = count;
        count = 0;
        return n;
    }

    std::vector<int> records;
    uint32_t count = 0;
    bool open = false;
    int maps = 0;
};

} // namespace

TEST(ObjectBatches, InstancedDrawsFlushAtTheBufferSizeAndNeverDrawEmpty)
{
    struct Case {
        uint32_t twins;
        std::vector<uint32_t> draws;
    } cases[] = {
        {0, {}}, {1, {1}}, {511, {511}}, {512, {512}}, {513, {512, 1}}, {1024, {512, 512}}, {1025, {512, 512, 1}},
    };
    for (const Case& c : cases) {
        std::vector<GFXORMBatchEntry> entries(c.twins);
        for (uint32_t i = 0; i < c.twins; ++i)
            entries[i].order = i;
        FakeWriter writer(512);
        std::vector<uint32_t> draws;
        std::vector<int> drawn; // every twin's order in the draw it went into
        DrawInstances(
            writer, entries.data(), entries.data() + entries.size(),
            [](int& record, const GFXORMBatchEntry& e) { record = static_cast<int>(e.order); },
            [&](uint32_t n) {
                draws.push_back(n);
                drawn.insert(drawn.end(), writer.records.begin(), writer.records.begin() + n);
            });
        EXPECT_EQ(draws, c.draws) << c.twins << " twins";
        EXPECT_EQ(writer.maps, static_cast<int>(c.draws.size())) << "one mapping per draw, " << c.twins;
        EXPECT_FALSE(writer.open) << c.twins;
        ASSERT_EQ(drawn.size(), c.twins);
        for (uint32_t i = 0; i < c.twins; ++i)
            ASSERT_EQ(drawn[i], static_cast<int>(i)) << "twins go in list order";
    }
}

// Two textures, two meshes, two animations: the walk binds each texture key
// once, each mesh once under it and each animation once under that, and the
// twins of one animation come in the order they were added.
TEST(ObjectBatches, RunsNestTexturesMeshesAnimationsInInsertionOrder)
{
    GTexture textures[2];
    GMesh meshes[2];
    GAnimation animations[2];
    for (GMesh& m : meshes)
        m.Shape(3, 1, true);
    // Serials as their managers would give them: the tables sort by them.
    for (int i = 0; i < 2; ++i)
        textures[i].id = meshes[i].id = animations[i].id = i + 1;
    GFXORMBatchTable table(true);
    std::vector<std::unique_ptr<GFXModeledObject_Ani>> twins;
    // 16 twins: every combination twice, in a scrambled order.
    for (int i = 0; i < 16; ++i) {
        const int k = (i * 7) % 16;
        twins.push_back(std::make_unique<GFXModeledObject_Ani>(static_cast<uint32_t>(i), nullptr, 0));
        GFXModeledObject_Ani& t = *twins.back();
        t.SetMesh(&meshes[(k >> 1) & 1]);
        t.SetBaseTexture(&textures[k & 1]);
        t.SetAnimation(&animations[(k >> 2) & 1], 0);
        table.AddAnimated(&t);
    }
    table.Settle();
    const auto& list = table.groups[0][static_cast<int>(GFXORMPass::AnimatedOpaque)];
    ASSERT_EQ(list.size(), 16u);

    std::vector<std::string> walk;
    int texture_runs = 0, mesh_runs = 0, animation_runs = 0;
    std::vector<const GTexture*> seen_textures;
    ForEachRun(list.data(), list.data() + list.size(), SameTextures, [&](auto tb, auto te) {
        ++texture_runs;
        for (const GTexture* s : seen_textures)
            EXPECT_NE(s, tb->base) << "a texture key comes in one run";
        seen_textures.push_back(tb->base);
        ForEachRun(tb, te, SameMesh, [&](auto mb, auto me) {
            ++mesh_runs;
            EXPECT_EQ(mb->base, tb->base);
            ForEachRun(mb, me, SameAnimation, [&](auto ab, auto ae) {
                ++animation_runs;
                EXPECT_EQ(ae - ab, 2) << "both twins of a combination in one draw";
                for (auto e = ab + 1; e != ae; ++e) {
                    EXPECT_EQ(e->mesh, ab->mesh);
                    EXPECT_LT((e - 1)->order, e->order) << "insertion order within a list";
                }
            });
        });
    });
    EXPECT_EQ(texture_runs, 2);
    EXPECT_EQ(mesh_runs, 4);
    EXPECT_EQ(animation_runs, 8);
    for (auto& t : twins) {
        t->SetBaseTexture(nullptr);
        t->SetAnimation(nullptr, 0);
        t->SetMesh(nullptr);
    }
}

TEST(ObjectBatches, AnimationFrameHoldsAtTheEndAndWraps)
{
    GAnimation a;
    a.frame_count = 4;
    a.frame_duration = 0.25f;
    a.duration = 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t count;
        float duration, time, end, offset;
        int32_t frame;
    } cases[] = {
        {"first frame", 4, 0.25f, 0.0f, 100.0f, 0.0f, 0},
        {"the offset counts", 4, 0.25f, 0.25f, 100.0f, 0.125f, 1},
        {"just below a frame's end", 4, 0.25f, 0.74f, 100.0f, 0.0f, 2},
        {"the frame count wraps to 0", 4, 0.25f, 1.0f, 100.0f, 0.0f, 0},
        {"many loops", 4, 0.25f, 10.25f, 100.0f, 0.0f, 1},
        {"past the end shows the end", 4, 0.25f, 5.0f, 0.6f, 0.0f, 2},
        {"the offset is held at the end too", 4, 0.25f, 0.5f, 0.6f, 0.25f, 2},
        {"a time before the start counts back", 4, 0.25f, -0.5f, 100.0f, 0.0f, 2},
        {"no frames", 0, 0.25f, 0.6f, 100.0f, 0.0f, 0},
        {"no frame duration", 4, 0.0f, 0.6f, 100.0f, 0.0f, 0},
        {"a time that is no number", 4, 0.25f, nan, 100.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        a.frame_count = c.count;
        a.frame_duration = c.duration;
        EXPECT_EQ(GFXAnimationFrame(a, c.time, c.end, c.offset), c.frame) << c.name;
    }
}
