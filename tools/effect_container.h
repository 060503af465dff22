// The in-memory form of an effect container and its byte writer: what the
// effect builder fills from the manifests and what the renderer's reader
// (dxeffect) takes apart again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11.h"

namespace fxtool {

struct slot_entry {
    std::string name;
    uint32_t slot = 0;
    uint32_t size = 0; // constant-buffer bytes or texture slot count; unused for samplers
};

struct shader_entry {
    std::string name;
    std::vector<unsigned char> bytecode;
    std::vector<slot_entry> constant_buffers, textures, samplers;
};

struct pass_entry {
    std::string name;
    uint32_t topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    std::string rasterizer_state, blend_state;
    float blend_factor[4] = {0, 0, 0, 0};
    uint32_t sample_mask = 0xFFFFFFFF;
    std::string depth_stencil_state;
    uint32_t stencil_ref = 0;
    std::string vertex_shader, geometry_shader, pixel_shader;
};

struct technique_entry {
    std::string name;
    int8_t order = 0;
    std::vector<pass_entry> passes;
};

template <class Desc>
using named_states = std::vector<std::pair<std::string, Desc>>;

struct container {
    named_states<D3D11_RASTERIZER_DESC> rasterizer_states;
    named_states<D3D11_DEPTH_STENCIL_DESC> depth_stencil_states;
    named_states<D3D11_BLEND_DESC> blend_states;
    named_states<D3D11_SAMPLER_DESC> sampler_states;
    std::vector<unsigned char> globals;
    std::vector<shader_entry> vertex_shaders, geometry_shaders, pixel_shaders;
    std::vector<technique_entry> techniques;
};

// Seven bits per byte in bits 1..7, least significant first; bit 0 marks
// that another byte follows.
void write_varint(std::vector<unsigned char>& out, uint64_t value);
std::vector<unsigned char> write_container(const container& c);

} // namespace fxtool
