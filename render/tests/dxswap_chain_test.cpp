// Swap chains and display modes against fake outputs on the headless desktop
// (windows sit at the desktop origin).
#include "render/dxswap_chain.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/dxdevice.h"
#include "testsupport/critical_message.h"
#include "testsupport/program_log.h"
#include "util/exception.h"

namespace {

using testsupport::critical_message;

using platform::test::fake_adapter;
using platform::test::fake_output;

// Checks how outputs are picked for a window, how their modes are listed and matched, and how a
// dxswap_chain presents, resizes and changes between windowed and full screen. Fake adapters have
// to be set before enumerate_adapters or a dxdevice looks at them; tests that set none run on the
// layer's own output. mode() builds both the modes an output offers and the ones a caller wants.
// Failures are armed with fail_call just before the call they should hit, and record_calls shows
// which DXGI calls really went out. The fixture resets the platform layer around each test.
DXGI_MODE_DESC mode(UINT w, UINT h, UINT num = 60, UINT den = 1, DXGI_FORMAT format = 28,
                    UINT scaling = 0, UINT ordering = 1)
{
    DXGI_MODE_DESC m;
    m.Width = w;
    m.Height = h;
    m.RefreshRate = {num, den};
    m.Format = format;
    m.ScanlineOrdering = ordering;
    m.Scaling = scaling;
    return m;
}

LRESULT quiet_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

class DxSwapChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = quiet_procedure;
        wc.lpszClassName = "swap chain test";
        RegisterClassExA(&wc);
    }
    void TearDown() override { platform::test::reset(); }

    // On this layer the client area equals the window size, which is why a 640 x 480 window gives
    // a 640 x 480 chain. SW_SHOWNORMAL also activates the window, and present depends on that.
    HWND make_window(int width, int height)
    {
        HWND w = CreateWindowExA(0, "swap chain test", "", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                 nullptr, nullptr, nullptr, nullptr);
        ShowWindow(w, SW_SHOWNORMAL);
        return w;
    }

    // The adapter list is a temporary; the output outlives it through the reference that
    // EnumOutputs hands out.
    static std::shared_ptr<dxoutput> first_output()
    {
        IDXGIOutput* output = nullptr;
        EXPECT_EQ(enumerate_adapters().at(0)->adapter->EnumOutputs(0, &output), S_OK);
        return std::make_shared<dxoutput>(output);
    }
};

TEST_F(DxSwapChainTest, WindowOutputIsTheOneShowingMostOfIt)
{
    // An 800-wide window: 300 pixels on the first output, 500 on the second.
    fake_output left{"LEFT", RECT{-1620, 0, 300, 1080}, true, {mode(1920, 1080)}, {}};
    fake_output right{"RIGHT", RECT{300, 0, 2220, 1080}, true, {mode(1920, 1080)}, {}};
    // This rectangle covers the full 800 pixels of the window and would beat RIGHT's 500, so the
    // result shows that the false flag takes the output out of the choice.
    fake_output detached{"OFF", RECT{0, 0, 1920, 1080}, false, {mode(1920, 1080)}, {}};
    fake_output far{"FAR", RECT{5000, 0, 6920, 1080}, true, {mode(1920, 1080)}, {}};
    platform::test::set_fake_adapters({{"A", 1, 1 << 30, {left, right, detached}},
                                       {"B", 2, 1 << 20, {far}}});
    HWND window = make_window(800, 600);
    const auto adapters = enumerate_adapters();
    EXPECT_EQ(adapters[0]->find_window_output(window)->get_name(), "RIGHT");
    EXPECT_EQ(adapters[1]->find_window_output(window), nullptr);
    EXPECT_EQ(adapters[0]->find_window_output(nullptr), nullptr); // no window rectangle

    // With no output under the window, full-screen creation reports false instead of raising an
    // error, and leaves no half-made chain on the device.
    platform::test::set_fake_adapters({{"B", 2, 1 << 20, {far}}});
    dxdevice device(program_log());
    EXPECT_FALSE(device.create_full_screen_swap_chain(window, 1920, 1080, 60, 1));
    EXPECT_EQ(device.swap_chain, nullptr);
}

