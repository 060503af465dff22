// One deferred draw of the GUI. Windows and controls queue commands into the
// render context; the manager sorts them back to front, draws each once and
// deletes it, all within one frame. A command converts its pixel rectangle to
// device coordinates when it is built, so drawing needs no layout.
//
// Depth d becomes z = (1000 - d) * 0.001; larger depths lie nearer and draw
// later. Commands take a use of every counted resource they name when built
// and give it back when deleted, so a texture that a script lets go during
// the frame lives until it is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "render/dxfont.h"

class GAnimation;
class GMesh;
class GTexture;
class GUIRenderContext;

using GUIColor = std::array<float, 4>;
// Character positions (code points) to red, green, blue; a character takes
// the entry with the largest key not above its own position.
using GUIColorMap = dxfont::colour_runs;

// The back buffer's size in pixels, which the commands convert by.
struct GUIScreen {
    int32_t width = 1;
    int32_t height = 1;

    float DeviceX(float px) const { return px * 2.0f / static_cast<float>(width) - 1.0f; }
    float DeviceY(float py) const { return 1.0f - py * 2.0f / static_cast<float>(height); }
    // Back from device coordinates, for the dump.
    float PixelX(float x) const { return (x + 1.0f) * static_cast<float>(width) * 0.5f; }
    float PixelY(float y) const { return (1.0f - y) * static_cast<float>(height) * 0.5f; }
};

inline float GUIDepthToZ(int32_t depth) { return static_cast<float>(1000 - depth) * 0.001f; }

// The order of kinds at equal z.
enum class GUIRenderKind : uint8_t {
    colored_quad = 0,
    outline = 1,
    portrait = 2,
    text = 3,
    textured_quad = 4,
};

const char* GUIRenderKindName(GUIRenderKind kind);

class GUIRenderCommand {
public:
    GUIRenderCommand(GUIRenderKind kind, int32_t depth) : z(GUIDepthToZ(depth)), kind_(kind) {}
    virtual ~GUIRenderCommand() = default;
    GUIRenderCommand(const GUIRenderCommand&) = delete;
    GUIRenderCommand& operator=(const GUIRenderCommand&) = delete;

    virtual void Draw(GUIRenderContext& context) = 0;
    virtual uint32_t SortKey() const { return 0; }
    // One line of the frame dump, without the kind and z.
    virtual std::string Describe(const GUIScreen& screen) const = 0;

    GUIRenderKind Kind() const { return kind_; }

    float z;

private:
    GUIRenderKind kind_;
};

// z descending, then kind, then sort key (unsigned).
struct GUIRenderCommandLess {
    bool operator()(const GUIRenderCommand& a, const GUIRenderCommand& b) const
    {
        if (a.z != b.z)
            return a.z > b.z;
        if (a.Kind() != b.Kind())
            return a.Kind() < b.Kind();
        return a.SortKey() < b.SortKey();
    }
};

class GUIRenderCommand_Outline : public GUIRenderCommand {
public:
    GUIRenderCommand_Outline(const GUIScreen& screen, float left, float top, float right, float bottom,
                             int32_t depth, const GUIColor& colour);
    void Draw(GUIRenderContext& context) override;
    std::string Describe(const GUIScreen& screen) const override;

    float left, top, right, bottom; // device coordinates
    GUIColor colour;
};

class GUIRenderCommand_ColoredQuad : public GUIRenderCommand {
public:
    GUIRenderCommand_ColoredQuad(const GUIScreen& screen, float left, float top, float right, float bottom,
                                 int32_t depth, const GUIColor& colour);
    void Draw(GUIRenderContext& context) override;
    std::string Describe(const GUIScreen& screen) const override;

    float corners[4][2]; // top-left, top-right, bottom-right, bottom-left
    GUIColor colour;
};

class GUIRenderCommand_TexturedQuad : public GUIRenderCommand {
public:
    // Texture pixels of the four source corners (top-left, top-right,
    // bottom-right, bottom-left), screen pixels of the four target corners.
    // The texture must be loaded (its size not 0).
    GUIRenderCommand_TexturedQuad(const GUIScreen& screen, GTexture* texture, const float source[4][2],
                                  const float target[4][2], int32_t depth, const GUIColor& colour, bool filtered,
                                  bool greyed);
    ~GUIRenderCommand_TexturedQuad() override;
    void Draw(GUIRenderContext& context) override;
    // The texture's serial, every bit inverted when greyed.
    uint32_t SortKey() const override;
    std::string Describe(const GUIScreen& screen) const override;

    GTexture* texture;
    float corners[4][2];
    float texcoords[4][2];
    GUIColor colour;
    bool filtered;
    bool greyed;
};

class GUIRenderCommand_Text : public GUIRenderCommand {
public:
    // Keeps of the colour map the entry in effect at first and the later ones
    // up to first + count.
    GUIRenderCommand_Text(const GUIScreen& screen, dxfont& font, const std::string& text, int32_t first,
                          int32_t count, float x, float y, int32_t depth, const GUIColorMap& colours, float alpha);
    // The same with the one colour {0: colour}.
    GUIRenderCommand_Text(const GUIScreen& screen, dxfont& font, const std::string& text, int32_t first,
                          int32_t count, float x, float y, int32_t depth, const std::array<float, 3>& colour,
                          float alpha);
    // Text is drawn opaque in the colours of its map; alpha is kept but not applied.
    void Draw(GUIRenderContext& context) override;
    // A hash of the font's name and height.
    uint32_t SortKey() const override;
    std::string Describe(const GUIScreen& screen) const override;

    float x, y; // device coordinates of the top-left corner
    std::string text;
    int32_t first;
    int32_t count;
    float alpha;
    bool centred = false;
    dxfont* font;
    GUIColorMap colours;
};

// Drawn by the portrait pass, not by Draw.
class GUIRenderCommand_Portrait : public GUIRenderCommand {
public:
    // Takes a use of each resource given (any may be null).
    GUIRenderCommand_Portrait(const GUIScreen& screen, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t depth, GMesh* mesh, GAnimation* animation, GTexture* texture,
                              GTexture* player_mask, GTexture* overlay, int32_t player_index, float model_float,
                              float unit_float);
    ~GUIRenderCommand_Portrait() override;
    void Draw(GUIRenderContext& context) override {}
    std::string Describe(const GUIScreen& screen) const override;

    // player_colors: 30 entries of three floats. The viewport is the whole target afterwards.
    void DrawPortrait(GUIRenderContext& context, const float ambient[3], const float sun[3],
                      const float (*player_colors)[3]);

    float device_left, device_top, device_right, device_bottom;
    int32_t left, top, right, bottom; // back-buffer pixels
    GMesh* mesh;
    GAnimation* animation;
    float model_float;
    GTexture* texture;
    GTexture* player_mask;
    GTexture* overlay;
    int32_t player_index;
    float unit_float;
};

// The four rows of the matrix from a model point to clip space for a
// portrait camera (eye, view direction, up, field of view in degrees), near
// and far planes and the viewport's pixel size. The direction and the up are
// used as stored; an up parallel to the direction (or zero) is replaced by the
// world's z (its y for a view along z) made square to the direction. False,
// with every row 0, for a zero direction.
bool PortraitCameraMatrix(const float eye[3], const float direction[3], const float up[3], float field_of_view,
                          float near_plane, float far_plane, float width, float height, float out[16]);
