// The multisample resolve and the HDR chain on the real layer: their
// settings, their shared targets, and each stage's output against a CPU
// reference at chosen pixels.
#include "view/hdr_msaa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/screen_fx.h"
#include "render/tests/render_fixtures.h"
#include "view/tests/half_target.h"

namespace {

using texel = std::array<float, 4>;

// The texels of a FP16 or R32F target, row by row.
struct image {
    int width = 0, height = 0;
    // Holds width * height entries once read, and at() does no bounds check, so callers clamp or
    // keep to coordinates inside the target.
    std::vector<texel> texels;
    const texel& at(int x, int y) const { return texels[static_cast<size_t>(y * width + x)]; }

    // Linear filtering with clamped addressing, as the GPU samples.
    texel sample(double u, double v) const
    {
        // Texel centres sit at half steps, hence the 0.5. On a width of 8, u = 0.5 gives fx = 3.5,
        // so x0 is 3, ax is 0.5 and columns 3 and 4 are mixed evenly.
        const double fx = u * width - 0.5, fy = v * height - 0.5;
        // A plain cast would round towards zero. At u = 0, fx is -0.5 and must go down to -1, so
        // that ax stays within 0 to 1; fetch then clamps column -1 to 0.
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double ax = fx - x0, ay = fy - y0;
        auto fetch = [&](int x, int y) {
            return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
        };
        texel out{};
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<float>(
                (1 - ay) * ((1 - ax) * fetch(x0, y0)[c] + ax * fetch(x0 + 1, y0)[c]) +
                ay * ((1 - ax) * fetch(x0, y0 + 1)[c] + ax * fetch(x0 + 1, y0 + 1)[c]));
        return out;
    }
};

image read(dxdevice& device, dxrender_target& target)
{
    image out;
    out.width = target.width;
    out.height = target.height;
    // Any format other than R32F is decoded as four halves a texel, so a target of another layout
    // would be misread here.
    if (target.format != DXGI_FORMAT_R32_FLOAT) {
        out.texels = half_target::read(device, target);
        return out;
    }
    const auto data = device.copy_render_target_to_image(target);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // One stored channel fills red and leaves green and blue 0 and alpha 1, the values a
            // shader gets when it samples a red-only texture.
            texel t{0, 0, 0, 1};
            std::memcpy(&t[0], data->data + y * data->row_pitch + x * 4, 4);
            out.texels.push_back(t);
        }
    return out;
}

// Fills a FP16 target with the texels (exact in half precision).
void upload(dxdevice& device, dxrender_target& target, const std::vector<texel>& texels)
{
    // CopyResource needs both resources to have the same size, sample count and a compatible
    // format. The source is therefore made at the target's own size, and the target has to be a
    // single-sampled FP16 one with as many texels as the list.
    const std::shared_ptr<dxtexture> made = half_target::make(device, target.width, target.height, texels);
    device.context->CopyResource(target.get_resource(device), made->get_resource(device));
}

// A scene of colours up to 4 in steps of 1/16 and fog amounts in steps of 1/8.
std::vector<texel> scene_texels(int width, int height)
{
    std::vector<texel> out;
    // The fixed seed gives the same scene on every run, so a failure at a chosen pixel can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat after
        // short periods, so the value is taken from the upper 16.
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) % range);
    };
    for (int i = 0; i < width * height; ++i)
        out.push_back({next(65) / 16.0f, next(65) / 16.0f, next(65) / 16.0f, next(9) / 8.0f});
    return out;
}

void expect_near(const texel& got, const texel& want, double relative, const std::string& where)
{
    // The tolerance grows with the wanted value above 1 and is absolute below it. With 2e-3, a
    // wanted 4 may be off by 8e-3, while a wanted 0.1 may still be off by 2e-3.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], relative * std::max(1.0, std::fabs(static_cast<double>(want[c]))))
            << where << " channel " << c;
}

double luminance_log(const texel& c)
{
    // The small constant keeps the logarithm finite for black, where it gives about -9.2 in place
    // of minus infinity.
    return std::log(0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2] + 0.0001);
}

