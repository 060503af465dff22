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

// Records binds, draws, clears and presents as text lines while on, and
// every call as a structured record beside them (below).
void record_calls(bool on);
std::vector<std::string> recorded_calls();
// Empties the text lines and the structured records.
void clear_recorded_calls();

// ---- structured records ----
// Resources are named by their ID3D11Resource address (compare with the
// resource of a target); nothing here is ever dereferenced.

enum class call_kind {
    targets,      // OMSetRenderTargets
    clear_target, // ClearRenderTargetView
    clear_depth,  // ClearDepthStencilView
    draw,         // every draw call
    state,        // any other call that sets bind state
    present,      // IDXGISwapChain::Present
};

// The bytes of one constant buffer as a draw read them: the uniform block
// of that name in the stage's bound shader, at its slot.
struct recorded_constants {
    int stage = 0; // 0 vertex, 1 geometry, 2 pixel
    uint32_t slot = 0;
    std::string name;
    std::vector<unsigned char> bytes;
};

struct recorded_call {
    call_kind kind = call_kind::state;
    std::string call;              // the method's name, e.g. "OMSetBlendState"
    const void* target = nullptr;  // targets and draws: colour target 0; clears: the cleared resource
    const void* depth = nullptr;   // targets and draws: the bound depth-stencil's resource
    uint32_t target_count = 0;     // targets: colour targets bound (null ones included)
    float color[4] = {0, 0, 0, 0}; // clear_target
    uint32_t clear_flags = 0;      // clear_depth: 1 depth, 2 stencil
    float depth_value = 0.0f;      // clear_depth
    uint32_t stencil = 0;          // clear_depth
    uint32_t vertices = 0, instances = 0; // draws (indices for indexed draws)
    uint64_t triangles = 0;        // draws: the triangles of every instance (lists and strips; lines and points none)
    std::vector<recorded_constants> constants; // draws
};

std::vector<recorded_call> recorded_call_list();

// What one frame asked of the context: the records up to and including a
// present make one frame; the records after the last present make the last.
struct frame_counts {
    int draws = 0;
    int state_changes = 0; // state calls, target binds included
    int target_binds = 0;
    int clears = 0;        // colour and depth-stencil clears
    uint64_t triangles = 0; // of every draw
};
std::vector<frame_counts> recorded_frame_counts();

// The bytes of the named constant buffer (or of the buffer at the stage's
// slot) that the last draw reading it saw; empty when no draw read one.
std::vector<unsigned char> last_constants(const std::string& name);
std::vector<unsigned char> last_constants(int stage, uint32_t slot);

// Forgets fakes, forced results and records.
void reset_graphics();

} // namespace platform::test
