// An image of the GUI: a counted texture, the four corners of the image in
// texture pixels (top-left, top-right, bottom-right, bottom-left) and whether
// it is drawn filtered. The record holds one use of its texture for as long
// as it names it; copies take their own use.
//
// Without a texture the corners are (0, 0), (1, 0), (1, 1), (0, 1) and the
// image is not filtered.
#pragma once

#include <array>
#include <cstdint>

class GTexture;
class LuaState;
struct LuaValue;

struct GUITexturePoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const GUITexturePoint&) const = default;
};

class TextureInfo {
public:
    TextureInfo() = default;
    // Takes a use of texture (none for null).
    TextureInfo(GTexture* texture, const std::array<GUITexturePoint, 4>& corners, bool filtered);
    // The rectangle (x0, y0) to (x1, y1).
    TextureInfo(GTexture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool filtered);
    TextureInfo(const TextureInfo& other);
    TextureInfo(TextureInfo&& other) noexcept;
    TextureInfo& operator=(const TextureInfo& other);
    TextureInfo& operator=(TextureInfo&& other) noexcept;
    ~TextureInfo();

    GTexture* Texture() const { return texture_; }
    bool HasTexture() const { return texture_ != nullptr; }
    // A use of the new texture is taken before the old one is given back.
    void SetTexture(GTexture* texture);

    // Width: the distance from corner 0 to corner 1; height: from corner 0 to corner 3; each
    // rounded half up.
    void GetSize(int32_t& width, int32_t& height) const;

    // Reads the record from a script table in one of its three layouts:
    //   {texture [, filtered]}                          the whole texture
    //   {texture, x0, y0, x1, y1 [, filtered]}          a rectangle
    //   {texture, x0, y0, x1, y1, x2, y2, x3, y3 [, filtered]}  four free corners
    // The texture is a "GUITexture" value or a file name ("" for none). A value that is not a
    // table raises "TextureInfo must be a table"; the record is left as it was then.
    void FromScript(LuaState* L, const LuaValue& value);

    std::array<GUITexturePoint, 4> corners{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    bool filtered = false;

private:
    GTexture* texture_ = nullptr;
};