// Gives each test a 32 by 16 float back buffer and clears the global state that the stages share.
// The sample count, both sets of shared resources and the stage output are globals, so without
// TearDown one test's targets would be found by the next.
class HDRTest : public render_test::DeviceSuite {
protected:
    void SetUp() override { use_back_buffer(32, 16); }
    void TearDown() override
    {
        ReleaseMSAASharedResources();
        ReleaseHDRSharedResources();
        msaa_sample_count = 1;
        set_stage_output_for_test({});
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    // A FP16 stand-in for the back buffer, so that the combine reads back as floats.
    void use_back_buffer(int width, int height)
    {
        // Starting from an empty pointer makes a new target on each call, so a resize reaches the
        // stages as a different back buffer object. The stage output is then pointed at it, since
        // it would otherwise keep the previous one.
        std::shared_ptr<dxrender_target> t;
        device->recreate_render_target(t, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, width, height);
        back_buffer = t;
        set_stage_output_for_test({device, back_buffer});
    }

    // Every key the stages read, set or removed.
    static void settings(std::optional<bool> bloom, std::optional<bool> tone_mapping,
                         std::optional<float> msaa = std::nullopt,
                         std::optional<float> blur = std::nullopt)
    {
        // All four keys are written on each call, so settings(true, true) also takes away a sample
        // count or blur that an earlier case saved.
        clocal_saved_data& s = main_local_saved_data();
        // A string entry reads as missing to get_bool and get_float.
        bloom ? s.set_bool("Bloom", *bloom) : s.set_string("Bloom", "");
        tone_mapping ? s.set_bool("ToneMaping", *tone_mapping) : s.set_string("ToneMaping", "");
        msaa ? s.set_float("MSAASampleCount", *msaa) : s.set_string("MSAASampleCount", "");
        blur ? s.set_float("HDRBlurDelta", *blur) : s.set_string("HDRBlurDelta", "");
    }

    // A scene in the shared scene target.
    image put_scene(GFXHDR& hdr)
    {
        const std::shared_ptr<dxrender_target> scene = hdr.GetSceneTarget();
        EXPECT_TRUE(scene);
        upload(*device, *scene, scene_texels(scene->width, scene->height));
        // Returns what the GPU holds rather than the list that was uploaded, so the references
        // start from the same texels as the shaders.
        return read(*device, *scene);
    }

    std::shared_ptr<dxrender_target> back_buffer;
};

TEST_F(HDRTest, BothEffectsCarryTheirTechniquesBuffersAndTextureSlots)
{
    hdr_fx hdr(*device);
    EXPECT_EQ(hdr.techniques.size(), 8u);
    EXPECT_EQ(hdr.pixel_shaders.size(), 8u);
    EXPECT_EQ(hdr.vertex_shaders.size(), 1u);
    ASSERT_TRUE(hdr.cb);
    // Constant buffers are sized in steps of 16 bytes, so a new constant can change this number by
    // 16 or leave it as it is.
    EXPECT_EQ(hdr.cb->size, 64u);
    msaa_fx msaa(*device);
    EXPECT_EQ(msaa.techniques.size(), 2u);
    ASSERT_TRUE(msaa.cb);
    EXPECT_EQ(msaa.cb->size, 16u);

    // The slot belongs to the shader, not to the texture: luminosity_texture is in slot 2 when
    // bloom is combined too, but in slot 1 without it. Binding by a fixed slot per texture would
    // feed the wrong input to some variants.
    const struct {
        dxeffect& fx;
        const char* shader;
        const char* texture;
        uint32_t slot;
    } slots[] = {
        {hdr, "combine::ps_with_tonemapping_with_bloom", "scene_texture", 0},
        {hdr, "combine::ps_with_tonemapping_with_bloom", "bloom_texture", 1},
        {hdr, "combine::ps_with_tonemapping_with_bloom", "luminosity_texture", 2},
        {hdr, "combine::ps_with_tonemapping_without_bloom", "scene_texture", 0},
        {hdr, "combine::ps_with_tonemapping_without_bloom", "luminosity_texture", 1},
        {hdr, "combine::ps_without_tonemapping_with_bloom", "scene_texture", 0},
        {hdr, "combine::ps_without_tonemapping_with_bloom", "bloom_texture", 1},
        {hdr, "down_scale::ps", "scene_texture", 0},
        {hdr, "highpass::ps_with_tonemapping", "scene_texture", 0},
        {hdr, "highpass::ps_with_tonemapping", "luminosity_texture", 1},
        {hdr, "highpass::ps_without_tonemapping", "scene_texture", 0},
        {hdr, "luminosity::ps", "scene_texture", 0},
        {hdr, "luminosity::ps", "luminosity::previous_texture", 1},
        {hdr, "diamond_blur::ps", "diamond_blur::source", 0},
        {msaa, "ps", "msaa_scene_texture", 0},
    };
    for (const auto& s : slots) {
        const auto shader = s.fx.pixel_shaders.find(s.shader);
        // Stops the test on a missing name, because the next line dereferences the iterator.
        ASSERT_NE(shader, s.fx.pixel_shaders.end()) << s.shader;
        const auto slot = shader->second.texture_slots.find(s.texture);
        ASSERT_NE(slot, shader->second.texture_slots.end()) << s.shader << " " << s.texture;
        EXPECT_EQ(slot->second, s.slot) << s.shader << " " << s.texture;
    }
    // One strip pass each, no depth; only the blended resolve blends.
    for (dxeffect* fx : {static_cast<dxeffect*>(&hdr), static_cast<dxeffect*>(&msaa)})
        for (auto& [name, technique] : fx->techniques) {
            ASSERT_EQ(technique.passes.size(), 1u) << name;
            const dxeffect_pass& pass = technique.passes.front();
            EXPECT_EQ(pass.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) << name;
            // Compares pointers, so a pass must use the effect's own named state object; a
            // separate state with equal settings would fail.
            EXPECT_EQ(pass.depth_stencil_state.get(), fx->depth_stencil_states["depth_disable"].get()) << name;
            const char* blend = name == "resolve_msaa_blend" ? "blend_enable" : "blend_disable";
            EXPECT_EQ(pass.blend_state.get(), fx->blend_states[blend].get()) << name;
        }
}

TEST_F(HDRTest, SampleCountsOtherThanTwoFourEightOrSixteenMeanNoMultisampledTarget)
{
    // The fraction is dropped, so 2.9 counts as 2, while 3 and 32 fall back to 1 and are not
    // rounded to a neighbour. 3e9 does not fit an int, where a plain conversion would be
    // undefined, and must give 1 as well.
    const struct {
        std::optional<float> saved;
        int count;
    } cases[] = {{std::nullopt, 1}, {0.0f, 1},   {1.0f, 1},  {2.0f, 2},   {2.9f, 2},
                 {3.0f, 1},         {4.0f, 4},   {8.0f, 8},  {16.0f, 16}, {32.0f, 1},
                 {-4.0f, 1},        {3e9f, 1}};
    for (const auto& c : cases) {
        const std::string what = c.saved ? std::to_string(*c.saved) : "missing";
        settings(true, true, c.saved);
        EXPECT_EQ(RequestedMSAASampleCount(), c.count) << what;
        // The device may lack some counts: the next lower one it has is taken.
        const int count = SupportedMSAASampleCount(*device, c.count);
        // n & (n - 1) is zero just for powers of two: 8 & 7 is 0, but 6 & 5 is 4. A count of 1
        // passes too.
        EXPECT_TRUE(count <= c.count && (count & (count - 1)) == 0) << what;
        // The cases share one fixture with no release between them. On a device with two samples,
        // 3.0 following 2.9 therefore also shows that a count of 1 drops the resources left by the
        // case before.
        EXPECT_EQ(BeginMSAA(), count > 1) << what;
        EXPECT_EQ(msaa_sample_count, count) << what;
        if (count == 1) {
            EXPECT_FALSE(msaa_shared_resources) << what;
            continue;
        }
        ASSERT_TRUE(msaa_shared_resources) << what;
        const GFXMSAA_shared_resources& r = *msaa_shared_resources;
        EXPECT_EQ(r.target->sample_count, static_cast<uint32_t>(count)) << what;
        EXPECT_EQ(r.depth->sample_count, static_cast<uint32_t>(count)) << what;
        EXPECT_EQ(r.target->format, DXGI_FORMAT_R16G16B16A16_FLOAT) << what;
        EXPECT_EQ(r.target->width, 32) << what;
        EXPECT_EQ(r.depth->height, 16) << what;
        // front() on an empty list is undefined, so this has to stop the test. The bound lists
        // hold weak references, and the two lock() comparisons show that BeginMSAA leaves its own
        // target and depth bound.
        ASSERT_FALSE(device->bound_render_targets.empty());
        EXPECT_EQ(device->bound_render_targets.front().lock(), r.target) << what;
        EXPECT_EQ(device->bound_depth_stencil.lock(), r.depth) << what;
    }
}

// The counts the device makes targets of.
std::vector<int> device_counts(dxdevice& device)
{
    // A count is kept only if it comes back unchanged: where 16 falls back to 8, 16 is left out.
    // The list is ascending, so front() is the lowest count and back() the highest.
    std::vector<int> out;
    for (int n : {2, 4, 8, 16})
        if (SupportedMSAASampleCount(device, n) == n)
            out.push_back(n);
    return out;
}

TEST_F(HDRTest, TargetsFollowTheBackBufferSizeAndTheSampleCount)
{
    const std::vector<int> counts = device_counts(*device);
    ASSERT_FALSE(counts.empty());
    settings(true, true, static_cast<float>(counts.front()));
    ASSERT_TRUE(BeginMSAA());
    GFXHDR hdr;
    const std::shared_ptr<dxrender_target> scene = hdr.GetSceneTarget();
    // These copies keep the first targets alive and let the later checks tell an object remade in
    // place from one that was replaced.
    const std::shared_ptr<dxrender_target> msaa = msaa_shared_resources->target;
    // Kept only for comparing addresses. A second BeginMSAA with the same size and count must
    // leave the texture alone and not make it again.
    const ID3D11Resource* before = msaa->resource.get();

    ASSERT_TRUE(BeginMSAA());
    EXPECT_EQ(msaa_shared_resources->target->resource.get(), before) << "nothing changed";

    // A device with a single count has nothing to switch to, so this step is left out there.
    if (counts.size() > 1) {
        settings(true, true, static_cast<float>(counts.back()));
        ASSERT_TRUE(BeginMSAA());
        // Read through the pointer taken earlier, so it also shows that a new count updates the
        // existing target object.
        EXPECT_EQ(msaa->sample_count, static_cast<uint32_t>(counts.back()));
        // Back to the lowest count without a BeginMSAA in between, so the call after the resize
        // has to handle a new size and a new count at once.
        settings(true, true, static_cast<float>(counts.front()));
    }

    use_back_buffer(64, 24);
    ASSERT_TRUE(BeginMSAA());
    EXPECT_EQ(msaa_shared_resources->target, msaa) << "the same target, made again";
    EXPECT_EQ(msaa->width, 64);
    EXPECT_EQ(msaa_shared_resources->depth->height, 24);
    EXPECT_EQ(hdr.GetSceneTarget(), scene);
    EXPECT_EQ(scene->width, 64);
    EXPECT_EQ(scene->height, 24);
    EXPECT_EQ(scene->sample_count, 1u);
    EXPECT_EQ(scene->format, DXGI_FORMAT_R16G16B16A16_FLOAT);

    // Three is no usable count, so BeginMSAA must let go of the resources. The last step then has
    // to build them from nothing, at the current 64 pixel width rather than the first 32.
    settings(true, true, 3.0f);
    EXPECT_FALSE(BeginMSAA());
    EXPECT_FALSE(msaa_shared_resources);
    settings(true, true, static_cast<float>(counts.front()));
    ASSERT_TRUE(BeginMSAA()) << "made again after a release";
    EXPECT_EQ(msaa_shared_resources->target->width, 64);
}

TEST_F(HDRTest, TheSwapTakesTheMapsValuesAndBothSwitches)
{
    GFXHDRValues map;
    map.HDRMinExposure = 0.5f;
    map.HDRMiddleGray = 0.8f;
    map.HDRBrightCorrection = 0.25f;
    map.HDRBloomScale = 0.75f;
    map.HDRBrightPassThreshold = 0.125f;
    // Missing keys count as on. Tone mapping needs both the saved switch and the map's: in the
    // second case the saved one is true and the map's false, so it ends up off. The bloom wanted
    // here follows the saved switch alone.
    const struct {
        std::optional<bool> bloom, tone_mapping;
        bool map_tone_mapping;
        bool want_bloom, want_tone_mapping;
    } cases[] = {
        {std::nullopt, std::nullopt, true, true, true},
        {true, true, false, true, false},
        {true, false, true, true, false},
        {false, true, true, false, true},
        {false, false, true, false, false},
    };
    for (const auto& c : cases) {
        settings(c.bloom, c.tone_mapping);
        map.HDREnableToneMaping = c.map_tone_mapping;
        GFXHDR hdr;
        // The luminosity and blur targets are planted by hand, without drawing a frame, so that
        // the checks below can see which of them CopyFromMap releases.
        hdr.luminosity[0] = device->create_render_target(DXGI_FORMAT_R32_FLOAT, 1, 1);
        hdr_shared_resources = std::make_shared<GFXHDR_shared_resources>(*device);
        hdr_shared_resources->blur_target = device->create_render_target(DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 4);
        hdr.CopyFromMap(map);
        const std::string what = std::to_string(c.want_bloom) + std::to_string(c.want_tone_mapping);
        EXPECT_EQ(hdr.bloom, c.want_bloom) << what;
        EXPECT_EQ(hdr.tone_mapping, c.want_tone_mapping) << what;
        // The map's values have to arrive in all five cases, even where both effects are off; the
        // bloom scale alone is forced to 0 when bloom is off.
        EXPECT_EQ(hdr.luminosity_minimum, 0.5f);
        EXPECT_EQ(hdr.gray_middle, 0.8f);
        EXPECT_EQ(hdr.bright_correction, 0.25f);
        EXPECT_EQ(hdr.bright_pass_threshold, 0.125f);
        EXPECT_EQ(hdr.bright_pass_offset, 1.0f) << "the map's offset has no storage";
        EXPECT_EQ(hdr.bloom_scale, c.want_bloom ? 0.75f : 0.0f) << what;
        // Tone mapping alone keeps the chain, its adapted luminosity
        // included, and drops only the bloom targets.
        const bool chain = c.want_bloom || c.want_tone_mapping;
        EXPECT_EQ(static_cast<bool>(hdr.luminosity[0]), chain) << what;
        // Has to stop the test on a mismatch, because the next check dereferences the shared
        // resources.
        ASSERT_EQ(static_cast<bool>(hdr_shared_resources), chain) << what;
        if (chain)
            EXPECT_EQ(static_cast<bool>(hdr_shared_resources->blur_target), c.want_bloom) << what;
        ReleaseHDRSharedResources();
    }
}

TEST_F(HDRTest, WithBothSwitchesOffTheSceneTargetGoesAndNothingIsDrawn)
{
    GFXHDR hdr;
    // Asked for before the switches go off, so there is a scene target for CopyFromMap to take
    // away.
    ASSERT_TRUE(hdr.GetSceneTarget());
    settings(false, false);
    hdr.CopyFromMap(GFXHDRValues{});
    EXPECT_FALSE(hdr.Active());
    // A swap with bloom off releases the shared resources; a later one finds
    // them made by another scene.
    hdr_shared_resources = std::make_shared<GFXHDR_shared_resources>(*device);
    ASSERT_TRUE(hdr_shared_resources->Target(0) == nullptr);
    // Plants a target that some other user could have left behind. GetSceneTarget must then both
    // return nothing and clear this one, rather than hand out whatever it finds.
    hdr_shared_resources->scene_target = device->create_render_target(DXGI_FORMAT_R16G16B16A16_FLOAT, 32, 16);
    EXPECT_FALSE(hdr.GetSceneTarget());
    EXPECT_FALSE(hdr_shared_resources->scene_target);

    // Cleared and switched on just before Apply, so the calls that made the targets above are not
    // counted against it.
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    hdr.Apply(0.016f, true);
    platform::test::record_calls(false);
    EXPECT_TRUE(platform::test::recorded_calls().empty());
}

TEST_F(HDRTest, ConstantsTakeTheBlurAtAFixedReferenceSizeAndTheFogIntensity)
{
    // A global setting that other tests read, so it is put back at the end. Only EXPECT checks
    // stand in between, which do not return early; an ASSERT here could skip the restoring line.
    const float intensity = quendral_setting().FogofWarIntensity;
    quendral_setting().FogofWarIntensity = 0.625f;
    // The offsets are blur / 3840 and blur / 2160, whatever the back buffer size. A missing key
    // acts as 2, and 4 gives 4 / 3840 = 1/960 and 4 / 2160 = 1/540. Both widths must give the same
    // result.
    const struct {
        std::optional<float> blur;
        float dx, dy;
    } cases[] = {{std::nullopt, 2.0f / 3840.0f, 2.0f / 2160.0f}, {4.0f, 1.0f / 960.0f, 1.0f / 540.0f}};
    for (const auto& c : cases)
        for (int width : {32, 1920}) {
            use_back_buffer(width, 16);
            settings(true, true, std::nullopt, c.blur);
            GFXHDR hdr;
            const hdr_constants k = hdr.Constants(0.25f, true);
            EXPECT_FLOAT_EQ(k.blur_delta[0], c.dx) << width;
            EXPECT_FLOAT_EQ(k.blur_delta[1], c.dy) << width;
            EXPECT_EQ(k.time_elapsed, 0.25f);
            // No CopyFromMap has run, so from here to the bright correction these are the values a
            // new GFXHDR starts with.
            EXPECT_EQ(k.luminosity_minimum, 2.0f);
            EXPECT_EQ(k.luminosity_maximum, 100.0f);
            EXPECT_EQ(k.gray_middle, 1.0f);
            EXPECT_EQ(k.bright_pass_threshold, 0.3f);
            EXPECT_EQ(k.bright_pass_offset, 1.0f);
            EXPECT_EQ(k.bloom_scale, 0.25f);
            EXPECT_EQ(k.bright_correction, 0.5f);
            EXPECT_EQ(k.fog_of_war_color[0] + k.fog_of_war_color[1] + k.fog_of_war_color[2], 0.0f);
            EXPECT_EQ(k.fog_of_war_color[3], 0.625f);
            // The second argument switches the fog: when false, the intensity is sent as 0 and the
            // setting is ignored.
            EXPECT_EQ(hdr.Constants(0.25f, false).fog_of_war_color[3], 0.0f);
        }
    quendral_setting().FogofWarIntensity = intensity;
}

// The chain's reference, stage by stage from what the GPU left in the
// stage before, so that half-precision storage does not add up.
struct chain_reference {
    // A reference, so the GFXHDR must outlive this and its switches are read at the time of each
    // call, while the constants are a copy taken when this is built.
    const GFXHDR& hdr;
    hdr_constants k;

