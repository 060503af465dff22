// The map objects' shadow casters and their fog of war, drawn with the
// built-in effects on the real layer: a caster's shadow falls on flat ground
// where the light's slope puts it, the written depth carries the bias, cut-out
// texels cast nothing, the fog redraw meets the opaque pass's depth on every
// pixel it drew and nowhere else, its alpha-only form leaves the colour, and
// the reflection view is the main view mirrored about the water.
#include "view/object_shadow_fog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11_test.h"
#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/tests/render_fixtures.h"
#include "render/texture.h"
#include "scene/batch_tables.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "scene/shadow_light.h"
#include "scene/tests/scene_fixture.h"
#include "util/half.h"
#include "view/object_fx.h"
#include "view/object_passes.h"

namespace {

const ::testing::Environment* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

constexpr int W = 48, H = 48;

struct rgba {
    float c[4];
};

// The light box of a sun travelling along `direction` (unit) around the
// world box [lo, hi], widened 32 in depth, as texture and clip rows.
void FitLight(GFXShadowLight& light, const float direction[3], const float up[3], const float lo[3], const float hi[3])
{
    const float side[3] = {up[1] * direction[2] - up[2] * direction[1], up[2] * direction[0] - up[0] * direction[2],
                           up[0] * direction[1] - up[1] * direction[0]};
    const float* axes[3] = {side, up, direction};
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    for (int k = 0; k < 8; ++k) {
        const float p[3] = {(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]};
        for (int a = 0; a < 3; ++a) {
            const float t = axes[a][0] * p[0] + axes[a][1] * p[1] + axes[a][2] * p[2];
            mn[a] = std::min(mn[a], t);
            mx[a] = std::max(mx[a], t);
        }
    }
    mn[2] -= 32.0f;
    mx[2] += 32.0f;
    for (int a = 0; a < 3; ++a) {
        const float range = mx[a] - mn[a];
        for (int c = 0; c < 3; ++c)
            light.textureRows[a][c] = axes[a][c] / range;
        light.textureRows[a][3] = -mn[a] / range;
        light.direction[a] = direction[a];
    }
    for (int c = 0; c < 4; ++c) {
        light.clipRows[0][c] = 2.0f * light.textureRows[0][c] - (c == 3 ? 1.0f : 0.0f);
        light.clipRows[1][c] = -2.0f * light.textureRows[1][c] + (c == 3 ? 1.0f : 0.0f);
        light.clipRows[2][c] = light.textureRows[2][c];
    }
}

// A perspective camera at `eye` looking along +y, up +z, depth 0 at 1 and 1 at 100.
void LookNorth(GFXMapScene& scene, const float eye[3], float focal)
{
    const float n = 1.0f, f = 100.0f, a = f / (f - n), b = -n * f / (f - n);
    const float m[4][4] = {{focal, 0, 0, -focal * eye[0]},
                           {0, 0, focal, -focal * eye[2]},
                           {0, a, 0, -a * eye[1] + b},
                           {0, 1, 0, -eye[1]}};
    std::memcpy(scene.camera.viewProjection, m, sizeof m);
    std::copy(eye, eye + 3, scene.camera.eye);
}

// An orthographic camera over world x and y in [-half, half], looking down.
void LookDown(GFXMapScene& scene, float half)
{
    const float m[4][4] = {{1 / half, 0, 0, 0}, {0, 1 / half, 0, 0}, {0, 0, -0.001f, 0.5f}, {0, 0, 0, 1}};
    std::memcpy(scene.camera.viewProjection, m, sizeof m);
}

class ObjectShadowFog : public render_test::DeviceSuite {
protected:
    static void SetUpTestSuite()
    {
        DeviceSuite::SetUpTestSuite();
        SetUp_MapObjectEffects(*device);
    }
    static void TearDownTestSuite()
    {
        Release_MapObjectEffects();
        DeviceSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        GFXSceneShape shape;
        shape.cells_across = shape.cells_down = 2;
        scene = std::make_unique<GFXMapScene>(shape);
        for (int c = 0; c < 3; ++c)
            scene->sun_color[c] = scene->ambient_color[c] = 0.0f;
        scene->view.fogNear = scene->view.fogFar = 0.0f; // no distance fog
        target = device->create_render_target(DXGI_FORMAT_R16G16B16A16_FLOAT, W, H);
        depth = device->create_depth_stencil(W, H);
        // A flat square of half side 1 in the plane z = 0 facing up, both
        // windings, texture coordinates across it; and its animated twin.
        const uint16_t both[12] = {0, 1, 2, 1, 3, 2, 0, 2, 1, 1, 2, 3};
        Flat(square, false, both, 4);
        Flat(animated_square, true, both, 4);
        animation.MakeIdentity(1);
        white.texture = render_test::make_texture(*device, 1, 1, &white_texel);
    }

