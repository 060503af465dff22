// What the renderer's tests share: one device per test program, display
// modes for fake outputs and a window with a quiet procedure.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/dxdevice.h"
#include "testsupport/program_log.h"

namespace render_test {

// A suite whose tests share one device on the real layer.
class DeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        device = new dxdevice(program_log());
    }
    static void TearDownTestSuite()
    {
        delete device;
        device = nullptr;
    }
    static inline dxdevice* device = nullptr;
};

// An RGBA8 texture of the texels given, row by row (0xAABBGGRR each).
inline std::shared_ptr<dxtexture> make_texture(dxdevice& device, int width, int height,
                                               const uint32_t* texels)
{
    D3D11_SUBRESOURCE_DATA data;
    data.pSysMem = texels;
    data.SysMemPitch = static_cast<UINT>(width * 4);
    dxtexture_objects o = device.create_texture(width, height, 0, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                1, 0, D3D11_BIND_SHADER_RESOURCE, 0, &data);
    return std::make_shared<dxtexture>(width, height, 0, DXGI_FORMAT_R8G8B8A8_UNORM,
                                       o.resource.add_ref(), o.view.add_ref());
}

// The RGBA bytes of one pixel of a target.
inline std::array<int, 4> read_pixel(dxdevice& device, dxrender_target& target, int x, int y)
{
    const auto image = device.copy_render_target_to_image(target);
    const unsigned char* p = image->data + y * image->row_pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A progressive 60 Hz mode of format 28.
inline DXGI_MODE_DESC mode(UINT width, UINT height)
{
    DXGI_MODE_DESC m;
    m.Width = width;
    m.Height = height;
    m.RefreshRate = {60, 1};
    m.Format = 28;
    m.ScanlineOrdering = 1;
    return m;
}

inline LRESULT quiet_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

// A shown overlapped window at the desktop origin whose procedure does nothing of its own.
inline HWND make_window(const char* class_name, int width, int height)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = quiet_procedure;
    wc.lpszClassName = class_name;
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, class_name, "", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                             nullptr, nullptr, nullptr);
    ShowWindow(w, SW_SHOWNORMAL);
    return w;
}

} // namespace render_test
