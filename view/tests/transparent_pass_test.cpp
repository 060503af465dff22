// The transparent pass of the main view: the emitters' constants, the
// particle vertex program drawn on the real layer against a CPU reference of
// it, the emitter counts a draw takes, the highlight outlines counted pixel by
// pixel, the transparent permutations' order and states, and the labels'
// projected positions.
#include "view/transparent_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/particle_object.h"
#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxfont.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/tests/font_files.h"
#include "render/tests/render_fixtures.h"
#include "render/texture.h"
#include "scene/batch_tables.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/half.h"
#include "util/memfile.h"
#include "view/highlights_draw.h"
#include "view/object_fx.h"
#include "view/object_passes.h"
#include "view/particles_draw.h"
#include "view/tests/fake_permutation_fx.h"

namespace {

using texel = std::array<float, 4>;

// Filters the recorder's list down to draw calls, keeping their order. The result is a copy, so it
// stays usable after the next Recorded clears the list.
std::vector<platform::test::recorded_call> Draws()
{
    std::vector<platform::test::recorded_call> draws;
    for (const platform::test::recorded_call& c : platform::test::recorded_call_list())
        if (c.kind == platform::test::call_kind::draw)
            draws.push_back(c);
    return draws;
}

// Clears before it records, so the list holds the calls of f alone. Recording stops afterwards but
// the list is kept, which is what lets Draws and last_constants be read once this returns.
template <class F>
void Recorded(F&& f)
{
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    f();
    platform::test::record_calls(false);
}

// The renderer set up on a small window with the map-object effects: every
// test draws into its own small targets.
class TransparentPass : public ::testing::Test {
protected:
    // Runs once per suite, and again for each fixture class derived from this one, since they
    // inherit it. TearDownTestSuite therefore has to leave the shared raster and platform in a
    // state that can be set up anew.
    static void SetUpTestSuite()
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        window = render_test::make_window("transparent pass test", 64, 48);
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        SetUp_MapObjectEffects(*raster.device);
    }
    static void TearDownTestSuite()
    {
        // The effects were made on the raster's device, so they go before TakeDown, the reverse of
        // the set-up order.
        Release_MapObjectEffects();
        raster.TakeDown();
        raster.window = nullptr;
        platform::test::reset();
    }
    // Switches recording off and drops the calls even if the test body left early, so the next
    // test starts from an empty list.
    void TearDown() override
    {
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    static dxdevice& Device() { return *raster.device; }
    static GFXORM_shared_resources& Resources() { return gfx_orm_shared_resources(); }

    // A target and depth-stencil bound and cleared (colour 0, depth 1, stencil 1).
    void Bind(DXGI_FORMAT format, int width, int height)
    {
        // The fixture's members keep the target and the depth-stencil alive while they are bound,
        // and Pixels reads back the same target. A second Bind in one test replaces both, which
        // gives each case a fresh surface.
        target = Device().create_render_target(format, width, height);
        depth = Device().create_depth_stencil(width, height);
        Device().set_render_target(target, depth, dxviewport{});
        // Alpha 0 is what marks an untouched pixel: Drawn takes alpha above 0 as covered, and the
        // outline test compares the background with exact zeroes.
        const float clear[4] = {0, 0, 0, 0};
        Device().clear_render_target(*target, clear);
        Device().clear_depth_stencil(*depth, 1.0f, 1);
    }

    // Every pixel of the bound target, row 0 at the top.
    std::vector<texel> Pixels(bool half_floats)
    {
        // half_floats has to agree with the format given to Bind: true reads 8 bytes a pixel (four
        // half floats), false reads 4 bytes a pixel (four 8-bit channels).
        const auto image = Device().copy_render_target_to_image(*target);
        std::vector<texel> out;
        for (int y = 0; y < target->height; ++y)
            for (int x = 0; x < target->width; ++x) {
                // Rows are stepped by the image's own pitch, as a row in a copied image may be
                // longer than width times the pixel size.
                const unsigned char* p = image->data + y * image->row_pitch;
                texel t{};
                for (int c = 0; c < 4; ++c) {
                    if (half_floats) {
                        uint16_t h;
                        std::memcpy(&h, p + x * 8 + c * 2, 2);
                        t[c] = stx::math::half_to_float(h);
                    } else {
                        // Bytes 0 and 255 become exactly 0.0 and 1.0, which is why the outline
                        // test can compare texels for equality.
                        t[c] = p[x * 4 + c] / 255.0f;
                    }
                }
                out.push_back(t);
            }
        return out;
    }

    static inline HWND window = nullptr;
    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
};

// ---- emitter constants ----

GParticleEffectParams Block()
{
    // The time and the age limits differ between their two steps, so a value taken from one step
    // instead of interpolated shows up. Fields not set here keep the struct's defaults, and the
    // first test counts on those being unlit, not cubic and not randomly turned.
    GParticleEffectParams b;
    b.ParticleCount = 1;
    b.Gravity = 10.0f;
    b.Frequency = 4.0f;
    b.WaveIntensity = 0.25f;
    b.ConeAngleMin = 0.2f;
    b.ConeAngleMax = 1.2f;
    const float scale[3] = {4.0f, 5.0f, 6.0f}, c1[3] = {1.0f, 0.0f, 0.5f}, c2[3] = {0.0f, 0.0f, 1.0f};
    std::copy(scale, scale + 3, b.EmiterScale);
    std::copy(c1, c1 + 3, b.Color1);
    std::copy(c2, c2 + 3, b.Color2);
    b.Opacity_Initial = 0.2f;
    b.Opacity_Change1 = 0.6f;
    b.Opacity_EndChange1 = 0.4f;
    b.Opacity_Change2 = -0.5f;
    b.Opacity_BeginChange2 = 0.7f;
    b.Size_Initial = 24.0f;
    b.Size_Change1 = 16.0f;
    b.Size_EndChange1 = 0.5f;
    b.Size_Change2 = -20.0f;
    b.Size_BeginChange2 = 0.6f;
    // Negative on purpose for the checks: the distance travelled over a life must come out as 2 *
    // 12 = 24, not -24.
    b.Speed = -12.0f;
    b.LifeSpan = 2.0f;
    b.AgeMin[0] = 0.0f, b.AgeMin[1] = 0.2f;
    b.AgeMax[0] = 1.0f, b.AgeMax[1] = 0.6f;
    // At the fraction 0.25 of Frame these give 0.25 * 0.75 + 0.75 * 0.25 = 0.375; the age window
    // becomes 0.05 to 0.9 in the same way.
    b.Time[0] = 0.25f, b.Time[1] = 0.75f;
    return b;
}

GFXParticleFrame Frame()
{
    GFXParticleFrame f{};
    // The first three numbers of row 0 have length 5 and those of row 1 length 2, so the facing
    // vectors are right only if each row is normalised by its own length.
    const float camera[4][4] = {{0.0f, 3.0f, 4.0f, 1.0f}, {0.0f, 0.0f, -2.0f, 0.0f}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    std::memcpy(f.camera, camera, sizeof camera);
    // One channel below 1, one above and one at 1: half lighting must darken the first, brighten
    // the second and leave the third alone.
    f.light[0] = 0.5f, f.light[1] = 1.5f, f.light[2] = 1.0f;
    f.fraction = 0.25f;
    f.clock_seconds = 0.0;
    return f;
}

TEST(ParticleConstants, EveryFieldComesFromTheBlockAndTheFrame)
{
    const GParticleEffectParams b = Block();
    const float world[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
    GFXParticleFrame frame = Frame();
    frame.camera[1][3] = 7.0f; // not part of the facing vector
    ORMParticleConstants k;
    FillParticleConstants(b, world, frame, k);
    EXPECT_FLOAT_EQ(k.system_time, 0.25f * 0.75f + 0.75f * 0.25f);
    EXPECT_FLOAT_EQ(k.wave_intensity_divided_by_frequency, 0.25f / 4.0f);
    // This is the complement 1 - 0.25, not the reciprocal 4. It weighs the particle's plain time
    // against the rounded time of the wave, and the two weights add up to 1.
    EXPECT_FLOAT_EQ(k.inv_wave_intensity, 0.75f);
    EXPECT_FLOAT_EQ(k.wave_frequency, 4.0f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_initial[0], 24.0f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_initial[1], 0.2f);
    // Changes are stored as slopes per unit of age, so the program only multiplies: a size change
    // of 16 spread over the first 0.5 of the life is 32.
    EXPECT_FLOAT_EQ(k.size_and_opacity_change1[0], 16.0f / 0.5f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_change1[1], 0.6f / 0.4f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_end1[0], 0.5f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_end1[1], 0.4f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_begin2[0], 0.6f);
    EXPECT_FLOAT_EQ(k.size_and_opacity_begin2[1], 0.7f);
    // The second stage runs from its begin to age 1, so the size slope is -20 / 0.4 = -50 and the
    // opacity slope about -1.67.
    EXPECT_FLOAT_EQ(k.size_and_opacity_change2[0], -20.0f / (1.0f - 0.6f));
    EXPECT_FLOAT_EQ(k.size_and_opacity_change2[1], -0.5f / (1.0f - 0.7f));
    EXPECT_FLOAT_EQ(k.age_range[0], 0.0f * 0.75f + 0.2f * 0.25f);
    EXPECT_FLOAT_EQ(k.age_range[1], 1.0f * 0.75f + 0.6f * 0.25f);
    EXPECT_FLOAT_EQ(k.angle_range[0], 0.2f);
    EXPECT_FLOAT_EQ(k.angle_range[1], 1.2f);
    EXPECT_FLOAT_EQ(k.distance_life, 2.0f * 12.0f) << "the speed's magnitude";
    EXPECT_EQ(std::memcmp(k.world_matrix, world, sizeof world), 0);
    EXPECT_EQ(k.rotate_randomly, 0.0f);
    EXPECT_EQ(k.is_cubic_emitter, 0.0f);
    // Half lit: m = (light - 1) x 0.5 + 1 per channel.
    const float m[3] = {0.75f, 1.25f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(k.begin_color[c], b.Color1[c]) << "unlit without a lighting effect";
        EXPECT_FLOAT_EQ(k.emitter_scale[c], b.EmiterScale[c]);
    }
    // Comes to -20. The vertex program adds age * age * gravity to world z, so a particle has
    // dropped 5 units at half its life and 20 at the end.
    EXPECT_FLOAT_EQ(k.gravity, 10.0f * -0.5f * 4.0f);
    // Row 0 normalised is (0, 0.6, 0.8) and row 1 is (0, 0, -1); both are then scaled by a
    // quarter. The 7 put into the fourth column above must leave them unchanged.
    const float side[3] = {0.0f, 0.6f * 0.25f, 0.8f * 0.25f}, up[3] = {0.0f, 0.0f, -0.25f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(k.facing_side[c], side[c]);
        EXPECT_FLOAT_EQ(k.facing_up[c], up[c]);
    }

    GParticleEffectParams lit = b;
    lit.LightingEffect = 0.5f;
    lit.IsCubic = 1;
    lit.RotateRandomly = 1;
    FillParticleConstants(lit, world, frame, k);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(k.begin_color[c], b.Color1[c] * m[c]) << c;
        // The change is lit by the same factor as the start colour. Red goes from 1 to 0, so it
        // starts at 0.75 and changes by -0.75, landing on 0 at age 1; with different factors it
        // would miss the end colour.
        EXPECT_FLOAT_EQ(k.color_change[c], (b.Color2[c] - b.Color1[c]) * m[c]) << c;
    }
    EXPECT_EQ(k.is_cubic_emitter, 1.0f);
    EXPECT_EQ(k.rotate_randomly, 1.0f);
    lit.LightingEffect = 1.0f;
    FillParticleConstants(lit, world, frame, k);
    EXPECT_FLOAT_EQ(k.begin_color[1], 0.0f);
    EXPECT_FLOAT_EQ(k.begin_color[2], 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(k.begin_color[0], 1.0f * 0.5f) << "fully lit: times ambient + sun";
}

// Stages of no length, a frequency of 0 and the texture's turn.
TEST(ParticleConstants, DegenerateValuesGiveZeroesNotDivisions)
{
    // Each case spoils one divisor of Block and names the byte offset of the quotient it feeds.
    // Adding 4 to an offset selects the opacity, the second float of a size and opacity pair.
    struct Case {
        const char* what;
        void (*change)(GParticleEffectParams&);
        size_t offset; // of the float that must be 0
    };
    const Case cases[] = {
        {"size end 0", [](GParticleEffectParams& b) { b.Size_EndChange1 = 0.0f; },
         offsetof(ORMParticleConstants, size_and_opacity_change1)},
        {"opacity end 0", [](GParticleEffectParams& b) { b.Opacity_EndChange1 = 0.0f; },
         offsetof(ORMParticleConstants, size_and_opacity_change1) + 4},
        {"size begin 1", [](GParticleEffectParams& b) { b.Size_BeginChange2 = 1.0f; },
         offsetof(ORMParticleConstants, size_and_opacity_change2)},
        {"opacity begin 1", [](GParticleEffectParams& b) { b.Opacity_BeginChange2 = 1.0f; },
         offsetof(ORMParticleConstants, size_and_opacity_change2) + 4},
        {"frequency 0", [](GParticleEffectParams& b) { b.Frequency = 0.0f; },
         offsetof(ORMParticleConstants, wave_intensity_divided_by_frequency)},
    };
    const float world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (const Case& c : cases) {
        GParticleEffectParams b = Block();
        c.change(b);
        ORMParticleConstants k;
        FillParticleConstants(b, world, Frame(), k);
        float value;
        // Copying four bytes at the offset lets one loop check differently named fields.
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(&k) + c.offset, 4);
        EXPECT_EQ(value, 0.0f) << c.what;
        // The whole block is then walked as floats, so an infinity or NaN in a field other than
        // the one under test fails as well.
        const float* all = reinterpret_cast<const float*>(&k);
        for (size_t i = 0; i < sizeof k / 4; ++i)
            ASSERT_TRUE(std::isfinite(all[i])) << c.what << " word " << i;
    }

    // A quarter turn per second at 1.25 s: a quarter of a turn past one, the
    // other way for a negative speed (the remainder keeps its sign).
    struct Turn {
        float speed;
        double seconds;
        float angle;
    };
    const float pi = 3.14159265f;
    // The expected angle is the negated remainder of speed * seconds by 360 degrees. 360 * 1.25 =
    // 450 leaves 90, hence -pi / 2; -450 leaves -90, hence +pi / 2; 90 * 3 = 270 is under a full
    // turn and gives -1.5 pi.
    for (const Turn& t : {Turn{360.0f, 1.25, -0.5f * pi}, Turn{-360.0f, 1.25, 0.5f * pi}, Turn{90.0f, 3.0, -1.5f * pi},
                          Turn{0.0f, 100.0, 0.0f}}) {
        GParticleEffectParams b = Block();
        b.RotationSpeed = t.speed;
        GFXParticleFrame frame = Frame();
        frame.clock_seconds = t.seconds;
        ORMParticleConstants k;
        FillParticleConstants(b, world, frame, k);
        EXPECT_NEAR(k.system_rotation_angle, t.angle, 1e-5f) << t.speed << " at " << t.seconds;
    }
}

// ---- the vertex program on the real layer ----

// One corner of a quad after the program's ten steps.
struct CornerReference {
    // Position after the perspective divide. The colour further down is not multiplied by its
    // alpha; the test that compares pixels does that itself.
    float ndc[2];
    float uv[2];
    float colour[4];
};

// Repeats the vertex program step by step for one corner. It starts from constants that
// FillParticleConstants has already derived, so a mismatch with the pixels points at the drawing
// side, while the constants have their own tests above. A change to the shader's arithmetic has to
// be made here too.
CornerReference ParticleCorner(const ORMParticleConstants& k, const float camera[4][4], const ORMParticleVertex& v)
{
    const auto lerp = [](float a, float b, float t) { return a + t * (b - a); };
    float e[3];
    // is_cubic_emitter is 0 or 1, so the blend picks the sphere point or the cube point without a
    // branch.
    for (int c = 0; c < 3; ++c)
        e[c] = lerp(v.sphere_emission_point[c], v.cube_emission_point[c], k.is_cubic_emitter);
    const float pitch = lerp(k.angle_range[0], k.angle_range[1], v.pitch_factor);
    const float wave = std::nearbyint(v.time * k.wave_frequency); // halves to the even one
    // The particle's time is split between a version rounded to steps of 1 / frequency and the
    // plain one. With Block, time 0.6 gives wave 2, so 2 * 0.0625 + 0.6 * 0.75 = 0.575, and a
    // system time of 0.375 makes the age 0.95. A frequency of 0 makes the wave term 0.
    float a = k.system_time + wave * k.wave_intensity_divided_by_frequency + v.time * k.inv_wave_intensity;
    // A single subtraction brings a sum of up to 2 back into range: 0.999 + 0.2 becomes 0.199. A
    // sum of exactly 1 stays 1, the end of the life.
    if (a > 1.0f)
        a -= 1.0f;
    const float d = a * k.distance_life;
    // The pitch is measured from the emitter's local z axis, so 0 shoots straight along it.
    // direction_sincos holds the sine first and the cosine second, hence index 1 for x. The
    // emitter scale stretches the emission point only, not the distance flown.
    const float local[4] = {e[0] * k.emitter_scale[0] + d * std::sin(pitch) * v.direction_sincos[1],
                            e[1] * k.emitter_scale[1] + d * std::sin(pitch) * v.direction_sincos[0],
                            e[2] * k.emitter_scale[2] + d * std::cos(pitch), 1.0f};
    float w[4] = {0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            w[r] += k.world_matrix[r][c] * local[c];
    // Added after the world transform, so particles fall along world z however the emitter is
    // turned.
    w[2] += a * a * k.gravity;
    float so[2];
    // Index 0 is the size and index 1 the opacity; both follow the same three-part curve.
    for (int i = 0; i < 2; ++i) {
        const float initial = k.size_and_opacity_initial[i];
        // The first slope acts until its end age, the second from its begin age, and the value
        // holds in between. With Block at age 0.75 the size is 24 + 32 * 0.5 - 50 * 0.15 = 32.5;
        // between ages 0.5 and 0.6 it rests at 40.
        so[i] = initial + k.size_and_opacity_change1[i] * std::min(a, k.size_and_opacity_end1[i]) +
                k.size_and_opacity_change2[i] * (std::max(a, k.size_and_opacity_begin2[i]) - k.size_and_opacity_begin2[i]);
    }
    // The corner is pushed out in world space along the camera's own side and up directions, so
    // the quad faces the viewer whatever the emitter's matrix is.
    for (int c = 0; c < 3; ++c)
        w[c] += so[0] * k.facing_side[c] * v.face_vector[0] + so[0] * k.facing_up[c] * v.face_vector[1];
    float clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = camera[r][0] * w[0] + camera[r][1] * w[1] + camera[r][2] * w[2] + camera[r][3];
    CornerReference out;
    out.ndc[0] = clip[0] / clip[3];
    out.ndc[1] = clip[1] / clip[3];
    const float rho = v.time * k.rotate_randomly * 6.2831855f + k.system_rotation_angle;
    // The v coordinate runs down while the face vector's y runs up, hence the minus. Unturned, the
    // corner with face (-1, 1) gets (0, 0), the top left of the texture.
    const float fx = 0.5f * v.face_vector[0], fy = -0.5f * v.face_vector[1];
    out.uv[0] = 0.5f + fx * std::cos(rho) - fy * std::sin(rho);
    out.uv[1] = 0.5f + fx * std::sin(rho) + fy * std::cos(rho);
    for (int c = 0; c < 3; ++c)
        out.colour[c] = k.begin_color[c] + k.color_change[c] * a;
    // Both ends of the age window count as alive. Outside it only the alpha drops to 0; the quad
    // keeps its place and colour and leaves nothing visible after blending.
    const bool alive = k.age_range[0] <= a && a <= k.age_range[1];
    out.colour[3] = alive ? std::clamp(so[1], 0.0f, 1.0f) : 0.0f;
    return out;
}

// Draws one particle of one emitter through the real DrawParticles and keeps the means to predict
// it: Reference runs the CPU version on the same block, world and frame, so a test changes those
// members and then calls both.
class ParticleProgram : public TransparentPass {
protected:
    static constexpr int W = 64, H = 64;
    // A side view: world x across, world z up, 40 units from the centre to each edge.
    static constexpr float R = 40.0f;

    void SetUp() override
    {
        // The table keeps a plain pointer to the emitter, so the fixture owns it for as long as
        // the table may be drawn.
        emitter = std::make_unique<GFXParticleEffect>(1, nullptr, 0.0f);
        // Moved 5 units across and 3 down, which keeps the quad off the centre; a lost translation
        // or a flipped axis then shifts the pixels.
        const float world[3][4] = {{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, -3}};
        std::memcpy(emitter->world, world, sizeof world);
        // A one-texel white texture leaves the vertex colour unchanged, so the pixels can be
        // compared with the reference colour directly.
        white.texture = render_test::make_texture(Device(), 1, 1, std::array<uint32_t, 1>{0xFFFFFFFFu}.data());
        // Red, green / blue, white: which corner of the texture a screen corner shows.
        const uint32_t four[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        quadrants.texture = render_test::make_texture(Device(), 2, 2, four);
        emitter->texture = &white;
        emitter->block = Block();
        emitter->block.Color1[0] = emitter->block.Color1[1] = 0.9f;
        // Opens the age window to the whole life; the tests that need a particle to be dead narrow
        // it again.
        emitter->block.AgeMin[0] = emitter->block.AgeMin[1] = 0.0f;
        emitter->block.AgeMax[0] = emitter->block.AgeMax[1] = 1.0f;
        frame = GFXParticleFrame{};
        // Row 1 reads world z, which makes this a side view, and world y has no effect on the
        // picture. Depth is a constant 0.5 and w is 1, so device coordinates are world units / 40.
        const float camera[4][4] = {{1 / R, 0, 0, 0}, {0, 0, 1 / R, 0}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
        std::memcpy(frame.camera, camera, sizeof camera);
        frame.light[0] = frame.light[1] = frame.light[2] = 1.0f;
        table.particles = {emitter.get()};
    }
    void TearDown() override
    {
        emitter->texture = nullptr; // not the manager's
        TransparentPass::TearDown();
    }

    // Draws particle 0 alone; the pixels of the target.
    std::vector<texel> DrawFirstParticle()
    {
        // A half-float target avoids rounding to 8 bits before the comparison.
        Bind(DXGI_FORMAT_R16G16B16A16_FLOAT, W, H);
        emitter->block.ParticleCount = 1;
        DrawParticles(Device(), table, Resources(), frame);
        return Pixels(true);
    }

    // The four corners of particle 0 as the CPU reference places them.
    std::array<CornerReference, 4> Reference() const
    {
        // The constants come from the same function that the first tests check, and the first four
        // vertices are the corners of particle 0.
        ORMParticleConstants k;
        FillParticleConstants(emitter->block, emitter->world, frame, k);
        const std::vector<ORMParticleVertex> v = MakeParticleVertices();
        std::array<CornerReference, 4> out;
        for (int i = 0; i < 4; ++i)
            out[i] = ParticleCorner(k, frame.camera, v[i]);
        return out;
    }

    // Pixel columns or rows whose centres lie inside [lo, hi) of device coordinates.
    static std::pair<int, int> Covered(float lo, float hi, int size, bool flip)
    {
        // Pixel i has its centre at i + 0.5. For size 64, the range -0.5 to 0.5 maps to 16 to 48,
        // so pixels 16 to 47 are covered and the pair returned is inclusive at both ends. Rows are
        // flipped because device y points up, and the flip exchanges the two ends.
        float a = (lo + 1) * 0.5f * size, b = (hi + 1) * 0.5f * size;
        if (flip)
            a = size - a, b = size - b, std::swap(a, b);
        return {int(std::ceil(a - 0.5f)), int(std::ceil(b - 0.5f)) - 1};
    }

    std::unique_ptr<GFXParticleEffect> emitter;
    GTexture white, quadrants;
    GFXParticleFrame frame{};
    GFXORMBatchTable table;
};

struct Box {
    // Bounds are inclusive. They start inside out, so the first covered pixel sets all four, and a
    // box that never met one still has x1 below x0.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
};

// Counts a pixel as drawn when its alpha is above 0, which relies on Bind clearing to 0. A quad
// drawn with alpha 0 therefore gives an empty box.
Box Drawn(const std::vector<texel>& pixels, int width)
{
    Box b;
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i][3] > 0.0f) {
            const int x = int(i) % width, y = int(i) / width;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    return b;
}

TEST_F(ParticleProgram, AQuadLandsSizedAndColouredAsTheReferenceAtEachAge)
{
    struct Case {
        const char* what;
        float time;      // emitter time at both steps
        float intensity; // wave intensity
        float frequency;
    };
    const Case cases[] = {
        {"young", 0.05f, 0.0f, 4.0f},
        {"old", 0.55f, 0.0f, 4.0f},
        {"with a wave", 0.3f, 0.35f, 3.0f},
        {"past one wraps", 0.999f, 0.0f, 4.0f},
        {"frequency 0", 0.3f, 0.35f, 0.0f},
    };
    for (const Case& c : cases) {
        // Equal times at both steps make the interpolated time independent of the frame's
        // fraction.
        emitter->block.Time[0] = emitter->block.Time[1] = c.time;
        emitter->block.WaveIntensity = c.intensity;
        emitter->block.Frequency = c.frequency;
        const std::array<CornerReference, 4> ref = Reference();
        const std::vector<texel> pixels = DrawFirstParticle();
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        for (const CornerReference& r : ref)
            for (int i = 0; i < 2; ++i)
                lo[i] = std::min(lo[i], r.ndc[i]), hi[i] = std::max(hi[i], r.ndc[i]);
        const auto [x0, x1] = Covered(lo[0], hi[0], W, false);
        const auto [y0, y1] = Covered(lo[1], hi[1], H, true);
        // These checks guard the test itself: with a tolerance of one pixel each way a tiny quad
        // would match almost anything, and one cut off by the target's edge would hide its true
        // size.
        ASSERT_GT(x1 - x0, 3) << c.what << ": the reference quad is too small to tell";
        ASSERT_GT(y1 - y0, 3) << c.what;
        ASSERT_GE(x0, 0) << c.what;
        ASSERT_LT(x1, W) << c.what;
        ASSERT_GE(y0, 0) << c.what;
        ASSERT_LT(y1, H) << c.what;
        const Box box = Drawn(pixels, W);
        ASSERT_FALSE(box.empty()) << c.what;
        EXPECT_NEAR(box.x0, x0, 1) << c.what;
        EXPECT_NEAR(box.x1, x1, 1) << c.what;
        EXPECT_NEAR(box.y0, y0, 1) << c.what;
        EXPECT_NEAR(box.y1, y1, 1) << c.what;
        // One age for the whole quad: one colour, blended over black.
        const texel centre = pixels[size_t((box.y0 + box.y1) / 2 * W + (box.x0 + box.x1) / 2)];
        // The corners share one particle time and so one age, which makes corner 0 enough for
        // colour and alpha.
        const float alpha = ref[0].colour[3];
        ASSERT_GT(alpha, 0.05f) << c.what;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(centre[ch], ref[0].colour[ch] * alpha, 4e-3f) << c.what << " channel " << ch;
        // The target's alpha must equal the particle's alpha, not its square: the blend adds the
        // source alpha unscaled, unlike the colour above.
        EXPECT_NEAR(centre[3], alpha, 4e-3f) << c.what;
    }
}

TEST_F(ParticleProgram, AnAgeOutsideTheWindowDrawsNothing)
{
    emitter->block.Time[0] = emitter->block.Time[1] = 0.05f;
    const CornerReference young = Reference()[0];
    // Establishes that the reference sees the particle with the window open; otherwise the two
    // empty pictures below would prove nothing.
    ASSERT_GT(young.colour[3], 0.0f);
    emitter->block.AgeMax[0] = emitter->block.AgeMax[1] = 0.0f; // switched off
    EXPECT_TRUE(Drawn(DrawFirstParticle(), W).empty());
    emitter->block.AgeMax[0] = emitter->block.AgeMax[1] = 1.0f;
    emitter->block.AgeMin[0] = emitter->block.AgeMin[1] = 0.99f; // switching off: all older ones gone
    EXPECT_TRUE(Drawn(DrawFirstParticle(), W).empty());
}

// The texture coordinates turn with the engine clock (and with each
// particle's time when it turns randomly): each corner of the quad shows the
// texel the reference's coordinate falls on.
TEST_F(ParticleProgram, TextureCoordinatesTurnAsTheReference)
{
    emitter->texture = &quadrants;
    // From here to the colour loops everything but the texture is made neutral: opacity stays 1
    // through the life and both colours are white, so a pixel is the texel it sampled.
    emitter->block.Time[0] = emitter->block.Time[1] = 0.05f;
    emitter->block.Opacity_Initial = 1.0f;
    emitter->block.Opacity_Change1 = emitter->block.Opacity_Change2 = 0.0f;
    emitter->block.LightingEffect = 0.0f;
    for (float& c : emitter->block.Color1)
        c = 1.0f;
    for (float& c : emitter->block.Color2)
        c = 1.0f;
    // Indexed by v, then u, in the order the four texels of quadrants were uploaded.
    const texel colours[2][2] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 1}}};
    struct Case {
        float speed;
        double seconds;
        uint8_t randomly;
    };
    // A whole turn per second at the particle's own time cancels its random turn.
    const double own = MakeParticleVertices()[0].time;
    for (const Case& c : {Case{0.0f, 0.0, 0}, Case{90.0f, 1.0, 0}, Case{-90.0f, 1.0, 0}, Case{180.0f, 1.0, 0},
                          Case{360.0f, own, 1}, Case{0.0f, 0.0, 1}}) {
        emitter->block.RotationSpeed = c.speed;
        emitter->block.RotateRandomly = c.randomly;
        frame.clock_seconds = c.seconds;
        const std::array<CornerReference, 4> ref = Reference();
        const std::vector<texel> pixels = DrawFirstParticle();
        const Box box = Drawn(pixels, W);
        ASSERT_FALSE(box.empty());
        // The corners in the quad's order: face (-1, 1), (1, 1), (-1, -1), (1, -1).
        const int px[4] = {box.x0 + 1, box.x1 - 1, box.x0 + 1, box.x1 - 1};
        const int py[4] = {box.y0 + 1, box.y0 + 1, box.y1 - 1, box.y1 - 1};
        for (int i = 0; i < 4; ++i) {
            const float u = ref[i].uv[0], v = ref[i].uv[1];
            // After a quarter, half or whole turn a corner sits at 0 or 1, a distance of 0.5 from
            // the middle. At 30 degrees the distances are about 0.68 and 0.18, so the corner is
            // passed over, as the texel it shows would depend on filtering.
            if (std::fabs(u - 0.5f) < 0.45f || std::fabs(v - 0.5f) < 0.45f)
                continue; // a random turn that leaves the corner between texels
            const texel want = colours[v > 0.5f][u > 0.5f];
            const texel got = pixels[size_t(py[i] * W + px[i])];
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got[ch], want[ch], 0.05f)
                    << "speed " << c.speed << " random " << int(c.randomly) << " corner " << i << " channel " << ch;
        }
    }
}