    texel down_scale(const image& scene, int x, int y) const
    {
        // Averages the 4 by 4 block behind one small texel, fog amount included. Texel (5, 2)
        // covers columns 20 to 23 and rows 8 to 11, so the scene must be at least four times as
        // large each way.
        texel sum{};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += scene.at(4 * x + i, 4 * y + j)[c];
        for (float& c : sum)
            c /= 16.0f;
        return sum;
    }
    float luminosity(const image& small, float previous) const
    {
        // Averaging logarithms and taking exp gives the geometric mean, so a few very bright
        // texels raise it less than they would a plain average. The clamp applies to this fresh
        // value, before it is mixed with the previous one.
        double sum = 0;
        for (const texel& t : small.texels)
            sum += luminance_log(t);
        const double fresh = std::clamp(std::exp(sum / static_cast<double>(small.texels.size())),
                                        static_cast<double>(k.luminosity_minimum),
                                        static_cast<double>(k.luminosity_maximum));
        // Moves three quarters of the way whatever time has passed: from 1 towards 2 gives 1.75.
        // Since only the fresh value is clamped, the result can lie below the minimum.
        return static_cast<float>(previous + (fresh - previous) * 0.75);
    }
    // The 0.001 keeps the division finite when the luminosity is 0. Without tone mapping the
    // factor is 1 and L has no effect.
    double scale(float L) const { return hdr.tone_mapping ? k.gray_middle / (L + 0.001) : 1.0; }
    texel bright_pass(const texel& c, float L) const
    {
        texel out{};
        for (int i = 0; i < 3; ++i) {
            // What lies under the threshold becomes 0, and the rest is bent into a range below 1.
            // With a threshold of 0.3 and an offset of 1, a scaled 1.3 leaves 1 and comes out as
            // 0.5, while 0.2 gives 0.
            const double x = std::max(scale(L) * c[i] - k.bright_pass_threshold, 0.0);
            out[i] = static_cast<float>(x / (x + k.bright_pass_offset));
        }
        out[3] = c[3];
        return out;
    }
    texel blur(const image& bright, int x, int y) const
    {
        // The centre of the texel in 0 to 1 coordinates, which the deltas are expressed in as
        // well. Taps mostly land between texels or past the edge, so they go through sample() for
        // filtering and clamping.
        const double u = (x + 0.5) / bright.width, v = (y + 0.5) / bright.height;
        texel sum{};
        for (int j = -4; j <= 4; ++j)
            for (int i = -4; i <= 4; ++i)
                if (std::abs(i) + std::abs(j) <= 4) {
                    const texel s = bright.sample(u + i * k.blur_delta[0], v + j * k.blur_delta[1]);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[c];
                }
        for (float& c : sum)
            c /= 42.0f;
        return sum;
    }
    texel combine(const image& scene, const image* blur, float L, int x, int y) const
    {
        const texel& c = scene.at(x, y);
        texel out{};
        // The blur target is smaller than the scene, so it is looked up by relative position and
        // filtered up. With no blur image the bloom term is zero.
        const texel b = blur ? blur->sample((x + 0.5) / scene.width, (y + 0.5) / scene.height) : texel{};
        for (int i = 0; i < 3; ++i) {
            double m = c[i];
            if (hdr.tone_mapping) {
                const double s = scale(L) * c[i];
                // Blends between the plain scaled colour and its compressed form s / (1 + s). For
                // s = 1 and a correction of 0.5 that is halfway between 1 and 0.5, so 0.75.
                m = s + k.bright_correction * (s / (1 + s) - s);
            }
            if (hdr.bloom)
                m += k.bloom_scale * b[i];
            // Moves the colour towards the fog colour by the scene's alpha times the intensity:
            // 0.5 and 0.75 cover 0.375 of the way. It comes after bloom, so fog dims the glow too.
            out[i] = static_cast<float>(m + (k.fog_of_war_color[i] - m) * c[3] * k.fog_of_war_color[3]);
        }
        out[3] = c[3];
        return out;
    }
};

// Positions in the 8 by 4 targets. The first and last texels are included because the blur reaches
// past the edge there and depends on clamping.
const int chosen[][2] = {{0, 0}, {5, 2}, {7, 3}, {3, 1}};
// Positions in the 32 by 16 back buffer, again with both far corners.
const int chosen_full[][2] = {{0, 0}, {13, 6}, {31, 15}, {20, 9}, {1, 14}};

TEST_F(HDRTest, EveryStageOfTheChainMatchesTheReference)
{
    const float intensity = quendral_setting().FogofWarIntensity;
    quendral_setting().FogofWarIntensity = 0.75f;
    // A blur delta of about one down-scaled texel, so that the diamond reaches
    // its neighbours.
    settings(true, true, std::nullopt, 540.0f);
    GFXHDR hdr;
    GFXHDRValues map;
    // The scene's channels average about 2, close to the starting minimum of 2.0, which could
    // clamp the luminosity and hide a wrong mean. This low minimum leaves the computed value
    // visible.
    map.HDRMinExposure = 0.05f;
    map.HDRBloomScale = 0.5f;
    hdr.CopyFromMap(map);
    ASSERT_TRUE(hdr.tone_mapping && hdr.bloom);
    const image scene = put_scene(hdr);
    hdr.Apply(0.016f, true);

    // Built with the same arguments as Apply, since the constants depend on them; a different fog
    // flag would break the combine comparison.
    const chain_reference ref{hdr, hdr.Constants(0.016f, true)};
    const GFXHDR_shared_resources& r = *hdr_shared_resources;
    const image small = read(*device, *r.down_scaled_target);
    ASSERT_EQ(small.width, 8);
    ASSERT_EQ(small.height, 4);
    for (const auto& p : chosen)
        expect_near(small.at(p[0], p[1]), ref.down_scale(scene, p[0], p[1]), 2e-3, "down-scale");

    // The first adapted frame reads the new texture's 1/255 as last frame's value.
    ASSERT_TRUE(hdr.CurrentLuminosity());
    const float L = read(*device, *hdr.CurrentLuminosity()).at(0, 0)[0];
    // The previous 1/255 contributes a quarter of itself, about 0.001. That is ten times the
    // tolerance, so starting from 0 instead would be noticed.
    EXPECT_NEAR(L, ref.luminosity(small, 1.0f / 255.0f), 1e-4);

    const image bright = read(*device, *r.bright_pass_target);
    for (const auto& p : chosen)
        expect_near(bright.at(p[0], p[1]), ref.bright_pass(small.at(p[0], p[1]), L), 2e-3, "bright pass");
    const image blur = read(*device, *r.blur_target);
    for (const auto& p : chosen)
        expect_near(blur.at(p[0], p[1]), ref.blur(bright, p[0], p[1]), 3e-3, "blur");
    const image out = read(*device, *back_buffer);
    for (const auto& p : chosen_full)
        expect_near(out.at(p[0], p[1]), ref.combine(scene, &blur, L, p[0], p[1]), 3e-3,
                    "combine at " + std::to_string(p[0]) + "," + std::to_string(p[1]));

    // A paused frame (no time passed) still moves three quarters of the way.
    hdr.Apply(0.0f, true);
    // The luminosity target is asked for again after Apply, not kept from before. The scene has
    // not changed, so the earlier down-scaled image still serves as input, now with L as the
    // previous value.
    const float next = read(*device, *hdr.CurrentLuminosity()).at(0, 0)[0];
    EXPECT_NEAR(next, ref.luminosity(small, L), 1e-4);
    EXPECT_NE(next, L);
    quendral_setting().FogofWarIntensity = intensity;
}

TEST_F(HDRTest, EachCombineFollowsItsSwitches)
{
    // In the last case bloom is on with a scale of 0: the bright pass must be skipped, yet a blur
    // target is still expected, and what it holds is multiplied by 0 in the combine.
    const struct {
        bool tone_mapping, bloom;
        float bloom_scale;
        const char* highpass; // the bright pass drawn, or none
    } cases[] = {
        {true, false, 0.25f, nullptr},
        {false, true, 0.25f, "highpass_without_tonemapping"},
        {true, true, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        // On the 8 by 4 targets, 540 steps 540 / 3840 * 8 = 1.125 texels across and 540 / 2160 * 4
        // = 1 down.
        settings(true, true, std::nullopt, 540.0f);
        GFXHDR hdr;
        // Set directly on the object without CopyFromMap, so each case gets exactly its own
        // switches while both saved ones stay on.
        hdr.tone_mapping = c.tone_mapping;
        hdr.bloom = c.bloom;
        hdr.bloom_scale = c.bloom_scale;
        hdr.luminosity_minimum = 0.05f;
        const image scene = put_scene(hdr);
        hdr.Apply(0.016f, false);
        const chain_reference ref{hdr, hdr.Constants(0.016f, false)};
        // Refers into the shared resources, so it must not be used after the release at the end of
        // the loop body.
        const GFXHDR_shared_resources& r = *hdr_shared_resources;
        const std::string what = std::to_string(c.tone_mapping) + std::to_string(c.bloom) +
                                 std::to_string(c.bloom_scale);
        EXPECT_EQ(static_cast<bool>(hdr.CurrentLuminosity()), c.tone_mapping) << what;
        // With tone mapping off there is no luminosity to read, and the 0 is never used because
        // scale() then returns 1.
        const float L = c.tone_mapping ? read(*device, *hdr.CurrentLuminosity()).at(0, 0)[0] : 0.0f;
        EXPECT_EQ(static_cast<bool>(r.bright_pass_target), c.highpass != nullptr) << what;
        std::optional<image> blur;
        if (c.bloom) {
            ASSERT_TRUE(r.blur_target) << what;
            blur = read(*device, *r.blur_target);
            if (c.highpass) {
                const image small = read(*device, *r.down_scaled_target);
                const image bright = read(*device, *r.bright_pass_target);
                for (const auto& p : chosen)
                    expect_near(bright.at(p[0], p[1]), ref.bright_pass(small.at(p[0], p[1]), L), 2e-3,
                                what + " bright pass");
            }
        }
        const image out = read(*device, *back_buffer);
        for (const auto& p : chosen_full)
            expect_near(out.at(p[0], p[1]), ref.combine(scene, blur ? &*blur : nullptr, L, p[0], p[1]),
                        3e-3, what);
        // Lets the next case start without targets. The bright pass target of the second case
        // would otherwise still be there and fail the third case's check that none exists.
        ReleaseHDRSharedResources();
    }
}

TEST_F(HDRTest, ABackBufferUnderFourPixelsStillDownScalesIntoOneTexel)
{
    // Dividing 3 and 2 by 4 gives 0 in whole numbers, and a texture cannot have a zero side, so
    // each side has to be held at 1 or more.
    use_back_buffer(3, 2);
    settings(true, true);
    GFXHDR hdr;
    put_scene(hdr);
    hdr.Apply(0.016f, false);
    ASSERT_TRUE(hdr_shared_resources && hdr_shared_resources->down_scaled_target);
    EXPECT_EQ(hdr_shared_resources->down_scaled_target->width, 1);
    EXPECT_EQ(hdr_shared_resources->down_scaled_target->height, 1);
}

// Draws a flat-coloured triangle over the target's upper left half with the
// screen-quad effect, so that the diagonal edge covers some samples only.
void draw_edge(dxdevice& device, render_quad_fx& fx, const float colour[4])
{
    float* cb = device.map_constant_buffer(*fx.cb);
    // Drawn as a strip of four: the first three corners form the triangle, and the repeated last
    // one makes the second triangle empty.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {-1, -1}};
    // Clears all 28 floats first, as mapped memory may hold anything. The corners use the first
    // two floats of each group of four up to 15, the colour goes in 24 to 27, and 16 to 23 stay 0.
    std::memset(cb, 0, 112);
    for (int i = 0; i < 4; ++i) {
        cb[4 * i] = corners[i][0];
        cb[4 * i + 1] = corners[i][1];
    }
    std::memcpy(cb + 24, colour, 16);
    device.unmap_buffer(*fx.cb);
    const auto quad = device.get_quad_vertex_buffer(0, 0, 1, 1);
    dxinput_elements elements;
    elements.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    // The layout is created against the opaque texture technique's pass but used with the blended
    // colour one, which works only while both take the same vertex input.
    const auto layout = device.create_input_layout(fx.render_opaque_texture->front(), elements);
    device.set_input_layout(*layout);
    device.set_vertex_buffer(0, quad.get());
    for (const dxeffect_pass& pass : *fx.render_blended_color) {
        device.apply_pass(pass);
        device.context->Draw(4, 0);
    }
}

TEST_F(HDRTest, TheResolveIsTheBoxMeanOfTheSamples)
{
    render_quad_fx quad(*device);
    for (const int n : device_counts(*device)) {
        const auto count = static_cast<float>(n);
        settings(true, true, count);
        ASSERT_TRUE(BeginMSAA());
        // Uncovered samples must be 0 in every channel, so that each pixel's mean depends only on
        // how many samples the triangle covers.
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device->clear_render_target(*msaa_shared_resources->target, clear);
        // The alpha of 1 turns the resolved alpha into the covered share: with 4 samples, 0.75
        // means three were covered.
        const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
        draw_edge(*device, quad, colour);

        for (bool blend : {false, true}) {
            std::shared_ptr<dxrender_target> destination;
            device->recreate_render_target(destination, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 32, 16);
            // Blue with full alpha under the triangle shows the difference between modes: the
            // opaque resolve must leave none of it, the blended one must let it through where
            // coverage is partial.
            const float under[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            device->clear_render_target(*destination, under);
            ResolveMSAA(blend, destination);
            const image got = read(*device, *destination);
            // The layer's own resolve of the samples.
            const image box = read(*device, *msaa_shared_resources->target);
            int partial = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x) {
                    const texel& m = box.at(x, y);
                    // A mean of n samples each 0 or full colour.
                    const double covered = m[3] * count;
                    EXPECT_NEAR(covered, std::round(covered), 1e-3) << x << "," << y;
                    partial += m[3] > 0.0f && m[3] < 1.0f;
                    // When blending, the mean is weighted by its own alpha. At half coverage red
                    // is 0.5 * 0.5 = 0.25, and blue is 0.125 * 0.5 + 1 * 0.5 = 0.5625.
                    texel want = m;
                    if (blend) // colour over what was there; alpha replaced
                        for (int c = 0; c < 3; ++c)
                            want[c] = m[c] * m[3] + under[c] * (1 - m[3]);
                    expect_near(got.at(x, y), want, 2e-3,
                                std::to_string(count) + (blend ? " blend " : " opaque ") +
                                    std::to_string(x) + "," + std::to_string(y));
                }
            // Without partly covered pixels, a resolve that took just one sample would match as
            // well, so the comparison above would prove little.
            EXPECT_GT(partial, 0) << "the edge crosses pixels";
        }
    }
}

TEST_F(HDRTest, OneSampleResolvesNothing)
{
    settings(true, true, 1.0f);
    EXPECT_FALSE(BeginMSAA());
    std::shared_ptr<dxrender_target> destination;
    device->recreate_render_target(destination, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 32, 16);
    // Recording starts after the destination is made, so an empty list means that ResolveMSAA
    // itself made no device call when there is no multisampled target.
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    ResolveMSAA(false, destination);
    platform::test::record_calls(false);
    EXPECT_TRUE(platform::test::recorded_calls().empty());
}

} // namespace