    static void Flat(GMesh& m, bool animated, const uint16_t* indices, uint32_t triangles)
    {
        m.Shape(4, triangles, animated);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            float* p = animated ? m.animated_vertices[k].position : m.static_vertices[k].position;
            float* n = animated ? m.animated_vertices[k].normal : m.static_vertices[k].normal;
            float* uv = animated ? m.animated_vertices[k].uv : m.static_vertices[k].uv;
            p[0] = corners[k][0], p[1] = corners[k][1], p[2] = 0.0f;
            n[0] = n[1] = 0.0f, n[2] = 1.0f;
            uv[0] = 0.5f * (corners[k][0] + 1.0f), uv[1] = 0.5f * (1.0f - corners[k][1]);
            if (animated)
                m.animated_vertices[k].bone_weights[0] = 255; // bone 0 alone
        }
        std::copy(indices, indices + 3 * triangles, m.indices.get());
        m.static_vertex_buffer.reset();
        m.animated_vertex_buffer.reset();
        m.index_buffer.reset();
    }

    void TearDown() override
    {
        for (auto& t : twins) {
            t->SetBaseTexture(nullptr);
            if (t->IsAnimated())
                static_cast<GFXModeledObject_Ani&>(*t).SetAnimation(nullptr, 0);
            t->SetMesh(nullptr);
        }
        twins.clear();
    }

    // A twin of the square, its x and y scaled by `scale`, at `at`, with the texture.
    GFXModeledObject& Twin(bool animated, const float at[3], float scale, GTexture& texture)
    {
        std::unique_ptr<GFXModeledObject> t;
        if (animated) {
            auto a = std::make_unique<GFXModeledObject_Ani>(1, nullptr, 0.0f);
            a->SetMesh(&animated_square);
            a->SetAnimation(&animation, 0);
            t = std::move(a);
        } else {
            t = std::make_unique<GFXModeledObject>(1, nullptr, 0.0f);
            t->SetMesh(&square);
        }
        t->SetBaseTexture(&texture);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                t->world[r][c] = r != c ? 0.0f : r < 2 ? scale : 1.0f;
            t->world[r][3] = at[r];
        }
        t->waterLevel = -1000.0f;
        t->waterDepth = 1.0f;
        twins.push_back(std::move(t));
        return *twins.back();
    }

    void AddCaster(GFXModeledObject& twin, GFXORMFrameBatches& batches)
    {
        if (twin.IsAnimated())
            batches.AddAnimatedShadowCaster(static_cast<GFXModeledObject_Ani*>(&twin));
        else
            batches.AddStaticShadowCaster(&twin);
    }
    void AddOpaque(GFXModeledObject& twin, GFXORMBatchTable& table)
    {
        if (twin.IsAnimated())
            table.AddAnimated(static_cast<GFXModeledObject_Ani*>(&twin));
        else
            table.AddStatic(&twin);
    }

    // A shadow map of `size` cleared to 1 with the casters drawn into it.
    std::shared_ptr<dxrender_target> ShadowMap(GFXORMFrameBatches& batches, int size)
    {
        auto map = device->create_render_target(DXGI_FORMAT_R32_FLOAT, size, size);
        auto map_depth = device->create_depth_stencil(size, size);
        device->set_render_target(map, map_depth, dxviewport{});
        const float one[4] = {1, 1, 1, 1};
        device->clear_render_target(*map, one);
        device->clear_depth_stencil(*map_depth, 1.0f, 0);
        batches.Settle();
        DrawShadowCasters(*device, gfx_orm_shared_resources(), batches, *scene, scene->shadow_light, size, 0.0f);
        return map;
    }

    static float Texel(dxdevice& d, dxrender_target& map, int x, int y)
    {
        const auto image = d.copy_render_target_to_image(map);
        float v;
        std::memcpy(&v, image->data + y * image->row_pitch + x * 4, 4);
        return v;
    }

    void ClearMain(const float colour[4])
    {
        device->set_render_target(target, depth, dxviewport{});
        device->clear_render_target(*target, colour);
        device->clear_depth_stencil(*depth, 1.0f, 0);
    }

    // The main target's pixels, top row first.
    std::vector<rgba> Pixels()
    {
        const auto image = device->copy_render_target_to_image(*target);
        std::vector<rgba> out(W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint16_t h[4];
                std::memcpy(h, image->data + y * image->row_pitch + x * 8, 8);
                for (int c = 0; c < 4; ++c)
                    out[y * W + x].c[c] = stx::math::half_to_float(h[c]);
            }
        return out;
    }
    // The pixel over world (x, y) of an orthographic view of half side `half`.
    static const rgba& At(const std::vector<rgba>& pixels, float half, float x, float y)
    {
        const int px = std::clamp(int((x / half + 1) * 0.5f * W), 0, W - 1);
        const int py = std::clamp(int((1 - y / half) * 0.5f * H), 0, H - 1);
        return pixels[py * W + px];
    }

    std::unique_ptr<GFXMapScene> scene;
    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
    GMesh square, animated_square, one_sided;
    GAnimation animation;
    GTexture white;
    uint32_t white_texel = 0xFFFFFFFFu;
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
};

