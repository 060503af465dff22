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

const ::testing::Environment* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

template <class T>
T read_at(const unsigned char* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::unique_ptr<GFXMapScene> make_scene()
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 1;
    return std::make_unique<GFXMapScene>(shape);
}

// ---- particle quads ----

TEST(ParticleBuffers, TwoRunsGiveTheSameBytes)
{
    const std::vector<ORMParticleVertex> a = MakeParticleVertices(), b = MakeParticleVertices();
    ASSERT_EQ(a.size(), orm_particle_vertices);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]), 0);
    EXPECT_EQ(MakeParticleIndices(), MakeParticleIndices());
}

TEST(ParticleBuffers, EmissionPointsLieInTheUnitBallAndNeverAtItsCentre)
{
    const std::vector<ORMParticleVertex> v = MakeParticleVertices();
    double mean_length = 0.0;
    for (uint32_t n = 0; n < orm_particle_count; ++n) {
        const float* p = v[4 * n].sphere_emission_point;
        const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        ASSERT_GT(length, 0.0) << n;
        ASSERT_LE(length, 1.0 + 1e-6) << n;
        mean_length += length;
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(v[4 * n].cube_emission_point[c], -1.0f);
            ASSERT_LE(v[4 * n].cube_emission_point[c], 1.0f);
        }
        ASSERT_GE(v[4 * n].time, 0.0f);
        ASSERT_LE(v[4 * n].time, 1.0f);
        const float s = v[4 * n].direction_sincos[0], c = v[4 * n].direction_sincos[1];
        ASSERT_NEAR(s * s + c * c, 1.0f, 1e-5f);
    }
    // A uniform point of the ball lies at 3/4 of the radius on average; a
    // point of the sphere's surface or of the cube would not.
    EXPECT_NEAR(mean_length / orm_particle_count, 0.75, 0.02);
}

TEST(ParticleBuffers, AQuadIsFourEqualCornersInZOrderAndTwoTriangles)
{
    const std::vector<ORMParticleVertex> v = MakeParticleVertices();
    const std::vector<uint16_t> i = MakeParticleIndices();
    ASSERT_EQ(i.size(), orm_particle_indices);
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
        const std::vector<uint16_t> expected = {b, uint16_t(b + 1), uint16_t(b + 2),
                                                uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 2)};
        EXPECT_EQ(std::vector<uint16_t>(i.begin() + 6 * quad, i.begin() + 6 * quad + 6), expected);
    }
    // Neighbouring particles differ: each draws its own numbers.
    EXPECT_NE(std::memcmp(&v[0], &v[4], sizeof v[0]), 0);
}

// ---- per-frame constants ----

struct PerFrameCase {
    ORMView view;
    size_t fog_matrix;  // 0: none
    size_t camera;      // 0: none
    size_t threshold;
};

TEST(PerFrame, EveryViewWritesItsFieldsAtTheirOffsets)
{
    auto scene = make_scene();
    const float k[3] = {0.8f, 0.6f, 0.4f};
    std::copy(k, k + 3, scene->sun_color);
    scene->shadow_light.intensity = 0.25f;
    scene->sun_direction[0] = 0.0f;
    scene->sun_direction[2] = 1.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            scene->camera.viewProjection[r][c] = float(r * 4 + c);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            scene->shadow_light.textureRows[r][c] = float(100 + r * 4 + c);
    const float eye[3] = {10, 20, 30}, forward[3] = {0, 0.6f, -0.8f};
    std::copy(eye, eye + 3, scene->camera.eye);
    std::copy(forward, forward + 3, scene->camera.forward);
    scene->view.fogNear = 100.0f;
    scene->view.fogFar = 300.0f;

    const PerFrameCase cases[] = {
        {ORMView::AboveWater, 160, 0, 188},
        {ORMView::BelowWater, 176, 160, 204},
        {ORMView::Reflection, 0, 0, 160},
    };
    for (const PerFrameCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.view));
        for (bool transparent : {false, true}) {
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
            if (c.camera)
                EXPECT_EQ(read_at<float>(bytes.data(), c.camera + 8), 30.0f);
            if (c.fog_matrix) {
                // Its dot product with (position, 1) is 0 at view depth 100 and 1 at 300.
                float m[4];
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
    scene->vertical_move_rates[42] = 8.0f;
    scene->vertical_move_factor = 0.5f;
    GFXModeledObject twin(42, nullptr, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            twin.world[r][c] = float(r * 4 + c + 1);
    twin.alpha = 2.0f;
    twin.alphaRate = -1.0f / 96.0f;
    twin.player = 3;
    twin.waterLevel = 12.0f;
    twin.waterDepth = 4.0f;
    twin.waterColor = 0x00FF8000u;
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
        unsigned char bytes[256];
        std::memcpy(bytes, &record, sizeof bytes);
        EXPECT_EQ(read_at<float>(bytes, 0), 1.0f);
        EXPECT_EQ(read_at<float>(bytes, 44), 12.0f + 4.0f) << "height plus rate x factor";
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
    EXPECT_NEAR(CreatureAmbient(0.325f, 0.5f), (0.5f * 0.5f + 0.5f) * 0.325f, 1e-6f);

    auto scene = make_scene();
    const float ambient[3] = {0.25f, 0.40f, 0.30f};
    std::copy(ambient, ambient + 3, scene->ambient_color);
    GUnitCreatureTemplate creature("DimCreature");
    creature.AmbientMultiplier[0] = 0.5f;
    creature.AmbientMultiplier[1] = 0.5f;
    creature.AmbientMultiplier[2] = 2.0f;
    GFXModeledObject twin(7, &creature, 0.0f);
    ORMInstance record;
    FillMapObjectInstance(record, *scene, twin);
    EXPECT_FLOAT_EQ(record.instance_ambient_color[0], 0.125f);
    EXPECT_FLOAT_EQ(record.instance_ambient_color[1], 0.40f);
    EXPECT_NEAR(record.instance_ambient_color[2], CreatureAmbient(0.30f, 2.0f), 1e-7f);
}

TEST(Permutations, NamesFollowTheConstructorOrder)
{
    EXPECT_EQ(ORMPermutationName(0), "animated_mask_nooverlay_nonormal");
    EXPECT_EQ(ORMPermutationName(1), "animated_mask_nooverlay_normal");
    EXPECT_EQ(ORMPermutationName(2), "animated_mask_overlay_nonormal");
    EXPECT_EQ(ORMPermutationName(15), "static_nomask_overlay_normal");
    for (int i = 0; i < orm_permutations; ++i) {
        const std::string name = ORMPermutationName(i);
        EXPECT_EQ(ORMPermutationIndex(name[0] == 'a', name.find("_mask") != std::string::npos,
                                      name.find("_overlay") != std::string::npos,
                                      name.find("_normal") != std::string::npos),
                  i)
            << name;
    }
}

} // namespace
