// What the renderer's tests share: one device per test program, display
// modes for fake outputs and a window with a quiet procedure.
#pragma once

#include <gtest/gtest.h>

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