// A caster 100 above flat ground under a sun travelling 45 degrees down
// along +x shades the ground 100 further along x: the lit ground pass sees
// the shadow there and nowhere else; without casters it sees none.
TEST_F(ObjectShadowFog, ACastersShadowFallsWhereTheLightsSlopePutsIt)
{
    const float k = std::sqrt(0.5f);
    const float direction[3] = {k, 0.0f, -k}, up[3] = {k, 0.0f, k};
    const float lo[3] = {-400, -400, 0}, hi[3] = {400, 400, 150};
    FitLight(scene->shadow_light, direction, up, lo, hi);
    scene->shadow_light.intensity = 1.0f;
    for (float& c : scene->sun_color)
        c = 1.0f;
    scene->sun_direction[0] = scene->sun_direction[1] = 0.0f;
    scene->sun_direction[2] = 1.0f;
    const float half = 400.0f;
    LookDown(*scene, half);

    struct Case {
        const char* name;
        bool casters, animated;
    };
    for (const Case& c : {Case{"static caster", true, false}, Case{"animated caster", true, true},
                          Case{"no casters", false, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        const float caster_at[3] = {-100, 0, 100}, ground_at[3] = {0, 0, 0};
        GFXModeledObject& caster = Twin(c.animated, caster_at, 50.0f, white);
        GFXModeledObject& ground = Twin(false, ground_at, 400.0f, white);
        GFXORMFrameBatches batches;
        if (c.casters)
            AddCaster(caster, batches);
        const auto map = ShadowMap(batches, 128);

        // The ground alone in the main view, lit through that map.
        GFXORMBatchTable table;
        AddOpaque(ground, table);
        table.Settle();
        const float black[4] = {0, 0, 0, 0};
        ClearMain(black);
        GFXORM_shared_resources& r = gfx_orm_shared_resources();
        DrawOpaqueTable(*device, r, table, PermutationEffect(*r.aboveWaterEffect), map, *scene, 0.0f);
        const std::vector<rgba> pixels = Pixels();

        const float shade = c.casters ? 0.0f : 1.0f;
        EXPECT_NEAR(At(pixels, half, 0, 0).c[0], shade, 0.01f) << "centre of the shadow";
        EXPECT_NEAR(At(pixels, half, 30, -30).c[0], shade, 0.01f) << "inside the shadow";
        for (const auto& [x, y] : {std::pair{-100.0f, 0.0f}, std::pair{100.0f, 0.0f}, std::pair{0.0f, 100.0f},
                                   std::pair{0.0f, -100.0f}, std::pair{-300.0f, 300.0f}})
            EXPECT_NEAR(At(pixels, half, x, y).c[0], 1.0f, 0.01f) << "lit at " << x << ", " << y;
    }
}

// The written depth is max(0, light depth + 3 / size x (2 - cosine)), the
// cosine taken with the world normal as the world rows scale it.
TEST_F(ObjectShadowFog, TheCasterDepthCarriesTheBiasOfThreeTexels)
{
    GFXShadowLight& light = scene->shadow_light;
    // Clip x and y are world x and y; the light depth is 0.5 + z / 100.
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.01f, 0.5f}};
    std::memcpy(light.clipRows, rows, sizeof rows);
    light.direction[0] = light.direction[1] = 0.0f;
    light.direction[2] = -1.0f;
    const int size = 64;
    const float bias = 3.0f / size;
    struct Case {
        float normal[3];
        float z_scale, z;
        float want;
    };
    const Case cases[] = {
        {{0, 0, 1}, 1, 0, 0.5f + bias * 1.0f}, // facing the light
        {{1, 0, 0}, 1, 0, 0.5f + bias * 2.0f}, // edge on
        {{0, 0.6f, 0.8f}, 1, 0, 0.5f + bias * 1.2f},
        {{0, 0, 1}, 2, 0, 0.5f},               // the world rows double the normal: cosine 2, no bias
        {{0, 0, 1}, 1, -70, 0.0f},             // nearer than the near side: held at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("normal " + std::to_string(c.normal[0]) + " " + std::to_string(c.normal[2]) + " scale " +
                     std::to_string(c.z_scale) + " z " + std::to_string(c.z));
        TearDown();
        for (int k = 0; k < 4; ++k)
            std::copy(c.normal, c.normal + 3, square.static_vertices[k].normal);
        square.static_vertex_buffer.reset();
        const float at[3] = {0, 0, c.z};
        GFXORMFrameBatches batches;
        GFXModeledObject& caster = Twin(false, at, 0.5f, white);
        caster.world[2][2] = c.z_scale;
        AddCaster(caster, batches);
        const auto map = ShadowMap(batches, size);
        EXPECT_NEAR(Texel(*device, *map, size / 2, size / 2), c.want, 1e-5f);
        EXPECT_EQ(Texel(*device, *map, 0, 0), 1.0f) << "outside the caster the clear stays";
    }
}

