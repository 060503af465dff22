// DXGI half of the graphics layer: headless outputs and modes, swap chains on
// headless windows, emulated full screen and captured presents.
#include "platform/dxgi.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/d3d11.h"
#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::scoped_env;

// Shared by the window procedure and the tests as one flat list, so comparing the whole vector
// checks the number and order of size messages as well as their values. SetUp empties it, and a
// test empties it again just before the step it measures.
std::vector<UINT> window_sizes; // WM_SIZE width, height pairs

LRESULT size_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The client size comes packed in lparam, width in the low 16 bits and height in the next 16.
    // For 1280x720 that is 0x02D00500, giving 0x0500 = 1280 and 0x02D0 = 720. The message still
    // goes on to the default procedure afterwards.
    if (message == WM_SIZE) {
        window_sizes.push_back(static_cast<UINT>(lparam & 0xFFFF));
        window_sizes.push_back(static_cast<UINT>((lparam >> 16) & 0xFFFF));
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

class Dxgi : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::test::reset();
        window_sizes.clear();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = size_procedure;
        wc.lpszClassName = "dxgi test";
        RegisterClassExA(&wc);
    }
    void TearDown() override { platform::test::reset(); }

    static HWND make_window()
    {
        // All four position and size arguments are left at the default, so a test that wants a
        // known client size has to set BRX_CLIENT_SIZE before calling this.
        HWND w = CreateWindowExA(0, "dxgi test", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 nullptr, nullptr);
        ShowWindow(w, SW_SHOWNORMAL);
        return w;
    }

    // Builds a new factory on each call, so the display setting must be in the environment first.
    // It also checks that adapter 0 is the only one. The factory and adapter are released here,
    // which means the returned outputs have to stay usable without them; the caller owns one
    // reference to each output.
    static std::vector<IDXGIOutput*> outputs()
    {
        IDXGIFactory* factory = nullptr;
        EXPECT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IDXGIAdapter* adapter = nullptr;
        IDXGIAdapter* second = nullptr;
        EXPECT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
        EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
        EXPECT_EQ(second, nullptr);
        factory->Release();
        std::vector<IDXGIOutput*> list;
        IDXGIOutput* output = nullptr;
        // The first index that does not return S_OK ends the list, so a setting without outputs
        // gives an empty vector instead of a failed check.
        for (UINT i = 0; adapter->EnumOutputs(i, &output) == S_OK; ++i)
            list.push_back(output);
        adapter->Release();
        return list;
    }
};