// Scripts may store any count: a draw takes at most the shared buffer, none
// below 1, and an emitter set without emitters asks nothing of the device.
TEST_F(ParticleProgram, ADrawTakesAtMostTheSharedBuffer)
{
    EXPECT_EQ(ParticleDrawCount(1000000000), orm_particle_count);
    // The sign has to be tested before any conversion to unsigned: -5 would otherwise become a
    // huge count and be cut to the full buffer instead of 0.
    EXPECT_EQ(ParticleDrawCount(-5), 0u);
    EXPECT_EQ(ParticleDrawCount(4096), 4096u);
    EXPECT_EQ(ParticleDrawCount(4097), 4096u);

    std::vector<std::unique_ptr<GFXParticleEffect>> emitters;
    // Too many, negative, none and an ordinary count, in that order, so the recorded draws show
    // both the limit and the emitters left out.
    for (int32_t count : {1000000000, -5, 0, 10}) {
        emitters.push_back(std::make_unique<GFXParticleEffect>(2, nullptr, 0.0f));
        emitters.back()->block = Block();
        emitters.back()->block.ParticleCount = count;
        emitters.back()->block.Frequency = 0.0f;
    }
    GFXORMBatchTable many;
    for (auto& e : emitters)
        many.particles.push_back(e.get());
    Bind(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8);
    Recorded([&] { DrawParticles(Device(), many, Resources(), frame); });
    std::vector<uint32_t> indices;
    for (const auto& d : Draws())
        indices.push_back(d.vertices);
    // Four emitters give two draws: the oversized one takes the whole shared buffer, -5 and 0 are
    // skipped, and 10 particles take 10 * 6 = 60 indices.
    EXPECT_EQ(indices, (std::vector<uint32_t>{orm_particle_indices, 60u}));
    const std::vector<unsigned char> k = platform::test::last_constants("cb_per_instance");
    // Read from the last draw, the emitter of 10: 224 bytes are 56 floats, each of which must be
    // finite although its frequency is 0.
    ASSERT_EQ(k.size(), 224u);
    for (size_t i = 0; i < k.size(); i += 4) {
        float value;
        std::memcpy(&value, k.data() + i, 4);
        EXPECT_TRUE(std::isfinite(value)) << "byte " << i << " with frequency 0";
    }

    GFXORMBatchTable none;
    Recorded([&] { DrawParticles(Device(), none, Resources(), frame); });
    // Looks at the complete call list rather than Draws, so even binding a buffer or a state for
    // an empty set would fail.
    EXPECT_TRUE(platform::test::recorded_calls().empty());
}