// Texels whose alpha is under half cast nothing: a caster with an all-clear
// texture leaves the map as cleared; one with its left half clear writes
// its right half only; one without a base texture casts nothing.
TEST_F(ObjectShadowFog, CutOutTexelsCastNoShadow)
{
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.01f, 0.5f}};
    std::memcpy(scene->shadow_light.clipRows, rows, sizeof rows);
    GTexture clear, half_clear;
    const uint32_t clear_texel = 0x00FFFFFFu, halves[2] = {0x00FFFFFFu, 0xFFFFFFFFu};
    clear.texture = render_test::make_texture(*device, 1, 1, &clear_texel);
    half_clear.texture = render_test::make_texture(*device, 2, 1, halves);
    const int size = 32;
    const float at[3] = {0, 0, 0};
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "static");
        TearDown();
        GFXORMFrameBatches batches;
        AddCaster(Twin(animated, at, 0.9f, clear), batches);
        auto map = ShadowMap(batches, size);
        for (int x : {6, 16, 26})
            EXPECT_EQ(Texel(*device, *map, x, 16), 1.0f) << "clear texel at " << x;

        TearDown();
        GFXORMFrameBatches cut;
        AddCaster(Twin(animated, at, 0.9f, half_clear), cut);
        map = ShadowMap(cut, size);
        EXPECT_EQ(Texel(*device, *map, 6, 16), 1.0f) << "left quarter: cut out";
        EXPECT_LT(Texel(*device, *map, 26, 16), 0.6f) << "right quarter: cast";

        // No base texture, or one with nothing loaded, reads as an empty slot: alpha 0.
        GTexture unloaded;
        for (GTexture* base : {static_cast<GTexture*>(nullptr), &unloaded}) {
            SCOPED_TRACE(base ? "nothing loaded" : "no base texture");
            TearDown();
            GFXORMFrameBatches bare;
            GFXModeledObject& caster = Twin(animated, at, 0.9f, clear);
            caster.SetBaseTexture(base);
            AddCaster(caster, bare);
            map = ShadowMap(bare, size);
            for (int x : {6, 16, 26})
                EXPECT_EQ(Texel(*device, *map, x, 16), 1.0f) << "at " << x;
        }
        TearDown();
    }
    for (auto& t : twins)
        t->SetBaseTexture(nullptr);
}

