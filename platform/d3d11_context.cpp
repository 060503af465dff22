// The immediate context: bind state, draws, maps, clears, copies and resolves.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11_objects.h"

namespace platform::gl {
namespace {

// Indexed by the stage number used throughout the context: 0 vertex, 1 geometry, 2 pixel. The same
// number selects the entry of stages_ and the uniform range, so the order is fixed.
const char* const stage_prefix[3] = {"VS", "GS", "PS"};

// The context whose state GL holds now; another one must send all again.
context_impl* gl_owner = nullptr;

} // namespace

// ---- context implementation ----

context_impl::context_impl(device_impl* device) : child(device)
{
    // The glCreate and glNamed calls build objects without binding them, so a new context does not
    // disturb the state of the one that GL currently serves.
    glCreateProgramPipelines(1, &pipeline_);
    // The core profile refuses to draw with no vertex array bound; this empty one stands in when
    // no input layout is set, as for shaders that pull or compute their vertices.
    glCreateVertexArrays(1, &empty_vao_);
    // Three framebuffers for three roles: draw_fbo_ keeps the bound targets, scratch_fbo_ takes
    // the target of a clear or resolve for the length of one call, and read_fbo_ holds the source
    // of a blit. Clears and copies therefore leave the bound targets attached.
    glCreateFramebuffers(1, &draw_fbo_);
    glCreateFramebuffers(1, &scratch_fbo_);
    glCreateFramebuffers(1, &read_fbo_);
    // Sixteen bytes with the flag in the first integer, initially off. The dynamic-storage bit is
    // required because update_alpha_test later rewrites this immutable store with
    // glNamedBufferSubData.
    const GLint off[4] = {0, 0, 0, 0};
    glCreateBuffers(1, &alpha_test_buffer_);
    glNamedBufferStorage(alpha_test_buffer_, sizeof off, off, GL_DYNAMIC_STORAGE_BIT);
    // One black, fully transparent pixel. bind_samplings uses it for empty view slots, so that a
    // shader reads 0, 0, 0, 0 there and not whatever an earlier draw left on the unit.
    const uint32_t zero = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &zero_texture_);
    glTextureStorage2D(zero_texture_, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(zero_texture_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
}

context_impl::~context_impl()
{
    // Passing null drops the references this context holds on bound objects. A new kind of bound
    // object needs its line here too, or it outlives the context.
    for (stage& s : stages_) {
        for (auto& b : s.buffers)
            set_ref(b, static_cast<ID3D11Buffer*>(nullptr));
        for (auto& v : s.views)
            set_ref(v, static_cast<ID3D11ShaderResourceView*>(nullptr));
        for (auto& v : s.samplers)
            set_ref(v, static_cast<ID3D11SamplerState*>(nullptr));
    }
    for (auto& v : vertex_buffers_)
        set_ref(v.buffer, static_cast<ID3D11Buffer*>(nullptr));
    for (auto& t : targets_)
        set_ref(t, static_cast<ID3D11RenderTargetView*>(nullptr));
    set_ref(depth_view_, static_cast<ID3D11DepthStencilView*>(nullptr));
    set_ref(vs_, static_cast<ID3D11VertexShader*>(nullptr));
    set_ref(gs_, static_cast<ID3D11GeometryShader*>(nullptr));
    set_ref(ps_, static_cast<ID3D11PixelShader*>(nullptr));
    set_ref(layout_, static_cast<ID3D11InputLayout*>(nullptr));
    set_ref(index_buffer_, static_cast<ID3D11Buffer*>(nullptr));
    set_ref(rasterizer_, static_cast<ID3D11RasterizerState*>(nullptr));
    set_ref(depth_stencil_, static_cast<ID3D11DepthStencilState*>(nullptr));
    set_ref(blend_, static_cast<ID3D11BlendState*>(nullptr));
    // From here on GL names are deleted, so the GL context must still be current on this thread
    // when the object dies.
    glDeleteProgramPipelines(1, &pipeline_);
    glDeleteVertexArrays(1, &empty_vao_);
    glDeleteFramebuffers(1, &draw_fbo_);
    glDeleteFramebuffers(1, &scratch_fbo_);
    glDeleteFramebuffers(1, &read_fbo_);
    glDeleteBuffers(1, &alpha_test_buffer_);
    glDeleteTextures(1, &zero_texture_);
    // A later context could be allocated at this same address; with a stale owner it would be
    // taken for current and its state would never be sent.
    if (gl_owner == this)
        gl_owner = nullptr;
}

// Takes over GL for this context. For the current owner it costs one comparison, so methods that
// touch GL call it freely; on a change of owner it sends the fixed settings and bindings and marks
// the rest for the next draw.
void context_impl::make_current()
{
    if (gl_owner == this)
        return;
    // Set before the calls below: RSSetViewports and set_buffers return early without sending
    // anything unless this context already owns GL.
    gl_owner = this;
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_MULTISAMPLE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo_);
    glBindProgramPipeline(pipeline_);
    glBindBufferBase(GL_UNIFORM_BUFFER, alpha_test_binding, alpha_test_buffer_);
    // GL still holds the other context's programs, vertex array and states, so none of what this
    // one sent earlier can be relied on.
    programs_dirty_ = vertex_dirty_ = rasterizer_dirty_ = depth_dirty_ = blend_dirty_ = true;
    // Before the first RSSetViewports there is nothing of this context's own to send.
    if (has_viewport_)
        RSSetViewports(1, &viewport_);
    for (int s = 0; s < 3; ++s)
        set_buffers(s, 0, 0, nullptr);
}

// Stores the buffers for stage s and, while this context owns GL, binds them at once. Draws have
// no separate step for constant buffers, so this method and make_current have to keep the bindings
// right.
void context_impl::set_buffers(int s, UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    // The resend from make_current passes count 0 and is no change by the caller, so it is not
    // recorded.
    if (count)
        note_state("SetConstantBuffers");
    auto& slots = stages_[s].buffers;
    for (UINT i = 0; i < count && start + i < slots.size(); ++i)
        set_ref(slots[start + i], buffers ? buffers[i] : nullptr);
    // Another context owns GL; the slots now hold the new buffers and make_current will bind them
    // later.
    if (gl_owner != this)
        return;
    // Start of the stage's range of bindings: pixel stage 2 begins at 2 * 14 = 28, so its slot 3
    // is binding 31.
    const UINT base = static_cast<UINT>(s) * D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    // count 0 (from make_current): send every slot again.
    const UINT first = count ? start : 0, last = count ? std::min<UINT>(start + count, slots.size())
                                                    : static_cast<UINT>(slots.size());
    // With 14 slots, start 12 and count 4 give last = min(16, 14) = 14, so slots 12 and 13 are
    // sent. An empty slot binds 0, which removes the earlier buffer.
    for (UINT i = first; i < last; ++i) {
        resource_data* d = slots[i] ? data_of(slots[i]) : nullptr;
        glBindBufferBase(GL_UNIFORM_BUFFER, base + i, d ? d->name : 0);
    }
}

// Stores the views and sends nothing: which texture unit a view belongs on depends on the shader,
// so bind_samplings does it at draw time. No dirty flag is needed, because that runs for every
// draw.
void context_impl::set_views(int s, UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    note_state("SetShaderResources");
    auto& slots = stages_[s].views;
    for (UINT i = 0; i < count && start + i < slots.size(); ++i) {
        ID3D11ShaderResourceView* v = views ? views[i] : nullptr;
        if (platform::detail::recording())
            platform::detail::record(std::string(stage_prefix[s]) + "SetShaderResources(" +
                                     std::to_string(start + i) + "," + (v ? "view" : "null") + ")");
        set_ref(slots[start + i], v);
    }
}

// Like set_views, this fills the slots and leaves the binding to bind_samplings.
void context_impl::set_samplers(int s, UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    note_state("SetSamplers");
    auto& slots = stages_[s].samplers;
    for (UINT i = 0; i < count && start + i < slots.size(); ++i)
        set_ref(slots[start + i], samplers ? samplers[i] : nullptr);
}

// Serves the recording alone. The pointer is tested for null and not used otherwise, which is why
// one method can take all three shader kinds as IUnknown.
void context_impl::record_shader(int s, IUnknown* shader)
{
    note_state("SetShader");
    if (platform::detail::recording())
        platform::detail::record(std::string(stage_prefix[s]) + "SetShader(" +
                                 (shader ? "shader" : "null") + ")");
}

// The bindings cannot go to GL yet, since they are stored in a vertex array and the layout that
// owns it may still change. They wait for prepare_draw.
void context_impl::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                      const UINT* strides, const UINT* offsets)
{
    note_state("IASetVertexBuffers");
    for (UINT i = 0; i < count && start + i < vertex_buffers_.size(); ++i) {
        vertex_binding& b = vertex_buffers_[start + i];
        set_ref(b.buffer, buffers ? buffers[i] : nullptr);
        // Without strides the stride is 0, which for a GL vertex binding means that all vertices
        // read the same element.
        b.stride = strides ? strides[i] : 0;
        b.offset = offsets ? offsets[i] : 0;
    }
    vertex_dirty_ = true;
}

