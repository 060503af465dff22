// What the Direct3D and DXGI halves of the graphics layer ask of each other.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d11.h"
#include "platform/d3d11_test.h"

namespace platform::detail {

// A result the test API forces on the call, if one is pending (consumes it).
bool forced_result(const char* call, HRESULT& result);
// Whether binds, draws and presents are being recorded, and one record.
bool recording();
void record(std::string line);
// One structured record (only while recording), and their removal.
void record_call(platform::test::recorded_call call);
void clear_call_list();

// The adapter a device was made on (no reference added).
IDXGIAdapter* device_adapter(ID3D11Device* device);
// The first adapter of a new factory (one reference for the caller), or null.
IDXGIAdapter* first_adapter();
// A render-target texture of format 28 for a swap chain.
HRESULT create_back_buffer(ID3D11Device* device, UINT width, UINT height, UINT samples,
                           ID3D11Texture2D** texture);
// Copies the back buffer onto the window (window backend), top row up, and
// shows it.
void present_to_window(ID3D11Device* device, ID3D11Texture2D* texture, HWND window);
// The top row first, 4 bytes a pixel (RGBA), multisampled textures resolved.
bool read_rgba(ID3D11Device* device, ID3D11Texture2D* texture, std::vector<unsigned char>& rgba);

} // namespace platform::detail
