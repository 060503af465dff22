// A permutation effect for drawing without the built-in containers: the
// sixteen permutation techniques by name, each one pass of a flat shader
// pair, the four depth and blend states the draws choose from, and a log of
// every operation the draws ask of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shader_payload.h"
#include "render/dxeffect.h"
#include "tools/effect_container.h"
#include "view/object_fx.h"
#include "view/object_passes.h"

namespace object_test {

inline std::vector<unsigned char> Payload(platform::shader_stage stage, const char* glsl)
{
    platform::shader_payload p;
    p.stage = stage;
    p.glsl = glsl;
    return platform::write_shader_payload(p);
}

// Sixteen techniques by their permutation names, each one pass of the
// permutation effects' shape, and the four states the draws choose from.
inline const std::vector<unsigned char>& PermutationContainer()
{
    static const std::vector<unsigned char> bytes = [] {
        fxtool::container c;
        D3D11_RASTERIZER_DESC r;
        c.rasterizer_states = {{"raster_solid_ccw", r}};
        D3D11_DEPTH_STENCIL_DESC less, nowrite, equal;
        less.DepthFunc = D3D11_COMPARISON_LESS;
        nowrite.DepthFunc = D3D11_COMPARISON_LESS;
        nowrite.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        equal.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
        c.depth_stencil_states = {{"depth_less", less}, {"depth_less_nowrite", nowrite}, {"depth_less_equal", equal}};
        D3D11_BLEND_DESC none, blend, coverage;
        blend.RenderTarget[0].BlendEnable = TRUE;
        coverage.AlphaToCoverageEnable = TRUE;
        c.blend_states = {{"blend_disable", none}, {"blend_enable", blend}, {"blend_alpha_to_coverage", coverage}};
        c.vertex_shaders = {{"vs", Payload(platform::shader_stage::vertex, R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(0.0, 0.0, 0.5, 1.0); }
)")}};
        c.pixel_shaders = {{"ps", Payload(platform::shader_stage::pixel, R"(#version 450
layout(location = 0) out vec4 target;
void main() { target = vec4(1.0); }
)")}};
        for (int i = 0; i < orm_permutations; ++i) {
            fxtool::pass_entry pass;
            pass.name = "P0";
            pass.rasterizer_state = "raster_solid_ccw";
            pass.blend_state = "blend_disable";
            pass.depth_stencil_state = "depth_less_equal";
            pass.vertex_shader = "vs";
            pass.pixel_shader = "ps";
            c.techniques.push_back({ORMPermutationName(i), 0, {pass}});
        }
        return fxtool::write_container(c);
    }();
    return bytes;
}

// A permutation effect that names every operation it is asked for.
class FakePermutationFx : public map_object_shared_fx, public dxeffect {
public:
    explicit FakePermutationFx(dxdevice& device)
        : dxeffect("fake permutations", device, PermutationContainer().data(), PermutationContainer().size())
    {
        for (int i = 0; i < orm_permutations; ++i)
            techniques[i] = &get_technique(ORMPermutationName(i));
    }
    void SetAnimationTexture(const std::shared_ptr<dxshader_resource>&) override { log.push_back("animation"); }
    void SetBaseTexture(const std::shared_ptr<dxshader_resource>&) override { log.push_back("base"); }
    void SetPlayerMaskTexture(const std::shared_ptr<dxshader_resource>&) override { log.push_back("mask"); }
    void SetOverlayTexture(const std::shared_ptr<dxshader_resource>&) override { log.push_back("overlay"); }
    void SetNormalMapTexture(const std::shared_ptr<dxshader_resource>&) override { log.push_back("normal"); }
    void SetShadowMap(const std::shared_ptr<dxshader_resource>&) override { log.push_back("shadow"); }
    void UpdatePerFrame(const GFXMapScene&, bool transparent) override
    {
        log.push_back(transparent ? "per frame transparent" : "per frame");
    }
    GFXPermutationEffect View() { return {*this, *this, techniques}; }

    std::vector<dxeffect_pass>* techniques[orm_permutations] = {};
    std::vector<std::string> log;
};

} // namespace object_test
