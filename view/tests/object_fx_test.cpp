// The map-object effects: the particle quads, the per-frame constants, the
// instance records, and the permutation shaders drawn on the real layer
// against CPU references of their formulas.
#include "view/object_fx.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/unit_creature.h"
#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "scene/tests/scene_fixture.h"
#include "util/half.h"

namespace {

// The tests first check data built on the CPU, reading it back by byte offset so that the layout
// the shaders expect is pinned along with the values. The later tests draw small squares into a 16
// x 16 half-float target and compare single pixels with the same formula worked out in C++. The
// device and the effects are shared by the whole shader suite, while each test gets its own scene,
// targets and shadow map. A drawing test therefore sets the scene, the shadow depth and the
// effect's textures first, then calls Draw, then reads pixels with At. The environment registered
// here belongs to the test framework, which sets it up before the first test runs.
const ::testing::Environment* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// Copies the bytes instead of casting the pointer, so an offset needs no alignment and no aliasing
// rule is broken. There is no bounds check: offset plus the size of T must stay within the buffer.
template <class T>
T read_at(const unsigned char* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The smallest map, a single cell. Every call gives an independent scene, so values one test sets
// cannot reach another.
std::unique_ptr<GFXMapScene> make_scene()
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 1;
    return std::make_unique<GFXMapScene>(shape);
}

// ---- particle quads ----

TEST(ParticleBuffers, TwoRunsGiveTheSameBytes)
{
    // Both calls run in one process, so a generator that carried its state from the first call
    // into the second would show up as a difference. The comparison is by bytes, not within a
    // tolerance.
    const std::vector<ORMParticleVertex> a = MakeParticleVertices(), b = MakeParticleVertices();
    ASSERT_EQ(a.size(), orm_particle_vertices);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]), 0);
    EXPECT_EQ(MakeParticleIndices(), MakeParticleIndices());
}

// Reads only the first corner of each quad, at index 4 x n, because the four corners of a particle
// share everything but the face vector.
TEST(ParticleBuffers, EmissionPointsLieInTheUnitBallAndNeverAtItsCentre)
{
    const std::vector<ORMParticleVertex> v = MakeParticleVertices();
    double mean_length = 0.0;
    for (uint32_t n = 0; n < orm_particle_count; ++n) {
        const float* p = v[4 * n].sphere_emission_point;
        // Summed in double so that rounding in the check stays far below the 1e-6 allowed for a
        // float point lying right on the sphere.
        const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        ASSERT_GT(length, 0.0) << n;
        ASSERT_LE(length, 1.0 + 1e-6) << n;
        // For a uniform ball the length has a mean of 3/4 and a deviation of about 0.19. Over 4096
        // particles the mean wanders by about 0.003, so the 0.02 allowed below is wide for chance
        // but narrow enough to tell the distributions apart.
        mean_length += length;
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(v[4 * n].cube_emission_point[c], -1.0f);
            ASSERT_LE(v[4 * n].cube_emission_point[c], 1.0f);
        }
        ASSERT_GE(v[4 * n].time, 0.0f);
        ASSERT_LE(v[4 * n].time, 1.0f);
        // The pair must be the sine and cosine of one angle, which holds only if their squares add
        // up to 1; two independent random numbers would fail.
        const float s = v[4 * n].direction_sincos[0], c = v[4 * n].direction_sincos[1];
        ASSERT_NEAR(s * s + c * c, 1.0f, 1e-5f);
    }
    // A uniform point of the ball lies at 3/4 of the radius on average; a
    // point of the sphere's surface or of the cube would not.
    EXPECT_NEAR(mean_length / orm_particle_count, 0.75, 0.02);
}

// Looks at the first quad, its neighbour and the last one. The last is where 16-bit indices come
// closest to their limit: quad 4095 starts at vertex 16380 and ends at 16383.
TEST(ParticleBuffers, AQuadIsFourEqualCornersInZOrderAndTwoTriangles)
{
    const std::vector<ORMParticleVertex> v = MakeParticleVertices();
    const std::vector<uint16_t> i = MakeParticleIndices();
    ASSERT_EQ(i.size(), orm_particle_indices);
    // Top left, top right, bottom left, bottom right, with y pointing up.
    const float faces[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (uint32_t quad : {0u, 1u, 4095u}) {
        for (int k = 0; k < 4; ++k) {
            const ORMParticleVertex& corner = v[4 * quad + k];
            EXPECT_EQ(corner.face_vector[0], faces[k][0]);
            EXPECT_EQ(corner.face_vector[1], faces[k][1]);
            // Equal but for the face vector.
            EXPECT_EQ(std::memcmp(&corner, &v[4 * quad], offsetof(ORMParticleVertex, face_vector)), 0);
        }
        const uint16_t b = static_cast<uint16_t>(4 * quad);
        // Both triangles share the edge from b + 1 to b + 2 and turn the same way, clockwise with
        // y up, so a culling mode treats the two halves of a quad alike.
        const std::vector<uint16_t> expected = {b, uint16_t(b + 1), uint16_t(b + 2),
                                                uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 2)};
        EXPECT_EQ(std::vector<uint16_t>(i.begin() + 6 * quad, i.begin() + 6 * quad + 6), expected);
    }
    // Neighbouring particles differ: each draws its own numbers.
    EXPECT_NE(std::memcmp(&v[0], &v[4], sizeof v[0]), 0);
}

// ---- per-frame constants ----

