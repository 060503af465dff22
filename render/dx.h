// Stand-in for the Direct3D layer until the renderer is built: a device with a
// swap chain and a depth buffer that record what they are asked to do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

class dxdepth_stencil {
public:
    int width = 0;
    int height = 0;
    int samples = 1;
};

class dxswap_chain {
public:
    explicit dxswap_chain(HWND window) : window_(window) {}

    // 0, 0 takes the window's client size.
    void resize_buffers(int w, int h)
    {
        calls.push_back("resize_buffers(" + std::to_string(w) + "," + std::to_string(h) + ")");
        if (w == 0 && h == 0) {
            RECT client;
            if (GetClientRect(window_, &client)) {
                w = client.right;
                h = client.bottom;
            }
        }
        width = w;
        height = h;
    }
    void set_windowed()
    {
        calls.push_back("set_windowed");
        windowed_ = true;
    }
    void set_full_screen(int w, int h, int refresh_numerator, int refresh_denominator)
    {
        calls.push_back("set_full_screen(" + std::to_string(w) + "," + std::to_string(h) + "," +
                        std::to_string(refresh_numerator) + "/" +
                        std::to_string(refresh_denominator) + ")");
        windowed_ = false;
    }
    bool is_windowed() const { return windowed_; }

    void present(int sync_interval) { calls.push_back("present(" + std::to_string(sync_interval) + ")"); }

    int width = 0;
    int height = 0;
    std::vector<std::string> calls;

private:
    HWND window_;
    bool windowed_ = true;
};

class dxdevice {
public:
    void recreate_depth_stencil(std::shared_ptr<dxdepth_stencil>& depth, int samples, int w, int h)
    {
        calls.push_back("recreate_depth_stencil(" + std::to_string(samples) + "," +
                        std::to_string(w) + "," + std::to_string(h) + ")");
        depth = std::make_shared<dxdepth_stencil>(dxdepth_stencil{w, h, samples});
    }

    // The back buffer is the target that the frame functions clear and bind.
    void clear_render_target(const float rgba[4])
    {
        calls.push_back("clear_render_target(" + std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," +
                        std::to_string(rgba[2]) + "," + std::to_string(rgba[3]) + ")");
    }
    void clear_depth_stencil(dxdepth_stencil* depth, float z, int stencil)
    {
        calls.push_back("clear_depth_stencil(" + std::to_string(z) + "," + std::to_string(stencil) + ")");
    }
    // The whole-target viewport.
    void set_render_target(dxdepth_stencil* depth) { calls.push_back("set_render_target"); }

    std::shared_ptr<dxswap_chain> swap_chain;
    std::vector<std::string> calls;
};
