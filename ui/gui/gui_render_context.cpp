/*
 * Collects the GUI's draws of a frame as command objects, then orders them, plays them and
 * destroys them. Every Add function leads to Queue, which builds the command in pool storage and
 * records an Entry with copies of its depth, kind and sort key. Sort works on those copies alone,
 * and DrawAndClear runs the entries in whatever order it finds, so Sort has to come before it.
 * BeginFrame belongs ahead of a frame's first Add, because a command receives the screen size when
 * it is built. Without a device the effect stays null, and DrawAndClear then only empties the
 * queue.
 */
#include "ui/gui/gui_render_context.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "render/dxsurface.h"
#include "render/raster.h"
#include "render/texture.h"
#include "ui/gui/texture_info.h"
#include "util/string_utf8.h"

// The order must match the StandardTexture enum: the constructor fills standard_ by this index and
// Standard() reads it by enumerator.
const char* const GUIRenderContext::standard_texture_names[standard_texture_count] = {
    "Art/Interface/StandardWindow", "Art/Interface/StandardCheckBox", "Art/Interface/StandardRadial",
    "Art/Interface/StandardButton", "Art/Interface/StandardScrollBar"};

namespace {

bool HasPixels(const GTexture* texture)
{
    return texture && texture->GetWidth() > 0 && texture->GetHeight() > 0;
}

} // namespace

int32_t GUIRenderContext::WallMillisecond() const
{
    // The value of a set clock is returned as it is, so it has to keep to 0 to 999 itself.
    if (wall_clock)
        return wall_clock();
    // The remainder is taken on the wide count before the cast, so the narrowing cannot overflow:
    // 1234567 ms since the epoch gives 567.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
}