// The particle textures of the working folder: files only, without their
// extension, in name order; a second set-up does not add them twice.
TEST(ParticleTextureList, NamesTheParticleTexturesOnDisk)
{
    testsupport::temp_dir folder;
    // Smoke is written after Spark, so the sorted result cannot come from the order of creation.
    // The other three names test the extension, a subfolder and the parent folder.
    for (const char* f : {"Resource/Other/Particle/Spark.dds", "Resource/Other/Particle/Smoke.dds",
                          "Resource/Other/Particle/Notes.txt", "Resource/Other/Particle/Old/Ash.dds",
                          "Resource/Other/Fire.dds"})
        folder.write(f, "x");
    // Declared after the folder, so it is destroyed first and the old working directory is back
    // before the folder object goes.
    testsupport::scoped_cwd in(folder.path());
    for (int run = 0; run < 2; ++run) {
        SetUp_ParticleTextureList();
        EXPECT_EQ(gfx_particle_texture_list(), (std::vector<std::string>{"Smoke", "Spark"})) << run;
    }
}

// ---- highlights ----

class Highlights : public TransparentPass {
protected:
    void SetUp() override
    {
        // A square of side 1 facing up at height 0, seen from above: it covers
        // the middle half of the target each way.
        mesh.Shape(4, 2, false);
        // With the camera rows below, one world unit is one device unit, so corners at 0.5 fall a
        // quarter of the target in from each edge.
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
        for (int i = 0; i < 4; ++i) {
            GMesh::GStaticVertex& v = mesh.static_vertices[i];
            v = {{corners[i][0], corners[i][1], 0.0f}, {0, 0, 1}, {0.5f, 0.5f}};
        }
        // Wound so that the culling of the highlight passes keeps it under these camera rows.
        const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
        std::copy(indices, indices + 6, &mesh.indices[0]);
        white.texture = render_test::make_texture(Device(), 1, 1, std::array<uint32_t, 1>{0xFFFFFFFFu}.data());
        const float camera[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
        std::memcpy(scene.camera.viewProjection, camera, sizeof camera);
    }
    void TearDown() override
    {
        // The mesh and the texture belong to the fixture, so the twins let go of them before
        // anything is destroyed.
        for (auto& t : twins) {
            t->SetBaseTexture(nullptr);
            t->SetMesh(nullptr);
        }
        TransparentPass::TearDown();
    }

    // Makes a twin with a unit world matrix that shares the one mesh and texture. The reference
    // returned stays valid as more are added, because the vector holds pointers. Call
    // table.Settle() after the last Add and before drawing.
    GFXModeledObject& Add(uint32_t id)
    {
        twins.push_back(std::make_unique<GFXModeledObject>(id, nullptr, 0.0f));
        GFXModeledObject& t = *twins.back();
        t.SetMesh(&mesh);
        t.SetBaseTexture(&white);
        t.world[0][0] = t.world[1][1] = t.world[2][2] = 1.0f;
        table.AddHighlight(&t);
        return t;
    }

    GMesh mesh;
    GTexture white;
    GFXMapScene scene;
    GFXORMBatchTable table;
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    const float yellow[3] = {1.0f, 1.0f, 0.0f};
};

// Only the pixels next to the square (left, right, above, below; not the
// diagonal corners) take the colour, at any size of target.
TEST_F(Highlights, TheOutlineIsOnePixelWideAtEveryResolution)
{
    Add(7);
    table.Settle();
    for (const auto& [w, h] : {std::pair{32, 32}, std::pair{64, 40}}) {
        Bind(DXGI_FORMAT_R8G8B8A8_UNORM, w, h);
        DrawHighlights(Device(), table, Resources(), scene, yellow, 0.5f);
        const std::vector<texel> pixels = Pixels(false);
        // For a 32-pixel side the square covers pixels 8 to 23. The bounds are exact because the
        // sizes used divide by 4.
        const auto inside = [&](int x, int y) { return x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4; };
        int outline = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool rim = !inside(x, y) &&
                                 (inside(x - 1, y) || inside(x + 1, y) || inside(x, y - 1) || inside(x, y + 1));
                const texel& p = pixels[size_t(y * w + x)];
                const texel want = rim ? texel{1, 1, 0, 1} : texel{0, 0, 0, 0};
                outline += rim;
                // Covers the inside of the square too, which must stay clear: the mask phase may
                // leave no colour behind.
                ASSERT_EQ(p, want) << w << " x " << h << " at " << x << ", " << y;
            }
        // 32 x 32 gives four sides of 16, which is 64; 64 x 40 gives 2 * 32 + 2 * 20 = 104.
        EXPECT_EQ(outline, w + h) << "two sides of w / 2 and two of h / 2";
    }
}

