/*
 * Reads an animation stream into bone matrices, events and effect values, then answers lookups by
 * time and bone number. load checks the header, rounds the duration and hands a time scale to
 * read_chunks, which takes the chunks in whatever order they come. GetBoneTransform turns a time
 * into a frame through FrameAt and finds the matrix at frame times bone count plus bone. The two
 * bone counts are shared state: they decide whether the animation counts as loaded, and while they
 * are zero the lookups give identity.
 */
#include "render/animation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ostream>

#include "render/file_reader.h"
#include "render/resource_gpu.h"
#include "render/shared_array_util.h"
#include "util/image_formats.h"
#include "util/log.h"

namespace {

// q holds a quaternion x, y, z, w and then a translation. It is not normalised here, so it must
// have unit length to give a pure rotation. For (0, 0, 0.7071, 0.7071) the result takes (1, 0, 0)
// to (0, 1, 0), a quarter turn about z.
GMatrix34 from_transform(const float q[7])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), q[4]},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), q[5]},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), q[6]}}};
}

// The matrices grow in pieces as their bytes arrive: the stream's size is a
// claim (checked_reader::array).
void read_transforms(checked_reader& in, uint64_t count, stx::shared_array<GMatrix34>& out)
{
    in.require(count, 28);
    std::vector<GMatrix34> matrices;
    for (uint64_t i = 0; i < count; ++i) {
        // 20000 transforms grow the vector to 16384 and then to 20000. Its final size equals
        // count, which the copy into out relies on.
        if (i == matrices.size())
            matrices.resize(std::min<size_t>(static_cast<size_t>(count), matrices.size() + 16384));
        float q[7];
        in.bytes(q, sizeof q);
        matrices[static_cast<size_t>(i)] = from_transform(q);
    }
    resize_zeroed(out, static_cast<uint32_t>(count));
    if (count != 0)
        std::memcpy(static_cast<void*>(out.get()), matrices.data(), matrices.size() * sizeof(GMatrix34));
}

std::vector<uint32_t> read_words(checked_reader& in, uint64_t count)
{
    in.require(count, 4);
    stx::shared_array<uint32_t> read;
    in.array(read, static_cast<uint32_t>(count));
    return std::vector<uint32_t>(read.get(), read.get() + read.size());
}

// A repeated name keeps its last number. The stored number counts from one: 3 becomes 3 for a mesh
// bone or -3 for an effect bone, and GetBoneTransform takes both as index 2.
void read_bone_names(checked_reader& in, std::map<std::string, int32_t>& names, int sign)
{
    const uint32_t n = in.u32();
    in.require(n, 5);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t number = in.u8();
        names[in.text()] = sign * number;
    }
}

// The whole quarter seconds nearest to a stored duration; a file's NaN or
// huge value would make the conversion undefined.
int32_t quarters(float stored)
{
    // A duration of 1.1 gives 4.9 and so 4 quarters; 1.2 gives 5.3 and so 5.
    const float q = stored * 4 + 0.5f;
    // The negated test also catches NaN, for which q < 0 is false as well, so NaN gives 0.
    if (!(q > -2147483648.0f))
        return q < 0 ? INT32_MIN : 0;
    if (q >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(q);
}

} // namespace

GAnimation::~GAnimation()
{
    unload();
    bone_names.clear();
    bone_texture.reset();
}

bool GAnimation::load(const std::shared_ptr<stx::abstract_reader>& stream)
{
    checked_reader in(*stream);
    // A wrong tag returns before any member has changed.
    if (in.fixed(4) != "v002") {
        program_log() << "Animation Load Error \"" << name << "\" invalid file ID" << std::endl;
        return false;
    }
    frame_count = in.u32();
    const float stored = in.f32();
    // A stored 1.1 becomes 1.0 second, so an event at 0.55 moves to 0.5. A stored 0.1 rounds to no
    // quarters, which puts the events at 0 and makes FrameAt return 0.
    quarter_count = quarters(stored);
    duration = static_cast<float>(quarter_count) * 0.25f;
    // A stored duration of 0 keeps the event times as they are.
    const float time_scale = stored != 0.0f ? duration / stored : 1.0f;
    frame_duration = duration / static_cast<float>(frame_count);

    in.bytes(box_minimum, sizeof box_minimum);
    in.bytes(box_maximum, sizeof box_maximum);
    radius = in.f32();
    horizontal_radius = in.f32();
    for (int k = 0; k < 3; ++k) {
        centre[k] = (box_minimum[k] + box_maximum[k]) / 2;
        radius = std::max({radius, box_minimum[k], box_maximum[k]});
    }
    horizontal_radius = std::max({horizontal_radius, box_minimum[0], box_minimum[1], box_maximum[0],
                                  box_maximum[1]});

    // Each count stays 0 until its matrices have been read, so a read that throws midway does not
    // mark them as present.
    mesh_bone_count = 0;
    effect_bone_count = 0;
    read_chunks(in, time_scale);
    return true;
}

