// Swap-chain creation, present, full-screen changes and resizing.
#include "render/dxswap_chain.h"

#include "platform/window.h"
#include "render/dxdevice.h"
#include "util/exception.h"

namespace {

// The mode-switch flag lets ResizeTarget change the display mode in full screen. resize_buffers
// passes the same flag again, because ResizeBuffers replaces the chain's flags with the ones it is
// given.
DXGI_SWAP_CHAIN_DESC chain_desc(HWND window, const DXGI_MODE_DESC& mode, UINT buffers, BOOL windowed)
{
    DXGI_SWAP_CHAIN_DESC desc;
    desc.BufferDesc = mode;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = buffers;
    desc.OutputWindow = window;
    desc.Windowed = windowed;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    return desc;
}

// Format 28 with the given size, refresh rate, ordering and scaling.
DXGI_MODE_DESC mode_of(int32_t width, int32_t height, const DXGI_RATIONAL& refresh, UINT ordering,
                       UINT scaling)
{
    // Width and height are cast without a check, so callers must not pass a negative size: -1
    // would become 4294967295.
    DXGI_MODE_DESC mode;
    mode.Width = static_cast<UINT>(width);
    mode.Height = static_cast<UINT>(height);
    mode.RefreshRate = refresh;
    mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    mode.ScanlineOrdering = ordering;
    mode.Scaling = scaling;
    return mode;
}

} // namespace

void dxdevice::create_windowed_swap_chain(HWND window)
{
    // The client area, without borders and title, sets the buffer size. The 0/0 refresh rate
    // leaves the choice to DXGI, since a windowed chain does not set the display's rate.
    RECT client;
    GetClientRect(window, &client);
    DXGI_SWAP_CHAIN_DESC desc = chain_desc(
        window,
        mode_of(client.right - client.left, client.bottom - client.top, {0, 0},
                DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED),
        1, TRUE);
    create_swap_chain(desc, *get_adapter());
}

// Builds the chain directly in exclusive full screen, with two buffers and the mode the output
// matches to the wanted one. False means that the adapter has no output for the window; nothing
// has been created then and swap_chain is as before.
bool dxdevice::create_full_screen_swap_chain(HWND window, int32_t width, int32_t height,
                                             uint32_t refresh_numerator,
                                             uint32_t refresh_denominator)
{
    const DXGI_RATIONAL refresh{refresh_numerator, refresh_denominator};
    const std::shared_ptr<dxadapter> adapter = get_adapter();
    const std::shared_ptr<dxoutput> output = adapter->find_window_output(window);
    if (!output)
        return false;
    const DXGI_MODE_DESC wanted = mode_of(width, height, refresh, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
                                          DXGI_MODE_SCALING_STRETCHED);
    DXGI_SWAP_CHAIN_DESC desc = chain_desc(window, output->match_mode(wanted), 2, FALSE);
    create_swap_chain(desc, *adapter);
    return true;
}

// Asks the adapter for its parent factory, creates the chain there and makes the view of its back
// buffer. The member swap_chain is assigned last, so an exception on the way leaves the previous
// chain in place.
void dxdevice::create_swap_chain(DXGI_SWAP_CHAIN_DESC& desc, dxadapter& adapter)
{
    dxcom<IDXGIFactory> factory;
    check_hresult(adapter.adapter->GetParent(IID_IDXGIFactory, factory.put_void()),
                  "adapter->GetParent(__uuidof(IDXGIFactory),(void**)&dxgi_factory)");
    dxcom<IDXGISwapChain> chain;
    check_hresult(factory->CreateSwapChain(device.get(), &desc, chain.put()),
                  "dxgi_factory->CreateSwapChain(device,&desc,&_swap_chain)");
    factory.reset();
    dxcom<ID3D11Texture2D> buffer;
    HRESULT result = chain->GetBuffer(0, IID_ID3D11Texture2D, buffer.put_void());
    dxcom<ID3D11RenderTargetView> view;
    if (result == 0)
        result = device->CreateRenderTargetView(buffer.get(), nullptr, view.put());
    if (result != 0)
        throw stx::critical_exception() << "failed to get swap chain buffer " << result;
    buffer.reset();
    // Reads the description back, because the chain may have filled in values that were asked for
    // as zero; the constructor copies size, format and refresh rate from it.
    chain->GetDesc(&desc);
    // add_ref gives the new object a reference of its own to the view and the chain, as the two
    // locals release theirs on return.
    swap_chain = std::make_shared<dxswap_chain>(desc, view.add_ref(), chain.add_ref());
}

