// The window's swap chain: a render target whose texture is the back buffer.
// Exclusive full screen is the DXGI chain's windowed flag, not a field here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dxgi.h"
#include "render/dxadapter.h"
#include "render/dxsurface.h"

class dxswap_chain : public dxrender_target {
public:
    dxswap_chain(const DXGI_SWAP_CHAIN_DESC& desc, ID3D11RenderTargetView* view,
                 IDXGISwapChain* chain);

    // False when another window is active or the window is occluded.
    bool present(uint32_t sync_interval);
    // False when already in exclusive full screen.
    bool set_full_screen(int32_t width, int32_t height, uint32_t refresh_numerator,
                         uint32_t refresh_denominator);
    bool set_windowed();
    // False when the mode is already the one wanted.
    bool resize_target(int32_t width, int32_t height, uint32_t refresh_numerator,
                       uint32_t refresh_denominator);
    void resize_buffers(int32_t width, int32_t height);
    ID3D11Resource* get_resource(dxdevice& device) override { return get_back_buffer(device); }
    ID3D11Resource* get_back_buffer(dxdevice& device);
    std::shared_ptr<dxoutput> get_containing_output();

    dxcom<IDXGISwapChain> chain;
    HWND window = nullptr;
    uint32_t refresh_numerator = 0;
    uint32_t refresh_denominator = 0;
};