// The fog redraw of a tilted, turned, scaled static twin and a skinned twin
// seen in perspective: with the fog at full strength every pixel the opaque
// pass drew turns black, no other pixel changes.
TEST_F(ObjectShadowFog, TheFogRedrawMeetsTheOpaqueDepthOnEveryPixel)
{
    for (float& c : scene->ambient_color)
        c = 1.0f;
    const float eye[3] = {0, -4, 2};
    LookNorth(*scene, eye, 3.0f);
    // Bones: frame 1 moves the skinned square 0.7 along x and 0.3 up.
    const float bones[2][3][4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                                  {{0.8f, -0.6f, 0, 0.7f}, {0.6f, 0.8f, 0, 0}, {0, 0, 1, 0.3f}}};
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = bones;
    data.SysMemPitch = sizeof bones[0];
    dxtexture_objects made = device->create_texture(3, 2, 0, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0,
                                                    D3D11_BIND_SHADER_RESOURCE, 0, &data);
    animation.bone_texture = std::make_shared<dxtexture>(3, 2, 0, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                         made.resource.add_ref(), made.view.add_ref());

    const float a_at[3] = {-1.2f, 3.0f, 1.5f}, b_at[3] = {1.3f, 6.0f, 2.5f};
    GFXModeledObject& tilted = Twin(false, a_at, 1.0f, white);
    // Turned 30 degrees about z, tilted 60 degrees toward the camera, scaled.
    const float c30 = std::cos(0.5236f), s30 = std::sin(0.5236f), c60 = 0.5f, s60 = std::sqrt(0.75f);
    const float m[3][3] = {{1.3f * c30, -1.1f * s30 * c60, 0.9f * s30 * s60},
                           {1.3f * s30, 1.1f * c30 * c60, -0.9f * c30 * s60},
                           {0.0f, 1.1f * s60, 0.9f * c60}};
    for (int r = 0; r < 3; ++r)
        std::copy(m[r], m[r] + 3, tilted.world[r]);
    auto& skinned = static_cast<GFXModeledObject_Ani&>(Twin(true, b_at, 1.2f, white));
    skinned.world[1][1] = 0.3f;
    skinned.world[1][2] = -1.2f;
    skinned.world[2][1] = 1.2f;
    skinned.world[2][2] = 0.3f;
    skinned.animationTime = animation.frame_duration * 1.25f; // frame 1
    // Its vertical move reaches both passes alike.
    scene->vertical_move_rates[1] = 0.25f;
    scene->vertical_move_factor = 1.0f;

    GFXORMFrameBatches batches;
    for (auto& t : twins) {
        AddOpaque(*t, batches.aboveWater);
        batches.AddFogOfWar(t.get());
    }
    batches.Settle();
    GTexture fog;
    const uint32_t full = 0xFF0000FFu; // red 1: fully fogged
    fog.texture = render_test::make_texture(*device, 1, 1, &full);

    // Full strength blends black; strength 0 leaves the objects as they
    // were; the alpha-only form writes the texture's fog (a quarter) into
    // alpha alone.
    GTexture quarter_fog;
    const uint32_t quarter = 0xFF000040u;
    quarter_fog.texture = render_test::make_texture(*device, 1, 1, &quarter);
    enum class Want { black, unchanged, alpha };
    struct Case {
        const char* name;
        GTexture& texture;
        float intensity;
        bool alpha_only;
        Want want;
    };
    for (const Case& c : {Case{"blended", fog, 1.0f, false, Want::black},
                          Case{"strength 0", fog, 0.0f, false, Want::unchanged},
                          Case{"alpha only", quarter_fog, 1.0f, true, Want::alpha}}) {
        SCOPED_TRACE(c.name);
        const float sky[4] = {0.2f, 0.4f, 0.6f, 0.0f};
        ClearMain(sky);
        GFXORM_shared_resources& r = gfx_orm_shared_resources();
        DrawOpaqueView(GFXObjectView::AboveWater, *device, r, batches, *scene, 0.0f);
        const std::vector<rgba> before = Pixels();
        DrawFogOfWarObjects(*device, r, batches, *scene, c.texture.texture, c.intensity, c.alpha_only, 0.0f);
        const std::vector<rgba> after = Pixels();

        int drawn = 0, fogged = 0, outside_changed = 0;
        for (int i = 0; i < W * H; ++i) {
            const bool object = before[i].c[3] > 0.5f;
            if (!object) {
                outside_changed += std::memcmp(&before[i], &after[i], sizeof(rgba)) != 0;
                continue;
            }
            ++drawn;
            const bool same_colour = after[i].c[0] == before[i].c[0] && after[i].c[1] == before[i].c[1] &&
                                     after[i].c[2] == before[i].c[2];
            switch (c.want) {
            case Want::black:
                fogged += after[i].c[0] == 0.0f && after[i].c[1] == 0.0f && after[i].c[2] == 0.0f;
                break;
            case Want::unchanged: fogged += same_colour; break;
            case Want::alpha: fogged += same_colour && std::fabs(after[i].c[3] - 64 / 255.0f) < 2e-3f; break;
            }
        }
        EXPECT_GT(drawn, W * H / 20) << "both objects cover the view";
        EXPECT_EQ(fogged, drawn) << "object pixels without the fog's answer";
        EXPECT_EQ(outside_changed, 0);
    }
    // With no fog twins the pass stops after its constants.
    GFXORMFrameBatches none;
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    DrawFogOfWarObjects(*device, gfx_orm_shared_resources(), none, *scene, fog.texture, 1.0f, false, 0.0f);
    platform::test::record_calls(false);
    for (const auto& c : platform::test::recorded_call_list())
        EXPECT_NE(c.kind, platform::test::call_kind::draw);
    platform::test::clear_recorded_calls();
    animation.bone_texture.reset();
}

