// DXGI factory, adapters, outputs and swap chains, and the graphics test API.
//
// The back buffer is an offscreen RGBA8 texture; presenting copies it out
// (BRX_CAPTURE_DIR) and, with a window backend, onto the window. Exclusive
// full screen is a flag of the swap chain: entering it and ResizeTarget give
// the window the mode's size.
#include "platform/dxgi.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/d3d11.h"
#include "platform/d3d11_test.h"
#include "platform/file.h"
#include "platform/gl_context.h"
#include "platform/graphics_internal.h"
#include "platform/sdl_window.h"
#include "platform/window.h"

namespace {

using platform::detail::counted;
using platform::test::fake_adapter;
using platform::test::fake_output;

// Used when BRX_HEADLESS_DISPLAY is unset, empty or unreadable. The first entry gives the desktop
// size, so the order matters. headless_outputs restarts its parse on this text after an error, so
// each entry here has to pass parse_mode or that loop would not end.
constexpr const char* default_headless_display = "1920x1080@60,1600x900@60,1280x720@60,1024x768@60";

// The settings and logs of the test API, shared by all factories and swap chains. Hold mutex for
// every member except recording, which is atomic so that a call can test it without locking.
struct test_state {
    std::mutex mutex;
    // Kept apart from the list, so that an empty fake list means a machine with no adapter and not
    // a return to the real one.
    bool fakes = false;
    std::vector<fake_adapter> adapters;
    // Call name to the result it must return and the number of calls still to be given it;
    // forced_result counts down and erases the entry.
    std::map<std::string, std::pair<HRESULT, int>> forced;
    std::atomic<bool> recording{false};
    std::vector<std::string> records;
};

test_state& tests()
{
    // Made on first use, so code that runs during static initialization can already reach it.
    static test_state s;
    return s;
}

// Widens each byte to one 16-bit unit without decoding it. capacity counts the terminator and must
// be at least 1: with 32, at most 31 units of text are kept and the rest is cut off.
void copy_name(WCHAR* out, size_t capacity, const std::string& text)
{
    size_t i = 0;
    // The cast to unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (; i + 1 < capacity && i < text.size(); ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

// "WxH@R" or "WxH@N/D".
bool parse_mode(const std::string& text, DXGI_MODE_DESC& mode)
{
    unsigned w = 0, h = 0, n = 0, d = 1;
    char tail = 0;
    // "1920x1080@60" fills three fields and leaves d at 1, giving the rate 60/1;
    // "1920x1080@60000/1001" fills four. A character after the denominator lands in tail and makes
    // five, which is refused.
    const int fields = std::sscanf(text.c_str(), "%ux%u@%u/%u%c", &w, &h, &n, &d, &tail);
    // mode is written only after this check, so a refused text leaves the caller's structure
    // alone. Sizes run from 1 to 32768, and a zero denominator is refused because the rate is a
    // fraction.
    if ((fields != 3 && fields != 4) || w == 0 || h == 0 || d == 0 || w > 32768 || h > 32768)
        return false;
    mode.Width = w;
    mode.Height = h;
    mode.RefreshRate = {n, d};
    mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    mode.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
    mode.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    return true;
}

// The headless outputs: none, or one named "headless" whose first mode is
// the desktop at (0, 0).
std::vector<fake_output> headless_outputs()
{
    const char* env = std::getenv("BRX_HEADLESS_DISPLAY");
    std::string text = env && *env ? env : default_headless_display;
    if (text == "none")
        return {};
    fake_output out;
    out.name = "headless";
    size_t start = 0;
    // The <= lets an empty last entry be seen: in "800x600@60," the comma is at 10, start becomes
    // 11, equal to the size, and the empty piece fails to parse. Without a trailing comma, start
    // ends one past the size and the loop stops.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        DXGI_MODE_DESC mode;
        if (!parse_mode(text.substr(start, comma - start), mode)) {
            std::fprintf(stderr, "BRX_HEADLESS_DISPLAY=%s is not a list of WxH@R modes; ignored\n",
                         text.c_str());
            // One bad entry drops the whole list, including the modes already read, and the loop
            // starts again on the default text.
            text = default_headless_display;
            out.modes.clear();
            start = 0;
            continue;
        }
        out.modes.push_back(mode);
        start = comma + 1;
    }
    // modes[0] exists here: the loop body runs at least once, and it is left only after an entry
    // has been added.
    out.desktop = RECT{0, 0, static_cast<LONG>(out.modes[0].Width),
                       static_cast<LONG>(out.modes[0].Height)};
    return {out};
}

// The window backend's displays as outputs.
std::vector<fake_output> window_outputs()
{
    // Each display counts as attached, which GetContainingOutput needs before it considers an
    // output. The last list, modes_24, stays empty, so asking for format 24 finds no modes.
    std::vector<fake_output> outputs;
    for (const platform::detail::display_info& d : platform::detail::backend_displays())
        outputs.push_back({d.name, d.bounds, true, d.modes, {}});
    return outputs;
}

// Fakes win over everything else. The result is a copy, so a factory keeps its list when the fakes
// change later.
std::vector<fake_adapter> current_adapters()
{
    {
        // The lock ends with this block and is not held during the GL and window backend calls
        // below.
        test_state& t = tests();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.fakes)
            return t.adapters;
    }
    fake_adapter real;
    real.description = platform::gl_renderer();
    real.dedicated_memory = platform::gl_video_memory();
    real.outputs = platform::detail::window_backend() ? window_outputs() : headless_outputs();
    return {real};
}

