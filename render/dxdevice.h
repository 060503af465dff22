// The renderer's one Direct3D device: adapter choice, the immediate context,
// the swap chain, the targets last bound, state-object caches keyed by a hash
// of their description, the views last bound per stage and the quad cache.
//
// Threads: the render thread only (the one that set the renderer up); nothing
// here is locked. The device keeps only weak pointers to buffers and targets,
// so it never keeps one alive.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/d3d11.h"
#include "render/dxadapter.h"
#include "render/dxbuffer.h"
#include "render/dxcom.h"
#include "render/dxeffect_pass.h"
#include "render/dxsurface.h"
#include "render/dxswap_chain.h"
#include "util/image.h"
#include "util/log.h"

// Raises stx::critical_exception call + " failed " + the result (unsigned)
// for any result but 0.
void check_hresult(HRESULT result, const std::string& call);
// Takes the raw level, such as the one get_feature_level returns, and gives a "major.minor" text.
std::string feature_level_name(D3D_FEATURE_LEVEL level);

// One overload per cached description type; the caches use the result as their key. A member left
// out of an overload would make descriptions that differ only there share one cached object.
uint32_t state_desc_hash(const D3D11_RASTERIZER_DESC& desc);
uint32_t state_desc_hash(const D3D11_DEPTH_STENCIL_DESC& desc);
uint32_t state_desc_hash(const D3D11_BLEND_DESC& desc);
uint32_t state_desc_hash(const D3D11_SAMPLER_DESC& desc);

// The constructor either leaves a working device and context or raises; the swap chain is created
// separately. The caches fill on demand and are emptied by the destructor. The data members are
// public, so other renderer code can reach the device, context and log directly.
class dxdevice {
public:
    // Lists adapters and outputs into the log, picks one, creates the device.
    explicit dxdevice(stx::lout& log);
    // Leaves full-screen mode and lets go of the swap chain and caches before the context and the
    // device.
    ~dxdevice();
    // Copying is ruled out because device1 is a plain pointer released by hand: a copy would
    // release the same reference twice.
    dxdevice(const dxdevice&) = delete;
    dxdevice& operator=(const dxdevice&) = delete;

    // Asks the live device for its adapter and raises if either DXGI query fails.
    std::shared_ptr<dxadapter> get_adapter();
    // The level Direct3D granted at creation, which can be lower than the highest one requested.
    D3D_FEATURE_LEVEL get_feature_level() const { return feature_level; }

    // State caches: one reference for the caller.
    ID3D11RasterizerState* get_rasterizer_state(const D3D11_RASTERIZER_DESC& desc);
    // Takes the same ownership as its neighbours: the caller must release the result or put it in
    // a dxcom, whose explicit constructor and reset both take over a reference.
    ID3D11DepthStencilState* get_depth_stencil_state(const D3D11_DEPTH_STENCIL_DESC& desc);
    ID3D11BlendState* get_blend_state(const D3D11_BLEND_DESC& desc);
    ID3D11SamplerState* get_sampler_state(const D3D11_SAMPLER_DESC& desc);

    // Swap chain.
    void create_windowed_swap_chain(HWND window);
    bool create_full_screen_swap_chain(HWND window, int32_t width, int32_t height,
                                       uint32_t refresh_numerator, uint32_t refresh_denominator);
    // The description is passed by non-const reference, so callers shouldn't count on it being
    // unchanged afterwards.
    void create_swap_chain(DXGI_SWAP_CHAIN_DESC& desc, dxadapter& adapter);

    // Surfaces.
    dxtexture_objects create_texture(int32_t width, int32_t height, int32_t depth,
                                     uint32_t mip_levels, uint32_t array_size, DXGI_FORMAT format,
                                     uint32_t sample_count, uint32_t sample_quality,
                                     uint32_t bind_flags, uint32_t misc_flags,
                                     const D3D11_SUBRESOURCE_DATA* initial_data);
    dxtexture_objects create_texture_from_contents(const stx::image::file_contents& contents);
    std::shared_ptr<dxrender_target> create_render_target(DXGI_FORMAT format, int32_t width,
                                                          int32_t height);
    // The shared pointer is taken by reference, so the call can put another target in the caller's
    // variable. Copies of the pointer held elsewhere would go on naming the old target.
    bool recreate_render_target(std::shared_ptr<dxrender_target>& target, DXGI_FORMAT format,
                                uint32_t sample_count, int32_t width, int32_t height);
    std::shared_ptr<dxdepth_stencil> create_depth_stencil(int32_t width, int32_t height);
    // As with the render target, the caller's own pointer can be replaced.
    bool recreate_depth_stencil(std::shared_ptr<dxdepth_stencil>& depth, uint32_t sample_count,
                                int32_t width, int32_t height);