// The fog pass's constants: the main camera's rows bit for bit, the map's
// width and height in world units, black with the fog's strength.
TEST_F(ObjectShadowFog, TheFogConstantsTakeTheCameraTheMapAndTheStrength)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            scene->camera.viewProjection[r][c] = 0.1f * float(r * 4 + c) + 0.01f;
    const ORMFogPerFrame f = FogOfWarConstants(*scene, 0.7f);
    EXPECT_EQ(std::memcmp(f.render_matrix, scene->camera.viewProjection, 64), 0);
    EXPECT_EQ(f.fog_of_war_scale[0], 1.0f / 1024.0f);
    EXPECT_EQ(f.fog_of_war_scale[1], 1.0f / 1024.0f);
    EXPECT_EQ(f.fog_color[0], 0.0f);
    EXPECT_EQ(f.fog_color[3], 0.7f);

    GFXShadowLight light;
    light.direction[0] = 0.6f;
    light.direction[2] = -0.8f;
    const ORMShadowPerFrame s = ShadowCasterConstants(light, 4096);
    EXPECT_EQ(s.shadow_vector[0], -0.6f);
    EXPECT_EQ(s.shadow_vector[2], 0.8f);
    EXPECT_EQ(s.shadow_vector[3], 3.0f / 4096.0f);
    EXPECT_EQ(std::memcmp(s.render_matrix, light.clipRows, 48), 0);
}