// Holds its own copy of the output's data, so it stays usable after the adapter or factory it came
// from is released.
class output_impl : public counted<IDXGIOutput> {
public:
    explicit output_impl(fake_output data) : data_(std::move(data)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!(riid == IID_IUnknown || riid == IID_IDXGIOutput))
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDXGIOutput*>(this);
        return S_OK;
    }
    HRESULT GetParent(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        *desc = DXGI_OUTPUT_DESC{};
        copy_name(desc->DeviceName, 32, data_.name);
        desc->DesktopCoordinates = data_.desktop;
        desc->AttachedToDesktop = data_.attached ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT GetDisplayModeList(DXGI_FORMAT format, UINT, UINT* count,
                               DXGI_MODE_DESC* modes) override
    {
        // Written by forced_result only when that returns true, so it is read only then; the other
        // methods use the same pattern.
        HRESULT forced;
        if (!count)
            return DXGI_ERROR_INVALID_CALL;
        if (platform::detail::forced_result("GetDisplayModeList", forced))
            return forced;
        const std::vector<DXGI_MODE_DESC> empty;
        // Only formats 28 and 24 have lists. For another format the list is empty, and the call
        // succeeds with a count of 0.
        const auto& list = format == 28 ? data_.modes : format == 24 ? data_.modes_24 : empty;
        if (!modes) {
            *count = static_cast<UINT>(list.size());
            return S_OK;
        }
        // With the four default modes and room for two, the first two are copied, *count becomes 2
        // and the result is DXGI_ERROR_MORE_DATA. With room for ten, *count becomes 4 and the
        // result is S_OK.
        const UINT n = std::min<UINT>(*count, static_cast<UINT>(list.size()));
        std::copy(list.begin(), list.begin() + n, modes);
        *count = n;
        return n < list.size() ? DXGI_ERROR_MORE_DATA : S_OK;
    }
    const fake_output& data() const { return data_; }

private:
    fake_output data_;
};

class factory_impl;

class adapter_impl : public counted<IDXGIAdapter> {
public:
    explicit adapter_impl(fake_adapter data) : data_(std::move(data)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!(riid == IID_IUnknown || riid == IID_IDXGIAdapter))
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDXGIAdapter*>(this);
        return S_OK;
    }
    HRESULT GetParent(REFIID riid, void** parent) override
    {
        // Gives a new factory, not the one that listed this adapter, so its adapter list is
        // gathered afresh and may differ.
        return CreateDXGIFactory(riid, parent);
    }
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        if (!output)
            return DXGI_ERROR_INVALID_CALL;
        *output = nullptr;
        // Callers count index up from 0 until this result ends the list. On success the new
        // object's single reference belongs to the caller.
        if (index >= data_.outputs.size())
            return DXGI_ERROR_NOT_FOUND;
        *output = new output_impl(data_.outputs[index]);
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        *desc = DXGI_ADAPTER_DESC{};
        copy_name(desc->Description, 128, data_.description);
        desc->DeviceId = data_.device_id;
        desc->DedicatedVideoMemory = static_cast<SIZE_T>(data_.dedicated_memory);
        return S_OK;
    }
    const fake_adapter& data() const { return data_; }

