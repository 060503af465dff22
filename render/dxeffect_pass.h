// What binding an effect pass needs: its states and, per stage, a shader
// record with the slot tables it binds. The effect loader fills these; the
// device binds them (dxdevice::apply_pass) without looking anything up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d11.h"
#include "render/dxcom.h"

template <class Shader>
struct dxshader_record {
    std::vector<unsigned char> bytecode;
    dxcom<Shader> shader;
    std::vector<dxcom<ID3D11Buffer>> constant_buffers;        // by slot
    std::vector<dxcom<ID3D11ShaderResourceView>> textures;    // by slot
    std::map<std::string, uint32_t> texture_slots;            // name -> first slot
    std::vector<dxcom<ID3D11SamplerState>> samplers;          // by slot
};

using dxvertex_shader_record = dxshader_record<ID3D11VertexShader>;
using dxgeometry_shader_record = dxshader_record<ID3D11GeometryShader>;
using dxpixel_shader_record = dxshader_record<ID3D11PixelShader>;

class dxeffect;

struct dxeffect_pass {
    dxeffect* effect = nullptr;
    std::string name;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    dxcom<ID3D11RasterizerState> rasterizer_state;
    dxcom<ID3D11DepthStencilState> depth_stencil_state;
    uint32_t stencil_ref = 0;
    dxcom<ID3D11BlendState> blend_state;
    float blend_factor[4] = {0, 0, 0, 0};
    uint32_t sample_mask = 0xFFFFFFFF;
    dxvertex_shader_record* vertex_shader = nullptr;
    dxgeometry_shader_record* geometry_shader = nullptr;
    dxpixel_shader_record* pixel_shader = nullptr;
};
