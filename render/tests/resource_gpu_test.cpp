// The counted resources make their device objects through the renderer's own
// device layer when no test layer is installed.
#include "render/resource_gpu.h"

#include <gtest/gtest.h>

#include "render/animation.h"
#include "render/dxbuffer.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "testsupport/program_log.h"
#include "util/image.h"
#include "util/image_formats.h"
#include "util/log.h"

namespace {

// Every test here builds its own dxdevice on the stack, so no device state carries over from one
// test to the next. The resources come from resource_gpu_layer() or from an animation, and the
// tests check what each object reports about itself.
class DeviceLayer : public ::testing::Test {
protected:
    // Runs before the test body, so the temporary appdata is already in place when the body calls
    // program_log() for its device.
    void SetUp() override { testsupport::use_temporary_appdata(); }
};

TEST_F(DeviceLayer, BuffersHoldTheirCountAndStride)
{
    dxdevice device(program_log());
    const float vertices[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    const uint16_t indices[3] = {0, 1, 2};
    // A stride of 16 is the four floats of one row of vertices, so three vertices take 48 bytes.
    const auto vb = resource_gpu_layer().create_vertex_buffer(device, 16, 3, vertices);
    const auto ib = resource_gpu_layer().create_index_buffer(device, 3, indices);
    ASSERT_TRUE(vb && vb->buffer);
    EXPECT_EQ(vb->stride, 16u);
    EXPECT_EQ(vb->count, 3u);
    ASSERT_TRUE(ib && ib->buffer);
    EXPECT_EQ(ib->count, 3u);
}

TEST_F(DeviceLayer, BoneTexturesAreFloatTexturesOfThreeTexelsABone)
{
    dxdevice device(program_log());
    GAnimation identity;
    identity.MakeIdentity(4);
    const auto texture = identity.GetBoneTexture(device);
    ASSERT_TRUE(texture);
    // Four bones at three texels each give the width of 12; the height of 2 is one row for each
    // frame.
    EXPECT_EQ(texture->width, 12);
    EXPECT_EQ(texture->height, 2);
    EXPECT_EQ(texture->format, 2);
    EXPECT_NE(texture->get_view(device), nullptr);
    EXPECT_EQ(identity.GetBoneTexture(device), texture) << "made once";
    // The skinned shaders sample a 2-D texture: one row a frame.
    ASSERT_TRUE(texture->resource);
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    texture->resource->GetType(&dimension);
    EXPECT_EQ(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
}

TEST_F(DeviceLayer, FileTexturesWaitForTheirFirstBind)
{
    dxdevice device(program_log());
    auto contents = std::make_shared<stx::image::file_contents>();
    contents->images.push_back(std::make_shared<stx::image::image_float4>(4, 4, 0));
    const auto texture = resource_gpu_layer().make_texture(contents);
    ASSERT_TRUE(texture);
    // This check must come before get_view(), because asking for the view is what creates the
    // resource.
    EXPECT_FALSE(texture->resource);
    EXPECT_NE(texture->get_view(device), nullptr);
    EXPECT_TRUE(texture->resource);
}

} // namespace
