// The manager's per-frame queue of GUI draws and what every GUI draw shares
// on the device: the GUI effect, the input layouts, the unit-square vertex
// buffer and the five standard interface textures.
//
// Commands live from their Add to the end of the same frame's draw: queued,
// sorted, drawn once and deleted. Their storage comes from a pool the context
// keeps, so a frame like the last one takes nothing new from the heap for the
// commands themselves. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "render/dxbuffer.h"
#include "ui/gui/gui_render_command.h"
#include "ui/gui/guirender_fx.h"

class TextureInfo;
class dxtexture;
template <class T>
class dxinterface_wrapper;
struct ID3D11InputLayout;

class GUIRenderContext {
public:
    enum StandardTexture { Window = 0, CheckBox, Radial, Button, ScrollBar, standard_texture_count };
    static const char* const standard_texture_names[standard_texture_count];

    // Takes the five standard textures, then, when the renderer has a device, builds the effect,
    // the quad layout, the quad vertex buffer and the two portrait layouts.
    GUIRenderContext();
    ~GUIRenderContext();
    GUIRenderContext(const GUIRenderContext&) = delete;
    GUIRenderContext& operator=(const GUIRenderContext&) = delete;

    // Positions in back-buffer pixels. Textured quads queue nothing without a texture or while
    // the texture has no pixels yet (still loading).
    void AddOutline(float left, float top, float right, float bottom, int32_t depth, const GUIColor& colour);
    void AddColoredQuad(float left, float top, float right, float bottom, int32_t depth, const GUIColor& colour);
    // Source rectangle in texture pixels; never filtered.
    void AddTexturedQuad(GTexture* texture, float left, float top, float right, float bottom, int32_t depth,
                         float source_left, float source_top, float source_right, float source_bottom,
                         const GUIColor& colour, bool greyed);
    void AddTextureInfoQuad(const TextureInfo& info, float left, float top, float right, float bottom, int32_t depth,
                            const GUIColor& colour);
    // Screen corners top-left, top-right, bottom-right, bottom-left.
    void AddTextureInfoCorners(const TextureInfo& info, int32_t depth, const GUIColor& colour,
                               const float corners[4][2]);
    // Source corners in texture pixels, top-left, top-right, bottom-right, bottom-left.
    void AddTexturedCorners(GTexture* texture, const float source[4][2], const float target[4][2], int32_t depth,
                            const GUIColor& colour, bool filtered, bool greyed);
    void AddText(dxfont& font, const std::string& text, float x, float y, int32_t depth, const GUIColor& colour);
    void AddColoredText(dxfont& font, const std::string& text, float x, float y, int32_t depth,
                        const GUIColorMap& colours, float alpha);
    void AddTextRange(dxfont& font, const std::string& text, int32_t first, int32_t count, float x, float y,
                      int32_t depth, const GUIColorMap& colours, float alpha);
    // Takes a use of each resource given.
    void AddPortrait(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t depth, GMesh* mesh,
                     GAnimation* animation, GTexture* texture, GTexture* player_mask, GTexture* overlay,
                     int32_t player_index, float model_float, float unit_float);

    // The size commands convert by; read from the renderer at construction and by BeginFrame.
    const GUIScreen& Screen() const { return screen_; }
    void SetScreen(const GUIScreen& screen) { screen_ = screen; }
    void BeginFrame();

    // Back to front: z descending, then kind, then sort key; commands equal in all three keep
    // their queue order.
    void Sort();
    size_t CommandCount() const { return queue_.size(); }
    const GUIRenderCommand& Command(size_t i) const { return *queue_[i].command; }
    // One line per queued command in queue order (sorted after Sort).
    void Dump(std::ostream& out) const;
    // Draws every queued command in order (portraits through their pass) and deletes it.
    void DrawAndClear(const float (*player_colors)[3], const float ambient[3], const float sun[3]);
    // Deletes every queued command without drawing.
    void Clear();

    // The wall clock's millisecond within its second (0 to 999), which flashing follows: the
    // system clock, or the clock a test sets.
    int32_t WallMillisecond() const;
    std::function<int32_t()> wall_clock;

    bool HasDevice() const { return static_cast<bool>(effect); }
    GTexture* Standard(StandardTexture which) const { return standard_[which]; }

    std::shared_ptr<guirender_fx> effect;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> quad_layout;
    std::shared_ptr<dxvertex_buffer_base> quad_vertex_buffer;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> static_portrait_layout;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> animated_portrait_layout;
    // 1 x 1, every channel 0: what a portrait samples for a texture it does not have, as an
    // empty slot reads on Direct3D (an empty unit of GL would read opaque black).
    std::shared_ptr<dxtexture> no_texture;

private:
    struct Entry {
        GUIRenderCommand* command;
        uint32_t size;
        uint32_t order;
        float z;
        GUIRenderKind kind;
        uint32_t key;
    };

    template <class T, class... Args>
    void Queue(Args&&... args);
    void Delete(const Entry& entry);

    std::array<GTexture*, standard_texture_count> standard_{};
    GUIScreen screen_;
    std::pmr::unsynchronized_pool_resource pool_;
    std::vector<Entry> queue_;
};
