// Test API of the graphics layer: fake adapters, outputs and modes in place of
// the real ones, results forced on chosen calls, and a record of binds and
// draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11.h"

namespace platform::test {

struct fake_output {
    std::string name;
    RECT desktop;
    bool attached = true;
    std::vector<DXGI_MODE_DESC> modes; // listed for format 28
    std::vector<DXGI_MODE_DESC> modes_24; // listed for format 24
};

struct fake_adapter {
    std::string description;
    UINT device_id = 0;
    uint64_t dedicated_memory = 0;
    std::vector<fake_output> outputs;
};

// Replaces the adapter list until clear_fake_adapters; devices made on a fake
// adapter still draw with the real context.
void set_fake_adapters(std::vector<fake_adapter> adapters);
void clear_fake_adapters();

// The next `times` calls of the named layer function ("D3D11CreateDevice",
// "CreateBuffer", "CreateRasterizerState", "Present", "SetFullscreenState",
// "ResizeTarget", "GetDisplayModeList", "Map" ...) return `result` without
// doing anything.
void fail_call(const std::string& call, HRESULT result, int times = 1);
// The feature levels D3D11CreateDevice was asked for, one list per call.
std::vector<std::vector<D3D_FEATURE_LEVEL>> device_requests();

// Records binds, draws, clears and presents as text lines while on.
void record_calls(bool on);
std::vector<std::string> recorded_calls();
void clear_recorded_calls();

// Forgets fakes, forced results and records.
void reset_graphics();

} // namespace platform::test
