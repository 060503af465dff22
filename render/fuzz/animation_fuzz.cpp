// Feeds arbitrary bytes to the animation reader, then reads what the
// renderer and the game read: bone transforms, events, the bone texture.
#include <memory>

#include "render/animation.h"
#include "render/fuzz/fuzz_common.h"
#include "util/exception.h"
#include "util/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_log_to_temporary_folder();
    const std::vector<uint8_t> bytes = fuzz_input(data, size, {"v002"});
    auto animation = std::make_unique<GAnimation>();
    animation->name = "fuzz";
    try {
        if (!animation->load(stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()))))
            return 0;
    } catch (const std::exception&) { // what the resource manager catches
        return 0;
    }
    volatile float sink = 0;
    for (float t : {0.0f, 0.3f, 1.7f, 1e9f, -2.0f})
        for (int32_t bone : {-3, -1, 0, 1, 2, 255})
            sink = sink + animation->GetBoneTransform(bone, t).rows[2][3];
    sink = sink + static_cast<float>(animation->CountEvents(1, 0, 10));
    if (static_cast<uint64_t>(animation->frame_count) * animation->mesh_bone_count < (1u << 20)) {
        auto image = animation->BoneTextureImage();
        sink = sink + static_cast<float>(image->width);
    }
    return 0;
}