TEST_F(DxSwapChainTest, ModeLists)
{
    fake_output o{"O", RECT{0, 0, 1920, 1080}, true,
                  {mode(1280, 720), mode(1920, 1080), mode(640, 480, 60, 1, 28, 0, 2),
                   mode(1080, 1920), mode(1600, 1200), mode(1920, 1080, 75)},
                  {mode(800, 600, 60, 1, 24)}};
    platform::test::set_fake_adapters({{"A", 1, 1 << 30, {o}}});
    const auto output = first_output();
    const auto modes = output->get_display_modes();
    ASSERT_EQ(modes.size(), 6u); // the interlaced one is gone, format 24 comes last
    EXPECT_EQ(modes.back().Format, 24);
    // 1080 x 1920 has the same number of pixels, so this also fixes which of the two wins.
    EXPECT_EQ(output->get_max_resolution(), std::make_pair(1920, 1080));
    // The two 1920 x 1080 rates collapse into one entry, and 640 x 480 is missing because its sole
    // mode is interlaced.
    const std::set<std::pair<int, int>> expected{{800, 600}, {1080, 1920}, {1280, 720},
                                                 {1600, 1200}, {1920, 1080}};
    EXPECT_EQ(output->get_resolutions(), expected);

    // E_FAIL is printed unsigned in this message; the SetFullscreenState message shows the same
    // code as -2147467259.
    platform::test::fail_call("GetDisplayModeList", E_FAIL);
    EXPECT_EQ(critical_message([&] { output->get_display_modes(); }),
              "output->GetDisplayModeList(format,0,&count,nullptr) failed 2147500037");
}

TEST_F(DxSwapChainTest, MatchMode)
{
    // The last mode has a zero denominator, so rate comparison must cope with 50/0 without
    // choosing it. For a wanted 60 Hz, 59950/1000 is 0.05 away and 75/1 is 15 away.
    fake_output o{"O", RECT{0, 0, 1920, 1080}, true,
                  {mode(1360, 768), mode(1280, 800), mode(1920, 1080, 59950, 1000),
                   mode(1920, 1080, 75, 1), mode(1920, 1080, 50, 0)},
                  {}};
    platform::test::set_fake_adapters({{"A", 1, 1 << 30, {o}}});
    const auto output = first_output();
    // Expected results: 1366 x 768 goes to the nearest size, 1360 x 768; format 24 falls back to
    // 28, the one on offer; size 0 x 0 gives 1920 x 1080, not the smallest mode; and a 0/0 rate
    // stays 0/0 although the matched mode runs at 60/1. Wanted scaling 2 comes back as the listed
    // 0.
    struct row {
        DXGI_MODE_DESC wanted;
        UINT width, height, num, den;
        DXGI_FORMAT format;
        UINT scaling;
    } rows[] = {
        {mode(1366, 768, 60, 1, 28, 2), 1360, 768, 60, 1, 28, 0},
        {mode(1920, 1080, 60, 1, 28, 2), 1920, 1080, 59950, 1000, 28, 0},
        {mode(1920, 1080, 60, 1, 24, 2), 1920, 1080, 59950, 1000, 28, 0},
        {mode(0, 0, 60, 1, 28, 0), 1920, 1080, 59950, 1000, 28, 0},
        {mode(1280, 790, 0, 0, 28, 0), 1280, 800, 0, 0, 28, 0},
    };
    for (const row& r : rows) {
        const DXGI_MODE_DESC m = output->match_mode(r.wanted);
        EXPECT_EQ(m.Width, r.width) << r.wanted.Width;
        EXPECT_EQ(m.Height, r.height) << r.wanted.Width;
        EXPECT_EQ(m.RefreshRate.Numerator, r.num) << r.wanted.Width;
        EXPECT_EQ(m.RefreshRate.Denominator, r.den) << r.wanted.Width;
        EXPECT_EQ(m.Format, r.format);
        EXPECT_EQ(m.Scaling, r.scaling);
        EXPECT_EQ(m.ScanlineOrdering, r.wanted.ScanlineOrdering);
    }
    EXPECT_EQ(critical_message([&] { output->match_mode(mode(1920, 1080, 60, 1, 87)); }),
              "can not match mode format 87");
    // Scaling 2 is accepted in the rows above, but 1 is refused outright.
    EXPECT_EQ(critical_message([&] { output->match_mode(mode(1920, 1080, 60, 1, 28, 1)); }),
              "can not match mode scaling 1");
}

