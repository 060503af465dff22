// An effect: the states, shaders, constant buffers and techniques of one
// container built into the program, made once with the device so that
// binding a pass (dxdevice::apply_pass) copies prepared tables.
//
// Container layout (little-endian; varint: 7 bits per byte in bits 1..7,
// least significant group first, bit 0 set while more bytes follow; string:
// varint length + bytes):
//   "dxeffect"
//   rasterizer, depth-stencil, blend, sampler states: varint n, n x (string, desc)
//   "$Globals" initial bytes: varint n, n bytes
//   vertex, geometry, pixel shaders: varint n, n x shader entry
//   techniques: varint n, n x (string, u8 order, varint passes, passes)
//
// The container bytes are read in place, never copied; every count and length
// is checked against the bytes left before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/dxcom.h"
#include "render/dxeffect_pass.h"

class dxdevice;
class dxshader_resource;
class dxconstant_buffer_base;

struct dxeffect_technique {
    std::string name;
    std::vector<dxeffect_pass> passes;
};

class dxeffect {
public:
    // Loads the container; every failure is a stx::critical_exception whose
    // text ends in " in fx " + name.
    dxeffect(const char* name, dxdevice& device, const void* bytes, size_t size);
    dxeffect(const dxeffect&) = delete;
    dxeffect& operator=(const dxeffect&) = delete;

    // Throws "bad technique name" when the effect has no such technique.
    std::vector<dxeffect_pass>& get_technique(const std::string& name);
    // The buffer of that name; an empty entry when no shader names it.
    std::shared_ptr<dxconstant_buffer_base>& get_constant_buffer(const std::string& name)
    {
        return constant_buffers[name];
    }

    // Slot 0 of the vertex shader's texture table.
    void set_vs_texture(const std::string& shader, const std::shared_ptr<dxshader_resource>& texture);
    // Ignored when the slot lies outside the pixel shader's texture table.
    void set_ps_texture(const std::string& shader, uint32_t slot,
                        const std::shared_ptr<dxshader_resource>& texture);

    const char* name;
    dxdevice& device;
    std::map<std::string, dxcom<ID3D11RasterizerState>> rasterizer_states;
    std::map<std::string, dxcom<ID3D11DepthStencilState>> depth_stencil_states;
    std::map<std::string, dxcom<ID3D11BlendState>> blend_states;
    std::map<std::string, dxcom<ID3D11SamplerState>> sampler_states;
    std::map<std::string, std::shared_ptr<dxconstant_buffer_base>> constant_buffers;
    std::map<std::string, dxvertex_shader_record> vertex_shaders;
    std::map<std::string, dxgeometry_shader_record> geometry_shaders;
    std::map<std::string, dxpixel_shader_record> pixel_shaders;
    std::map<std::string, dxeffect_technique> techniques;
    // (name, passes) by the technique's order value, then by name.
    std::vector<std::pair<std::string, std::vector<dxeffect_pass>*>> technique_list;

private:
    void load(const void* bytes, size_t size);
};