struct PerFrameCase {
    // Selects which layout FillMapObjectPerFrame writes. The three offsets after it are in bytes
    // from the start of the constant buffer.
    ORMView view;
    size_t fog_matrix;  // 0: none
    size_t camera;      // 0: none
    // Present in every layout, so unlike the two offsets above it has no value meaning none.
    size_t threshold;
};

// Gives each input a distinct value, so a field written at a neighbour's place or a matrix written
// transposed reads back as a wrong number instead of passing by chance.
TEST(PerFrame, EveryViewWritesItsFieldsAtTheirOffsets)
{
    auto scene = make_scene();
    const float k[3] = {0.8f, 0.6f, 0.4f};
    std::copy(k, k + 3, scene->sun_color);
    // Splits the sun colour in two: the share 1 - 0.25 is independent of the shadow and the share
    // 0.25 depends on it. Red 0.8 becomes 0.6 at offset 0 and 0.2 at offset 16.
    scene->shadow_light.intensity = 0.25f;
    scene->sun_direction[0] = 0.0f;
    scene->sun_direction[2] = 1.0f;
    // Each element holds its own row-major index. Element 13 is row 3, column 1; a transposed copy
    // would show 7 there.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            scene->camera.viewProjection[r][c] = float(r * 4 + c);
    // The element read back is the last of the three rows, 100 + 2 x 4 + 3 = 111 at byte 156. The
    // fields that differ between the views start right after it, at 160.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            scene->shadow_light.textureRows[r][c] = float(100 + r * 4 + c);
    // The forward vector has length 1 (0.36 + 0.64), so moving along it by some distance changes
    // the view depth by just that distance.
    const float eye[3] = {10, 20, 30}, forward[3] = {0, 0.6f, -0.8f};
    std::copy(eye, eye + 3, scene->camera.eye);
    std::copy(forward, forward + 3, scene->camera.forward);
    scene->view.fogNear = 100.0f;
    scene->view.fogFar = 300.0f;

    // The first 160 bytes are common to the three views. Above water puts the fog row at 160, its
    // colour at 176 and the threshold in the fourth float of that register, 188. Below water
    // places the camera position first and so moves all of these up by 16, while the reflection
    // has only the threshold.
    const PerFrameCase cases[] = {
        {ORMView::AboveWater, 160, 0, 188},
        {ORMView::BelowWater, 176, 160, 204},
        {ORMView::Reflection, 0, 0, 160},
    };
    for (const PerFrameCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.view));
        for (bool transparent : {false, true}) {
            // A fill byte no expected value produces makes untouched gaps visible. Byte 12, after
            // the three floats of the first colour, must still hold it.
            std::vector<unsigned char> bytes(256, 0xCD);
            FillMapObjectPerFrame(c.view, *scene, transparent, bytes.data());
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(read_at<float>(bytes.data(), 4 * i), k[i] * 0.75f);
                EXPECT_FLOAT_EQ(read_at<float>(bytes.data(), 16 + 4 * i), k[i] * 0.25f);
            }
            EXPECT_EQ(read_at<float>(bytes.data(), 40), 1.0f) << "sun_vector.z";
            EXPECT_EQ(read_at<float>(bytes.data(), 48 + 4 * 13), 13.0f) << "render_matrix";
            EXPECT_EQ(read_at<float>(bytes.data(), 112 + 4 * 11), 111.0f) << "shadow_matrix";
            EXPECT_EQ(read_at<float>(bytes.data(), c.threshold), transparent ? 0.0f : 0.5f);
            EXPECT_EQ(bytes[12], 0xCD) << "gaps are left as they come";
            // The offset plus 8 is the z of the camera position, 30. Views without the field are
            // skipped, since offset 0 is the sun colour.
            if (c.camera)
                EXPECT_EQ(read_at<float>(bytes.data(), c.camera + 8), 30.0f);
            if (c.fog_matrix) {
                // Its dot product with (position, 1) is 0 at view depth 100 and 1 at 300.
                float m[4];
                // One row that meets the two conditions is (0, 0.003, -0.004, -0.44). At depth 100
                // the point is (10, 80, -50), giving 0.24 + 0.20 - 0.44 = 0; at depth 300 it is
                // (10, 200, -210), giving 0.60 + 0.84 - 0.44 = 1.
                std::memcpy(m, bytes.data() + c.fog_matrix, sizeof m);
                for (float depth : {100.0f, 300.0f}) {
                    float p[3];
                    for (int i = 0; i < 3; ++i)
                        p[i] = eye[i] + forward[i] * depth;
                    EXPECT_NEAR(m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], (depth - 100.0f) / 200.0f,
                                1e-5f);
                }
                EXPECT_FLOAT_EQ(read_at<float>(bytes.data(), c.fog_matrix + 16), 0.5f) << "fog colour";
            }
        }
    }
    // A fog range of zero or less gives a zero matrix.
    scene->view.fogFar = scene->view.fogNear;
    // A fresh buffer full of 0xCD, so the zeros expected below must have been written and cannot
    // be left over. Near equals far here, which would otherwise divide by zero.
    std::vector<unsigned char> bytes(256, 0xCD);
    FillMapObjectPerFrame(ORMView::AboveWater, *scene, false, bytes.data());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read_at<float>(bytes.data(), 160 + 4 * i), 0.0f);
}

// ---- instance records ----