private:
    fake_adapter data_;
};

// Area shared by two rectangles, 0 when they are apart: the side that does not meet comes out
// negative and is raised to 0. (0,0)-(1920,1080) and (1820,0)-(2020,100) share 100 by 100, so
// 10000.
LONG overlap(const RECT& a, const RECT& b)
{
    const long long w = std::max(0L, static_cast<long>(std::min(a.right, b.right) - std::max(a.left, b.left)));
    const long long h = std::max(0L, static_cast<long>(std::min(a.bottom, b.bottom) - std::max(a.top, b.top)));
    // The product is formed in 64 bits and capped, so a huge overlap stays a large positive LONG
    // instead of wrapping to a negative one.
    return static_cast<LONG>(std::min<long long>(w * h, 0x7FFFFFFF));
}

// rgba must hold width * height pixels of 4 bytes with no padding between rows. Alpha is dropped
// and the file is 8-bit RGB, so transparency in the back buffer does not show in a shot.
bool write_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before setjmp, so a jump back from libpng does not skip its construction or
    // destruction.
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    bool ok = png && info;
    // With no error handler given, libpng reports an error by jumping back to this setjmp with a
    // nonzero value. That leads to the else branch, and the cleanup below then runs for success
    // and failure alike.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                std::memcpy(&row[x * 3], &rgba[(static_cast<size_t>(y) * width + x) * 4], 3);
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    } else {
        ok = false;
    }
    // Either struct may be null when its creation failed, so each is passed only if it exists.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(file);
    return ok;
}

// Number of the next presentN.png, counted across all swap chains and restarted at 1 by
// reset_graphics.
int next_capture = 1;
int last_shot_frame = 0; // the frame whose shot is written, so a frame gets one
// A step count of BRX_SHOT_AT_STEPS that was reached and awaits its present; 0: none.
std::atomic<int64_t> pending_step_shot{0};
class swap_chain_impl;
// Holds no reference: the chain's destructor and reset_graphics set it to null, and step_finished
// checks for that before using it.
swap_chain_impl* last_presenter = nullptr; // the chain that presented last, on the presenting thread