dxswap_chain::dxswap_chain(const DXGI_SWAP_CHAIN_DESC& desc, ID3D11RenderTargetView* view,
                           IDXGISwapChain* chain)
    : chain(chain), window(desc.OutputWindow),
      refresh_numerator(desc.BufferDesc.RefreshRate.Numerator),
      refresh_denominator(desc.BufferDesc.RefreshRate.Denominator)
{
    // resource stays empty here; get_back_buffer fetches it on first use.
    width = static_cast<int32_t>(desc.BufferDesc.Width);
    height = static_cast<int32_t>(desc.BufferDesc.Height);
    depth = 0;
    format = desc.BufferDesc.Format;
    render_target_view.reset(view);
    sample_count = desc.SampleDesc.Count;
}

bool dxswap_chain::present(uint32_t sync_interval)
{
    // GetActiveWindow knows only windows of the calling thread's message queue, so a call from a
    // thread other than the window's gets null and presents nothing.
    if (GetActiveWindow() != window)
        return false;
    const HRESULT result = chain->Present(sync_interval, 0);
    if (result == 0)
        return true;
    // Occlusion is a success code but not zero, so it has to be picked out before the throw below.
    if (result == DXGI_STATUS_OCCLUDED)
        return false;
    throw stx::critical_exception() << "present failed " << result;
}

// Asks the chain itself whether it is windowed, as DXGI can change that state without this class.
// True also covers a switch that is unavailable just now or still in progress, so it does not
// prove that full screen has been reached.
bool dxswap_chain::set_full_screen(int32_t w, int32_t h, uint32_t numerator, uint32_t denominator)
{
    DXGI_SWAP_CHAIN_DESC desc;
    chain->GetDesc(&desc);
    if (!desc.Windowed)
        return false;
    // Sizes the window before the switch, while resize_target still ignores the refresh rate. The
    // second call, after the switch, takes the full-screen branch and applies a matched mode with
    // its rate.
    resize_target(w, h, numerator, denominator);
    const HRESULT result = chain->SetFullscreenState(TRUE, nullptr);
    if (result == 0 || result == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ||
        result == DXGI_STATUS_MODE_CHANGE_IN_PROGRESS) {
        resize_target(w, h, numerator, denominator);
        return true;
    }
    throw stx::critical_exception() << "set full screen failed " << result;
}

// False means that the change could not be made at this moment and the caller may ask again; other
// failures throw.
bool dxswap_chain::set_windowed()
{
    const HRESULT result = chain->SetFullscreenState(FALSE, nullptr);
    if (result == 0)
        return true;
    if (result == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE || result == DXGI_STATUS_MODE_CHANGE_IN_PROGRESS)
        return false;
    throw stx::critical_exception() << "SetFullscreenState failed " << result;
}

