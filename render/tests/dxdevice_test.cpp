// Device creation against fake adapter lists: the log lines, the choice, the
// retry without level 11.1, and the state caches.
#include "render/dxdevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "render/tests/render_fixtures.h"
#include "testsupport/critical_message.h"
#include "testsupport/program_log.h"
#include "util/exception.h"

namespace {

using testsupport::critical_message;

using platform::test::fake_adapter;
using platform::test::fake_output;
using testing::ElementsAre;
using testing::HasSubstr;

using render_test::mode;

// Builds devices against adapter lists set through the platform's test layer and judges them by
// what they leave behind: log lines, the recorded creation requests and the sizes of the state
// caches. The layer and the program log are shared by the tests, so the fixture resets the one
// before and after each test and remembers how long the other was. A failure is armed with
// fail_call before the call that should meet it, and its text is read back through
// critical_message.
class DxDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        // Counted last, once the app data folder is switched, because new_lines later skips this
        // many lines of the log found there.
        log_start_ = testsupport::log_lines(program_log().file_path()).size();
    }
    void TearDown() override { platform::test::reset(); }

    // Log lines written since the test started.
    std::vector<std::string> new_lines() const
    {
        auto lines = testsupport::log_lines(program_log().file_path());
        // Relies on the log only growing during a test: a file shorter than log_start_ would put
        // the start of the range past its end.
        return std::vector<std::string>(lines.begin() + static_cast<long>(log_start_), lines.end());
    }

    size_t log_start_ = 0;
};

TEST_F(DxDeviceTest, AdapterChoiceLogsAndPicks)
{
    const uint64_t gib = 1024ull * 1024 * 1024;
    struct row {
        const char* what;
        // Each adapter gives its description, the number logged with it, its memory in bytes and
        // its outputs.
        std::vector<fake_adapter> adapters;
        const char* used;
    } rows[] = {
        {"named word beats memory",
         {{"Intel big", 1, 8 * gib, {}}, {"NVIDIA small", 2, 2 * gib, {}}},
         "Used Adapter: 2 NVIDIA small"},
        {"mixed case Radeon",
         {{"plain", 1, 4 * gib, {}}, {"AMD Radeon(tm)", 3, 1 * gib, {}}},
         "Used Adapter: 3 AMD Radeon(tm)"},
        {"equal preferred: first",
         {{"GeForce by NVIDIA", 4, 2 * gib, {}}, {"NVIDIA two", 5, 2 * gib, {}}},
         "Used Adapter: 4 GeForce by NVIDIA"},
        {"more memory wins among plain ones",
         {{"a", 6, 1 * gib, {}}, {"b", 7, 3 * gib, {}}, {"c", 8, 0, {}}},
         "Used Adapter: 7 b"},
    };
    for (const row& r : rows) {
        platform::test::set_fake_adapters(r.adapters);
        // The log keeps growing from row to row, so each row needs its own starting count.
        const size_t before = testsupport::log_lines(program_log().file_path()).size();
        auto device = std::make_shared<dxdevice>(program_log());
        const auto lines = testsupport::log_lines(program_log().file_path());
        EXPECT_EQ(lines.back(), r.used) << r.what;
        // One "Found" line per adapter plus the "Used" line, as no adapter here has outputs. The
        // last row gives 3 + 1 = 4, so the adapter with zero memory is still listed.
        EXPECT_EQ(lines.size() - before, r.adapters.size() + 1) << r.what;
        EXPECT_EQ(device->get_feature_level(), D3D_FEATURE_LEVEL_11_0);
        // "Used Adapter: " is 14 characters long, so the search starts at the number and finds the
        // space after it. For "Used Adapter: 2 NVIDIA small" that space is at 15, and the
        // description starts at 16.
        EXPECT_EQ(device->get_adapter()->get_description(),
                  std::string(r.used).substr(std::string(r.used).find(' ', 14) + 1));
    }
}

TEST_F(DxDeviceTest, AdapterAndOutputLines)
{
    // The last two modes cover the same area. Expecting {1920,1080} shows that the later portrait
    // mode does not replace the landscape one, and that width and height are not maximised
    // separately, which would give {1920,1920}.
    fake_output attached{"\\\\.\\DISPLAY1", RECT{0, 0, 1920, 1080}, true,
                         {mode(1024, 768), mode(1920, 1080), mode(1080, 1920)}, {}};
    fake_output detached{"\\\\.\\DISPLAY2", RECT{1920, 0, 3200, 1024}, false, {}, {}};
    platform::test::set_fake_adapters({{"Card", 4660, 1073741824, {attached, detached}}});
    dxdevice device(program_log());
    EXPECT_THAT(new_lines(),
                ElementsAre("Found Adapter: 4660 Card, memory 1073741824",
                            "\tHas Output: \\\\.\\DISPLAY1, is desktop, max resolution {1920,1080}",
                            "\tHas Output: \\\\.\\DISPLAY2, not desktop, max resolution {0,0}",
                            "Used Adapter: 4660 Card"));
}

TEST_F(DxDeviceTest, RealAdapterHasNameAndMemory)
{
    dxdevice device(program_log());
    const auto lines = new_lines();
    // With no fake list the layer offers one adapter with one output, hence three lines. The
    // assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("Found Adapter: 0 "));
    EXPECT_THAT(lines[0], testing::Not(HasSubstr(", memory 0")));
    EXPECT_EQ(lines[1], "\tHas Output: headless, is desktop, max resolution {1920,1080}");
}