// Keeps one reference to its device and one to its back buffer. Full screen is no more than
// desc_.Windowed being FALSE, together with the window size set through set_window_client_size.
class swap_chain_impl : public counted<IDXGISwapChain> {
public:
    // Takes over the caller's reference to buffer but adds its own to device, so the caller must
    // still release the device and must not release the buffer.
    swap_chain_impl(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc, ID3D11Texture2D* buffer)
        : device_(device), desc_(desc), buffer_(buffer)
    {
        device_->AddRef();
    }
    ~swap_chain_impl() override
    {
        // Without this, step_finished could call shoot_last_frame on a destroyed chain.
        if (last_presenter == this)
            last_presenter = nullptr;
        if (buffer_)
            buffer_->Release();
        device_->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!(riid == IID_IUnknown || riid == IID_IDXGISwapChain))
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDXGISwapChain*>(this);
        return S_OK;
    }
    HRESULT GetParent(REFIID riid, void** parent) override { return CreateDXGIFactory(riid, parent); }
    HRESULT Present(UINT sync_interval, UINT flags) override
    {
        HRESULT forced;
        // Recording comes before the forced result, so a call that is made to fail still appears
        // in the log.
        if (platform::detail::recording()) {
            platform::detail::record("Present(" + std::to_string(sync_interval) + ")");
            platform::test::recorded_call call;
            call.kind = platform::test::call_kind::present;
            call.call = "Present";
            platform::detail::record_call(std::move(call));
        }
        if (platform::detail::forced_result("Present", forced))
            return forced;
        // A window with no client area, such as a minimized one, skips the capture as well. A
        // pending step shot then stays pending until a present that has something to show.
        RECT client;
        if (!GetClientRect(desc_.OutputWindow, &client) || client.right <= 0 || client.bottom <= 0)
            return DXGI_STATUS_OCCLUDED;
        capture();
        platform::detail::present_to_window(device_, buffer_, desc_.OutputWindow);
        last_presenter = this;
        return S_OK;
    }
    HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override
    {
        if (!surface)
            return DXGI_ERROR_INVALID_CALL;
        *surface = nullptr;
        // Buffer 0 is the only one reachable, whatever BufferCount says. The caller gets its own
        // reference through QueryInterface.
        if (index != 0 || !buffer_)
            return DXGI_ERROR_INVALID_CALL;
        return buffer_->QueryInterface(riid, surface);
    }
    HRESULT SetFullscreenState(BOOL full_screen, IDXGIOutput*) override
    {
        HRESULT forced;
        if (platform::detail::recording())
            platform::detail::record(full_screen ? "SetFullscreenState(1)" : "SetFullscreenState(0)");
        if (platform::detail::forced_result("SetFullscreenState", forced))
            return forced;
        // The window is sized only on the change from windowed to full screen. After ResizeTarget
        // with 1280x720, the first SetFullscreenState(1) sets 1280x720 and a second one leaves the
        // window alone. Leaving full screen does not restore an earlier size.
        const bool was_windowed = desc_.Windowed != FALSE;
        desc_.Windowed = full_screen ? FALSE : TRUE;
        if (full_screen && was_windowed && target_.Width && target_.Height)
            platform::detail::set_window_client_size(desc_.OutputWindow,
                                                     static_cast<int>(target_.Width),
                                                     static_cast<int>(target_.Height));
        return S_OK;
    }
    HRESULT GetFullscreenState(BOOL* full_screen, IDXGIOutput** target) override
    {
        if (full_screen)
            *full_screen = desc_.Windowed ? FALSE : TRUE;
        // No output is tied to full screen, so the target comes back null even while the flag is
        // set. Both pointers are optional.
        if (target)
            *target = nullptr;
        return S_OK;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (!desc)
            return DXGI_ERROR_INVALID_CALL;
        *desc = desc_;
        return S_OK;
    }
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override
    {
        HRESULT forced;
        if (platform::detail::recording())
            platform::detail::record("ResizeBuffers(" + std::to_string(width) + "," +
                                     std::to_string(height) + ")");
        if (platform::detail::forced_result("ResizeBuffers", forced))
            return forced;
        // Each zero dimension is taken from the client area on its own: (0, 720) in a 1280x700
        // window gives 1280x720. The lower bound of 1 keeps an empty client area from asking for a
        // texture of size zero.
        if (width == 0 || height == 0) {
            RECT client;
            GetClientRect(desc_.OutputWindow, &client);
            width = width ? width : static_cast<UINT>(std::max(client.right, 1));
            height = height ? height : static_cast<UINT>(std::max(client.bottom, 1));
        }
        ID3D11Texture2D* buffer = nullptr;
        // The new buffer is made before the old one is released, so a failure leaves the chain
        // with its old buffer and description.
        const HRESULT hr = platform::detail::create_back_buffer(device_, width, height,
                                                                desc_.SampleDesc.Count, &buffer);
        if (FAILED(hr))
            return hr;
        buffer_->Release();
        buffer_ = buffer;
        desc_.BufferDesc.Width = width;
        desc_.BufferDesc.Height = height;
        // A count of 0 keeps the present count.
        if (count)
            desc_.BufferCount = count;
        return S_OK;
    }
    HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) override
    {
        HRESULT forced;
        if (!mode)
            return DXGI_ERROR_INVALID_CALL;
        if (platform::detail::recording())
            platform::detail::record("ResizeTarget(" + std::to_string(mode->Width) + "," +
                                     std::to_string(mode->Height) + ")");
        if (platform::detail::forced_result("ResizeTarget", forced))
            return forced;
        // Kept in windowed mode too, because a later SetFullscreenState(1) sizes the window from
        // it.
        target_ = *mode;
        if (!desc_.Windowed) {
            // The display now runs this mode.
            desc_.BufferDesc.RefreshRate = mode->RefreshRate;
            desc_.BufferDesc.Format = mode->Format;
            desc_.BufferDesc.ScanlineOrdering = mode->ScanlineOrdering;
            desc_.BufferDesc.Scaling = mode->Scaling;
            desc_.BufferDesc.Width = mode->Width;
            desc_.BufferDesc.Height = mode->Height;
        }
        // A mode with a zero side is stored but does not resize the window.
        if (mode->Width && mode->Height)
            platform::detail::set_window_client_size(desc_.OutputWindow,
                                                     static_cast<int>(mode->Width),
                                                     static_cast<int>(mode->Height));
        return S_OK;
    }
    HRESULT GetContainingOutput(IDXGIOutput** output) override
    {
        if (!output)
            return DXGI_ERROR_INVALID_CALL;
        *output = nullptr;
        // The cast gives null for an adapter that is not an adapter_impl, and for a null one; both
        // end as DXGI_ERROR_UNSUPPORTED.
        auto* adapter = dynamic_cast<adapter_impl*>(platform::detail::device_adapter(device_));
        RECT window;
        if (!adapter || !GetWindowRect(desc_.OutputWindow, &window))
            return DXGI_ERROR_UNSUPPORTED;
        const fake_output* best = nullptr;
        LONG best_area = 0;
        for (const fake_output& o : adapter->data().outputs) {
            const LONG area = o.attached ? overlap(window, o.desktop) : 0;
            // The output with the largest shared area wins. A window from x 1720 to 2020, 100
            // high, over two displays that meet at 1920, gives 20000 to the left and 10000 to the
            // right. On a tie the first listed wins, and since the area must exceed 0, a window
            // off every display finds none.
            if (area > best_area) {
                best = &o;
                best_area = area;
            }
        }
        if (!best)
            return DXGI_ERROR_UNSUPPORTED;
        *output = new output_impl(*best);
        return S_OK;
    }
    HRESULT GetDevice(REFIID riid, void** device) override
    {
        return device_->QueryInterface(riid, device);
    }