TEST(InstanceRecord, OneTwinWithItsLightsPlayerWaterAndVerticalMove)
{
    auto scene = make_scene();
    scene->player_colors[3][0] = 0.1f;
    scene->player_colors[3][1] = 0.2f;
    scene->player_colors[3][2] = 0.3f;
    // Keyed by the twin's id, 42, which is the id the twin below is built with. The rate times the
    // factor, 8 x 0.5 = 4, is added to the height in the record.
    scene->vertical_move_rates[42] = 8.0f;
    scene->vertical_move_factor = 0.5f;
    GFXModeledObject twin(42, nullptr, 0.0f);
    // Fills the three rows with 1 to 12, which makes the height, the last element of the third
    // row, 12.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            twin.world[r][c] = float(r * 4 + c + 1);
    twin.alpha = 2.0f;
    twin.alphaRate = -1.0f / 96.0f;
    twin.player = 3;
    // The record carries the level itself at 232. The last two floats, 0.25 and 3, match 1 / depth
    // and level / depth for a level of 12 and a depth of 4.
    twin.waterLevel = 12.0f;
    twin.waterDepth = 4.0f;
    // Red sits in bits 16 to 23, then green, then blue: 255, 128 and 0 come out as 1, 128/255 and
    // 0.
    twin.waterColor = 0x00FF8000u;
    // All six lights are filled whatever the count, so the lower counts below prove that entries
    // past the count are written as zeros instead of being copied.
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) {
            twin.lights[i].position[c] = float(10 * i + c);
            twin.lights[i].color[c] = float(i + 1);
        }

    for (int count : {6, 2, 0}) {
        SCOPED_TRACE(count);
        twin.lightCount = count;
        ORMInstance record;
        std::memset(&record, 0xEE, sizeof record); // what the previous twin left
        FillMapObjectInstance(record, *scene, twin);
        // The record is viewed as raw bytes because the shader's input layout addresses it by
        // offset. Positions take 64 to 135, light colours 136 to 207, the player colour starts at
        // 208 and the ambient colour at 220.
        unsigned char bytes[256];
        std::memcpy(bytes, &record, sizeof bytes);
        EXPECT_EQ(read_at<float>(bytes, 0), 1.0f);
        EXPECT_EQ(read_at<float>(bytes, 44), 12.0f + 4.0f) << "height plus rate x factor";
        // A twin that is not animated gets frame 0.
        EXPECT_EQ(read_at<int32_t>(bytes, 48), 0);
        EXPECT_EQ(read_at<float>(bytes, 52), 2.0f);
        EXPECT_EQ(read_at<float>(bytes, 56), -1.0f / 96.0f);
        EXPECT_EQ(read_at<int32_t>(bytes, 60), count);
        for (int i = 0; i < 6; ++i)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(read_at<float>(bytes, 64 + 12 * i + 4 * c), i < count ? float(10 * i + c) : 0.0f);
                EXPECT_EQ(read_at<float>(bytes, 136 + 12 * i + 4 * c), i < count ? float(i + 1) : 0.0f);
            }
        EXPECT_EQ(read_at<float>(bytes, 212), 0.2f);
        EXPECT_EQ(read_at<float>(bytes, 220), 0.75f) << "ambient unchanged for a twin without a creature template";
        EXPECT_EQ(read_at<float>(bytes, 232), 12.0f);
        EXPECT_EQ(read_at<float>(bytes, 236), 1.0f);
        EXPECT_EQ(read_at<float>(bytes, 240), 128.0f / 255.0f);
        EXPECT_EQ(read_at<float>(bytes, 244), 0.0f);
        EXPECT_EQ(read_at<float>(bytes, 248), 0.25f);
        EXPECT_EQ(read_at<float>(bytes, 252), 3.0f);
    }
    // A player outside the table gets no colour, not another's.
    twin.player = gfx_players;
    // Left uninitialised on purpose of the check: the zero read below has to come from
    // FillMapObjectInstance.
    ORMInstance record;
    FillMapObjectInstance(record, *scene, twin);
    EXPECT_EQ(record.instance_player_color[0], 0.0f);
}

TEST(InstanceRecord, CreaturesDarkenByTheirTemplateInDimLight)
{
    // Full factor at 0.25 and below, none from 0.40, linear between.
    EXPECT_FLOAT_EQ(CreatureAmbient(0.25f, 0.5f), 0.125f);
    EXPECT_FLOAT_EQ(CreatureAmbient(0.1f, 0.5f), 0.05f);
    EXPECT_FLOAT_EQ(CreatureAmbient(0.40f, 0.5f), 0.40f);
    EXPECT_FLOAT_EQ(CreatureAmbient(0.9f, 0.5f), 0.9f);
    // 0.325 is halfway from 0.25 to 0.40, so the factor is halfway from 0.5 to 1, which is 0.75,
    // and the result about 0.244.
    EXPECT_NEAR(CreatureAmbient(0.325f, 0.5f), (0.5f * 0.5f + 0.5f) * 0.325f, 1e-6f);

    auto scene = make_scene();
    // One channel at the full factor, one where the factor has ended and one between, so the test
    // also shows that each channel is judged by its own brightness. The third has a multiplier
    // above 1 and gets brighter: a third of the way along, the factor is 5/3 and 0.30 becomes 0.5.
    const float ambient[3] = {0.25f, 0.40f, 0.30f};
    std::copy(ambient, ambient + 3, scene->ambient_color);
    GUnitCreatureTemplate creature("DimCreature");
    creature.AmbientMultiplier[0] = 0.5f;
    creature.AmbientMultiplier[1] = 0.5f;
    creature.AmbientMultiplier[2] = 2.0f;
    // The twin keeps a pointer to the template, and the template is what makes the ambient colour
    // change. It must outlive the twin, as it does here by being declared first.
    GFXModeledObject twin(7, &creature, 0.0f);
    ORMInstance record;
    FillMapObjectInstance(record, *scene, twin);
    EXPECT_FLOAT_EQ(record.instance_ambient_color[0], 0.125f);
    EXPECT_FLOAT_EQ(record.instance_ambient_color[1], 0.40f);
    EXPECT_NEAR(record.instance_ambient_color[2], CreatureAmbient(0.30f, 2.0f), 1e-7f);
}

