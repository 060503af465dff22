// Reading animation files: chunks, durations, frames, bones, events and the
// bone texture.
#include "render/animation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "render/dxdevice.h"
#include "render/tests/fake_gpu.h"
#include "render/tests/log_tail.h"
#include "tools/asset_writer.h"
#include "util/image_formats.h"
#include "util/memfile.h"

namespace {

using lines = std::vector<std::string>;

// Writes the spec to file bytes in memory and loads them. The animation comes back even when the
// load returns false, with the result in `loaded` if wanted; an exception from the load passes
// through to the test.
std::unique_ptr<GAnimation> read(const assets::animation_spec& spec, bool* loaded = nullptr)
{
    auto animation = std::make_unique<GAnimation>();
    animation->name = "walk";
    const std::string bytes = assets::animation_file(spec);
    const bool ok = animation->load(stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size())));
    if (loaded)
        *loaded = ok;
    return animation;
}

// frames x bones transforms: bone b of frame f is translated by (f, b, 0).
assets::animation_spec moving_bones(uint32_t frames, uint32_t bones, float duration)
{
    assets::animation_spec spec;
    spec.frames = frames;
    spec.duration = duration;
    // Frames are the outer loop, so bone b of frame f is entry f * bones + b. The first four
    // numbers are the identity quaternion, the last three the translation.
    std::vector<assets::transform> transforms;
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t b = 0; b < bones; ++b)
            transforms.push_back({0, 0, 0, 1, float(f), float(b), 0});
    spec.chunks = assets::mesh_transforms_chunk(std::vector<uint32_t>(bones, 0), transforms);
    return spec;
}

class Animations : public ::testing::Test {
protected:
    // Made anew for each test, so the lines compared at the end of a test come from that test
    // alone.
    log_tail log;
};

// The stored duration is rounded to the nearest quarter: 1.1 s is 4.4 quarters and becomes 4, and
// 1.125 s is exactly 4.5 and becomes 5. Event times are scaled by new over stored duration, so an
// event at the old end lands on the new end.
TEST_F(Animations, DurationsAreWholeQuarterSecondsAndEventsStretchWithThem)
{
    const struct {
        float stored, duration;
        int32_t quarters;
        float event_in, event_out;
    } cases[] = {
        {1.1f, 1.0f, 4, 1.1f, 1.0f},
        {1.125f, 1.25f, 5, 1.125f, 1.25f},
        {0.25f, 0.25f, 1, 0.1f, 0.1f},
        {0.0f, 0.0f, 0, 0.5f, 0.5f}, // no 0 / 0: the event keeps its time
    };
    for (const auto& c : cases) {
        assets::animation_spec spec = moving_bones(4, 1, c.stored);
        spec.chunks += assets::events_chunk({{7, c.event_in}});
        const auto a = read(spec);
        EXPECT_EQ(a->quarter_count, c.quarters) << c.stored;
        EXPECT_FLOAT_EQ(a->duration, c.duration) << c.stored;
        // Four frames share the rounded duration, not the stored one.
        EXPECT_FLOAT_EQ(a->frame_duration, c.duration / 4) << c.stored;
        ASSERT_EQ(a->events.size(), 1u);
        EXPECT_NEAR(a->events[0].time, c.event_out, 1e-6) << c.stored;
        EXPECT_EQ(a->events[0].id, 7u);
    }
}

TEST_F(Animations, FramesAtTimesLoop)
{
    // Ten frames over one second last 0.1 s each. Time 2.35 wraps to 0.35 and gives frame 3, while
    // a negative time gives frame 0 and does not wrap backwards.
    const auto ten = read(moving_bones(10, 1, 1.0f));
    const struct {
        float time;
        uint32_t frame;
    } cases[] = {{0, 0}, {0.05f, 0}, {0.95f, 9}, {1.05f, 0}, {2.35f, 3}, {-1, 0}, {1e30f, ten->FrameAt(1e30f)}};
    // The expected frame for 1e30 comes from FrameAt itself, so that row only shows that
    // GetBoneTransform picks the same frame; the range check after the loop bounds it.
    for (const auto& c : cases) {
        EXPECT_EQ(ten->FrameAt(c.time), c.frame) << c.time;
        // The x translation of these bones is their frame number, so the matrix tells which frame
        // was read.
        EXPECT_EQ(ten->GetBoneTransform(1, c.time).rows[0][3], float(c.frame)) << c.time;
    }
    EXPECT_LT(ten->FrameAt(1e30f), 10u);
    EXPECT_EQ(read(moving_bones(1, 1, 1.0f))->FrameAt(0.9f), 0u);
    EXPECT_EQ(read(moving_bones(4, 1, 0.0f))->FrameAt(0.9f), 0u) << "no duration";
}

