// The opaque permutation draws on the recording device, with a small effect
// of the sixteen permutation techniques (one flat shader pair) in place of
// the built-in ones: twins of one texture, mesh and animation go out as
// instanced draws of at most 512, a permutation without twins asks nothing
// of the device or the effect, the permutations and kinds come in their
// order, and each pass gets the depth and blend states of its kind.
#include "view/object_passes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11_test.h"
#include "platform/shader_payload.h"
#include "platform/win32_test.h"
#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "testsupport/program_log.h"
#include "tools/effect_container.h"
#include "view/object_batches.h"
#include "view/object_fx.h"
#include "view/tests/fake_permutation_fx.h"

namespace {

using object_test::FakePermutationFx;

class ObjectPasses : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        device = new dxdevice(program_log());
    }
    static void TearDownTestSuite()
    {
        delete device;
        device = nullptr;
        platform::test::reset();
    }

    void SetUp() override
    {
        target = device->create_render_target(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8);
        depth = device->create_depth_stencil(8, 8);
        device->set_render_target(target, depth, dxviewport{});
        resources.mainInstances = device->create_vertex_buffer(sizeof(ORMInstance), orm_instance_buffer_records, nullptr);
        for (GMesh* m : {&static_mesh, &animated_mesh}) {
            m->Shape(3, 1, m == &animated_mesh);
            m->indices[0] = 0;
            m->indices[1] = 1;
            m->indices[2] = 2;
        }
        animation.MakeIdentity(1);
    }

    void TearDown() override
    {
        for (auto& t : twins) {
            t->SetBaseTexture(nullptr);
            t->SetOverlayTexture(nullptr);
            t->SetNormalTexture(nullptr);
            if (t->IsAnimated())
                static_cast<GFXModeledObject_Ani&>(*t).SetAnimation(nullptr, 0);
            t->SetMesh(nullptr);
        }
        twins.clear();
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    // n twins of one kind and group into the table, all with the same keys.
    void Add(int n, bool animated, int group, bool transparent = false)
    {
        const bool masked = group & 1;
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<GFXModeledObject> t;
            if (animated && masked)
                t = std::make_unique<GFXModeledObject_Ani_Mask>(1, nullptr, 0);
            else if (animated)
                t = std::make_unique<GFXModeledObject_Ani>(1, nullptr, 0);
            else if (masked)
                t = std::make_unique<GFXModeledObject_Mask>(1, nullptr, 0);
            else
                t = std::make_unique<GFXModeledObject>(1, nullptr, 0);
            t->SetMesh(animated ? &animated_mesh : &static_mesh);
            t->SetBaseTexture(&base);
            t->SetOverlayTexture((group & 2) ? &overlay : nullptr);
            t->SetNormalTexture((group & 4) ? &normal : nullptr);
            if (transparent)
                t->alpha = 0.5f;
            if (animated)
                static_cast<GFXModeledObject_Ani&>(*t).SetAnimation(&animation, 0);
            if (animated && masked)
                table.AddAnimatedMasked(static_cast<GFXModeledObject_Ani_Mask*>(t.get()));
            else if (animated)
                table.AddAnimated(static_cast<GFXModeledObject_Ani*>(t.get()));
            else if (masked)
                table.AddStaticMasked(static_cast<GFXModeledObject_Mask*>(t.get()));
            else
                table.AddStatic(t.get());
            twins.push_back(std::move(t));
        }
    }

    // Runs the permutations given while recording; the instance counts of the draws.
    std::vector<uint32_t> Draw(std::initializer_list<int> groups, bool transparent = false)
    {
        return Recorded([&] {
            for (int group : groups)
                DrawPermutation(*device, group, table, scene, transparent, resources, fx.View(), 0.5f);
        });
    }
    // A view's whole opaque table.
    std::vector<uint32_t> DrawTable()
    {
        return Recorded([&] { DrawOpaqueTable(*device, resources, table, fx.View(), target, scene, 0.5f); });
    }

    template <class F>
    std::vector<uint32_t> Recorded(F&& draw)
    {
        table.Settle();
        platform::test::clear_recorded_calls();
        platform::test::record_calls(true);
        draw();
        platform::test::record_calls(false);
        std::vector<uint32_t> instances;
        for (const platform::test::recorded_call& c : platform::test::recorded_call_list())
            if (c.kind == platform::test::call_kind::draw) {
                EXPECT_EQ(c.vertices, 3u) << "the mesh's index count";
                instances.push_back(c.instances);
            }
        return instances;
    }

    static inline dxdevice* device = nullptr;
    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
    GFXORM_shared_resources resources;
    FakePermutationFx fx{*device};
    GFXMapScene scene;
    GFXORMBatchTable table{true};
    GMesh static_mesh, animated_mesh;
    GAnimation animation;
    GTexture base, overlay, normal;
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
};

} // namespace