// The lowest bit of the index stands for the normal map and the next for the overlay. The loop
// then checks that name and index lead back to each other for every permutation.
TEST(Permutations, NamesFollowTheConstructorOrder)
{
    EXPECT_EQ(ORMPermutationName(0), "animated_mask_nooverlay_nonormal");
    EXPECT_EQ(ORMPermutationName(1), "animated_mask_nooverlay_normal");
    EXPECT_EQ(ORMPermutationName(2), "animated_mask_overlay_nonormal");
    EXPECT_EQ(ORMPermutationName(15), "static_nomask_overlay_normal");
    for (int i = 0; i < orm_permutations; ++i) {
        const std::string name = ORMPermutationName(i);
        // The leading underscore matters: "_mask" does not occur in "_nomask", whereas a search
        // for "mask" alone would match both.
        EXPECT_EQ(ORMPermutationIndex(name[0] == 'a', name.find("_mask") != std::string::npos,
                                      name.find("_overlay") != std::string::npos,
                                      name.find("_normal") != std::string::npos),
                  i)
            << name;
    }
}

// ---- the shaders on the real layer ----

constexpr int W = 16, H = 16;

using texel = std::array<float, 4>;

// A frame drawn from above with an orthographic camera: world x and y from
// -half to +half fill the target, depth 0.5 - z / 1000.
class ObjectShaders : public render_test::DeviceSuite {
protected:
    // The base must go first because it creates the device the effects are built on.
    // TearDownTestSuite undoes the two in the opposite order.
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

    // Starts each test from darkness: sun and ambient are zero and the shadow map lets everything
    // pass, so a pixel holds only the light the test adds.
    void SetUp() override
    {
        scene = make_scene();
        // Half floats keep fractions finer than 8 bits would, which the small tolerance relies on.
        // At depends on the format too, reading 8 bytes for each pixel.
        target = device->create_render_target(DXGI_FORMAT_R16G16B16A16_FLOAT, W, H);
        depth = device->create_depth_stencil(W, H);
        shadow = device->create_render_target(DXGI_FORMAT_R32_FLOAT, 4, 4);
        SetShadow(1.0f);
        Ortho(1.0f);
        for (int c = 0; c < 3; ++c)
            scene->sun_color[c] = scene->ambient_color[c] = 0.0f;
        // Every point compares at depth 0.5 in the middle of the map.
        for (auto& row : scene->shadow_light.textureRows)
            row[0] = row[1] = row[2] = 0.0f, row[3] = 0.5f;
    }

    // Also stores the extent in half_, so that At turns world positions into the right pixels.
    // Heights between -500 and 500 give depths within 0 to 1; anything beyond is clipped.
    void Ortho(float half)
    {
        const float m[4][4] = {{1 / half, 0, 0, 0}, {0, 1 / half, 0, 0}, {0, 0, -0.001f, 0.5f}, {0, 0, 0, 1}};
        std::memcpy(scene->camera.viewProjection, m, sizeof m);
        half_ = half;
    }
    // The shadow map holds this caster depth everywhere: 1 lets depth 0.5 pass, 0 shadows it.
    void SetShadow(float stored)
    {
        const float value[4] = {stored, stored, stored, stored};
        device->clear_render_target(*shadow, value);
    }

    // A neutral record: no rotation or offset, full opacity with no change over height, no lights,
    // no colours and a water level of 1000, far above the squares. Tests change only the fields
    // they are about.
    static ORMInstance Instance()
    {
        ORMInstance r;
        std::memset(&r, 0, sizeof r);
        r.instance_world_matrix[0][0] = r.instance_world_matrix[1][1] = r.instance_world_matrix[2][2] = 1.0f;
        r.instance_transparency[0] = 1.0f;
        r.instance_fog_factor[0] = 1.0f;
        r.instance_clip_z = 1000.0f;
        return r;
    }