// Needs frame_count, which sizes the per-frame chunks. Effect properties are appended, so loading
// again without an unload would keep the old ones too.
void GAnimation::read_chunks(checked_reader& in, float time_scale)
{
    // In 32 bits a product such as 70000 frames times 70000 bones, 4.9 billion, would wrap.
    const uint64_t frames = frame_count;
    while (static_cast<uint64_t>(in.position()) + 8 < in.size()) {
        const std::string chunk = in.fixed(8);
        if (chunk == "meshtrns") {
            const uint32_t bones = in.u32();
            in.require(bones, 4);
            in.require(frames * bones, 28);
            in.array(mesh_bone_words, bones);
            read_transforms(in, frames * bones, mesh_bone_matrices);
            mesh_bone_count = bones;
        } else if (chunk == "efcttrns") {
            const uint32_t bones = in.u32();
            read_transforms(in, frames * bones, effect_bone_matrices);
            effect_bone_count = bones;
        } else if (chunk == "meshbnms") {
            read_bone_names(in, bone_names, 1);
        } else if (chunk == "efctbnms") {
            read_bone_names(in, bone_names, -1);
        } else if (chunk == "evntlist") {
            const uint32_t n = in.u32();
            in.array(events, n);
            for (uint32_t i = 0; i < n; ++i)
                events[i].time *= time_scale;
        } else if (chunk == "efctprop") {
            GEffectProperty property;
            property.id = in.u32();
            const uint32_t m = in.u32();
            property.values = read_words(in, m);
            property.frame_values = read_words(in, frames * m);
            effect_properties.push_back(std::move(property));
        } else if (chunk == "rootposn") {
            in.require(frames, 12);
            in.skip(frame_count * 12);
        } else {
            program_log() << "Animation Load Error \"" << name << "\"Unidentified Animation ChunkID "
                          << chunk << std::endl;
        }
    }
}

// The frame count and duration stay, so FrameAt still works, while GetBoneTransform returns
// identity until the next load.
void GAnimation::unload()
{
    mesh_bone_words.reset(0);
    mesh_bone_matrices.reset(0);
    effect_bone_matrices.reset(0);
    events.reset(0);
    effect_properties.clear();
    mesh_bone_count = 0;
    effect_bone_count = 0;
}

uint32_t GAnimation::FrameAt(float time) const
{
    if (frame_count <= 1 || !(duration > 0))
        return 0;
    // With 4 frames in 1 second, time 1.3 gives step 5, which loops to frame 1.
    double step = std::floor(static_cast<double>(time / frame_duration));
    // A negative or NaN step shows the first frame.
    if (!(step >= 0))
        return 0;
    // Converting a step this large straight to uint32_t would be undefined.
    if (step >= 4294967296.0)
        step = std::fmod(step, 4294967296.0);
    return static_cast<uint32_t>(step) % frame_count;
}

GMatrix34 GAnimation::GetBoneTransform(int32_t bone, float time) const
{
    const uint64_t frame = FrameAt(time);
    const stx::shared_array<GMatrix34>* matrices = nullptr;
    uint64_t index = 0, count = 0;
    if (bone > 0) {
        index = static_cast<uint64_t>(bone) - 1;
        count = mesh_bone_count;
        matrices = &mesh_bone_matrices;
    } else if (bone < 0) {
        // Widening first lets even INT32_MIN be negated without overflow.
        index = static_cast<uint64_t>(-static_cast<int64_t>(bone)) - 1;
        count = effect_bone_count;
        matrices = &effect_bone_matrices;
    }
    // Bone 0 leaves matrices null and ends here. Otherwise frame 2 of 10 bones puts bone 3 at
    // element 22.
    if (!matrices || index >= count || frame * count + index >= matrices->size())
        return GMatrix34::identity();
    return (*matrices)[static_cast<uint32_t>(frame * count + index)];
}

// An unknown name gives 0, which GetBoneTransform answers with identity.
int32_t GAnimation::FindBone(const std::string& bone_name) const
{
    auto found = bone_names.find(bone_name);
    return found == bone_names.end() ? 0 : found->second;
}

// The half-open range lets adjoining intervals count an event on their border once. Times do not
// loop here, so an interval that passes the end of the animation has to be split by the caller.
uint32_t GAnimation::CountEvents(uint32_t event_id, float from, float to) const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < events.size(); ++i)
        if (events[i].id == event_id && from <= events[i].time && events[i].time < to)
            ++n;
    return n;
}

std::shared_ptr<stx::image::abstract_image_writable> GAnimation::BoneTextureImage() const
{
    const uint32_t width = 3 * mesh_bone_count;
    auto image = std::make_shared<stx::image::image_float4>(static_cast<int32_t>(width),
                                                            static_cast<int32_t>(frame_count), 0);
    // One matrix fills three texels, so the matrices already lie in texel order and go over as one
    // block.
    const size_t bytes = static_cast<size_t>(frame_count) * mesh_bone_count * sizeof(GMatrix34);
    if (bytes != 0 && mesh_bone_matrices.size() == static_cast<uint64_t>(frame_count) * mesh_bone_count)
        std::memcpy(image->data, mesh_bone_matrices.get(), bytes);
    return image;
}

// The matrices must be in place at the first call: the texture is kept from then on and does not
// follow later changes to them.
std::shared_ptr<dxtexture> GAnimation::GetBoneTexture(dxdevice& device)
{
    if (!bone_texture)
        bone_texture = resource_gpu_layer().create_texture(device, *BoneTextureImage(),
                                                           mesh_bone_count * sizeof(GMatrix34));
    return bone_texture;
}

// Effect bones, events and names are left as they were.
void GAnimation::MakeIdentity(uint32_t bones)
{
    frame_count = 2;
    quarter_count = 1;
    duration = 0.25f;
    frame_duration = 0.125f;
    mesh_bone_count = bones;
    resize_zeroed(mesh_bone_matrices, 2 * bones);
    for (uint32_t i = 0; i < mesh_bone_matrices.size(); ++i)
        mesh_bone_matrices[i] = GMatrix34::identity();
}