GUIRenderContext::GUIRenderContext()
{
    // Taken before the device check, so the destructor has these to release with or without a
    // device.
    for (int i = 0; i < standard_texture_count; ++i)
        standard_[i] = raster.TextureManager.Get(standard_texture_names[i]);
    // Leaving here keeps effect null, which is what HasDevice() tests.
    if (!raster.device)
        return;
    dxdevice& device = *raster.device;
    // Comes first because each input layout below is created against the front of one of the
    // effect's members.
    effect = std::make_shared<guirender_fx>(device);
    quad_layout = device.create_input_layout(effect->textured_quad_filtered->front(),
                                             dxinput_elements().add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0,
                                                                    false, 0));
    quad_vertex_buffer = device.get_quad_vertex_buffer(0, 0, 1, 1);
    dxinput_elements static_elements;
    static_elements.add("position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0)
        .add("normal", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0)
        .add("texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    static_portrait_layout = device.create_input_layout(effect->portraits_static->front(), static_elements);
    // The first three elements repeat the static layout. Bone ids reach the shader as whole
    // numbers, while weights are normalised bytes, so 255 reads as 1.0.
    dxinput_elements animated_elements;
    animated_elements.add("position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0)
        .add("normal", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0)
        .add("texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("bone_id", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, false, 0)
        .add("bone_weight", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, false, 0);
    animated_portrait_layout = device.create_input_layout(effect->portraits_animated->front(), animated_elements);
    // One texel of four zero bytes, which is why the row pitch below is 4.
    const uint32_t clear = 0;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = &clear;
    data.SysMemPitch = 4;
    dxtexture_objects none = device.create_texture(1, 1, 0, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0,
                                                   D3D11_BIND_SHADER_RESOURCE, 0, &data);
    no_texture = std::make_shared<dxtexture>(1, 1, 0, DXGI_FORMAT_R8G8B8A8_UNORM, none.resource.add_ref(),
                                             none.view.add_ref());
    // Picks up the back-buffer size now, so commands can be queued before the first explicit
    // BeginFrame.
    BeginFrame();
}

// The commands go first, while the textures, device objects and pool they may depend on still
// exist. queue_ holds raw pointers, so its own destruction would not run their destructors.
GUIRenderContext::~GUIRenderContext()
{
    Clear();
    // Taken by reference to the pointer, so that the null written below lands in the array itself.
    for (GTexture*& texture : standard_) {
        if (texture)
            raster.TextureManager.Release(texture);
        texture = nullptr;
    }
    // The device objects go in the reverse of their creation order, with the effect last.
    no_texture.reset();
    animated_portrait_layout.reset();
    static_portrait_layout.reset();
    quad_vertex_buffer.reset();
    quad_layout.reset();
    effect.reset();
}

void GUIRenderContext::BeginFrame()
{
    if (raster.device && raster.device->swap_chain) {
        const POINT size = raster.GetBackBufferSize();
        // A window without an area, such as a minimised one, keeps the last good size, so commands
        // never convert by zero taken from the back buffer.
        if (size.x > 0 && size.y > 0)
            screen_ = GUIScreen{size.x, size.y};
    }
}

// Builds a T in the pool with the current screen as its first constructor argument. Depth, kind
// and key are read once after construction, so changing a command later would not move it in the
// sort.
template <class T, class... Args>
void GUIRenderContext::Queue(Args&&... args)
{
    // One alignment serves every command type, because Delete no longer knows the type and must
    // give back the same alignment. A type that needs a stricter one cannot be queued this way.
    constexpr size_t align = alignof(std::max_align_t);
    void* storage = pool_.allocate(sizeof(T), align);
    T* command;
    try {
        command = new (storage) T(screen_, std::forward<Args>(args)...);
    } catch (...) {
        // A constructor that throws leaves no command and no entry, so the storage goes straight
        // back to the pool.
        pool_.deallocate(storage, sizeof(T), align);
        throw;
    }
    // The size is kept because the pool needs it on deallocation. The queue length before the push
    // becomes the order number, which is unique until the next Clear.
    queue_.push_back(Entry{command, static_cast<uint32_t>(sizeof(T)), static_cast<uint32_t>(queue_.size()),
                           command->z, command->Kind(), command->SortKey()});
}

void GUIRenderContext::Delete(const Entry& entry)
{
    // Destroys through the base pointer, which relies on a virtual destructor.
    entry.command->~GUIRenderCommand();
    // The base pointer doubles as the storage address, so GUIRenderCommand has to sit at the start
    // of each command object.
    pool_.deallocate(entry.command, entry.size, alignof(std::max_align_t));
}

void GUIRenderContext::AddOutline(float left, float top, float right, float bottom, int32_t depth,
                                  const GUIColor& colour)
{
    Queue<GUIRenderCommand_Outline>(left, top, right, bottom, depth, colour);
}

void GUIRenderContext::AddColoredQuad(float left, float top, float right, float bottom, int32_t depth,
                                      const GUIColor& colour)
{
    Queue<GUIRenderCommand_ColoredQuad>(left, top, right, bottom, depth, colour);
}

void GUIRenderContext::AddTexturedQuad(GTexture* texture, float left, float top, float right, float bottom,
                                       int32_t depth, float sl, float st, float sr, float sb, const GUIColor& colour,
                                       bool greyed)
{
    // Corner i of the source maps to corner i of the target, so both lists must go round the same
    // way: index 2 pairs (sr, sb) with (right, bottom).
    const float source[4][2] = {{sl, st}, {sr, st}, {sr, sb}, {sl, sb}};
    const float target[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    AddTexturedCorners(texture, source, target, depth, colour, false, greyed);
}

void GUIRenderContext::AddTexturedCorners(GTexture* texture, const float source[4][2], const float target[4][2],
                                          int32_t depth, const GUIColor& colour, bool filtered, bool greyed)
{
    // A texture whose image is not there yet has no size to divide by: it shows nothing this frame.
    if (!HasPixels(texture))
        return;
    Queue<GUIRenderCommand_TexturedQuad>(texture, source, target, depth, colour, filtered, greyed);
}

void GUIRenderContext::AddText(dxfont& font, const std::string& text, float x, float y, int32_t depth,
                               const GUIColor& colour)
{
    // The text command takes colour and opacity apart, so the fourth channel travels separately as
    // alpha.
    const std::array<float, 3> rgb{colour[0], colour[1], colour[2]};
    Queue<GUIRenderCommand_Text>(font, text, 0, static_cast<int32_t>(stx::string_utf8::length(text)), x, y, depth,
                                 rgb, colour[3]);
}

void GUIRenderContext::AddColoredText(dxfont& font, const std::string& text, float x, float y, int32_t depth,
                                      const GUIColorMap& colours, float alpha)
{
    // The whole text is the range from 0 to its UTF-8 length, not its size in bytes.
    AddTextRange(font, text, 0, static_cast<int32_t>(stx::string_utf8::length(text)), x, y, depth, colours, alpha);
}

void GUIRenderContext::AddTextRange(dxfont& font, const std::string& text, int32_t first, int32_t count, float x,
                                    float y, int32_t depth, const GUIColorMap& colours, float alpha)
{
    Queue<GUIRenderCommand_Text>(font, text, first, count, x, y, depth, colours, alpha);
}

void GUIRenderContext::AddPortrait(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t depth,
                                   GMesh* mesh, GAnimation* animation, GTexture* texture, GTexture* player_mask,
                                   GTexture* overlay, int32_t player_index, float model_float, float unit_float)
{
    Queue<GUIRenderCommand_Portrait>(left, top, right, bottom, depth, mesh, animation, texture, player_mask,
                                     overlay, player_index, model_float, unit_float);
}

void GUIRenderContext::Sort()
{
    // With the order number as last key no two entries compare equal, so the result is repeatable
    // although std::sort is not stable. For example, z 5 comes before z 3, and two entries at z 3
    // go by kind, then key. A NaN depth would break the ordering std::sort requires.
    std::sort(queue_.begin(), queue_.end(), [](const Entry& a, const Entry& b) {
        if (a.z != b.z)
            return a.z > b.z;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.key != b.key)
            return a.key < b.key;
        return a.order < b.order;
    });
}

void GUIRenderContext::Dump(std::ostream& out) const
{
    for (const Entry& entry : queue_)
        out << GUIRenderKindName(entry.kind) << " z=" << entry.command->z << ' '
            << entry.command->Describe(screen_) << '\n';
}

void GUIRenderContext::DrawAndClear(const float (*player_colors)[3], const float ambient[3], const float sun[3])
{
    // The queue is emptied here too, otherwise it would grow with every frame that has no device.
    if (!HasDevice()) {
        Clear();
        return;
    }
    // A draw that throws still leaves the queue empty for the next frame.
    struct ClearAtEnd {
        GUIRenderContext& context;
        ~ClearAtEnd() { context.Clear(); }
    } clear_at_end{*this};
    for (const Entry& entry : queue_) {
        // Portraits need the lights and player colours, which Draw has no parameters for. The cast
        // is unchecked, so only GUIRenderCommand_Portrait may report this kind.
        if (entry.kind == GUIRenderKind::portrait)
            static_cast<GUIRenderCommand_Portrait*>(entry.command)->DrawPortrait(*this, ambient, sun, player_colors);
        else
            entry.command->Draw(*this);
    }
}

void GUIRenderContext::Clear()
{
    // The entries' pointers dangle from here until the clear below, so nothing may read the queue
    // in between.
    for (const Entry& entry : queue_)
        Delete(entry);
    // The vector keeps its capacity, so the next frame's entries reuse it.
    queue_.clear();
}

void GUIRenderContext::AddTextureInfoQuad(const TextureInfo& info, float left, float top, float right, float bottom,
                                          int32_t depth, const GUIColor& colour)
{
    const float target[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    AddTextureInfoCorners(info, depth, colour, target);
}

void GUIRenderContext::AddTextureInfoCorners(const TextureInfo& info, int32_t depth, const GUIColor& colour,
                                             const float corners[4][2])
{
    if (!info.HasTexture())
        return;
    float source[4][2];
    // Each corner is copied on its own instead of through a rectangle, so a turned or mirrored
    // image keeps its orientation.
    for (int i = 0; i < 4; ++i) {
        source[i][0] = static_cast<float>(info.corners[i].x);
        source[i][1] = static_cast<float>(info.corners[i].y);
    }
    AddTexturedCorners(info.Texture(), source, corners, depth, colour, info.filtered, false);
}
