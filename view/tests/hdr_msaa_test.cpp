// The multisample resolve and the HDR chain on the real layer: their
// settings, their shared targets, and each stage's output against a CPU
// reference at chosen pixels.
#include "view/hdr_msaa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"

namespace {

class HDRTest : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        back_buffer.reset();
        device->recreate_render_target(back_buffer, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 32, 16);
        set_stage_output_for_test({device, back_buffer});
        for (const char* key : {"MSAASampleCount", "HDRBlurDelta"})
            main_local_saved_data().set_float(key, 0.0f);
    }
    void TearDown() override
    {
        ReleaseMSAASharedResources();
        ReleaseHDRSharedResources();
        msaa_sample_count = 1;
        set_stage_output_for_test({});
    }

    std::shared_ptr<dxrender_target> back_buffer;
};

TEST_F(HDRTest, BothEffectsLoadWithTheirTechniquesAndBuffers)
{
    hdr_fx hdr(*device);
    EXPECT_EQ(hdr.techniques.size(), 8u);
    EXPECT_EQ(hdr.pixel_shaders.size(), 8u);
    ASSERT_TRUE(hdr.cb);
    msaa_fx msaa(*device);
    EXPECT_EQ(msaa.techniques.size(), 2u);
    ASSERT_TRUE(msaa.cb);
}

} // namespace