TEST_F(DxSwapChainTest, WindowedChainPresentsOnlyWhenActive)
{
    HWND window = make_window(640, 480);
    dxdevice device(program_log());
    device.create_windowed_swap_chain(window);
    dxswap_chain& chain = *device.swap_chain;
    EXPECT_EQ(chain.width, 640);
    EXPECT_EQ(chain.height, 480);
    EXPECT_EQ(chain.format, 28);
    // The back buffer can be drawn to but has no shader view, so the chain cannot be sampled like
    // a texture.
    EXPECT_EQ(chain.get_view(device), nullptr);
    EXPECT_NE(chain.get_back_buffer(device), nullptr);
    EXPECT_EQ(chain.get_back_buffer(device), chain.get_resource(device));

    // Recording starts after the chain exists, which keeps creation calls out of the list compared
    // below.
    platform::test::record_calls(true);
    EXPECT_TRUE(chain.present(1));
    // An occluded window is an ordinary outcome: present returns false and raises nothing.
    platform::test::fail_call("Present", DXGI_STATUS_OCCLUDED);
    EXPECT_FALSE(chain.present(1));
    // 0x087A0002 has its top bit clear, so a plain FAILED test would let it through; present has
    // to report it all the same.
    platform::test::fail_call("Present", 0x087A0002);
    EXPECT_EQ(critical_message([&] { chain.present(0); }), "present failed 142213122");
    HWND other = make_window(10, 10); // now the active one
    // Four presents were asked for but three are recorded: with another window active, present
    // returns false before it reaches DXGI.
    EXPECT_FALSE(chain.present(1));
    EXPECT_EQ(platform::test::recorded_calls(),
              (std::vector<std::string>{"Present(1)", "Present(1)", "Present(0)"}));
    DestroyWindow(other);

    // Windowed resizes always reach the window.
    EXPECT_TRUE(chain.resize_target(800, 600, 60, 1));
    EXPECT_TRUE(chain.resize_target(800, 600, 60, 1));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    // A size of 0 x 0 means the window's client area, here the 800 x 600 set above. DXGI wants
    // references to the old buffers released before ResizeBuffers, so the render target view has
    // to be made anew afterwards.
    chain.resize_buffers(0, 0);
    EXPECT_EQ(chain.width, 800);
    EXPECT_EQ(chain.height, 600);
    EXPECT_NE(chain.render_target_view.get(), nullptr);
    platform::test::fail_call("ResizeBuffers", E_OUTOFMEMORY);
    EXPECT_EQ(critical_message([&] { chain.resize_buffers(16, 16); }),
              "ResizeBuffers failed -2147024882");
}

TEST_F(DxSwapChainTest, ExclusiveFullScreenChanges)
{
    HWND window = make_window(640, 480);
    dxdevice device(program_log());
    ASSERT_TRUE(device.create_full_screen_swap_chain(window, 1600, 900, 60, 1));
    dxswap_chain& chain = *device.swap_chain;
    DXGI_SWAP_CHAIN_DESC desc;
    chain.chain->GetDesc(&desc);
    EXPECT_FALSE(desc.Windowed);
    EXPECT_EQ(desc.BufferCount, 2u);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1600);
    EXPECT_EQ(client.bottom, 900);

    // The chain is already full screen, so this returns false even though the size differs; a new
    // mode goes through resize_target. There, unlike in a window, repeating the current mode is
    // skipped and gives false.
    EXPECT_FALSE(chain.set_full_screen(1280, 720, 60, 1));
    EXPECT_TRUE(chain.resize_target(1280, 720, 60, 1));
    EXPECT_FALSE(chain.resize_target(1280, 720, 60, 1));
    EXPECT_EQ(chain.refresh_numerator, 60u);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1280);

    EXPECT_TRUE(chain.set_windowed());
    // Two results of SetFullscreenState raise no error: with a mode change in progress
    // set_windowed gives false, and with the mode not currently available set_full_screen still
    // gives true. E_FAIL does raise, and the next set_windowed succeeds.
    platform::test::fail_call("SetFullscreenState", DXGI_STATUS_MODE_CHANGE_IN_PROGRESS);
    EXPECT_FALSE(chain.set_windowed());
    platform::test::fail_call("SetFullscreenState", DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    EXPECT_TRUE(chain.set_full_screen(1024, 768, 60, 1));
    platform::test::fail_call("SetFullscreenState", E_FAIL);
    EXPECT_EQ(critical_message([&] { chain.set_windowed(); }), "SetFullscreenState failed -2147467259");
    EXPECT_TRUE(chain.set_windowed());
    chain.chain->GetDesc(&desc);
    EXPECT_TRUE(desc.Windowed);
    EXPECT_TRUE(chain.set_full_screen(1024, 768, 60, 1));
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(chain.get_containing_output()->get_name(), "headless");

    // A minimised window lies on no output: the wanted mode goes out unmatched.
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(chain.get_containing_output(), nullptr);
    // The log must hold ResizeTarget with the exact 1366 x 768 and nothing else.
    platform::test::record_calls(true);
    EXPECT_TRUE(chain.resize_target(1366, 768, 60, 1));
    EXPECT_EQ(platform::test::recorded_calls(), std::vector<std::string>{"ResizeTarget(1366,768)"});
}

} // namespace