TEST_F(Dxgi, HeadlessDisplaySetting)
{
    // The size and rate columns describe the first mode, which is also the desktop size. A count
    // of 0 modes means that no output is expected at all, and the remaining columns of that row
    // are not looked at.
    struct row {
        const char* setting;
        size_t modes;
        UINT width, height, numerator, denominator;
    } rows[] = {
        {nullptr, 4, 1920, 1080, 60, 1},
        {"800x600@75", 1, 800, 600, 75, 1},
        {"2560x1440@60000/1001,1280x720@60", 2, 2560, 1440, 60000, 1001},
        {"800x600", 4, 1920, 1080, 60, 1},          // malformed: the default
        {"800x600@60,junk", 4, 1920, 1080, 60, 1},  // malformed: the default
        {"none", 0, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        scoped_env display("BRX_HEADLESS_DISPLAY", r.setting);
        const auto list = outputs();
        // With "none" the output itself is missing, rather than present with an empty mode list.
        // The early continue also keeps list[0] below from being reached on an empty vector.
        if (r.modes == 0) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << (r.setting ? r.setting : "default");
        DXGI_OUTPUT_DESC desc;
        list[0]->GetDesc(&desc);
        EXPECT_EQ(std::u16string(desc.DeviceName), u"headless");
        EXPECT_TRUE(desc.AttachedToDesktop);
        EXPECT_EQ(desc.DesktopCoordinates.left, 0);
        EXPECT_EQ(desc.DesktopCoordinates.right, static_cast<LONG>(r.width));
        EXPECT_EQ(desc.DesktopCoordinates.bottom, static_cast<LONG>(r.height));
        UINT count = 0;
        // Two calls are needed: a null array asks only for the count, which then sizes the vector
        // that the second call fills.
        ASSERT_EQ(list[0]->GetDisplayModeList(28, 0, &count, nullptr), S_OK);
        ASSERT_EQ(count, r.modes);
        std::vector<DXGI_MODE_DESC> modes(count);
        ASSERT_EQ(list[0]->GetDisplayModeList(28, 0, &count, modes.data()), S_OK);
        EXPECT_EQ(modes[0].Width, r.width);
        EXPECT_EQ(modes[0].RefreshRate.Numerator, r.numerator);
        EXPECT_EQ(modes[0].RefreshRate.Denominator, r.denominator);
        EXPECT_EQ(modes[0].ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE);
        // A format without modes is still a success with a count of 0, so callers have to look at
        // the count and not just at the result.
        EXPECT_EQ(list[0]->GetDisplayModeList(24, 0, &count, nullptr), S_OK);
        EXPECT_EQ(count, 0u);
        if (r.modes > 1) {
            // The count goes in as the room available and comes out as the number written.
            // Claiming room for one entry when there are two or four must report
            // DXGI_ERROR_MORE_DATA and leave the count at 1. A list with a single mode cannot fall
            // short, hence the condition above.
            count = 1;
            EXPECT_EQ(list[0]->GetDisplayModeList(28, 0, &count, modes.data()), DXGI_ERROR_MORE_DATA);
            EXPECT_EQ(count, 1u);
        }
        // Release returns the references that remain, so 0 shows that the description and mode
        // queries kept none and that the caller held the last one.
        for (IDXGIOutput* o : list)
            EXPECT_EQ(o->Release(), 0u);
    }
}

TEST_F(Dxgi, WindowsTakeTheClientSizeSettingAndMaximiseOverTheFirstOutput)
{
    // Both settings are made before the window exists, because its first client size is checked
    // straight after creation.
    scoped_env size("BRX_CLIENT_SIZE", "640x360");
    scoped_env display("BRX_HEADLESS_DISPLAY", "1600x900@60,800x600@60");
    HWND window = make_window();
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 360);
    // Maximising replaces the configured 640x360 with the first listed mode, 1600x900; the second
    // entry, 800x600, plays no part.
    ShowWindow(window, SW_SHOWMAXIMIZED);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1600);
    EXPECT_EQ(client.bottom, 900);
}