void context_impl::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    if (count == 0 || !viewports)
        return;
    // The copy is kept so that make_current can send the viewport again after another context has
    // used GL.
    viewport_ = viewports[0];
    has_viewport_ = true;
    note_state("RSSetViewports");
    if (platform::detail::recording()) {
        char line[160];
        std::snprintf(line, sizeof line, "RSSetViewports(%g,%g,%g,%g,%g,%g)", viewport_.TopLeftX,
                      viewport_.TopLeftY, viewport_.Width, viewport_.Height, viewport_.MinDepth,
                      viewport_.MaxDepth);
        platform::detail::record(line);
    }
    if (gl_owner != this)
        return;
    // The indexed float call keeps fractional origins and sizes, where plain glViewport would take
    // integers.
    glViewportIndexedf(0, viewport_.TopLeftX, viewport_.TopLeftY, viewport_.Width, viewport_.Height);
    glDepthRangeIndexed(0, viewport_.MinDepth, viewport_.MaxDepth);
}

// Attaches the view's mip level to the framebuffer, or empties the attachment for null. Texture
// name 0 is how GL detaches.
void context_impl::attach(GLuint fbo, GLenum attachment, rtv_impl* view)
{
    if (!view) {
        glNamedFramebufferTexture(fbo, attachment, 0, 0);
        return;
    }
    glNamedFramebufferTexture(fbo, attachment, view->data()->name, view->mip);
}