TEST_F(Animations, TransformsBecomeMatrixRowsAndOtherBonesAreTheIdentity)
{
    assets::animation_spec spec;
    spec.frames = 1;
    // The quaternion is a quarter turn about z: 2 * 0.7071 * 0.7071 = 1, which gives the rows (0,
    // -1, 0) and (1, 0, 0). The translation becomes the fourth column.
    spec.chunks = assets::mesh_transforms_chunk({11}, {{0, 0, 0.7071068f, 0.7071068f, 1, 2, 3}}) +
                  assets::effect_transforms_chunk(1, {{0, 0, 0, 1, 4, 5, 6}});
    const auto a = read(spec);
    EXPECT_EQ(a->mesh_bone_count, 1u);
    EXPECT_EQ(a->effect_bone_count, 1u);
    EXPECT_EQ(a->mesh_bone_words[0], 11u);
    const float rows[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
    const GMatrix34 m = a->GetBoneTransform(1, 0);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(m.rows[r][k], rows[r][k], 1e-6) << r << "," << k;
    // Negative ids select effect bones, so -1 is the first of them and its z translation is 6.
    EXPECT_EQ(a->GetBoneTransform(-1, 0).rows[2][3], 6.0f);

    // With one bone of each kind, 2 and -2 are just past the ends and 0 names no bone. INT32_MIN
    // has no positive counterpart in 32 bits, so an index made by plain negation would overflow.
    for (int32_t bone : {0, 2, -2, INT32_MIN, INT32_MAX}) {
        const GMatrix34 i = a->GetBoneTransform(bone, 0);
        const GMatrix34 identity = GMatrix34::identity();
        EXPECT_EQ(std::memcmp(&i, &identity, sizeof i), 0) << bone;
    }
}

TEST_F(Animations, BoneNamesEventsPropertiesAndUnknownChunks)
{
    assets::animation_spec spec = moving_bones(2, 2, 0.5f);
    // The second list of mesh bone names stands behind the unknown id "whatever". Finding its
    // "Hip" shows that reading goes on right after the eight bytes of an unknown id.
    spec.chunks += assets::bone_names_chunk("meshbnms", {{1, "Hip"}, {2, "Knee"}}) +
                   assets::bone_names_chunk("efctbnms", {{1, "Sword"}}) +
                   assets::events_chunk({{3, 1.0f}, {3, 2.0f}, {4, 1.5f}, {3, 1.5f}}) +
                   assets::effect_property_chunk(9, {1, 2}, {10, 11, 20, 21}) +
                   assets::root_positions_chunk({{0, 0, 0}, {1, 1, 1}}) + "whatever" +
                   assets::bone_names_chunk("meshbnms", {{2, "Hip"}}) + "12345678";
    const auto a = read(spec);
    EXPECT_EQ(a->FindBone("Hip"), 2) << "a later name overwrites";
    EXPECT_EQ(a->FindBone("Knee"), 2);
    // Effect bones are returned as negative ids, the form GetBoneTransform takes; 0 means the name
    // was not found, and case matters.
    EXPECT_EQ(a->FindBone("Sword"), -1);
    EXPECT_EQ(a->FindBone("hip"), 0);
    // The range includes its start and excludes its end: of the events with id 3, those at 1.0 and
    // 1.5 count and the one at 2.0 does not.
    EXPECT_EQ(a->CountEvents(3, 1.0f, 2.0f), 2u);
    EXPECT_EQ(a->CountEvents(4, 0.0f, 1.5f), 0u);
    ASSERT_EQ(a->effect_properties.size(), 1u);
    EXPECT_EQ(a->effect_properties[0].id, 9u);
    EXPECT_EQ(a->effect_properties[0].frame_values, (std::vector<uint32_t>{10, 11, 20, 21}));
    // The last 8 bytes are not read: the loop wants more than 8 left.
    EXPECT_EQ(log.lines(), lines{"Animation Load Error \"walk\"Unidentified Animation ChunkID whatever"});
}

TEST_F(Animations, FilesWithoutBonesOrWithAnotherIdAreNotLoaded)
{
    bool ok = false;
    assets::animation_spec spec = moving_bones(2, 1, 0.5f);
    spec.chunks = assets::events_chunk({{1, 0}});
    // A file with events but no bone transforms is read without error, yet the animation does not
    // count as loaded.
    EXPECT_FALSE(read(spec, &ok)->is_loaded());
    EXPECT_TRUE(ok) << "the load itself succeeds";

    std::string bytes = assets::animation_file(spec);
    bytes[3] = '3';
    GAnimation a;
    a.name = "walk";
    EXPECT_FALSE(a.load(stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()))));
    // One line for both files: the one without bones logs nothing.
    EXPECT_EQ(log.lines(), lines{"Animation Load Error \"walk\" invalid file ID"});
}

