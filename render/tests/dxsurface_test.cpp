// Texture creation, textures made lazily from image contents, and targets
// that keep their identity when re-created.
#include "render/dxsurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "render/dxdevice.h"
#include "testsupport/critical_message.h"
#include "testsupport/program_log.h"
#include "util/exception.h"
#include "util/image_formats.h"

namespace {

using testsupport::critical_message;

// Exercises texture, render target and depth stencil creation through one dxdevice that the tests
// share. The suite redirects app data and resets the platform layer before it builds that device,
// and deletes it at the end, so a test must leave the device usable for the next. The tests ask
// the device for objects and check the resource, view or description that comes back. Error paths
// arm a failure with fail_call or pass bad arguments, then compare the text that critical_message
// captures.
class DxSurfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        device = new dxdevice(program_log());
    }
    static void TearDownTestSuite() { delete device; }
    static dxdevice* device;
};

dxdevice* DxSurfaceTest::device = nullptr;

D3D11_SRV_DIMENSION dimension_of(ID3D11ShaderResourceView* view)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    view->GetDesc(&desc);
    return desc.ViewDimension;
}

TEST_F(DxSurfaceTest, TextureShapesAndViews)
{
    // Eight entries share one zeroed block, enough for the six slices of the largest rows. The
    // pitches exceed what a 16-texel row needs (256 bytes against 64), so the four-slice volume
    // spans 3 * 16384 + 15 * 256 + 64 = 53056 of the 131072 bytes.
    std::vector<unsigned char> zeros(64 * 64 * 4 * 8);
    std::vector<D3D11_SUBRESOURCE_DATA> data(8);
    for (auto& d : data) {
        d.pSysMem = zeros.data();
        d.SysMemPitch = 64 * 4;
        d.SysMemSlicePitch = 64 * 64 * 4;
    }
    // A height or depth of 0 means the texture lacks that dimension: 16, 0, 0 must give a 1D
    // texture. The two six-slice rows differ in misc alone, which decides between a cube view and
    // an array view. D3D11 takes no initial data for a multisampled texture, hence with_data.
    struct row {
        int32_t width, height, depth;
        uint32_t array, misc, samples, bind;
        bool with_data;
        D3D11_RESOURCE_DIMENSION resource;
        D3D11_SRV_DIMENSION view;
    } rows[] = {
        {16, 0, 0, 1, 0, 1, 8, true, D3D11_RESOURCE_DIMENSION_TEXTURE1D, D3D11_SRV_DIMENSION_TEXTURE1D},
        {16, 0, 0, 3, 0, 1, 8, true, D3D11_RESOURCE_DIMENSION_TEXTURE1D, D3D11_SRV_DIMENSION_TEXTURE1DARRAY},
        {16, 16, 0, 1, 0, 1, 8, true, D3D11_RESOURCE_DIMENSION_TEXTURE2D, D3D11_SRV_DIMENSION_TEXTURE2D},
        {16, 16, 0, 6, 4, 1, 8, true, D3D11_RESOURCE_DIMENSION_TEXTURE2D, D3D11_SRV_DIMENSION_TEXTURECUBE},
        {16, 16, 0, 6, 0, 1, 8, true, D3D11_RESOURCE_DIMENSION_TEXTURE2D, D3D11_SRV_DIMENSION_TEXTURE2DARRAY},
        {16, 16, 0, 1, 0, 4, 0x28, false, D3D11_RESOURCE_DIMENSION_TEXTURE2D, D3D11_SRV_DIMENSION_TEXTURE2DMS},
        {16, 16, 4, 1, 0, 1, 8, true, D3D11_RESOURCE_DIMENSION_TEXTURE3D, D3D11_SRV_DIMENSION_TEXTURE3D},
        {16, 16, 0, 1, 0, 1, 0x28, false, D3D11_RESOURCE_DIMENSION_TEXTURE2D, D3D11_SRV_DIMENSION_TEXTURE2D},
    };
    for (const row& r : rows) {
        dxtexture_objects made = device->create_texture(
            r.width, r.height, r.depth, 1, r.array, 28, r.samples, r.samples > 1 ? 0xFFFFFFFF : 0,
            r.bind, r.misc, r.with_data ? data.data() : nullptr);
        ASSERT_TRUE(made.resource) << r.width << "x" << r.height << "x" << r.depth;
        D3D11_RESOURCE_DIMENSION kind;
        made.resource->GetType(&kind);
        EXPECT_EQ(kind, r.resource);
        ASSERT_TRUE(made.view);
        EXPECT_EQ(dimension_of(made.view.get()), r.view) << r.array << " " << r.misc;
    }
    // Bind 0x20 lacks the bit 8 that the rows above carry, so the texture gets no shader view.
    EXPECT_FALSE(device->create_texture(16, 16, 0, 1, 1, 28, 1, 0, 0x20, 0, nullptr).view);
}