    // A square of side 2 x half at height z facing up, as static or animated
    // vertices (bone 0, full weight).
    std::shared_ptr<dxvertex_buffer_base> Square(float half, float z, bool animated)
    {
        const float corners[4][2] = {{-half, -half}, {half, -half}, {-half, half}, {half, half}};
        std::vector<unsigned char> bytes;
        for (const auto& c : corners) {
            // Position, an upward normal and a texture coordinate, 32 bytes in all. Every corner
            // uses the same coordinate, which is enough for textures of a single texel.
            const float v[8] = {c[0], c[1], z, 0, 0, 1, 0.5f, 0.5f};
            bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(v),
                         reinterpret_cast<const unsigned char*>(v) + sizeof v);
            if (animated) {
                // Four bone indices, then four weights in which 255 means 1. These 8 bytes bring
                // the animated stride to 40.
                const unsigned char bones[8] = {0, 0, 0, 0, 255, 0, 0, 0};
                bytes.insert(bytes.end(), bones, bones + 8);
            }
        }
        return device->create_vertex_buffer(animated ? 40 : 32, 4, bytes.data());
    }
    std::shared_ptr<dxindex_buffer> SquareIndices()
    {
        // Splits the square along the edge between corners 1 and 2. The winding is of no
        // consequence because Draw switches culling off.
        const uint16_t i[6] = {0, 1, 2, 1, 3, 2};
        return device->create_index_buffer(6, i);
    }
    // Six floats for each vertex, a vector along x and one along y, which together with the upward
    // normal give an unrotated frame. A flat normal map then leaves the normal pointing up.
    std::shared_ptr<dxvertex_buffer_base> FlatTangents()
    {
        std::vector<float> t;
        for (int k = 0; k < 4; ++k)
            t.insert(t.end(), {1, 0, 0, 0, 1, 0});
        return device->create_vertex_buffer(24, 4, t.data());
    }
    // The lowest byte is red and the highest alpha: 0xFF3264C8 is red 200, green 100, blue 50,
    // alpha 255.
    std::shared_ptr<dxtexture> Texel(uint32_t abgr) { return render_test::make_texture(*device, 1, 1, &abgr); }

    // Draws the instances with one permutation of the effect, both faces.
    void Draw(map_object_permutation_fx& fx, bool animated, bool mask, bool overlay, bool normal,
              const dxvertex_buffer_base& vertices, const std::vector<ORMInstance>& instances,
              const dxvertex_buffer_base* tangents = nullptr)
    {
        // The effect's textures must be set before Draw is called; only the shadow map and the
        // per-frame constants are set here.
        GFXORM_shared_resources& r = gfx_orm_shared_resources();
        const auto indices = SquareIndices();
        device->set_render_target(target, depth, dxviewport{});
        const float clear[4] = {0, 0, 0, 0};
        device->clear_render_target(*target, clear);
        device->clear_depth_stencil(*depth, 1.0f, 0);
        // The layout must agree with the vertex stride, 40 or 32 bytes, and the normal-mapped
        // layouts also read tangents from slot 1.
        device->set_input_layout(*(animated ? (normal ? r.mainLayoutAnimatedNormal : r.mainLayoutAnimated)
                                            : (normal ? r.mainLayoutStaticNormal : r.mainLayoutStatic)));
        device->set_vertex_buffer(0, &vertices);
        // Passing null empties the slot, so tangents bound by an earlier draw do not linger.
        device->set_vertex_buffer(1, tangents);
        device->set_vertex_buffer(2, r.mainInstances.get());
        device->context->IASetIndexBuffer(indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
        fx.SetShadowMap(shadow);
        // Writes the constants of the opaque call from the scene as it stands now, so scene
        // changes have to be made before Draw.
        fx.UpdatePerFrame(*scene, false);
        // Closing the writer ends the mapping, which has to happen before the GPU reads the
        // buffer, and returns the number of instances to draw. Nothing flushes in between, so the
        // list must fit the buffer's 512 records.
        GFXInstanceWriter<ORMInstance> writer(*device, *r.mainInstances);
        for (const ORMInstance& i : instances)
            writer.Next() = i;
        const uint32_t count = writer.Close();
        for (const dxeffect_pass& pass : *fx.permutations[ORMPermutationIndex(animated, mask, overlay, normal)]) {
            // Works on a copy, so the pass held by the shared effect keeps its own rasterizer
            // state for later tests.
            dxeffect_pass both = pass;
            both.rasterizer_state = fx.rasterizer_states.at("raster_solid_none");
            device->apply_pass(both);
            device->context->DrawIndexedInstanced(6, count, 0, 0, 0);
        }
    }

    // The pixel over world (x, y).
    texel At(float x, float y)
    {
        // Maps -half..half to 0..16 and clamps, since x = half would give column 16. The centre
        // (0, 0) falls in pixel (8, 8).
        const int px = std::clamp(int((x / half_ + 1) * 0.5f * W), 0, W - 1);
        // Row 0 is the top of the image, so y is turned over: the largest world y lands in the
        // first row.
        const int py = std::clamp(int((1 - y / half_) * 0.5f * H), 0, H - 1);
        const auto image = device->copy_render_target_to_image(*target);
        uint16_t h[4];
        // Rows are addressed by the image's own pitch, which may be wider than 16 pixels of 8
        // bytes.
        std::memcpy(h, image->data + py * image->row_pitch + px * 8, 8);
        return {stx::math::half_to_float(h[0]), stx::math::half_to_float(h[1]), stx::math::half_to_float(h[2]),
                stx::math::half_to_float(h[3])};
    }

    // The tolerance is absolute for values up to 1 and grows with the value above that. A
    // tolerance of 0 asks for an exact match.
    static void ExpectNear(const texel& got, const texel& want, float tolerance, const std::string& where)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], tolerance * std::max(1.0f, std::fabs(want[c]))) << where << " channel " << c;
    }

    std::unique_ptr<GFXMapScene> scene;
    std::shared_ptr<dxrender_target> target, shadow;
    std::shared_ptr<dxdepth_stencil> depth;
    // Half the world width the camera shows. Written by Ortho and read by At, so the two must
    // describe the same frame.
    float half_ = 1.0f;
};

// FP16 read-back and 8-bit textures: a few thousandths.
constexpr float tolerance = 4e-3f;