private:
    void capture()
    {
        const char* folder = std::getenv("BRX_CAPTURE_DIR");
        const bool named = folder && *folder;
        // A run that asks for shots gets only those: every present of a long
        // run at full size would fill the folder.
        const platform::layer_settings& settings = platform::settings();
        // Numbered captures of every present need a folder and no shot list. Requested shots do
        // not need the folder: without it they go to the working directory.
        const bool every = named && settings.shot_at_frames.empty() && settings.shot_at_steps.empty();
        std::vector<std::string> names;
        if (every)
            names.push_back("present" + std::to_string(next_capture++) + ".png");
        // Both names are asked for on each present, since asking also marks the shot as taken. A
        // present that meets both requests is saved under both names.
        for (const std::string& shot : {shot_name(), step_shot_name()})
            if (!shot.empty())
                names.push_back(shot);
        save(names);
    }

public:
    // The step whose frame never comes (the run ends at it): the frame
    // presented last, still in the back buffer, is its shot.
    void shoot_last_frame(int64_t step) { save({"step" + std::to_string(step) + ".png"}); }

private:
    // The back buffer under each name, in BRX_CAPTURE_DIR when that is set.
    void save(const std::vector<std::string>& names) const
    {
        // Leaves before the readback, so a present that wants no picture does not pay for copying
        // the texture.
        if (names.empty())
            return;
        // Read once and shared by all names of this present.
        std::vector<unsigned char> rgba;
        if (!platform::detail::read_rgba(device_, buffer_, rgba))
            return;
        // A folder named but missing is made, with its parents; one that
        // cannot be made shows in the line below.
        const char* folder = std::getenv("BRX_CAPTURE_DIR");
        const bool named = folder && *folder;
        if (named)
            platform::create_directories(folder);
        const std::string prefix = named ? std::string(folder) + "/" : std::string();
        for (const std::string& name : names)
            write(prefix + name, rgba);
    }
    // "step<N>.png" when step N of BRX_SHOT_AT_STEPS was reached since the last present, else empty.
    static std::string step_shot_name()
    {
        // Takes and clears the value in one operation, so one step gives one shot and a step
        // stored by another thread meanwhile is kept for the next present. If two steps are
        // reached between presents, the later one replaces the earlier.
        const int64_t step = pending_step_shot.exchange(0);
        return step > 0 ? "step" + std::to_string(step) + ".png" : std::string();
    }
    // "shot<N>.png" when the pump is in a frame of BRX_SHOT_AT_FRAMES not yet shot, else empty.
    static std::string shot_name()
    {
        const std::vector<int>& frames = platform::settings().shot_at_frames;
        if (frames.empty())
            return {};
        const int frame = platform::detail::pump_frame();
        // binary_search needs shot_at_frames in ascending order. If frame 100 is presented twice,
        // the first present sets last_shot_frame to 100 and the second is turned away, so there is
        // one shot100.png.
        if (frame == last_shot_frame || !std::binary_search(frames.begin(), frames.end(), frame))
            return {};
        last_shot_frame = frame;
        return "shot" + std::to_string(frame) + ".png";
    }
    void write(const std::string& path, const std::vector<unsigned char>& rgba) const
    {
        if (!write_png(path, static_cast<int>(desc_.BufferDesc.Width), static_cast<int>(desc_.BufferDesc.Height),
                       rgba))
            std::fprintf(stderr, "graphics: could not write %s\n", path.c_str());
    }

    ID3D11Device* device_;
    DXGI_SWAP_CHAIN_DESC desc_;
    ID3D11Texture2D* buffer_;
    // The mode of the last ResizeTarget that was not forced to fail. Its size is zero until then,
    // which makes SetFullscreenState leave the window as it is.
    DXGI_MODE_DESC target_;
};