TEST_F(Animations, CountsBeyondTheFileFailBeforeAllocating)
{
    // Read as a little-endian count this is 0x0FFFFFFF, about 268 million elements, far more than
    // the 40 bytes that follow can hold.
    const std::string huge("\xFF\xFF\xFF\x0F", 4);
    const std::string chunks[] = {"meshtrns" + huge, "efcttrns" + huge, "meshbnms" + huge, "evntlist" + huge,
                                  "efctprop" + huge + huge};
    for (const std::string& chunk : chunks) {
        assets::animation_spec spec = moving_bones(3, 1, 0.5f);
        spec.chunks = chunk + std::string(40, '\0');
        EXPECT_THROW(read(spec), stx::abstract_reader::past_end_exception) << chunk.substr(0, 8);
    }
    // 2^31 frames of one bone would need 60 GB of transforms.
    assets::animation_spec spec = moving_bones(1, 1, 0.5f);
    spec.frames = 0x80000000u;
    EXPECT_THROW(read(spec), stx::abstract_reader::past_end_exception);
}

TEST_F(Animations, TheBoneTextureHoldsEveryFrameAndOutlivesAnUnload)
{
    auto a = read(moving_bones(2, 3, 0.5f));
    const auto image = a->BoneTextureImage();
    // Each bone takes three texels, one for each matrix row, so 3 bones make 9 texels across and
    // the 2 frames make 2 rows. A texel is four floats, hence 48 bytes a bone.
    ASSERT_EQ(image->width, 9);
    ASSERT_EQ(image->height, 2);
    EXPECT_EQ(image->dxgi_format(), 2);
    EXPECT_EQ(image->row_pitch, 3 * 48);
    for (int f = 0; f < 2; ++f)
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 3; ++k) {
                stx::math::vector4<float> texel;
                image->get_vector4(stx::math::vector3<int>{3 * b + k, f, 0}, texel);
                const float* row = a->mesh_bone_matrices[uint32_t(f * 3 + b)].rows[k];
                EXPECT_EQ(texel.x, row[0]);
                EXPECT_EQ(texel.w, row[3]) << "row " << k << " of bone " << b << " in frame " << f;
            }
    stx::math::vector4<float> texel;
    image->get_vector4(stx::math::vector3<int>{7, 1, 0}, texel); // bone 2, row 1, frame 1
    EXPECT_EQ(texel.w, 2.0f);

    fake_gpu gpu;
    dxdevice device(program_log());
    const auto texture = a->GetBoneTexture(device);
    // The first request creates the texture. The same check after the unload shows that the later
    // request returns it without another call to the device.
    ASSERT_EQ(gpu.calls.size(), 1u);
    EXPECT_EQ(gpu.calls[0].stride, 144u) << "row pitch B x 48";
    a->FindBone("x");
    a->bone_names["Hip"] = 1;
    a->unload();
    EXPECT_FALSE(a->is_loaded());
    EXPECT_EQ(a->frame_count, 2u);
    EXPECT_FLOAT_EQ(a->duration, 0.5f);
    EXPECT_EQ(a->FindBone("Hip"), 1);
    EXPECT_EQ(a->GetBoneTexture(device), texture);
    EXPECT_EQ(gpu.calls.size(), 1u);
}

} // namespace