TEST_F(ObjectShaders, SetUpFillsTheRecordAndReleaseEmptiesIt)
{
    // A reference to the one shared record, so it stays valid across the release and the new setup
    // below.
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    for (map_object_permutation_fx* fx : {static_cast<map_object_permutation_fx*>(r.aboveWaterEffect.get()),
                                          static_cast<map_object_permutation_fx*>(r.belowWaterEffect.get()),
                                          static_cast<map_object_permutation_fx*>(r.reflectionEffect.get())}) {
        ASSERT_TRUE(fx);
        for (int i = 0; i < orm_permutations; ++i)
            ASSERT_EQ(fx->permutations[i]->size(), 1u) << ORMPermutationName(i);
        EXPECT_TRUE(fx->cb_per_frame);
    }
    EXPECT_EQ(r.highlightEffect->map_object_highlights_static->size(), 2u);
    EXPECT_TRUE(r.particleEffect->cb_per_instance);
    EXPECT_TRUE(r.fowEffect->cb_per_frame && r.shadowEffect->cb_per_frame && r.sphereEffect->cb_per_frame);
    for (const GFXInputLayout* l : {&r.fowLayoutAnimated, &r.fowLayoutStatic, &r.highlightLayoutAnimated,
                                    &r.highlightLayoutStatic, &r.particleLayout, &r.shadowLayoutAnimated,
                                    &r.shadowLayoutStatic, &r.sphereLayout, &r.mainLayoutAnimated,
                                    &r.mainLayoutStatic, &r.mainLayoutAnimatedNormal, &r.mainLayoutStaticNormal})
        ASSERT_TRUE(*l && (*l)->object);
    EXPECT_EQ(r.mainInstances->stride, 256u);
    EXPECT_EQ(r.mainInstances->count, 512u);
    EXPECT_EQ(r.fowInstances->stride, 52u);
    EXPECT_EQ(r.highlightInstances->stride, 96u);
    EXPECT_EQ(r.sphereInstances->stride, 36u);
    // 4096 particles with 4 vertices each, and below with 6 indices each.
    EXPECT_EQ(r.particleVertices->count, 16384u);
    EXPECT_EQ(r.particleIndices->count, 24576u);

    Release_MapObjectEffects();
    EXPECT_FALSE(r.fowEffect || r.mainInstances || r.aboveWaterEffect || r.particleVertices || r.sphereLayout);
    // The effects are shared by the suite, so they are built again for the tests that follow.
    SetUp_MapObjectEffects(*device);
}

// The square faces up, so the slope term is just the z of the sun direction, clamped to 0..1. With
// s = 0.75 a quarter of the sunlight survives full shadow. For sun z 0.8, red is (0.8 x 0.8 + 0.1)
// x 200/255 = 0.58 when lit and (0.8 x 0.2 + 0.1) x 200/255 = 0.20 in shadow.
TEST_F(ObjectShaders, TheSunLightsBySlopeAndTheShadowLeavesItsIndependentPart)
{
    const float k[3] = {0.8f, 0.6f, 0.4f}, a[3] = {0.1f, 0.2f, 0.05f};
    const texel base = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f};
    const auto texture = Texel(0xFF3264C8u);
    const float s = 0.75f;
    scene->shadow_light.intensity = s;
    struct Case {
        float sun[3];
        float stored; // shadow-map depth: 1 lit, 0 shadowed
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, 1.0f},
        {{0.0f, 0.6f, 0.8f}, 1.0f},
        {{0.0f, 0.6f, 0.8f}, 0.0f},
        {{0.6f, 0.0f, -0.8f}, 1.0f}, // below the horizon: ambient only
    };
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    ORMInstance instance = Instance();
    // The shader takes its ambient light from the instance record, so setting it on the scene
    // alone would not brighten the square.
    std::copy(a, a + 3, instance.instance_ambient_color);
    const auto square = Square(0.5f, 0.0f, false);
    for (const Case& c : cases) {
        std::copy(c.sun, c.sun + 3, scene->sun_direction);
        std::copy(k, k + 3, scene->sun_color);
        SetShadow(c.stored);
        r.aboveWaterEffect->SetBaseTexture(texture);
        Draw(*r.aboveWaterEffect, false, false, false, false, *square, {instance});
        const float lambert = std::clamp(c.sun[2], 0.0f, 1.0f), lit = c.stored > 0.5f ? 1.0f : 0.0f;
        texel want{};
        for (int i = 0; i < 3; ++i)
            want[i] = (lambert * (k[i] * (1 - s) + k[i] * s * lit) + a[i]) * base[i];
        want[3] = 1.0f;
        ExpectNear(At(0, 0), want, tolerance, "sun z " + std::to_string(c.sun[2]) + " shadow " + std::to_string(c.stored));
        // The square ends at 0.5, so this pixel still holds the clear colour and can be compared
        // exactly.
        ExpectNear(At(0.9f, 0.9f), {0, 0, 0, 0}, 0, "outside the square");
    }
}