TEST_F(Highlights, ARunningTimedHighlightGivesItsColourElseTheSelectionColour)
{
    GFXModeledObject& twin = Add(7);
    table.Settle();
    const float blue[4] = {0.0f, 0.6f, 1.0f, 1.0f};
    struct Case {
        const char* what;
        float timer; // NAN: no entry
        texel want;
    };
    // A timer at exactly 0 still counts as running; a negative one falls back to the selection
    // colour, as if there were no entry.
    const Case cases[] = {
        {"no entry", NAN, {1, 1, 0, 1}},
        {"running", 0.5f, {0, 0.6f, 1, 1}},
        {"just at 0", 0.0f, {0, 0.6f, 1, 1}},
        {"run out", -0.25f, {1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        // Entries live in the scene, so one left by an earlier case would colour the next.
        scene.timed_highlights.clear();
        if (!std::isnan(c.timer))
            scene.SetTimedHighlight(twin.id, blue, c.timer);
        Bind(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16);
        DrawHighlights(Device(), table, Resources(), scene, yellow, 0.5f);
        // On a 16-pixel target the square covers 4 to 11, so column 3 in row 8 is part of the left
        // outline.
        const texel got = Pixels(false)[size_t(8 * 16 + 3)]; // left of the square
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(got[ch], c.want[ch], 1.0f / 255) << c.what << " channel " << ch;
    }
}

// The mask phase draws every twin once, the outline phase four times, both in
// batches of at most 512; nothing reaches the device without highlighted
// twins or while a cinematic runs.
TEST_F(Highlights, PhasesDrawInstancedAndCinematicsSuppressThem)
{
    Bind(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8);
    Recorded([&] { DrawHighlights(Device(), table, Resources(), scene, yellow, 0.5f); });
    EXPECT_TRUE(platform::test::recorded_calls().empty());

    struct Case {
        int twins;
        std::vector<uint32_t> instances;
    };
    // With 200 twins the mask phase fits in one draw, while the outline phase needs 200 * 4 = 800
    // instances, split into 512 and 288.
    for (const Case& c : {Case{1, {1, 4}}, Case{200, {200, 512, 288}}}) {
        // Tops the list up, so the second case reuses the twin of the first and adds 199. The
        // table is settled again because it has grown.
        while (int(twins.size()) < c.twins)
            Add(uint32_t(twins.size() + 1));
        table.Settle();
        Recorded([&] { DrawHighlights(Device(), table, Resources(), scene, yellow, 0.5f); });
        std::vector<uint32_t> instances;
        for (const auto& d : Draws()) {
            EXPECT_EQ(d.vertices, 6u) << "the mesh's index count";
            instances.push_back(d.instances);
        }
        EXPECT_EQ(instances, c.instances) << c.twins << " twins";
    }

    GFXTransparentInputs inputs;
    Recorded([&] { DrawTransparentTable(Device(), Resources(), table, scene, false, 0.5f, inputs); });
    EXPECT_TRUE(Draws().empty()) << "a cinematic draws no outline";
    Recorded([&] { DrawTransparentTable(Device(), Resources(), table, scene, true, 0.5f, inputs); });
    // The same three draws as the last case above, which also shows that the default inputs add
    // none of their own.
    EXPECT_EQ(Draws().size(), 3u);
}

// Each phase walks the animated list (the twin's animation bound) before the
// static one: mask animated, mask static, outline animated, outline static.
TEST_F(Highlights, EachPhaseDrawsTheAnimatedTwinsFirst)
{
    // Three indices against the square's six: the index count of a recorded draw tells which mesh
    // it used.
    GMesh skinned;
    skinned.Shape(3, 1, true);
    skinned.indices[1] = 1;
    skinned.indices[2] = 2;
    GAnimation animation;
    animation.MakeIdentity(1);
    GFXModeledObject_Ani walker(9, nullptr, 0.0f);
    walker.SetMesh(&skinned);
    walker.SetBaseTexture(&white);
    walker.SetAnimation(&animation, 0);
    Add(1);
    Add(2);
    // Added after the two static twins, so coming first in the draws is due to the list it is in,
    // not to the order of adding.
    table.AddHighlight(&walker);
    table.Settle();
    Bind(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8);
    Recorded([&] { DrawHighlights(Device(), table, Resources(), scene, yellow, 0.5f); });
    std::vector<std::pair<uint32_t, uint32_t>> draws; // (indices, instances)
    for (const auto& d : Draws())
        draws.emplace_back(d.vertices, d.instances);
    // One animated and two static twins: the mask phase draws 1 and 2 instances, the outline phase
    // four times as many, 4 and 8.
    EXPECT_EQ(draws, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}, {6, 2}, {3, 4}, {6, 8}}));
    walker.SetAnimation(nullptr, 0);
    walker.SetBaseTexture(nullptr);
    walker.SetMesh(nullptr);
}