// Reads an 8-bit RGB PNG: width, height and the pixels row by row.
bool read_png(const std::string& path, png_uint_32& width, png_uint_32& height,
              std::vector<unsigned char>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // No error handlers were given to libpng, so a decoding error jumps back to this point with a
    // non-zero value. The block is then skipped and control goes on to the cleanup, which frees
    // the read structures and closes the file on both paths.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        ok = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB;
        // Three bytes a pixel and no row padding: a 4x2 image takes 24 bytes, and row y starts at
        // y * 12.
        rgb.resize(width * height * 3);
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, &rgb[y * width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

TEST_F(Dxgi, SwapChainPresentsCaptureTheBackBufferTopRowFirst)
{
    testsupport::temp_dir root;
    // A capture folder that does not exist yet, parents and all, is made.
    const std::string frames = root.file("frames/run");
    scoped_env capture("BRX_CAPTURE_DIR", frames.c_str());
    scoped_env size("BRX_CLIENT_SIZE", "4x2");
    HWND window = make_window();
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, 0, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, &context),
              S_OK);
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Width and height are deliberately not filled in, as the checks after creation depend on both
    // being 0 at that point.
    DXGI_SWAP_CHAIN_DESC desc;
    desc.BufferDesc.Format = 28;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    IDXGISwapChain* chain = nullptr;
    // The description is written to as well as read: the size that the chain settles on comes back
    // in it, here 4x2 from the client area.
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, 4u); // 0 took the client size
    EXPECT_EQ(desc.BufferDesc.Height, 2u);

    // A red row over a blue one, copied into the back buffer.
    const unsigned char texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                    0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    D3D11_TEXTURE2D_DESC td;
    td.Width = 4;
    td.Height = 2;
    td.Format = 28;
    td.Usage = D3D11_USAGE_IMMUTABLE;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The row pitch is 16 bytes, 4 texels of 4 bytes each. The last value is a depth pitch, which
    // has no meaning for a 2D texture.
    D3D11_SUBRESOURCE_DATA init{texels, 16, 0};
    ID3D11Texture2D* source = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&td, &init, &source), S_OK);
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
    // CopyResource needs matching dimensions and compatible formats, which is why the source
    // repeats the chain's 4x2 size and format number.
    context->CopyResource(back, source);

    // Recording covers just the next two presents, so the frame count must be exactly 2. They use
    // sync intervals 0 and 1, and both have to be captured.
    platform::test::record_calls(true);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    EXPECT_EQ(chain->Present(1, 0), S_OK);
    platform::test::record_calls(false);
    EXPECT_EQ(platform::test::recorded_frame_counts().size(), 2u) << "each present ends a frame";
    // An injected result must reach the caller unchanged and must keep the frame from being
    // captured.
    platform::test::fail_call("Present", DXGI_STATUS_OCCLUDED);
    EXPECT_EQ(chain->Present(1, 0), DXGI_STATUS_OCCLUDED); // nothing written
    // A minimised window is expected to give the same status. Of the four presents only the two
    // successful ones leave files, numbered from 1, so present3.png must not exist.
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(chain->Present(1, 0), DXGI_STATUS_OCCLUDED);

    png_uint_32 w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(read_png(root.file("frames/run/present1.png"), w, h, rgb));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(std::vector<unsigned char>(rgb.begin(), rgb.begin() + 3), (std::vector<unsigned char>{255, 0, 0}));
    // Byte 12 is the start of the second row, after 4 pixels of 3 bytes. Blue here and red at byte
    // 0 show both that the top row is stored first and that the channels are not swapped.
    EXPECT_EQ(std::vector<unsigned char>(rgb.begin() + 12, rgb.begin() + 15), (std::vector<unsigned char>{0, 0, 255}));
    EXPECT_TRUE(read_png(root.file("frames/run/present2.png"), w, h, rgb));
    EXPECT_FALSE(read_png(root.file("frames/run/present3.png"), w, h, rgb));

    for (IUnknown* o : std::initializer_list<IUnknown*>{back, source, chain, factory, context, device})
        o->Release();
}