// Distance 2 gives the light's full colour, 3 gives 4/9 of it and 4 a quarter. Each light hangs
// straight above the centre, so the slope term is 1 and only the falloff is measured.
TEST_F(ObjectShaders, APointLightFallsOffAsFourOverTheSquaredDistance)
{
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    const auto white = Texel(0xFFFFFFFFu);
    // 128 decodes to about 0.004, not quite 0, so the normal is upright to within the tolerance.
    const auto flat_normal = Texel(0xFFFF8080u);
    const auto tangents = FlatTangents();
    // Small enough that the per-vertex values are those of its centre.
    Ortho(0.02f);
    // The corners lie about 0.014 from the centre, which hardly changes a distance of 2 or more.
    // With a large square, values interpolated from the corners would come out darker than the
    // formula.
    const auto square = Square(0.01f, 0.0f, false);
    const float colour[3] = {0.5f, 0.25f, 1.0f};
    struct Case {
        float distance;
        int entry, count; // the light's entry and the record's light count
        bool normal_mapped;
    };
    const Case cases[] = {
        {2.0f, 0, 1, false}, {4.0f, 0, 1, false},
        {2.0f, 3, 0, false}, // per vertex, every entry with a colour counts
        {2.0f, 0, 1, true},  {3.0f, 0, 1, true},
    };
    for (const Case& c : cases) {
        ORMInstance instance = Instance();
        // The per-vertex shaders rely on unused entries being black, which FillMapObjectInstance
        // ensures by zeroing them; the normal-mapped ones go by this count.
        instance.instance_light_count = c.count;
        instance.instance_light_position[c.entry][2] = c.distance;
        std::copy(colour, colour + 3, instance.instance_light_color[c.entry]);
        r.aboveWaterEffect->SetBaseTexture(white);
        r.aboveWaterEffect->SetNormalMapTexture(flat_normal);
        Draw(*r.aboveWaterEffect, false, false, false, c.normal_mapped, *square, {instance},
             c.normal_mapped ? tangents.get() : nullptr);
        const float falloff = 4.0f / (c.distance * c.distance);
        ExpectNear(At(0, 0), {colour[0] * falloff, colour[1] * falloff, colour[2] * falloff, 1.0f}, tolerance,
                   "distance " + std::to_string(c.distance) + (c.normal_mapped ? " per pixel" : " per vertex"));
    }
    // Past the light count the normal-mapped shaders see no light.
    ORMInstance instance = Instance();
    // The count stays 0 here. Alpha 1 in the expected pixel shows that the square was drawn and is
    // merely unlit.
    instance.instance_light_position[2][2] = 2.0f;
    std::copy(colour, colour + 3, instance.instance_light_color[2]);
    Draw(*r.aboveWaterEffect, false, false, false, true, *square, {instance}, tangents.get());
    ExpectNear(At(0, 0), {0, 0, 0, 1}, tolerance, "light beyond the count");
}

// The order of the two blends shows in the result. With mask 128, red goes from 0.784 toward the
// player's 0 and reaches 0.391; the overlay, with alpha 64/255, then takes that toward 10/255 and
// gives 0.303.
TEST_F(ObjectShaders, TheMaskBlendsTowardThePlayerAndTheOverlayOverIt)
{
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    for (float& c : scene->ambient_color)
        c = 1.0f;
    const texel base = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f};
    const float player[3] = {0.0f, 0.5f, 1.0f};
    const texel overlay = {10 / 255.0f, 250 / 255.0f, 30 / 255.0f, 64 / 255.0f};
    ORMInstance instance = Instance();
    instance.instance_ambient_color[0] = instance.instance_ambient_color[1] = instance.instance_ambient_color[2] = 1.0f;
    std::copy(player, player + 3, instance.instance_player_color);
    instance.instance_transparency[0] = 0.5f;
    const auto square = Square(0.5f, 0.0f, false);
    struct Case {
        uint32_t mask; // red channel of the mask texel
        bool overlay;
    };
    for (const Case c : {Case{0, false}, Case{255, false}, Case{128, false}, Case{128, true}, Case{0, true}}) {
        auto& fx = *r.aboveWaterEffect;
        fx.SetBaseTexture(Texel(0xFF3264C8u));
        // Only the low byte varies, which is the red channel. Mask 0 leaves the base colour and
        // 255 replaces it with the player's.
        fx.SetPlayerMaskTexture(Texel(0xFF000000u | c.mask));
        // Bound in every case, so the cases without overlay also show that their permutation
        // ignores it.
        fx.SetOverlayTexture(Texel(0x401EFA0Au));
        Draw(fx, false, true, c.overlay, false, *square, {instance});
        const float m = c.mask / 255.0f;
        texel want{};
        for (int i = 0; i < 3; ++i) {
            want[i] = base[i] + m * (player[i] - base[i]);
            if (c.overlay)
                want[i] += overlay[3] * (overlay[i] - want[i]);
        }
        want[3] = 0.5f; // base alpha x opacity; the overlay leaves it
        ExpectNear(At(0, 0), want, tolerance, "mask " + std::to_string(c.mask) + (c.overlay ? " with overlay" : ""));
    }
}