// ---- the transparent permutations ----

TEST_F(TransparentPass, TransparentMapsDrawInPermutationOrderWithoutDepthWrites)
{
    object_test::FakePermutationFx fx{Device()};
    GFXORM_shared_resources resources;
    resources.mainInstances = Device().create_vertex_buffer(sizeof(ORMInstance), orm_instance_buffer_records, nullptr);
    GMesh mesh;
    mesh.Shape(3, 1, false);
    mesh.indices[1] = 1;
    mesh.indices[2] = 2;
    GTexture base, overlay, normal;
    GFXORMBatchTable table{true};
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    // The bits of group choose the permutation: 1 masked, 2 with an overlay, 4 with a normal map.
    // Bit 1 also decides the class created, and the cast further down is valid because it tests
    // the same bit.
    const auto add = [&](int n, int group, bool transparent) {
        for (int i = 0; i < n; ++i) {
            twins.push_back((group & 1) ? std::make_unique<GFXModeledObject_Mask>(1, nullptr, 0.0f)
                                        : std::make_unique<GFXModeledObject>(1, nullptr, 0.0f));
            GFXModeledObject& t = *twins.back();
            t.SetMesh(&mesh);
            t.SetBaseTexture(&base);
            t.SetOverlayTexture((group & 2) ? &overlay : nullptr);
            t.SetNormalTexture((group & 4) ? &normal : nullptr);
            t.alpha = transparent ? 0.5f : 1.0f;
            if (group & 1)
                table.AddStaticMasked(static_cast<GFXModeledObject_Mask*>(&t));
            else
                table.AddStatic(&t);
        }
    };
    // Each group gets its own number of twins, 1 + group, so an instance count identifies the
    // group. The expected counts are 1, 5, 3, 7, 2, 6, 4, 8: unmasked before masked, then without
    // overlay before with, then without normal map before with.
    std::vector<uint32_t> expected;
    for (int group : {0, 4, 2, 6, 1, 5, 3, 7})
        expected.push_back(1 + group);
    // Groups are added from 7 down to 0, so drawing them in the order of adding would fail.
    for (int group = 7; group >= 0; --group) {
        add(1 + group, group, true);
        // An opaque twin let into this pass would raise a group's count or add a draw of 20.
        add(20, group, false); // opaque: drawn by the opaque pass only
    }
    table.Settle();
    Bind(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8);
    GFXMapScene scene;
    Recorded([&] { DrawTransparentPermutations(Device(), resources, table, fx.View(), target, scene, 0.5f); });
    std::vector<uint32_t> instances;
    for (const auto& d : Draws())
        instances.push_back(d.instances);
    EXPECT_EQ(instances, expected);
    // Stops the test before the two entries are indexed. Their order matters: the shadow set-up
    // comes before the per-frame values.
    ASSERT_GE(fx.log.size(), 2u);
    EXPECT_EQ(fx.log[0], "shadow");
    EXPECT_EQ(fx.log[1], "per frame transparent");
    const dxeffect_pass& pass = (*fx.techniques[ORMPermutationIndex(false, false, false, false)])[0];
    // Compared by pointer: the pass must hold the very state objects the effect registered under
    // these names, not equal copies. The permutation looked at is the one with all four flags off.
    EXPECT_EQ(pass.depth_stencil_state.get(), fx.depth_stencil_states.at("depth_less_nowrite").get());
    EXPECT_EQ(pass.blend_state.get(), fx.blend_states.at("blend_enable").get());
    // The mesh and textures are locals of this test, so the twins release them while they still
    // exist.
    for (auto& t : twins) {
        t->SetBaseTexture(nullptr);
        t->SetOverlayTexture(nullptr);
        t->SetNormalTexture(nullptr);
        t->SetMesh(nullptr);
    }
}

