// Binding targets and viewports, applying a pass, clears.
#include "render/dxdevice.h"

#include "util/exception.h"

void dxdevice::clear_render_target(dxrender_target& target, const float rgba[4])
{
    // Works on the view itself, so the target need not be bound, and the clear ignores the current
    // viewport.
    context->ClearRenderTargetView(target.render_target_view.get(), rgba);
}

void dxdevice::clear_depth_stencil(dxdepth_stencil& depth, float z, uint8_t stencil)
{
    context->ClearDepthStencilView(depth.depth_stencil_view.get(),
                                   D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, z, stencil);
}

namespace {

// A texture about to be drawn into must not stay bound for reading.
template <class Unbind>
void unbind_view(std::array<ID3D11ShaderResourceView*, 128>& bound, ID3D11ShaderResourceView* view,
                 Unbind unbind)
{
    // The search goes on after a hit because one view can sit in several slots. The table and the
    // context are cleared together, since the table is what later calls consult to learn what is
    // bound.
    for (UINT slot = 0; slot < bound.size(); ++slot)
        if (bound[slot] == view) {
            bound[slot] = nullptr;
            ID3D11ShaderResourceView* none = nullptr;
            unbind(slot, &none);
        }
}

} // namespace

void dxdevice::set_render_targets(const std::vector<std::shared_ptr<dxrender_target>>& targets,
                                  const std::shared_ptr<dxdepth_stencil>& depth,
                                  const dxviewport& viewport)
{
    bind_targets(targets.data(), targets.size(), depth, viewport);
}

// Checks that the targets and the depth buffer agree in size and sample count, takes the targets
// out of the shader inputs, then binds them and sets the viewport. The other functions that set
// targets come through here, so these rules hold for them too.
void dxdevice::bind_targets(const std::shared_ptr<dxrender_target>* targets, size_t target_count,
                            const std::shared_ptr<dxdepth_stencil>& depth,
                            const dxviewport& viewport)
{
    // Recorded before the viewport is set because set_viewport takes the target's size from the
    // first entry. The entries are weak and do not keep a target alive.
    bound_render_targets.assign(targets, targets + target_count);
    bound_depth_stencil = depth;
    if (target_count == 0)
        throw stx::critical_exception() << "must set at least one render target";
    const dxrender_target& first = *targets[0];
    std::array<ID3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> views{};
    UINT count = 0;
    for (size_t i = 0; i < target_count; ++i) {
        const std::shared_ptr<dxrender_target>& target = targets[i];
        if (target->width != first.width || target->height != first.height ||
            target->depth != first.depth)
            throw stx::critical_exception() << "render targets not all same dimensions";
        if (target->sample_count != first.sample_count)
            throw stx::critical_exception() << "render targets not all same sample_count";
        // The index stays inside the fixed array, which has as many places as Direct3D 11 can bind
        // at once.
        if (count < views.size())
            views[count++] = target->render_target_view.get();
        // A target without a shader view cannot be bound for reading, so there is nothing to undo.
        // This has to happen before OMSetRenderTargets, so that the texture is not an input and an
        // output at the same time, and in all three stages that apply_pass can give textures to.
        if (ID3D11ShaderResourceView* view = target->get_view(*this)) {
            ID3D11DeviceContext* c = context.get();
            unbind_view(vs_resources, view, [c](UINT s, ID3D11ShaderResourceView** v) { c->VSSetShaderResources(s, 1, v); });
            unbind_view(gs_resources, view, [c](UINT s, ID3D11ShaderResourceView** v) { c->GSSetShaderResources(s, 1, v); });
            unbind_view(ps_resources, view, [c](UINT s, ID3D11ShaderResourceView** v) { c->PSSetShaderResources(s, 1, v); });
        }
    }
    // Stays null when no depth buffer is given, which unbinds the previous one.
    ID3D11DepthStencilView* depth_view = nullptr;
    if (depth) {
        if (depth->width != first.width || depth->height != first.height || depth->depth != first.depth)
            throw stx::critical_exception() << "depthstenchil not same dimensions as rendertarget";
        if (depth->sample_count != first.sample_count)
            throw stx::critical_exception() << "depthstenchil not same sample_count as rendertarget";
        depth_view = depth->depth_stencil_view.get();
    }
    context->OMSetRenderTargets(count, views.data(), depth_view);
    set_viewport(viewport);
}

void dxdevice::set_render_target(const std::shared_ptr<dxrender_target>& target,
                                 const std::shared_ptr<dxdepth_stencil>& depth,
                                 const dxviewport& viewport)
{
    // The address of the single pointer serves as an array of one, which spares building a vector.
    bind_targets(&target, 1, depth, viewport);
}

void dxdevice::set_render_target_without_depth(const std::shared_ptr<dxrender_target>& target,
                                               const dxviewport& viewport)
{
    bind_targets(&target, 1, nullptr, viewport);
}