// Runs over all slots, not just count, so that targets of an earlier call do not stay attached.
// draw_fbo_ is already bound by make_current, so changing its attachments is enough for the next
// draw to use them.
void context_impl::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                      ID3D11DepthStencilView* depth)
{
    make_current();
    GLenum buffers[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    for (UINT i = 0; i < targets_.size(); ++i) {
        ID3D11RenderTargetView* v = i < count && views ? views[i] : nullptr;
        set_ref(targets_[i], v);
        attach(draw_fbo_, GL_COLOR_ATTACHMENT0 + i, static_cast<rtv_impl*>(v));
        // GL_NONE keeps gaps in place, so pixel output i still reaches target i: for views {A,
        // null, B} the list begins attachment 0, none, attachment 2.
        buffers[i] = v ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    glNamedFramebufferDrawBuffers(draw_fbo_, static_cast<GLsizei>(targets_.size()), buffers);
    set_ref(depth_view_, depth);
    auto* d = static_cast<dsv_impl*>(depth);
    // Both planes are attached together at mip 0, so the texture must have a combined
    // depth-stencil format; GL treats a framebuffer as incomplete otherwise.
    glNamedFramebufferTexture(draw_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, d ? d->data()->name : 0, 0);
    if (platform::detail::recording()) {
        platform::detail::record("OMSetRenderTargets(" + std::to_string(count) + "," +
                                 (depth ? "depth" : "null") + ")");
        platform::test::recorded_call call;
        call.kind = platform::test::call_kind::targets;
        call.call = "OMSetRenderTargets";
        call.target_count = count;
        // The record names target 0 alone, while target_count keeps the number the caller asked
        // for.
        call.target = targets_[0] ? static_cast<rtv_impl*>(targets_[0])->resource() : nullptr;
        call.depth = d ? d->resource() : nullptr;
        platform::detail::record_call(std::move(call));
    }
}

// Records a call by name without arguments, and returns before building the record when recording
// is off, so setters can call it each time.
void context_impl::note_state(const char* name)
{
    if (!platform::detail::recording())
        return;
    platform::test::recorded_call call;
    call.call = name;
    platform::detail::record_call(std::move(call));
}

// Appends a copy of the constant buffers that the shader names and that are bound for stage s. A
// template because the three shader classes are used here just through their blocks list of names
// and bindings.
template <class Shader>
static void read_blocks(const Shader* shader, int s, const stage& bound,
                        std::vector<platform::test::recorded_constants>& out)
{
    if (!shader)
        return;
    const UINT base = static_cast<UINT>(s) * D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    for (const auto& [name, binding] : shader->blocks) {
        // The first test must come before the subtraction, which is unsigned and would wrap. For
        // the pixel stage with base 28, binding 30 is slot 2, while binding 5 is skipped.
        if (binding < base || binding - base >= bound.buffers.size())
            continue;
        ID3D11Buffer* buffer = bound.buffers[binding - base];
        resource_data* d = buffer ? data_of(buffer) : nullptr;
        // GL does not allow reading a buffer while it is mapped in this way, so such a block is
        // left out of the record.
        if (!d || d->mapped)
            continue;
        platform::test::recorded_constants c;
        c.stage = s;
        c.slot = binding - base;
        c.name = name;
        c.bytes.resize(d->width);
        // Reading back makes the CPU wait for GPU work that writes the buffer. This is reached
        // just for recorded draws.
        glGetNamedBufferSubData(d->name, 0, d->width, c.bytes.data());
        out.push_back(std::move(c));
    }
}

// Records a draw with its targets and constants. The constants are copied now because the caller
// may overwrite the buffers before the next draw.
void context_impl::note_draw(UINT count, UINT instances)
{
    platform::test::recorded_call call;
    call.kind = platform::test::call_kind::draw;
    call.call = "Draw";
    call.vertices = count;
    call.instances = instances;
    // A list of 36 vertices is 12 triangles, and a strip of 6 is 4. The count > 2 test keeps the
    // unsigned subtraction from wrapping for short strips; lines and points count as 0. Ten
    // instances of the list give 120.
    const uint64_t per_instance = topology_ == GL_TRIANGLES ? count / 3
                                  : topology_ == GL_TRIANGLE_STRIP && count > 2 ? count - 2
                                                                                : 0;
    call.triangles = per_instance * instances;
    call.target = targets_[0] ? static_cast<rtv_impl*>(targets_[0])->resource() : nullptr;
    call.depth = depth_view_ ? static_cast<dsv_impl*>(depth_view_)->resource() : nullptr;
    make_current();
    read_blocks(static_cast<vertex_shader_impl*>(vs_), 0, stages_[0], call.constants);
    read_blocks(static_cast<geometry_shader_impl*>(gs_), 1, stages_[1], call.constants);
    read_blocks(static_cast<pixel_shader_impl*>(ps_), 2, stages_[2], call.constants);
    platform::detail::record_call(std::move(call));
}

// Sends the whole rasterizer state rather than the differences, because clears, blits and other
// contexts change parts of it behind the description.
void context_impl::apply_rasterizer()
{
    D3D11_RASTERIZER_DESC r;
    if (rasterizer_)
        r = static_cast<rasterizer_impl*>(rasterizer_)->desc();
    if (r.CullMode == D3D11_CULL_NONE)
        glDisable(GL_CULL_FACE);
    else {
        glEnable(GL_CULL_FACE);
        glCullFace(r.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // GL takes the winding as seen on the target, as D3D does, also with
    // the upper-left origin.
    glFrontFace(r.FrontCounterClockwise ? GL_CCW : GL_CW);
    // The core profile accepts just GL_FRONT_AND_BACK here, so both sides share one fill mode.
    glPolygonMode(GL_FRONT_AND_BACK, r.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    // Offsets have a separate switch for filled and for line polygons. Both are set, so the bias
    // also holds in wireframe mode. GL takes the slope factor first and the constant second.
    if (r.DepthBias != 0 || r.SlopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(r.SlopeScaledDepthBias, static_cast<float>(r.DepthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Clipping and clamping exclude each other: GL clips against the near and far planes as long
    // as clamping is off.
    if (r.DepthClipEnable)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    glDisable(GL_SCISSOR_TEST);
}

// Sends the bound state, or the defaults when none is bound. The stencil reference comes from the
// context and not from the state object, so a new reference also has to set depth_dirty_.
void context_impl::apply_depth_stencil()
{
    D3D11_DEPTH_STENCIL_DESC d;
    if (depth_stencil_)
        d = static_cast<depth_stencil_impl*>(depth_stencil_)->desc();
    // Without the depth test GL writes no depth either, whatever the mask below says; Direct3D
    // behaves the same way.
    if (d.DepthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    glDepthFunc(comparison(d.DepthFunc));
    // With the test off GL neither checks nor changes the stencil values in draws, so the
    // functions and masks need not be sent. Turning stencil on later comes with a full pass
    // through the code below.
    if (!d.StencilEnable) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    const D3D11_DEPTH_STENCILOP_DESC* faces[2] = {&d.FrontFace, &d.BackFace};
    const GLenum sides[2] = {GL_FRONT, GL_BACK};
    // Front and back have their own function and operations but share the reference and both
    // masks.
    for (int i = 0; i < 2; ++i) {
        glStencilFuncSeparate(sides[i], comparison(faces[i]->StencilFunc),
                              static_cast<GLint>(stencil_reference_), d.StencilReadMask);
        glStencilOpSeparate(sides[i], stencil_op(faces[i]->StencilFailOp),
                            stencil_op(faces[i]->StencilDepthFailOp),
                            stencil_op(faces[i]->StencilPassOp));
    }
    glStencilMask(d.StencilWriteMask);
}

// Sends blending, write masks, coverage, constant colour and sample mask for all targets. Unbound
// targets get their values too, so binding one later needs no new pass.
void context_impl::apply_blend()
{
    D3D11_BLEND_DESC b;
    if (blend_)
        b = static_cast<blend_impl*>(blend_)->desc();
    for (GLuint i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        // With shared blending, index 0 is used for every i, which copies the first entry to all
        // eight targets.
        const D3D11_RENDER_TARGET_BLEND_DESC& t = b.RenderTarget[b.IndependentBlendEnable ? i : 0];
        if (t.BlendEnable)
            glEnablei(GL_BLEND, i);
        else
            glDisablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, blend_factor(t.SrcBlend), blend_factor(t.DestBlend),
                             blend_factor(t.SrcBlendAlpha), blend_factor(t.DestBlendAlpha));
        glBlendEquationSeparatei(i, blend_op(t.BlendOp), blend_op(t.BlendOpAlpha));
        // Unpacks one bit per channel: 0x7 gives 1, 1, 1, 0, so colour is written and alpha kept.
        const UINT8 m = t.RenderTargetWriteMask;
        glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    }
    if (b.AlphaToCoverageEnable)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendColor(blend_factor_[0], blend_factor_[1], blend_factor_[2], blend_factor_[3]);
    // A full mask is the same as no mask, so the test is switched off. Otherwise word 0 of the GL
    // mask covers samples 0 to 31.
    if (sample_mask_ == 0xFFFFFFFF)
        glDisable(GL_SAMPLE_MASK);
    else {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, sample_mask_);
    }
}

// Joins Direct3D's separate texture and sampler slots into GL's combined units. The shader lists
// each pair with its unit, so one texture read through two samplers can sit on two units. Slot
// numbers beyond the arrays count as empty.
void context_impl::bind_samplings(const std::vector<platform::shader_sampling>& samplings, int s)
{
    const stage& st = stages_[s];
    for (const platform::shader_sampling& p : samplings) {
        auto* v = p.texture_slot < st.views.size() ? static_cast<srv_impl*>(st.views[p.texture_slot])
                                                   : nullptr;
        auto* sm = p.sampler_slot < st.samplers.size()
                       ? static_cast<sampler_impl*>(st.samplers[p.sampler_slot])
                       : nullptr;
        glBindTextureUnit(p.unit, v ? v->name() : zero_texture_);
        // Sampler 0 makes the unit fall back on the filtering and wrapping parameters of the
        // texture itself.
        glBindSampler(p.unit, sm ? sm->sampler : 0);
    }
}

// GL ignores alpha to coverage without several samples; the shaders that
// cut out by alpha then discard below 0.5 instead.
void context_impl::update_alpha_test()
{
    bool coverage = false;
    if (blend_)
        coverage = static_cast<blend_impl*>(blend_)->desc().AlphaToCoverageEnable;
    // Target 0 decides for the whole draw. With coverage on, 1 sample gives on = 1 and 4 samples
    // give 0; with no first target the result is 0 as well.
    auto* first = static_cast<rtv_impl*>(targets_[0]);
    const int on = coverage && first && first->data()->samples <= 1 ? 1 : 0;
    // alpha_test_sent_ mirrors what the buffer holds. The buffer belongs to this context alone, so
    // a change of GL owner does not make the mirror stale.
    if (on == alpha_test_sent_)
        return;
    const GLint value[4] = {on, 0, 0, 0};
    glNamedBufferSubData(alpha_test_buffer_, 0, sizeof value, value);
    alpha_test_sent_ = on;
}

// Brings GL up to date with the stored bindings and returns whether a draw can go ahead. Flags are
// cleared as their part is sent, so consecutive draws with unchanged state skip most of the work.
bool context_impl::prepare_draw()
{
    make_current();
    if (programs_dirty_) {
        auto* vs = static_cast<vertex_shader_impl*>(vs_);
        auto* gs = static_cast<geometry_shader_impl*>(gs_);
        auto* ps = static_cast<pixel_shader_impl*>(ps_);
        // The stages are separately linked programs joined in the pipeline object, so one can be
        // replaced without linking again. Program 0 empties a stage, which is needed to drop an
        // earlier geometry shader.
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vs ? vs->program : 0);
        glUseProgramStages(pipeline_, GL_GEOMETRY_SHADER_BIT, gs ? gs->program : 0);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, ps ? ps->program : 0);
        programs_dirty_ = false;
    }
    // Leaves before the other flags are looked at, so their changes stay pending for the first
    // draw that has a vertex shader.
    if (!vs_)
        return false;
    if (vertex_dirty_) {
        auto* layout = static_cast<layout_impl*>(layout_);
        // Each layout has its own vertex array, and attribute formats come from there; the loop
        // below adds this context's buffers to it.
        const GLuint vao = layout ? layout->vao : empty_vao_;
        glBindVertexArray(vao);
        for (UINT s = 0; s < vertex_buffers_.size(); ++s) {
            const vertex_binding& b = vertex_buffers_[s];
            resource_data* d = b.buffer ? data_of(b.buffer) : nullptr;
            // The layout's slots value has bit s set when it reads from slot s, so a layout with
            // slots 0 and 2 has 0b101. Other slots are skipped here but still offered as storage
            // blocks below.
            if (layout && (layout->slots & (1u << s)))
                glVertexArrayVertexBuffer(vao, s, d ? d->name : 0, b.offset,
                                          static_cast<GLsizei>(b.stride));
            if (d)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, s, d->name);
        }
        // The index buffer is part of the vertex array in GL, so it must be set again whenever
        // another array is chosen. A new layout or index buffer therefore has to set
        // vertex_dirty_.
        resource_data* index = index_buffer_ ? data_of(index_buffer_) : nullptr;
        glVertexArrayElementBuffer(vao, index ? index->name : 0);
        vertex_dirty_ = false;
    }
    if (rasterizer_dirty_)
        apply_rasterizer();
    if (depth_dirty_)
        apply_depth_stencil();
    if (blend_dirty_)
        apply_blend();
    rasterizer_dirty_ = depth_dirty_ = blend_dirty_ = false;
    // Depends on the blend state and on the sample count of target 0, and a new target sets no
    // flag, so it is checked for each draw.
    update_alpha_test();
    if (vs_)
        bind_samplings(static_cast<vertex_shader_impl*>(vs_)->samplings, 0);
    if (gs_)
        bind_samplings(static_cast<geometry_shader_impl*>(gs_)->samplings, 1);
    if (ps_)
        bind_samplings(static_cast<pixel_shader_impl*>(ps_)->samplings, 2);
    return true;
}

// Recording comes before prepare_draw, so a draw is noted even when a missing vertex shader stops
// it from reaching GL.
void context_impl::DrawInstanced(UINT count, UINT instances, UINT start, UINT first_instance)
{
    if (platform::detail::recording()) {
        platform::detail::record("Draw(" + std::to_string(count) + "," + std::to_string(instances) + ")");
        note_draw(count, instances);
    }
    if (prepare_draw())
        glDrawArraysInstancedBaseInstance(topology_, static_cast<GLint>(start),
                                          static_cast<GLsizei>(count),
                                          static_cast<GLsizei>(instances), first_instance);
}

void context_impl::DrawIndexedInstanced(UINT count, UINT instances, UINT start, INT base,
                                        UINT first_instance)
{
    if (platform::detail::recording()) {
        platform::detail::record("DrawIndexed(" + std::to_string(count) + "," +
                                 std::to_string(instances) + ")");
        note_draw(count, instances);
    }
    // Without an index buffer nothing is drawn, though the state has been sent by then.
    if (!prepare_draw() || !index_buffer_)
        return;
    const size_t size = index_32_ ? 4 : 2;
    // GL takes the position in the index buffer as bytes, dressed up as a pointer. With 16-bit
    // indices, index_offset_ 64 and start 10 give 64 + 10 * 2 = 84.
    const auto offset = static_cast<uintptr_t>(index_offset_ + start * size);
    glDrawElementsInstancedBaseVertexBaseInstance(
        topology_, static_cast<GLsizei>(count), index_32_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(offset), static_cast<GLsizei>(instances), base,
        first_instance);
}

// Gives the CPU a pointer to a resource in one of two ways: staging resources return their own
// memory without any GL call, and dynamic buffers are mapped through GL. Everything else is
// refused with E_INVALIDARG.
HRESULT context_impl::Map(ID3D11Resource* resource, UINT subresource, UINT type, UINT flags,
                          D3D11_MAPPED_SUBRESOURCE* mapped)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    if (!d || !mapped || d->mapped)
        return E_INVALIDARG;
    // Lets a test impose a result. It comes after the argument check and before any change, so a
    // forced failure leaves the resource unmapped.
    if (platform::detail::forced_result("Map", forced))
        return forced;
    if (d->staging()) {
        if (subresource >= d->offsets.size())
            return E_INVALIDARG;
        // Staging memory holds all subresources in one block; offsets and pitches say where each
        // one starts and how far apart its rows are.
        mapped->pData = d->memory.data() + d->offsets[subresource];
        mapped->RowPitch = d->pitches[subresource];
        // subresource % mips is the mip level: with 9 mips, subresource 11 is mip 2, so a height
        // of 256 becomes 64. The row count depends on the format, since a compressed row covers a
        // row of blocks.
        mapped->DepthPitch = d->pitches[subresource] * row_count(*d->info, mip_size(d->height, subresource % d->mips));
        d->mapped = true;
        return S_OK;
    }
    // In GL just dynamic buffers can be mapped here, as a whole and for writing. Textures have to
    // go through a staging resource.
    if (d->dimension != D3D11_RESOURCE_DIMENSION_BUFFER || d->usage != D3D11_USAGE_DYNAMIC ||
        subresource != 0 ||
        (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE))
        return E_INVALIDARG;
    make_current();
    // DISCARD lets the driver supply fresh storage while earlier draws keep reading the old
    // contents, so the caller must write everything it needs again. NO_OVERWRITE skips all
    // waiting, and the caller promises not to touch parts that pending draws still read.
    const GLbitfield access = GL_MAP_WRITE_BIT | (type == D3D11_MAP_WRITE_DISCARD
                                                      ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                      : GL_MAP_UNSYNCHRONIZED_BIT);
    mapped->pData = glMapNamedBufferRange(d->name, 0, d->width, access);
    mapped->RowPitch = mapped->DepthPitch = d->width;
    // The mapped flag is still unset on this path, so a following Unmap does nothing and Map can
    // be tried again.
    if (!mapped->pData)
        return E_OUTOFMEMORY;
    d->mapped = true;
    return S_OK;
}

void context_impl::Unmap(ID3D11Resource* resource, UINT subresource)
{
    resource_data* d = data_of(resource);
    if (!d || !d->mapped)
        return;
    // Staging memory needs no further step, because its pointer was never a GL mapping.
    d->mapped = false;
    if (!d->staging())
        glUnmapNamedBuffer(d->name);
}

// Clears through scratch_fbo_, so the view need not be among the bound targets and those stay as
// they are.
void context_impl::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4])
{
    auto* v = static_cast<rtv_impl*>(view);
    if (!v)
        return;
    make_current();
    if (platform::detail::recording()) {
        platform::detail::record("ClearRenderTargetView");
        platform::test::recorded_call call;
        call.kind = platform::test::call_kind::clear_target;
        call.call = "ClearRenderTargetView";
        call.target = v->resource();
        std::copy(rgba, rgba + 4, call.color);
        platform::detail::record_call(std::move(call));
    }
    // Clears ignore write masks and scissors; the next draw sends them again.
    attach(scratch_fbo_, GL_COLOR_ATTACHMENT0, v);
    glNamedFramebufferDrawBuffer(scratch_fbo_, GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearNamedFramebufferfv(scratch_fbo_, GL_COLOR, 0, rgba);
    // Detached again so that the next user of scratch_fbo_ does not meet a leftover attachment of
    // another size.
    attach(scratch_fbo_, GL_COLOR_ATTACHMENT0, nullptr);
    blend_dirty_ = rasterizer_dirty_ = true;
}

// Clears depth, stencil or both through scratch_fbo_, by the low two bits of flags. With neither
// bit set nothing is cleared.
void context_impl::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                         UINT8 stencil)
{
    auto* v = static_cast<dsv_impl*>(view);
    if (!v)
        return;
    make_current();
    if (platform::detail::recording()) {
        platform::test::recorded_call call;
        call.kind = platform::test::call_kind::clear_depth;
        call.call = "ClearDepthStencilView";
        call.target = v->resource();
        call.clear_flags = flags & 3;
        call.depth_value = depth;
        call.stencil = stencil;
        platform::detail::record_call(std::move(call));
    }
    glNamedFramebufferTexture(scratch_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, v->data()->name, 0);
    // GL applies the depth and stencil write masks to clears as well. If the last draw had depth
    // writes off, the clear would do nothing without this line.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glDisable(GL_SCISSOR_TEST);
    // One call for both planes lets GL clear the packed value as a whole, where two calls would
    // each have to preserve the other plane.
    if ((flags & 3) == 3)
        glClearNamedFramebufferfi(scratch_fbo_, GL_DEPTH_STENCIL, 0, depth, stencil);
    else if (flags & D3D11_CLEAR_DEPTH)
        glClearNamedFramebufferfv(scratch_fbo_, GL_DEPTH, 0, &depth);
    else if (flags & D3D11_CLEAR_STENCIL) {
        // GL expects a pointer to a 32-bit integer, so the byte is widened first.
        const GLint s = stencil;
        glClearNamedFramebufferiv(scratch_fbo_, GL_STENCIL, 0, &s);
    }
    glNamedFramebufferTexture(scratch_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    // The depth and stencil masks set above belong to apply_depth_stencil and the scissor switch
    // to apply_rasterizer, so both run again before the next draw.
    depth_dirty_ = rasterizer_dirty_ = true;
}

// GPU texture into staging memory, every subresource.
static void read_into_staging(resource_data& dst, const resource_data& src)
{
    const format_info& f = *src.info;
    // By default GL pads rows to multiples of 4 bytes, so a row of 3 one-byte pixels would take 4.
    // With alignment 1 the row length set below alone decides the spacing.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // For 2D arrays and cubes the z offset of the read selects the slice or face; for plain
    // textures it has to be 0.
    const bool layered = src.target != GL_TEXTURE_1D && src.target != GL_TEXTURE_2D &&
                         src.target != GL_TEXTURE_3D;
    for (UINT a = 0; a < dst.array; ++a)
        for (UINT m = 0; m < dst.mips; ++m) {
            const UINT sub = dst.subresource(a, m);
            const UINT w = mip_size(src.width, m), h = mip_size(src.height, m);
            // Just a 3D texture has several depth slices per subresource, and their number shrinks
            // with the mip level.
            const UINT z = src.target == GL_TEXTURE_3D ? mip_size(src.depth, m) : 1;
            unsigned char* out = dst.memory.data() + dst.offsets[sub];
            // The room left from this subresource to the end of the memory. GL raises an error
            // instead of writing past it.
            const GLsizei size = static_cast<GLsizei>(dst.memory.size() - dst.offsets[sub]);
            if (f.compressed) {
                // Compressed data comes as whole blocks, so the pixel row length of an earlier
                // read must not apply.
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glGetCompressedTextureSubImage(src.name, m, 0, 0, layered ? a : 0, w, h, z, size, out);
                continue;
            }
            // GL wants the row length in pixels: a pitch of 1024 bytes at 4 bytes per pixel gives
            // 256.
            glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst.pitches[sub] / f.bytes));
            glGetTextureSubImage(src.name, m, 0, 0, layered ? a : 0, w,
                                 src.target == GL_TEXTURE_1D_ARRAY ? 1 : h, z, f.format, f.type,
                                 size, out);
        }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Chooses among three paths: buffer to buffer, GPU texture to staging memory, and GPU texture to
// GPU texture. Combinations outside these return without copying.
void context_impl::CopyResource(ID3D11Resource* target, ID3D11Resource* source)
{
    resource_data* dst = data_of(target);
    resource_data* src = data_of(source);
    if (!dst || !src || dst == src || dst->dimension != src->dimension)
        return;
    make_current();
    if (dst->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        // The smaller size limits the copy, as GL rejects a range that runs past the end of either
        // buffer.
        glCopyNamedBufferSubData(src->name, dst->name, 0, 0, std::min(src->width, dst->width));
        return;
    }
    if (dst->width != src->width || dst->height != src->height || dst->format != src->format)
        return;
    // GL cannot read multisampled textures back directly, so such a source has to go through
    // ResolveSubresource first.
    if (dst->staging() && !src->staging() && src->samples == 1) {
        read_into_staging(*dst, *src);
        return;
    }
    if (dst->staging() || src->staging() || dst->samples != src->samples)
        return;
    // Arrays keep their slice count at each mip, while the depth of a 3D texture shrinks: at mip 2
    // an array of 6 still copies 6 layers, but a depth of 32 copies 8.
    const UINT layers = src->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? src->depth : src->array;
    for (UINT m = 0; m < std::min(src->mips, dst->mips); ++m)
        glCopyImageSubData(src->name, src->target, m, 0, 0, 0, dst->name, dst->target, m, 0, 0, 0,
                           mip_size(src->width, m), mip_size(src->height, m),
                           src->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D
                               ? mip_size(layers, m)
                               : layers);
}

// Averages the samples of a multisampled texture into a single-sampled one by a framebuffer blit.
// Both sides must have the same size and live on the GPU; otherwise nothing happens.
void context_impl::ResolveSubresource(ID3D11Resource* target, UINT target_sub,
                                      ID3D11Resource* source, UINT source_sub, DXGI_FORMAT)
{
    resource_data* dst = data_of(target);
    resource_data* src = data_of(source);
    if (!dst || !src || dst->staging() || src->staging() || dst->width != src->width ||
        dst->height != src->height)
        return;
    make_current();
    // Splits the subresource number: with 4 mips, target_sub 6 is layer 6 / 4 = 1 and mip 6 % 4 =
    // 2. The source is read at level 0, as multisampled textures have no other.
    const UINT src_layer = source_sub / src->mips, dst_layer = target_sub / dst->mips;
    // Attaching an array as a whole would make the attachment layered, and a blit would then use
    // its first layer. Naming the layer selects the slice that was asked for.
    if (src->array > 1)
        glNamedFramebufferTextureLayer(read_fbo_, GL_COLOR_ATTACHMENT0, src->name, 0, src_layer);
    else
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, src->name, 0);
    if (dst->array > 1)
        glNamedFramebufferTextureLayer(scratch_fbo_, GL_COLOR_ATTACHMENT0, dst->name,
                                       target_sub % dst->mips, dst_layer);
    else
        glNamedFramebufferTexture(scratch_fbo_, GL_COLOR_ATTACHMENT0, dst->name,
                                  target_sub % dst->mips);
    glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(scratch_fbo_, GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Blits obey the scissor test, so a leftover rectangle would cut off part of the result.
    glDisable(GL_SCISSOR_TEST);
    const auto w = static_cast<GLint>(src->width), h = static_cast<GLint>(src->height);
    // The blit itself does the resolve because source and target differ in sample count. For that
    // GL demands equal rectangles, so both use w and h.
    glBlitNamedFramebuffer(read_fbo_, scratch_fbo_, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(scratch_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    blend_dirty_ = rasterizer_dirty_ = true;
}

// Copies the back buffer to framebuffer 0, the window. It uses read_fbo_ as the source, so the
// bound render targets remain attached for the next frame.
void context_impl::present(const resource_data& back, int width, int height)
{
    make_current();
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, back.name, 0);
    glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    // GL cannot scale while it resolves samples, so a multisampled back buffer is copied at its
    // own size. A single-sampled one is stretched with linear filtering to the window's width and
    // height. Swapped top and bottom in the target rectangle do the flip.
    const auto w = static_cast<GLint>(back.width), h = static_cast<GLint>(back.height);
    // The window's rows run bottom up: flip while copying.
    if (back.samples > 1)
        glBlitNamedFramebuffer(read_fbo_, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitNamedFramebuffer(read_fbo_, 0, 0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                               GL_LINEAR);
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    // The write mask of target 0 and the scissor switch were changed above, so the next draw sends
    // the caller's states again.
    blend_dirty_ = rasterizer_dirty_ = true;
}

} // namespace platform::gl