// ---- labels ----

TEST_F(TransparentPass, ALabelIsWrittenCentredAtItsProjectedPoint)
{
    const std::string bytes = render_test::font_file({{'A', 1, 8, 2}, {'?', 0, 3, 0}});
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    dxfont font(*reader);
    font.owner = &raster;
    // w = 1 + z / 1000: the label at height 1000 is divided by 2.
    const float camera[4][4] = {{0.01f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0, 0.5f}, {0, 0, 0.001f, 1}};
    GFXTextObject near_label(1, nullptr, 0.0f), far_label(2, nullptr, 0.0f), behind(3, nullptr, 0.0f);
    near_label.SetText("AA");
    const float p1[3] = {20, -30, 0}, p2[3] = {20, -30, 1000}, p3[3] = {5, 5, -1000};
    std::copy(p1, p1 + 3, near_label.position);
    far_label.SetText("A");
    std::copy(p2, p2 + 3, far_label.position);
    behind.SetText("A");
    // Here w = 1 - 1000 / 1000 = 0, so there is no point to divide out and the label must be left
    // out, not written at infinity.
    std::copy(p3, p3 + 3, behind.position); // on the eye plane
    GFXORMBatchTable table;
    table.texts = {&near_label, &far_label, &behind};
    Bind(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16);

    Recorded([&] { DrawTextObjects(table, &font, camera); });
    const auto draws = Draws();
    // One draw a label, whatever its length: the two-letter label counts once and the one on the
    // eye plane not at all.
    ASSERT_EQ(draws.size(), 2u);
    // Near: 20 * 0.01 = 0.2 and -30 * 0.01 = -0.3 with w = 1. Far: the same values over w = 2.
    const float want[2][2] = {{0.2f, -0.3f}, {0.1f, -0.15f}};
    for (size_t i = 0; i < draws.size(); ++i) {
        const platform::test::recorded_constants* cb = nullptr;
        // Each recorded draw carries its own constants, so the first label's position can still be
        // read after the second was drawn.
        for (const auto& k : draws[i].constants)
            if (k.name == "cb_per_call")
                cb = &k;
        ASSERT_TRUE(cb) << i;
        float xy[2];
        // The position is the third and fourth float of the block, 8 bytes in.
        std::memcpy(xy, cb->bytes.data() + 8, 8);
        EXPECT_NEAR(xy[0], want[i][0], 1e-6f) << i;
        EXPECT_NEAR(xy[1], want[i][1], 1e-6f) << i;
    }

    Recorded([&] { DrawTextObjects(table, nullptr, camera); });
    EXPECT_TRUE(platform::test::recorded_calls().empty()) << "without a font no label is written";
}

} // namespace