TEST_F(DxDeviceTest, CreationRetriesWithoutElevenOneAndReportsFailures)
{
    platform::test::clear_fake_adapters();
    {
        dxdevice device(program_log());
        const auto requests = platform::test::device_requests();
        // The first request starts with level 11.1 and fails; the second repeats the other six
        // levels in the same order. The device then reports 11.0 and has no 11.1 interface.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].size(), 7u);
        EXPECT_EQ(requests[0][0], 0xb100);
        EXPECT_THAT(requests[1], ElementsAre(0xb000, 0xa100, 0xa000, 0x9300, 0x9200, 0x9100));
        EXPECT_EQ(device.feature_level, 0xb000);
        EXPECT_EQ(device.device1, nullptr);
    }
    platform::test::reset_graphics();
    // This error also leads to the second request. The armed failure is used up by the first call,
    // so the retry succeeds and the constructor does not raise.
    platform::test::fail_call("D3D11CreateDevice", DXGI_ERROR_INVALID_CALL);
    dxdevice retried(program_log());
    EXPECT_EQ(platform::test::device_requests().size(), 2u);

    platform::test::reset_graphics();
    platform::test::fail_call("D3D11CreateDevice", E_FAIL);
    // E_FAIL is 0x80004005, printed as an unsigned number. It is not retried, so only one request
    // is recorded.
    EXPECT_EQ(critical_message([] { dxdevice device(program_log()); }),
              "failed to create device 2147500037");
    EXPECT_EQ(platform::test::device_requests().size(), 1u);

    platform::test::set_fake_adapters({{"no memory", 1, 0, {}}});
    EXPECT_EQ(critical_message([] { dxdevice device(program_log()); }), "no usable graphics adapter");
    // An empty list means a machine without adapters, unlike clear_fake_adapters, after which
    // creation works.
    platform::test::set_fake_adapters({});
    EXPECT_EQ(critical_message([] { dxdevice device(program_log()); }), "no usable graphics adapter");
}

TEST_F(DxDeviceTest, LevelsAndResults)
{
    EXPECT_EQ(feature_level_name(0xb000), "11.0");
    EXPECT_EQ(feature_level_name(0xa100), "10.1");
    EXPECT_EQ(feature_level_name(0x9100), "9.1");
    EXPECT_EQ(feature_level_name(0xb100), "11.1");
    // 0xc000 is Direct3D's level 12.0, which the name table does not cover.
    EXPECT_EQ(feature_level_name(0xc000), "unknown");
    EXPECT_NO_THROW(check_hresult(0, "ok"));
    // Anything but zero raises, even 1, which COM counts as a success code (S_FALSE).
    EXPECT_EQ(critical_message([] { check_hresult(1, "x->Call()"); }), "x->Call() failed 1");
    EXPECT_EQ(critical_message([] { check_hresult(E_INVALIDARG, "y"); }), "y failed 2147942487");
}

TEST_F(DxDeviceTest, StateHashesAndCaches)
{
    D3D11_RASTERIZER_DESC r{};
    r.FillMode = D3D11_FILL_SOLID;
    r.CullMode = D3D11_CULL_BACK;
    r.FrontCounterClockwise = 0;
    r.DepthClipEnable = 1;
    r.ScissorEnable = r.MultisampleEnable = r.AntialiasedLineEnable = 0;
    // Pins the hash to a fixed value, so a change to the hash or to the bytes it reads shows up
    // here.
    EXPECT_EQ(state_desc_hash(r), 0x3B6D0A41u);

    // The 8-bit masks count as bytes: changing padding-free bytes changes the hash.
    D3D11_DEPTH_STENCIL_DESC a, b;
    b.StencilReadMask = 0x7F;
    EXPECT_NE(state_desc_hash(a), state_desc_hash(b));

    dxdevice device(program_log());
    ID3D11RasterizerState* first = device.get_rasterizer_state(r);
    ID3D11RasterizerState* second = device.get_rasterizer_state(r);
    EXPECT_EQ(first, second);
    // Cache + two callers.
    EXPECT_EQ(first->AddRef(), 4u);
    // The AddRef in the check was itself the fourth reference. Three releases undo it and the two
    // get calls, leaving the cache's own.
    first->Release();
    first->Release();
    second->Release();
    EXPECT_EQ(device.rasterizer_states.size(), 1u);

    D3D11_BLEND_DESC blend;
    ID3D11BlendState* b1 = device.get_blend_state(blend);
    // Changing only the last of the eight render targets must give a new state, so the whole array
    // counts in the key.
    blend.RenderTarget[7].RenderTargetWriteMask = 0;
    ID3D11BlendState* b2 = device.get_blend_state(blend);
    EXPECT_NE(b1, b2);
    EXPECT_EQ(device.blend_states.size(), 2u);
    b1->Release();
    b2->Release();

    D3D11_SAMPLER_DESC sampler;
    // Each get hands the caller a reference of its own; it can be dropped at once because the
    // cache keeps another.
    device.get_sampler_state(sampler)->Release();
    device.get_depth_stencil_state(a)->Release();
    device.get_depth_stencil_state(a)->Release();
    EXPECT_EQ(device.sampler_states.size(), 1u);
    EXPECT_EQ(device.depth_stencil_states.size(), 1u);

    // A state the layer refuses raises with the call; nothing is cached.
    platform::test::fail_call("CreateSamplerState", E_OUTOFMEMORY);
    // The descriptor has to differ from the cached one, or the cache would answer and the armed
    // failure would never be reached.
    sampler.MaxAnisotropy = 16;
    EXPECT_EQ(critical_message([&] { device.get_sampler_state(sampler); }),
              "CreateSamplerState failed 2147942414");
    EXPECT_EQ(device.sampler_states.size(), 1u);
    // The same descriptor works now that the failure is spent, which shows that the failed attempt
    // left no entry behind.
    device.get_sampler_state(sampler)->Release();
    EXPECT_EQ(device.sampler_states.size(), 2u);
}

} // namespace
