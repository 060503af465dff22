/*
 * Keeps a GUI image's hold on its counted texture balanced and fills the image from a script
 * table. Each constructor or assignment that names a texture takes a use or moves one over, and
 * the destructor gives it back, so an image owns exactly one use while its pointer is set.
 * FromScript gets a texture whose use is already taken, swaps it in, and then picks the corner
 * layout by looking at which entries are nil or boolean. All counting goes through the texture
 * manager of the shared render resources.
 */
#include "ui/gui/texture_info.h"

#include <cmath>
#include <string>
#include <utility>

#include "render/resources.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "script/table.h"
#include "script/value.h"
#include "ui/gui/gui_script.h"
#include "util/path.h"

namespace {

// Null stands for an image without a texture, so callers need no check of their own.
void AcquireTexture(GTexture* texture)
{
    if (texture)
        render_resources().TextureManager.Acquire(texture);
}

void ReleaseTexture(GTexture* texture)
{
    if (texture)
        render_resources().TextureManager.Release(texture);
}

int32_t RoundedDistance(const GUITexturePoint& a, const GUITexturePoint& b)
{
    // The subtraction is done in double, so corners far apart cannot overflow an int32_t. A step
    // of (3, 4) gives 5; a step of (1, 1) gives 1.41, which rounds to 1.
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    return static_cast<int32_t>(std::floor(std::sqrt(dx * dx + dy * dy) + 0.5));
}

// A table entry that is a number, truncated toward zero; any other entry counts as 0.
int32_t EntryInt(const LuaTable& table, int32_t n) { return GUIIntFromValue(table.GetInt(n)); }

// FromScript tells the layouts apart with this: a nil or a boolean where a coordinate could stand
// means the coordinates have ended.
bool NilOrBoolean(const LuaValue& v) { return v.tag == LUA_TNIL || v.tag == LUA_TBOOLEAN; }

// The texture named by entry 1: a "GUITexture" value, else a file name (no texture for "" or
// a name without a file). The texture comes with a use taken.
GTexture* EntryTexture(LuaState* L, const LuaValue& entry)
{
    if (LuaIsHandleTypeNamed(L, entry.tag, gui_texture_type)) {
        GTexture* texture = reinterpret_cast<GTexture*>(static_cast<uintptr_t>(entry.bits));
        // The script value carries the pointer in its bits. The script keeps its own use, so
        // another is taken here for the record.
        AcquireTexture(texture);
        return texture;
    }
    std::string name;
    // A number is accepted as a file name through its text form; any other type leaves the name
    // empty and so means no texture.
    if (entry.tag == LUA_TSTRING || entry.tag == LUA_TNUMBER) {
        LuaStackGuard guard(L);
        L->Push(entry);
        name = L->ToString(-1);
    }
    if (name.empty())
        return nullptr;
    return render_resources().TextureManager.Get(stx::path(name).str());
}

} // namespace

TextureInfo::TextureInfo(GTexture* texture, const std::array<GUITexturePoint, 4>& corners, bool filtered)
    : corners(corners), filtered(filtered), texture_(texture)
{
    AcquireTexture(texture_);
}

// The corners run clockwise from the top left: (2, 3) to (10, 7) becomes (2, 3), (10, 3), (10, 7),
// (2, 7).
TextureInfo::TextureInfo(GTexture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool filtered)
    : TextureInfo(texture, {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, filtered)
{
}

TextureInfo::TextureInfo(const TextureInfo& other)
    : corners(other.corners), filtered(other.filtered), texture_(other.texture_)
{
    AcquireTexture(texture_);
}

// The use moves over with the pointer, so no count changes; the null left in other keeps its
// destructor from giving the use back.
TextureInfo::TextureInfo(TextureInfo&& other) noexcept
    : corners(other.corners), filtered(other.filtered), texture_(std::exchange(other.texture_, nullptr))
{
}

TextureInfo& TextureInfo::operator=(const TextureInfo& other)
{
    // Assigning an image to itself needs no check, because SetTexture takes the new use before it
    // gives back the old.
    SetTexture(other.texture_);
    corners = other.corners;
    filtered = other.filtered;
    return *this;
}

TextureInfo& TextureInfo::operator=(TextureInfo&& other) noexcept
{
    // Without this check, moving an image onto itself would give its use back and yet keep the
    // pointer.
    if (this != &other) {
        ReleaseTexture(texture_);
        texture_ = std::exchange(other.texture_, nullptr);
        corners = other.corners;
        filtered = other.filtered;
    }
    return *this;
}

TextureInfo::~TextureInfo() { ReleaseTexture(texture_); }

void TextureInfo::SetTexture(GTexture* texture)
{
    // If both are the same texture and this is its last use, releasing first could end it before
    // it is taken again.
    AcquireTexture(texture);
    ReleaseTexture(texture_);
    texture_ = texture;
}

void TextureInfo::GetSize(int32_t& width, int32_t& height) const
{
    // Distances rather than differences, so a turned image keeps its size; corner 2 plays no part.
    width = RoundedDistance(corners[0], corners[1]);
    height = RoundedDistance(corners[0], corners[3]);
}

void TextureInfo::FromScript(LuaState* L, const LuaValue& value)
{
    if (value.tag != LUA_TTABLE)
        L->RaiseError("TextureInfo must be a table");
    const LuaTable& t = *value.t;
    GTexture* texture = EntryTexture(L, t.GetInt(1));
    ReleaseTexture(texture_);
    texture_ = texture; // its use was taken above
    // The flag's place decides the layout: entry 2 for the whole texture, entry 6 for a rectangle,
    // otherwise entry 10. With four corners, entry 6 is the third corner's x, a number, so {t, 0,
    // 0, 16, 8, true} can only be a rectangle.
    if (NilOrBoolean(t.GetInt(2))) {
        int32_t w = 1;
        int32_t h = 1;
        if (texture_) { // 0 x 0 while its image is not loaded
            w = texture_->GetWidth();
            h = texture_->GetHeight();
        }
        corners = {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
        filtered = GUITruth(t.GetInt(2));
    } else if (NilOrBoolean(t.GetInt(6))) {
        const int32_t x0 = EntryInt(t, 2);
        const int32_t y0 = EntryInt(t, 3);
        const int32_t x1 = EntryInt(t, 4);
        const int32_t y1 = EntryInt(t, 5);
        corners = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
        filtered = GUITruth(t.GetInt(6));
    } else {
        // Corner k sits in entries 2 + 2k and 3 + 2k, so the last one, k = 3, uses 8 and 9, just
        // before the flag.
        for (int32_t k = 0; k < 4; ++k)
            corners[k] = {EntryInt(t, 2 + 2 * k), EntryInt(t, 3 + 2 * k)};
        filtered = GUITruth(t.GetInt(10));
    }
}