    // Buffers and layouts.
    ID3D11Buffer* create_buffer(uint32_t bind_flags, uint32_t byte_size, bool cpu_write,
                                const void* initial_data);
    std::shared_ptr<dxvertex_buffer_base> create_vertex_buffer(uint32_t stride, uint32_t count,
                                                               const void* initial_data);
    std::shared_ptr<dxindex_buffer> create_index_buffer(uint32_t count, const void* initial_data);
    std::shared_ptr<dxconstant_buffer_base> create_constant_buffer(uint32_t byte_size,
                                                                   const void* initial_data);
    std::shared_ptr<dxvertex_buffer_base> get_quad_vertex_buffer(float x0, float y0, float x1,
                                                                 float y1);
    // The caller must pair a mapping with unmap_buffer on the same buffer before the GPU uses it.
    void* map_vertex_buffer(bool discard, dxvertex_buffer_base& buffer);
    float* map_constant_buffer(dxconstant_buffer_base& buffer);
    // The three overloads differ only in the wrapper they unpack; all of them end in the private
    // unmap.
    void unmap_buffer(dxvertex_buffer_base& buffer) { unmap(buffer.buffer.get()); }
    void unmap_buffer(dxindex_buffer& buffer) { unmap(buffer.buffer.get()); }
    void unmap_buffer(dxconstant_buffer_base& buffer) { unmap(buffer.buffer.get()); }
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> create_input_layout(
        const dxeffect_pass& pass, const dxinput_elements& elements);
    void set_vertex_buffer(uint32_t slot, const dxvertex_buffer_base* buffer);
    void set_input_layout(const dxinterface_wrapper<ID3D11InputLayout>& layout);

    // Binding and clears.
    void clear_render_target(dxrender_target& target, const float rgba[4]);
    void clear_depth_stencil(dxdepth_stencil& depth, float z, uint8_t stencil);
    void set_render_targets(const std::vector<std::shared_ptr<dxrender_target>>& targets,
                            const std::shared_ptr<dxdepth_stencil>& depth,
                            const dxviewport& viewport);
    void set_render_target(const std::shared_ptr<dxrender_target>& target,
                           const std::shared_ptr<dxdepth_stencil>& depth,
                           const dxviewport& viewport);
    void set_render_target_without_depth(const std::shared_ptr<dxrender_target>& target,
                                         const dxviewport& viewport);
    void set_viewport(const dxviewport& viewport);
    void apply_pass(const dxeffect_pass& pass);

    // Read-back.
    ID3D11Texture2D* copy_render_target_to_staging(dxtexture& texture);
    std::shared_ptr<stx::image::abstract_image_readable> copy_render_target_to_image(
        dxtexture& texture);

    // Held by reference, so the log must outlive the device.
    stx::lout& log;
    dxcom<ID3D11Device> device;
    // Owned by hand, unlike its neighbours: QueryInterface adds the reference and the destructor
    // releases it.
    ID3D11Device* device1 = nullptr; // the 11.1 interface; this runtime has none
    dxcom<ID3D11DeviceContext> context;
    // Written by D3D11CreateDevice through its out-parameter; 0 until then.
    D3D_FEATURE_LEVEL feature_level = 0;
    // Empty until a swap chain is created, which is why the destructor tests it.
    std::shared_ptr<dxswap_chain> swap_chain;
    // Must be locked before use: an entry expires when the last owner of its target lets go.
    std::vector<std::weak_ptr<dxrender_target>> bound_render_targets;
    std::weak_ptr<dxdepth_stencil> bound_depth_stencil;
    std::map<uint32_t, dxcom<ID3D11RasterizerState>> rasterizer_states;
    // Holds the description beside the object, so this cache needs its own lookup instead of the
    // shared template.
    std::map<uint32_t, std::pair<D3D11_DEPTH_STENCIL_DESC, dxcom<ID3D11DepthStencilState>>>
        depth_stencil_states;
    std::map<uint32_t, dxcom<ID3D11BlendState>> blend_states;
    std::map<uint32_t, dxcom<ID3D11SamplerState>> sampler_states;
    // One entry per shader-resource slot of a stage, 128 in Direct3D 11. These are plain pointers:
    // the constructor sets them to null and the destructor releases nothing through them, so an
    // entry doesn't keep its view alive.
    std::array<ID3D11ShaderResourceView*, 128> vs_resources{};
    std::array<ID3D11ShaderResourceView*, 128> gs_resources{};
    std::array<ID3D11ShaderResourceView*, 128> ps_resources{};
    // Keyed by the four corner coordinates, compared exactly: coordinates that differ in the last
    // bit are different quads. An expired pointer can remain under its key, so finding an entry
    // doesn't prove that the buffer still exists.
    std::map<std::tuple<float, float, float, float>, std::weak_ptr<dxvertex_buffer_base>>
        quad_vertex_buffers;

private:
    void unmap(ID3D11Buffer* buffer);
    // A pointer with a count accepts a vector's data as well as the address of a single shared
    // pointer.
    void bind_targets(const std::shared_ptr<dxrender_target>* targets, size_t count,
                      const std::shared_ptr<dxdepth_stencil>& depth, const dxviewport& viewport);
};
