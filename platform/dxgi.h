// The DXGI-shaped half of the graphics layer: the factory, adapters, outputs
// with their display modes, and the swap chain. Structures keep the field
// order and widths the engine reads; strings are 16-bit units.
//
// Adapters: one, made from the GL context (or the fake list of the test API).
// Outputs: the window backend's displays; headless, one output "headless"
// with the modes of BRX_HEADLESS_DISPLAY. Modes are progressive, format 28.
// Exclusive full screen is emulated: entering it or ResizeTarget sizes the
// window to the mode and the window gets WM_SIZE.
#pragma once

#include "platform/com.h"

using DXGI_FORMAT = int32_t;
constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_SINT = 14;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
constexpr DXGI_FORMAT DXGI_FORMAT_R10G10B10A2_UNORM = 24;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UINT = 30;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_UNORM = 35;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_FLOAT = 41;
constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_UNORM = 49;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_UINT = 57;
constexpr DXGI_FORMAT DXGI_FORMAT_R8_UNORM = 61;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM = 71;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM = 74;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM = 77;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G6R5_UNORM = 85;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G5R5A1_UNORM = 86;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM = 87;

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);
constexpr HRESULT DXGI_ERROR_MORE_DATA = static_cast<HRESULT>(0x887A0003);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022);
constexpr HRESULT DXGI_STATUS_OCCLUDED = 0x087A0001;
constexpr HRESULT DXGI_STATUS_MODE_CHANGE_IN_PROGRESS = 0x087A0008;

constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr UINT DXGI_SWAP_EFFECT_DISCARD = 0;
constexpr UINT DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0;
constexpr UINT DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1;
constexpr UINT DXGI_MODE_SCALING_UNSPECIFIED = 0;
constexpr UINT DXGI_MODE_SCALING_CENTERED = 1;
constexpr UINT DXGI_MODE_SCALING_STRETCHED = 2;

struct DXGI_RATIONAL {
    UINT Numerator = 0;
    UINT Denominator = 0;
};

struct DXGI_MODE_DESC {
    UINT Width = 0;
    UINT Height = 0;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format = 0;
    UINT ScanlineOrdering = 0;
    UINT Scaling = 0;
};

struct DXGI_SAMPLE_DESC {
    UINT Count = 1;
    UINT Quality = 0;
};

struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage = 0;
    UINT BufferCount = 0;
    HWND OutputWindow = nullptr;
    BOOL Windowed = TRUE;
    UINT SwapEffect = 0;
    UINT Flags = 0;
};

struct LUID {
    DWORD LowPart = 0;
    LONG HighPart = 0;
};

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128] = {};
    UINT VendorId = 0;
    UINT DeviceId = 0;
    UINT SubSysId = 0;
    UINT Revision = 0;
    SIZE_T DedicatedVideoMemory = 0;
    SIZE_T DedicatedSystemMemory = 0;
    SIZE_T SharedSystemMemory = 0;
    LUID AdapterLuid;
};

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32] = {};
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop = FALSE;
    UINT Rotation = 1;
    HMONITOR Monitor = nullptr;
};

inline constexpr IID IID_IUnknown{0x0000};
inline constexpr IID IID_IDXGIFactory{0x0101};
inline constexpr IID IID_IDXGIAdapter{0x0102};
inline constexpr IID IID_IDXGIOutput{0x0103};
inline constexpr IID IID_IDXGISwapChain{0x0104};
inline constexpr IID IID_IDXGIDevice{0x0105};

struct IDXGIObject : IUnknown {
    virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
};

struct IDXGIOutput : IDXGIObject {
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
    // modes null: *count becomes the number of modes; else fills up to
    // *count of them (DXGI_ERROR_MORE_DATA when there are more).
    virtual HRESULT GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* count,
                                       DXGI_MODE_DESC* modes) = 0;
};

struct IDXGIAdapter : IDXGIObject {
    virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGISwapChain : IDXGIObject {
    virtual HRESULT Present(UINT sync_interval, UINT flags) = 0;
    virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
    virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
    virtual HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
    virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                  UINT flags) = 0;
    virtual HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
    virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
    virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};

struct IDXGIFactory : IDXGIObject {
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                    IDXGISwapChain** swap_chain) = 0;
};

struct IDXGIDevice : IDXGIObject {
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

HRESULT CreateDXGIFactory(REFIID riid, void** factory);