// Lists the adapters once, at construction. Later changes of displays or fakes are seen only by a
// factory made afterwards.
class factory_impl : public counted<IDXGIFactory> {
public:
    factory_impl() : adapters_(current_adapters()) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!(riid == IID_IUnknown || riid == IID_IDXGIFactory))
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDXGIFactory*>(this);
        return S_OK;
    }
    HRESULT GetParent(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override
    {
        if (!adapter)
            return DXGI_ERROR_INVALID_CALL;
        *adapter = nullptr;
        if (index >= adapters_.size())
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new adapter_impl(adapters_[index]);
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                            IDXGISwapChain** swap_chain) override
    {
        HRESULT forced;
        // Arguments are checked before the forced result, so an invalid call does not use up a
        // failure a test has asked for.
        if (!device || !desc || !swap_chain || !IsWindow(desc->OutputWindow))
            return DXGI_ERROR_INVALID_CALL;
        *swap_chain = nullptr;
        if (platform::detail::forced_result("CreateSwapChain", forced))
            return forced;
        ID3D11Device* d3d = nullptr;
        // On success d3d carries a reference of its own, which both the failure path below and the
        // normal path have to release.
        if (FAILED(device->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3d))))
            return DXGI_ERROR_INVALID_CALL;
        DXGI_SWAP_CHAIN_DESC made = *desc;
        // made is a working copy. The caller's description is overwritten with the filled-in sizes
        // only once the chain exists, and stays untouched on failure.
        if (made.BufferDesc.Width == 0 || made.BufferDesc.Height == 0) {
            RECT client;
            GetClientRect(made.OutputWindow, &client);
            made.BufferDesc.Width = made.BufferDesc.Width ? made.BufferDesc.Width
                                                          : static_cast<UINT>(std::max(client.right, 1));
            made.BufferDesc.Height = made.BufferDesc.Height ? made.BufferDesc.Height
                                                            : static_cast<UINT>(std::max(client.bottom, 1));
        }
        ID3D11Texture2D* buffer = nullptr;
        const HRESULT hr = platform::detail::create_back_buffer(
            d3d, made.BufferDesc.Width, made.BufferDesc.Height, made.SampleDesc.Count, &buffer);
        if (FAILED(hr)) {
            d3d->Release();
            return hr;
        }
        // The chain adds its reference to the device here, before the local one is released, and
        // becomes the owner of buffer.
        auto* chain = new swap_chain_impl(d3d, made, buffer);
        d3d->Release();
        if (!made.Windowed) {
            // Full screen from the start: the window takes the mode's size.
            made.Windowed = TRUE;
            // This also stores the mode as the chain's target, so going to windowed and back to
            // full screen sizes the window to it again.
            chain->ResizeTarget(&made.BufferDesc);
            made.Windowed = FALSE;
        }
        *desc = made;
        *swap_chain = chain;
        return S_OK;
    }

private:
    std::vector<fake_adapter> adapters_;
};

} // namespace

HRESULT CreateDXGIFactory(REFIID riid, void** factory)
{
    if (!factory)
        return DXGI_ERROR_INVALID_CALL;
    *factory = nullptr;
    auto* f = new factory_impl();
    // The factory starts with one reference and QueryInterface adds the caller's. The Release
    // below drops the first, so a factory whose riid was refused is destroyed and *factory stays
    // null.
    const HRESULT hr = f->QueryInterface(riid, factory);
    f->Release();
    return hr;
}