TEST_F(DxSurfaceTest, TextureCreationFailures)
{
    // Bind 8 alone leaves no way to fill the texture later, so null data is refused; 0x28 below
    // passes this check and gets as far as the D3D11 calls.
    EXPECT_EQ(critical_message([] { device->create_texture(4, 4, 0, 1, 1, 28, 1, 0, 8, 0, nullptr); }),
              "can not make unreadable and unwritable texture with out supplying data");
    std::vector<unsigned char> zeros(16 * 16 * 4 * 4);
    D3D11_SUBRESOURCE_DATA d{zeros.data(), 64, 1024};
    EXPECT_EQ(critical_message([&] { device->create_texture(16, 16, 4, 1, 2, 28, 1, 0, 8, 0, &d); }),
              "volume textures can not be texture arrays");
    platform::test::fail_call("CreateTexture2D", E_OUTOFMEMORY);
    EXPECT_EQ(critical_message([] { device->create_texture(4, 4, 0, 1, 1, 28, 1, 0, 0x28, 0, nullptr); }),
              "failed to create texture -2147024882");
    // An armed failure hits one call: CreateTexture2D works again here, so the error comes from
    // the view. E_OUTOFMEMORY, 0x8007000E, prints as a signed number.
    platform::test::fail_call("CreateShaderResourceView", E_OUTOFMEMORY);
    EXPECT_EQ(critical_message([] { device->create_texture(4, 4, 0, 1, 1, 28, 1, 0, 0x28, 0, nullptr); }),
              "failed to create texture linker -2147024882");
    EXPECT_EQ(critical_message([] { device->create_texture_from_contents(stx::image::file_contents{}); }),
              "empty image file contents");
}

TEST_F(DxSurfaceTest, TexturesFromImagesWaitForFirstUse)
{
    auto image = stx::image::create_for_dxgi_format(4, 2, 0, nullptr, 28);
    for (int i = 0; i < 4 * 2 * 4; ++i)
        image->data[i] = static_cast<unsigned char>(i);
    // Construction needs no device: size and format come from the image, which waits in
    // pending_contents until get_view or get_resource is handed a device.
    dxtexture texture{std::shared_ptr<stx::image::abstract_image_readable>(image)};
    EXPECT_EQ(texture.width, 4);
    EXPECT_EQ(texture.height, 2);
    EXPECT_EQ(texture.format, 28);
    EXPECT_FALSE(texture.view);
    EXPECT_FALSE(texture.resource);
    ASSERT_TRUE(texture.pending_contents);
    ASSERT_NE(texture.get_view(*device), nullptr);
    EXPECT_FALSE(texture.pending_contents);
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    texture.view->GetDesc(&desc);
    EXPECT_EQ(desc.MipLevels, 1u);
    // The texels arrive as they were.
    const auto back = device->copy_render_target_to_image(texture);
    // 32 bytes are the whole image, 2 rows of 4 texels at 4 bytes, compared as rows without
    // padding.
    EXPECT_EQ(std::memcmp(back->data, image->data, 32), 0);

    auto cube = std::make_shared<stx::image::file_contents_cube>();
    cube->mip_count = 2;
    // Images go in face by face, with the mips inside each face: 4x4 then 2x2, twelve in total.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level)
            cube->images.push_back(stx::image::create_for_dxgi_format(4 >> level, 4 >> level, 0, nullptr, 28));
    dxtexture cube_texture{std::shared_ptr<stx::image::file_contents>(cube)};
    ASSERT_NE(cube_texture.get_resource(*device), nullptr);
    EXPECT_EQ(dimension_of(cube_texture.view.get()), D3D11_SRV_DIMENSION_TEXTURECUBE);
}

TEST_F(DxSurfaceTest, TargetsRecreateOnlyOnChange)
{
    std::shared_ptr<dxrender_target> target;
    EXPECT_TRUE(device->recreate_render_target(target, 28, 1, 32, 16));
    dxrender_target* same = target.get();
    ID3D11RenderTargetView* view = target->render_target_view.get();
    EXPECT_FALSE(device->recreate_render_target(target, 28, 1, 32, 16));
    EXPECT_EQ(target->render_target_view.get(), view);
    // A new sample count refills the same dxrender_target, so holders of the shared_ptr keep a
    // valid object, while a raw view pointer taken earlier has to be fetched again.
    EXPECT_TRUE(device->recreate_render_target(target, 28, 4, 32, 16));
    EXPECT_EQ(target.get(), same);
    EXPECT_EQ(target->sample_count, 4u);
    EXPECT_EQ(dimension_of(target->view.get()), D3D11_SRV_DIMENSION_TEXTURE2DMS);
    EXPECT_EQ(critical_message([&] { device->recreate_render_target(target, 28, 8, 32, 16); }),
              "unsupported multisample 28, 8");

    std::shared_ptr<dxdepth_stencil> depth;
    EXPECT_TRUE(device->recreate_depth_stencil(depth, 1, 32, 16));
    EXPECT_EQ(depth->format, 45);
    // The depth stencil has a depth view but no shader view, and the call names no format, so the
    // device picks it.
    EXPECT_FALSE(depth->view);
    EXPECT_TRUE(depth->depth_stencil_view);
    EXPECT_FALSE(device->recreate_depth_stencil(depth, 1, 32, 16));
    EXPECT_TRUE(device->recreate_depth_stencil(depth, 1, 64, 16));
    EXPECT_EQ(critical_message([&] { device->recreate_depth_stencil(depth, 8, 64, 16); }),
              "unsupported multisample 45, 8");
    EXPECT_EQ(device->create_render_target(61, 8, 8)->sample_count, 1u);
    EXPECT_EQ(device->create_depth_stencil(8, 8)->width, 8);
}

} // namespace