// Compares the chain's current mode with the wanted one and calls ResizeTarget only on a
// difference. This changes the window or display mode, not the back buffers, which keep their size
// until resize_buffers.
bool dxswap_chain::resize_target(int32_t w, int32_t h, uint32_t numerator, uint32_t denominator)
{
    const DXGI_RATIONAL refresh{numerator, denominator};
    DXGI_SWAP_CHAIN_DESC desc;
    chain->GetDesc(&desc);
    DXGI_MODE_DESC wanted = mode_of(w, h, refresh, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
                                    DXGI_MODE_SCALING_STRETCHED);
    DXGI_RATIONAL current = desc.BufferDesc.RefreshRate;
    // Zeroing both rates takes them out of the comparison: a windowed chain at 60/1 asked for
    // 144/1 counts as unchanged if size, format, ordering and scaling agree.
    if (desc.Windowed) {
        wanted.RefreshRate = {0, 0};
        current = {0, 0};
    } else if (const std::shared_ptr<dxoutput> output = get_containing_output()) {
        wanted = output->match_mode(wanted);
    }
    // Without a containing output the wanted mode is asked for as it is.
    const DXGI_MODE_DESC& b = desc.BufferDesc;
    // Numerator and denominator are compared separately, so 60/1 and 60000/1000 count as different
    // modes.
    if (b.Width == wanted.Width && b.Height == wanted.Height &&
        current.Numerator == wanted.RefreshRate.Numerator &&
        current.Denominator == wanted.RefreshRate.Denominator && b.Format == wanted.Format &&
        b.ScanlineOrdering == wanted.ScanlineOrdering && b.Scaling == wanted.Scaling)
        return false;
    const HRESULT result = chain->ResizeTarget(&wanted);
    if (result != 0)
        throw stx::critical_exception() << "ResizeTarget failed " << result;
    // Recorded only after success; a windowed resize stores 0/0 here.
    refresh_numerator = wanted.RefreshRate.Numerator;
    refresh_denominator = wanted.RefreshRate.Denominator;
    return true;
}

void dxswap_chain::resize_buffers(int32_t w, int32_t h)
{
    // ResizeBuffers fails while references to the old back buffer remain, so the view and the
    // cached texture go first. Callers must likewise have dropped theirs, including a binding on
    // the device context.
    render_target_view.reset();
    resource.reset();
    // A buffer count of 0 and format 0 keep the present ones. A width or height of 0 takes the
    // window's client size, which is why the real size is read from the buffer below.
    HRESULT result = chain->ResizeBuffers(0, static_cast<UINT>(w), static_cast<UINT>(h), 0,
                                          DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    if (result != 0)
        throw stx::critical_exception() << "ResizeBuffers failed " << result;
    dxcom<ID3D11Texture2D> buffer;
    result = chain->GetBuffer(0, IID_ID3D11Texture2D, buffer.put_void());
    if (result != 0)
        throw stx::critical_exception() << "resize_buffers GetBuffer failed " << result;
    D3D11_TEXTURE2D_DESC desc;
    buffer->GetDesc(&desc);
    width = static_cast<int32_t>(desc.Width);
    height = static_cast<int32_t>(desc.Height);
    format = desc.Format;
    depth = 0;
    // The method is given no device, so it asks the chain for the one it was created with; a null
    // device is turned into an error code and throws below.
    dxcom<ID3D11Device> device;
    chain->GetDevice(IID_ID3D11Device, device.put_void());
    result = device ? device->CreateRenderTargetView(buffer.get(), nullptr, render_target_view.put())
                    : E_NOINTERFACE;
    if (result != 0)
        throw stx::critical_exception() << "resize_buffers CreateRenderTargetView failed " << result;
}

// Returns a borrowed pointer, cached until resize_buffers drops it, so callers should ask again
// after a resize. Buffer 0 is the one a chain with the discard effect lets the program access.
ID3D11Resource* dxswap_chain::get_back_buffer(dxdevice&)
{
    if (!resource) {
        const HRESULT result = chain->GetBuffer(0, IID_ID3D11Texture2D, resource.put_void());
        if (result != 0)
            throw stx::critical_exception() << "GetBuffer failed " << result;
    }
    return resource.get();
}

// An empty pointer stands for DXGI_ERROR_UNSUPPORTED, on which resize_target goes on with the
// unmatched mode; other errors throw.
std::shared_ptr<dxoutput> dxswap_chain::get_containing_output()
{
    dxcom<IDXGIOutput> output;
    const HRESULT result = chain->GetContainingOutput(output.put());
    if (result == 0)
        return std::make_shared<dxoutput>(output.add_ref());
    if (result == DXGI_ERROR_UNSUPPORTED)
        return {};
    throw stx::critical_exception() << "chain->GetContainingOutput(&dxgi_output)";
}