TEST_F(ObjectShaders, ASkinnedSquareMovesWithTheBoneOfItsFrame)
{
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    for (float& c : scene->ambient_color)
        c = 1.0f;
    // Three texels per bone, one row per frame: frame 0 rest, frame 1 moved 0.5 along x.
    const float bones[2][3][4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                                  {{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = bones;
    // Bytes from one frame's row to the next: three texels of 16 bytes, 48.
    data.SysMemPitch = sizeof bones[0];
    dxtexture_objects made = device->create_texture(3, 2, 0, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0,
                                                    D3D11_BIND_SHADER_RESOURCE, 0, &data);
    auto bone_texture = std::make_shared<dxtexture>(3, 2, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, made.resource.add_ref(),
                                                    made.view.add_ref());
    // At rest the square covers x -0.25 to 0.25, and in frame 1 it covers 0.25 to 0.75. The two
    // points sampled below, -0.15 and 0.6, each lie in just one of these.
    const auto square = Square(0.25f, 0.0f, true);
    auto& fx = *r.aboveWaterEffect;
    fx.SetAnimationTexture(bone_texture);
    fx.SetBaseTexture(Texel(0xFFFFFFFFu));
    ORMInstance instance = Instance();
    for (float& c : instance.instance_ambient_color)
        c = 1.0f;
    for (int frame : {0, 1}) {
        instance.instance_animation_frame = frame;
        Draw(fx, true, false, false, false, *square, {instance});
        const texel lit = {1, 1, 1, 1}, empty = {0, 0, 0, 0};
        ExpectNear(At(-0.15f, 0), frame == 0 ? lit : empty, tolerance, "rest place, frame " + std::to_string(frame));
        ExpectNear(At(0.6f, 0), frame == 1 ? lit : empty, tolerance, "moved place, frame " + std::to_string(frame));
    }
    // The effect outlives the test, so it is made to let go of the texture created here.
    fx.SetAnimationTexture(nullptr);
}

TEST_F(ObjectShaders, BelowWaterDrawsOnlyUnderTheSurfaceAndTheReflectionOnlyAbove)
{
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    for (float& c : scene->ambient_color)
        c = 1.0f;
    const auto square = Square(0.5f, 0.0f, false);
    ORMInstance instance = Instance();
    for (float& c : instance.instance_ambient_color)
        c = 1.0f;
    instance.instance_fog_factor[0] = 0.0f; // no water fog
    instance.instance_fog_factor[1] = 0.0f;
    struct Case {
        map_object_permutation_fx* fx;
        float water;
        bool drawn;
    };
    // The square lies at height 0, so a water level of 1 puts it under the surface and -1 above
    // it. The above-water effect draws in both cases, as it does not cut at the surface.
    const Case cases[] = {
        {r.belowWaterEffect.get(), 1.0f, true},   {r.belowWaterEffect.get(), -1.0f, false},
        {r.reflectionEffect.get(), -1.0f, true},  {r.reflectionEffect.get(), 1.0f, false},
        {r.aboveWaterEffect.get(), 1.0f, true},   {r.aboveWaterEffect.get(), -1.0f, true},
    };
    // The below-water constants include the camera position; this puts it above both water levels
    // used here.
    scene->camera.eye[2] = 100.0f;
    for (const Case& c : cases) {
        instance.instance_clip_z = c.water;
        c.fx->SetBaseTexture(Texel(0xFFFFFFFFu));
        Draw(*c.fx, false, false, false, false, *square, {instance});
        ExpectNear(At(0, 0), c.drawn ? texel{1, 1, 1, 1} : texel{0, 0, 0, 0}, tolerance,
                   std::string(c.fx->name) + " water " + std::to_string(c.water));
    }
}

// Opacity is 2 - height / 96 and multiplies the texture's alpha of 0.4. At height 0 the result is
// 0.8, not 0.4, so the product is clamped and not the opacity before it. At -200 the product is
// about 1.63 and is held at 1.
TEST_F(ObjectShaders, OpacityChangesWithModelHeightAndTheAlphaStaysSaturated)
{
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    auto& fx = *r.aboveWaterEffect;
    fx.SetBaseTexture(Texel(0x66FFFFFFu)); // alpha 0.4
    ORMInstance instance = Instance();
    for (float& c : instance.instance_ambient_color)
        c = 1.0f;
    // The fading top of a twin: 2 at height 0, 1 at 96, 0 at 192.
    instance.instance_transparency[0] = 2.0f;
    instance.instance_transparency[1] = -1.0f / 96.0f;
    const float alpha = 102 / 255.0f;
    for (const auto& [height, want] : {std::pair{0.0f, 2 * alpha}, std::pair{96.0f, alpha},
                                       std::pair{192.0f, 0.0f}, std::pair{-200.0f, 1.0f}}) {
        // The world matrix is the identity, so the height built into the vertices is the model
        // height. All four heights stay within the depth range of the camera.
        const auto square = Square(0.5f, height, false);
        Draw(fx, false, false, false, false, *square, {instance});
        EXPECT_NEAR(At(0, 0)[3], want, tolerance) << "height " << height;
    }
}

TEST_F(ObjectShaders, TheDrawSeesThePerFrameConstantsOfTheOpaqueOrTheTransparentCall)
{
    GFXORM_shared_resources& r = gfx_orm_shared_resources();
    scene->sun_color[1] = 0.5f;
    const auto square = Square(0.5f, 0.0f, false);
    // Drops calls left by earlier tests, so the constants read back can only belong to the draws
    // below.
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    for (bool transparent : {false, true}) {
        Draw(*r.belowWaterEffect, false, false, false, false, *square, {Instance()});
        // Draw writes the opaque constants; the transparent call rewrites them.
        if (transparent) {
            r.belowWaterEffect->UpdatePerFrame(*scene, true);
            // Draws again with the state Draw left bound, so that a draw call follows the
            // rewritten constants.
            device->context->DrawIndexedInstanced(6, 1, 0, 0, 0);
        }
        const std::vector<unsigned char> bytes = platform::test::last_constants("cb_per_frame");
        // 208 bytes is the below-water layout, whose last float is the threshold at 204. Stopping
        // on a wrong size keeps the reads below within the buffer.
        ASSERT_EQ(bytes.size(), 208u);
        EXPECT_EQ(read_at<float>(bytes.data(), 204), transparent ? 0.0f : 0.5f);
        EXPECT_EQ(read_at<float>(bytes.data(), 4), 0.5f) << "sun_color_independent.g";
    }
    // Recording is global to the process, so it is switched off and emptied for the tests that
    // follow.
    platform::test::record_calls(false);
    platform::test::clear_recorded_calls();
}

} // namespace