// The files of a folder, by name.
std::vector<std::string> file_names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With an error_code the iterator does not throw for a folder that cannot be opened, so a
    // missing folder reads as an empty list. Directory order is unspecified, hence the sort; it is
    // by text, which would put step10.png before step3.png.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Dxgi, ShotsAtStepsAreThePresentsAfterThoseStepsAndAloneInTheCaptureFolder)
{
    testsupport::temp_dir root;
    const std::string shots = root.file("shots");
    scoped_env capture("BRX_CAPTURE_DIR", shots.c_str());
    // Out of order, with a duplicate and a word that is no number, so that the parsed list must
    // come out as 1, 3, 5.
    scoped_env steps("BRX_SHOT_AT_STEPS", "3,1,x,5,1");
    scoped_env quit("BRX_QUIT_AFTER_STEPS", "5");
    scoped_env size("BRX_CLIENT_SIZE", "4x2");
    // The variables have just changed, so the settings are read again before they are checked and
    // before the chain is made.
    platform::reload_settings();
    EXPECT_EQ(platform::settings().shot_at_steps, (std::vector<int>{1, 3, 5}));
    HWND window = make_window();
    ID3D11Device* device = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, 0, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr),
              S_OK);
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC desc;
    desc.BufferDesc.Format = 28;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    IDXGISwapChain* chain = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);

    EXPECT_EQ(chain->Present(0, 0), S_OK); // before any step: no shot, and no present file either
    platform::step_finished(1);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    EXPECT_EQ(chain->Present(0, 0), S_OK); // a step gets one shot
    // Step 2 is not in the list, so the present after it must leave no file.
    platform::step_finished(2);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    // A listed step whose frame presents after the next step finished keeps its shot.
    platform::step_finished(3);
    platform::step_finished(4);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    // Zero and negative steps are not in the list either, and the present that follows them must
    // add nothing.
    platform::step_finished(0);
    platform::step_finished(-3);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    // Six presents have produced two files. This is checked before step 5 because that shot has to
    // come from step_finished itself, with no present after it.
    EXPECT_EQ(file_names(shots), (std::vector<std::string>{"step1.png", "step3.png"}));
    // The run ends at step 5 before another present: the frame presented last is its shot.
    platform::step_finished(5);
    EXPECT_EQ(file_names(shots), (std::vector<std::string>{"step1.png", "step3.png", "step5.png"}));
    png_uint_32 w = 0, h = 0;
    std::vector<unsigned char> rgb;
    EXPECT_TRUE(read_png(root.file("shots/step3.png"), w, h, rgb));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);

    for (IUnknown* o : std::initializer_list<IUnknown*>{chain, factory, device})
        o->Release();
}

TEST_F(Dxgi, FullScreenIsEmulatedByWindowSizes)
{
    HWND window = make_window();
    ID3D11Device* device = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, 0, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              S_OK);
    IDXGIFactory* factory = nullptr;
    CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
    DXGI_SWAP_CHAIN_DESC desc;
    desc.BufferDesc.Width = 1280;
    desc.BufferDesc.Height = 720;
    desc.BufferDesc.RefreshRate = {60, 1};
    desc.BufferDesc.Format = 28;
    desc.OutputWindow = window;
    desc.Windowed = FALSE;
    IDXGISwapChain* chain = nullptr;
    // Creating and showing the window may already have sent size messages. Clearing them leaves
    // only those from creating the chain, which must be one pair, 1280 by 720.
    window_sizes.clear();
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
    EXPECT_EQ(window_sizes, (std::vector<UINT>{1280, 720}));
    BOOL full = FALSE;
    chain->GetFullscreenState(&full, nullptr);
    EXPECT_TRUE(full);

    EXPECT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
    // A copy is changed, so desc keeps its 1280x720 for the second chain further down.
    DXGI_MODE_DESC mode = desc.BufferDesc;
    mode.Width = 1024;
    mode.Height = 768;
    window_sizes.clear();
    EXPECT_EQ(chain->ResizeTarget(&mode), S_OK);
    EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    // ResizeTarget sizes the window once while windowed, and entering full screen sizes it again.
    // The second pair shows that full screen takes the latest target, 1024x768, and does not fall
    // back to the 1280x720 of creation.
    EXPECT_EQ(window_sizes, (std::vector<UINT>{1024, 768, 1024, 768}));
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(chain->GetContainingOutput(&output), S_OK);
    output->Release();

    // Set only after the first chain has found its output. The second chain gets a new factory and
    // device created under this setting, while the window is shared.
    scoped_env none("BRX_HEADLESS_DISPLAY", "none");
    IDXGISwapChain* other = nullptr;
    IDXGIFactory* bare = nullptr;
    ID3D11Device* lone = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, 0, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &lone,
                                nullptr, nullptr),
              S_OK);
    CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&bare));
    desc.Windowed = TRUE;
    ASSERT_EQ(bare->CreateSwapChain(lone, &desc, &other), S_OK);
    // Lacking any output, the call fails and hands out no reference, so output is not released a
    // second time.
    EXPECT_EQ(other->GetContainingOutput(&output), DXGI_ERROR_UNSUPPORTED);
    for (IUnknown* o : std::initializer_list<IUnknown*>{other, bare, lone, chain, factory, device})
        o->Release();
}

} // namespace