namespace platform::detail {

// The caller owns the returned reference. The result is null when there is no adapter, as with an
// empty fake list. Releasing the factory here is fine for the adapter, which holds a copy of its
// data.
IDXGIAdapter* first_adapter()
{
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IDXGIAdapter* adapter = nullptr;
    factory->EnumAdapters(0, &adapter);
    factory->Release();
    return adapter;
}

void primary_display_size(int& width, int& height)
{
    // Stands when no display is found: the backend lists none, or BRX_HEADLESS_DISPLAY is "none".
    width = 1920;
    height = 1080;
    if (window_backend()) {
        const auto displays = backend_displays();
        if (!displays.empty()) {
            width = displays[0].bounds.right - displays[0].bounds.left;
            height = displays[0].bounds.bottom - displays[0].bounds.top;
        }
        return;
    }
    // The first mode is the desktop, so a list starting with 1280x720@60 gives 1280 by 720. Fake
    // adapters are not consulted.
    const std::vector<fake_output> outputs = headless_outputs();
    if (!outputs.empty()) {
        width = static_cast<int>(outputs[0].modes[0].Width);
        height = static_cast<int>(outputs[0].modes[0].Height);
    }
}

// Tells whether this call must return a forced result, and uses up one use of it. result is set
// only when the answer is true.
bool forced_result(const char* call, HRESULT& result)
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.forced.empty())
        return false;
    auto it = t.forced.find(call);
    if (it == t.forced.end())
        return false;
    result = it->second.first;
    // With times = 2, the first call leaves 1, the second reaches 0 and erases the entry, and the
    // third runs normally.
    if (--it->second.second <= 0)
        t.forced.erase(it);
    return true;
}

bool recording() { return tests().recording; }

// Does not test the flag itself. Callers ask recording() first, which also spares them building
// the text when nothing is recorded.
void record(std::string line)
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.records.push_back(std::move(line));
}

} // namespace platform::detail

namespace platform {

void step_finished(int64_t count)
{
    const layer_settings& s = settings();
    const std::vector<int>& steps = s.shot_at_steps;
    // The range is checked before the cast, so a large count cannot wrap to a listed step.
    // shot_at_steps must be in ascending order for binary_search. With steps 100 and 200 and a
    // quit at 200, step 100 waits for the next present, while step 200 is saved at once from the
    // last back buffer.
    if (count <= 0 || count > INT32_MAX || !std::binary_search(steps.begin(), steps.end(), static_cast<int>(count)))
        return;
    // The run ends at this step: no frame shows it, the last one shown stands in.
    if (count == s.quit_after_steps && last_presenter)
        last_presenter->shoot_last_frame(count);
    else
        pending_step_shot = count;
}

} // namespace platform

namespace platform::test {

void clear_device_requests();

// Affects factories made from now on; those already made keep their list.
void set_fake_adapters(std::vector<fake_adapter> adapters)
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.fakes = true;
    t.adapters = std::move(adapters);
}

void clear_fake_adapters()
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.fakes = false;
    t.adapters.clear();
}

// call must be spelled as the method passes it to forced_result, for example "Present" or
// "ResizeBuffers". A second request for the same call replaces the first, including its remaining
// count.
void fail_call(const std::string& call, HRESULT result, int times)
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.forced[call] = {result, times};
}

// Switching does not clear the log, so lines from before a pause stay in front of later ones.
void record_calls(bool on) { tests().recording = on; }

std::vector<std::string> recorded_calls()
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Copied while the lock is held, so the caller's list does not change as recording goes on.
    return t.records;
}

void clear_recorded_calls()
{
    test_state& t = tests();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.records.clear();
    // The structured calls are a separate list from the text lines, and both have to be emptied to
    // keep them in step.
    platform::detail::clear_call_list();
}

void reset_graphics()
{
    // Called before the block below because it locks the same mutex, and a std::mutex locked twice
    // by one thread does not work.
    clear_fake_adapters();
    {
        test_state& t = tests();
        std::lock_guard<std::mutex> lock(t.mutex);
        t.forced.clear();
        t.recording = false;
        t.records.clear();
        platform::detail::clear_call_list();
    }
    clear_device_requests();
    // Restarts the numbering and forgets taken and pending shots, so the next test begins at
    // present1.png and can shoot the same frame numbers again.
    next_capture = 1;
    last_shot_frame = 0;
    pending_step_shot = 0;
    last_presenter = nullptr;
}

} // namespace platform::test