void dxdevice::set_viewport(const dxviewport& viewport)
{
    const std::shared_ptr<dxrender_target> first =
        bound_render_targets.empty() ? nullptr : bound_render_targets.front().lock();
    // With no target bound, or with the first one already destroyed, there is no size to go by and
    // the context keeps its old viewport.
    if (!first)
        return;
    dxviewport v = viewport;
    // An inverted rectangle stands for the whole target: left 0 and right -1 on a 1280x720 target
    // become 0, 0, 1280, 720. Equal edges are not inverted and give an empty viewport. The depth
    // range is taken from the caller in either case.
    if (v.left > v.right || v.top > v.bottom) {
        v.left = 0;
        v.top = 0;
        v.right = first->width;
        v.bottom = first->height;
    }
    D3D11_VIEWPORT vp;
    vp.TopLeftX = static_cast<float>(v.left);
    vp.TopLeftY = static_cast<float>(v.top);
    // Right and bottom are exclusive: left 100 and right 740 give a width of 640.
    vp.Width = static_cast<float>(v.right - v.left);
    vp.Height = static_cast<float>(v.bottom - v.top);
    vp.MinDepth = v.min_depth;
    vp.MaxDepth = v.max_depth;
    context->RSSetViewports(1, &vp);
}

namespace {

// Raw pointers of a slot table, for one Set call.
template <class T>
struct raw_list {
    // The pointers are borrowed, so the pass record has to outlive the call. An item keeps its
    // list index as its slot number, and anything beyond 128 is left out.
    std::array<T*, 128> items{};
    UINT count = 0;
    explicit raw_list(const std::vector<dxcom<T>>& list)
    {
        for (const dxcom<T>& item : list)
            if (count < items.size())
                items[count++] = item.get();
    }
};

// Binds one shader stage. The callables carry the stage's own context methods, and bound has to be
// the table of that same stage, or unbind_view would later clear the wrong slots.
template <class Record, class SetShader, class SetBuffers, class SetViews, class SetSamplers>
void apply_stage(const Record* record, std::array<ID3D11ShaderResourceView*, 128>& bound,
                 SetShader set_shader, SetBuffers set_buffers, SetViews set_views,
                 SetSamplers set_samplers)
{
    if (!record) {
        // Switches the stage off, so a geometry shader from an earlier pass does not leak into one
        // without. Its buffers, views and samplers stay bound, and so the table is left as it is.
        set_shader(nullptr);
        return;
    }
    set_shader(record->shader.get());
    // An empty list leaves the earlier bindings of that kind in place.
    if (!record->constant_buffers.empty()) {
        const raw_list<ID3D11Buffer> buffers(record->constant_buffers);
        set_buffers(buffers.count, buffers.items.data());
    }
    if (!record->textures.empty()) {
        const raw_list<ID3D11ShaderResourceView> views(record->textures);
        set_views(views.count, views.items.data());
        // Mirrors the bound views for unbind_view. Slots beyond the count keep their entries
        // because the context keeps them too: after a pass with 5 views, one with 2 replaces slots
        // 0 and 1 and leaves 2 to 4.
        std::copy(views.items.begin(), views.items.begin() + views.count, bound.begin());
    }
    if (!record->samplers.empty()) {
        const raw_list<ID3D11SamplerState> samplers(record->samplers);
        set_samplers(samplers.count, samplers.items.data());
    }
}

} // namespace

void dxdevice::apply_pass(const dxeffect_pass& pass)
{
    ID3D11DeviceContext* c = context.get();
    c->IASetPrimitiveTopology(pass.topology);
    c->RSSetState(pass.rasterizer_state.get());
    // The stencil reference is not part of the state object, so it has to be passed along each
    // time; the same goes for the blend factor and sample mask below.
    c->OMSetDepthStencilState(pass.depth_stencil_state.get(), pass.stencil_ref);
    c->OMSetBlendState(pass.blend_state.get(), pass.blend_factor, pass.sample_mask);
    apply_stage(
        pass.vertex_shader, vs_resources,
        [c](ID3D11VertexShader* s) { c->VSSetShader(s, nullptr, 0); },
        [c](UINT n, ID3D11Buffer* const* b) { c->VSSetConstantBuffers(0, n, b); },
        [c](UINT n, ID3D11ShaderResourceView* const* v) { c->VSSetShaderResources(0, n, v); },
        [c](UINT n, ID3D11SamplerState* const* s) { c->VSSetSamplers(0, n, s); });
    apply_stage(
        pass.geometry_shader, gs_resources,
        [c](ID3D11GeometryShader* s) { c->GSSetShader(s, nullptr, 0); },
        [c](UINT n, ID3D11Buffer* const* b) { c->GSSetConstantBuffers(0, n, b); },
        [c](UINT n, ID3D11ShaderResourceView* const* v) { c->GSSetShaderResources(0, n, v); },
        [c](UINT n, ID3D11SamplerState* const* s) { c->GSSetSamplers(0, n, s); });
    apply_stage(
        pass.pixel_shader, ps_resources,
        [c](ID3D11PixelShader* s) { c->PSSetShader(s, nullptr, 0); },
        [c](UINT n, ID3D11Buffer* const* b) { c->PSSetConstantBuffers(0, n, b); },
        [c](UINT n, ID3D11ShaderResourceView* const* v) { c->PSSetShaderResources(0, n, v); },
        [c](UINT n, ID3D11SamplerState* const* s) { c->PSSetSamplers(0, n, s); });
}