// 513 casters of one mesh and texture: two instanced draws (512 and 1),
// static or animated; no casters: nothing reaches the device.
TEST_F(ObjectShadowFog, CastersDrawInRunsOf512AndNoneDrawNothing)
{
    const float at[3] = {0, 0, 0};
    struct Case {
        int count;
        bool animated;
        std::vector<uint32_t> draws;
    };
    for (const Case& c : {Case{513, false, {512, 1}}, Case{513, true, {512, 1}}, Case{512, true, {512}},
                          Case{0, false, {}}}) {
        SCOPED_TRACE(std::to_string(c.count) + (c.animated ? " animated" : " static"));
        TearDown();
        GFXORMFrameBatches batches;
        for (int i = 0; i < c.count; ++i)
            AddCaster(Twin(c.animated, at, 1.0f, white), batches);
        batches.Settle();
        platform::test::clear_recorded_calls();
        platform::test::record_calls(true);
        DrawShadowCasters(*device, gfx_orm_shared_resources(), batches, *scene, scene->shadow_light, 64, 0.0f);
        platform::test::record_calls(false);
        std::vector<uint32_t> draws;
        const auto calls = platform::test::recorded_call_list();
        for (const auto& call : calls)
            if (call.kind == platform::test::call_kind::draw) {
                EXPECT_EQ(call.vertices, 12u) << "the mesh's index count";
                draws.push_back(call.instances);
            }
        platform::test::clear_recorded_calls();
        EXPECT_EQ(draws, c.draws);
        if (c.count == 0) {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// A square standing above the water seen from the water's height: the
// reflection view's picture is the main view's turned upside down.
TEST_F(ObjectShadowFog, TheReflectionIsTheMainViewMirroredAboutTheWater)
{
    for (float& c : scene->ambient_color)
        c = 1.0f;
    const float water = 1.0f;
    const float eye[3] = {0.3f, -8.0f, water};
    LookNorth(*scene, eye, 2.0f);
    // Four colours, so a picture turned any other way would not match.
    GTexture quarters;
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    quarters.texture = render_test::make_texture(*device, 2, 2, texels);
    const float at[3] = {0.2f, 0.0f, water + 1.4f};
    GFXModeledObject& standing = Twin(false, at, 1.0f, quarters);
    // Stood up facing the camera, leaning back and turned a little.
    const float m[3][3] = {{1.0f, 0.0f, 0.2f}, {0.0f, 0.3f, 1.0f}, {0.0f, -1.0f, 0.3f}};
    for (int r = 0; r < 3; ++r)
        std::copy(m[r], m[r] + 3, standing.world[r]);
    standing.waterLevel = water;
    GFXORMFrameBatches batches;
    AddOpaque(standing, batches.aboveWater);
    AddOpaque(standing, batches.reflection);
    batches.Settle();
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    const float clear[4] = {0, 0, 0, 0};
    auto draw = [&](GFXObjectView view) {
        ClearMain(clear);
        DrawOpaqueView(view, *device, r, batches, *scene, 0.0f);
        return Pixels();
    };
    auto count = [](const std::vector<rgba>& pixels) {
        return std::count_if(pixels.begin(), pixels.end(), [](const rgba& p) { return p.c[3] > 0.5f; });
    };

    // One side of the square at a time: the main view culls its back faces,
    // the reflection, whose mirroring turns the winding round, its front
    // ones, so both show the side that faces the camera and neither the other.
    const uint16_t sides[2][6] = {{0, 1, 2, 1, 3, 2}, {0, 2, 1, 1, 2, 3}};
    standing.SetMesh(&one_sided);
    int shown = -1;
    for (int side = 0; side < 2; ++side) {
        Flat(one_sided, false, sides[side], 2);
        const auto main_view = draw(GFXObjectView::AboveWater);
        const auto reflected = draw(GFXObjectView::Reflection);
        EXPECT_EQ(count(main_view) > 0, count(reflected) > 0) << "side " << side;
        if (count(main_view) > 0)
            shown = side;
    }
    ASSERT_NE(shown, -1) << "one side faces the camera";
    Flat(one_sided, false, sides[shown], 2);
    std::vector<rgba> views[2] = {draw(GFXObjectView::AboveWater), draw(GFXObjectView::Reflection)};
    const std::vector<rgba>& main = views[0];
    const std::vector<rgba>& mirror = views[1];
    auto same = [](const rgba& a, const rgba& b) {
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.c[c] - b.c[c]) > 2e-3f)
                return false;
        return true;
    };
    int drawn = 0, mismatched = 0, in_lower_half = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const rgba& p = main[y * W + x];
            drawn += p.c[3] > 0.5f;
            in_lower_half += p.c[3] > 0.5f && y >= H / 2;
            // Pixels on the picture's edges may fall either way of the fill rule.
            bool edge = false;
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int nx = std::clamp(x + dx, 0, W - 1), ny = std::clamp(y + dy, 0, H - 1);
                edge |= !same(main[ny * W + nx], p);
            }
            if (!edge && !same(mirror[(H - 1 - y) * W + x], p))
                ++mismatched;
        }
    EXPECT_GT(drawn, W * H / 20);
    EXPECT_EQ(in_lower_half, 0) << "the square stands above the water line";
    EXPECT_EQ(mismatched, 0);
}

} // namespace