TEST_F(ObjectPasses, EqualTwinsDrawAsInstancesOfAtMost512)
{
    struct Case {
        int twins;
        bool animated;
        std::vector<uint32_t> draws;
    } cases[] = {
        {1, false, {1}},          {512, false, {512}},          {513, false, {512, 1}},
        {512, true, {512}},       {513, true, {512, 1}},        {1100, true, {512, 512, 76}},
    };
    for (const Case& c : cases) {
        TearDown();
        table.Reset(true);
        Add(c.twins, c.animated, 0);
        EXPECT_EQ(Draw({0}), c.draws) << c.twins << (c.animated ? " animated" : " static") << " twins";
    }
}

// Every group empty, or only another group full: no call reaches the
// device and the effect is not asked for anything.
TEST_F(ObjectPasses, APermutationWithoutTwinsTouchesNothing)
{
    Draw({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(platform::test::recorded_calls().empty());
    EXPECT_TRUE(fx.log.empty());

    Add(3, false, 2);
    Add(3, true, 5, true); // transparent: not in the opaque draws
    EXPECT_TRUE(Draw({0, 1, 3, 4, 5, 6, 7}).empty());
    EXPECT_TRUE(platform::test::recorded_calls().empty());
    EXPECT_TRUE(fx.log.empty());
}

// A view's pass binds the shadow map, then calls the permutations mask
// outermost, normal innermost (NNN, NNY, NYN, NYY, YNN, YNY, YYN, YYY), and a
// permutation draws its animated twins before its static ones; the counts
// tell the batches apart. Each binds the textures its permutation has.
TEST_F(ObjectPasses, PermutationsAndKindsComeInTheirOrder)
{
    std::vector<uint32_t> expected;
    for (int group : {0, 4, 2, 6, 1, 5, 3, 7}) {
        expected.push_back(11 + group);
        expected.push_back(1 + group);
    }
    for (int group = 7; group >= 0; --group) { // added in another order than drawn
        Add(1 + group, false, group);
        Add(11 + group, true, group);
    }
    EXPECT_EQ(DrawTable(), expected);

    // NNN, then NNY: the frame's constants once per permutation, then per
    // kind the key's textures, the animation's bone texture for animated twins.
    const std::vector<std::string> start(fx.log.begin(), fx.log.begin() + 10);
    EXPECT_EQ(start, (std::vector<std::string>{"shadow", "per frame", "base", "animation", "base", "per frame", "base",
                                               "normal", "animation", "base"}));
    const std::vector<std::string> last(fx.log.end() - 10, fx.log.end());
    EXPECT_EQ(last, (std::vector<std::string>{"per frame", "base", "mask", "overlay", "normal", "animation", "base",
                                              "mask", "overlay", "normal"}))
        << "YYY binds all four textures";
}

// Opaque passes write depth and cover by alpha; transparent ones blend and
// test depth without writing, and the frame's constants know which.
TEST_F(ObjectPasses, EachKindGetsItsDepthAndBlendStates)
{
    Add(2, false, 0);
    Add(2, true, 0, true);
    std::vector<dxeffect_pass>& static_pass = *fx.techniques[ORMPermutationIndex(false, false, false, false)];
    std::vector<dxeffect_pass>& animated_pass = *fx.techniques[ORMPermutationIndex(true, false, false, false)];
    EXPECT_EQ(Draw({0}), std::vector<uint32_t>{2});
    EXPECT_EQ(static_pass[0].depth_stencil_state.get(), fx.depth_stencil_states.at("depth_less").get());
    EXPECT_EQ(static_pass[0].blend_state.get(), fx.blend_states.at("blend_alpha_to_coverage").get());
    EXPECT_EQ(fx.log.front(), "per frame");

    fx.log.clear();
    EXPECT_EQ(Draw({0}, true), std::vector<uint32_t>{2});
    EXPECT_EQ(animated_pass[0].depth_stencil_state.get(), fx.depth_stencil_states.at("depth_less_nowrite").get());
    EXPECT_EQ(animated_pass[0].blend_state.get(), fx.blend_states.at("blend_enable").get());
    EXPECT_EQ(fx.log.front(), "per frame transparent");
}
