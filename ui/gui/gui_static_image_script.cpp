// The "GUIStaticImage" script type: the window method "CreateStaticImage" and
// the image's members (Texture, TextureWidth, TextureHeight, OnClick, Spin).
#include <memory>

#include "render/texture.h"
#include "ui/gui/gui_control_script.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_static_image.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char static_image_kind[] = "StaticImage";

// Replaces the texture only: the control keeps its width and height, and the new picture is
// stretched over them.
void AssignTexture(LuaState* L, GUIStaticImage* image) { image->Texture.FromScript(L, LuaAssignedValue(L)); }

// 1 without a texture, 0 while its image is not loaded.
void PushTextureSize(LuaState* L, const GUIStaticImage* image, bool width)
{
    // The texture pointer is tested before either size is asked for, so an image that shows a
    // plain colour can be read too.
    const GTexture* texture = image->Texture.Texture();
    const int32_t size = !texture ? 1 : width ? texture->GetWidth() : texture->GetHeight();
    L->PushNumber(static_cast<float>(size));
}

void PushTextureWidth(LuaState* L, GUIStaticImage* image) { PushTextureSize(L, image, true); }
void PushTextureHeight(LuaState* L, GUIStaticImage* image) { PushTextureSize(L, image, false); }

void PushOnClick(LuaState* L, GUIStaticImage* image) { L->PushObjectRef(image->OnClick); }
// HitTest and Click ask this reference on every event, so a new handler counts from the next
// click.
void AssignOnClick(LuaState* L, GUIStaticImage* image) { image->OnClick = L->MakeObjectRef(LuaAssignedValue(L)); }

} // namespace

int GUIScript_CreateStaticImage(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // Seven place numbers, the texture table, four colour parts, the flag and the spin make 14.
    // The reads below must keep this order.
    a.Count(14);
    const std::array<int32_t, 7> place = GUIIntArguments<7>(a);
    const LuaValue texture = GUITableArgument(a);
    const std::array<float, 4> colour = GUIColorArguments(a);
    const bool rotated = a.Boolean();
    const float spin = a.Number();
    TextureInfo info;
    info.FromScript(L, texture);
    // The flag and the spin go through the constructor because they fix the rotated state, which
    // is const afterwards.
    auto image = std::make_unique<GUIStaticImage>(w, place[0], place[1], place[2], place[3], place[4], place[5],
                                                  place[6], rotated, spin);
    image->Texture = std::move(info);
    image->colour = colour;
    // The window owns the image from here on and the local pointer is empty, so the script value
    // is pushed through the returned reference.
    w.AddControl(std::move(image)).PushSelf(L);
    return 1;
}

void GUIRegisterStaticImageType(LuaState* L)
{
    GUISetUpControlType<GUIStaticImage, gui_static_image_type, static_image_kind>(L, [](auto& t) {
        using I = GUIStaticImage;
        LUA_BIND(t, Texture, GUIWriteOnlyMember<I, AssignTexture>);
        LUA_BIND(t, TextureWidth, CLuaBind_Accessor<I, PushTextureWidth>);
        LUA_BIND(t, TextureHeight, CLuaBind_Accessor<I, PushTextureHeight>);
        LUA_BIND(t, OnClick, CLuaBind_Accessor<I, PushOnClick, AssignOnClick>);
        // Bound straight to the field. An image not created as rotated stores the number, but its
        // drawing and hit test do not change.
        LUA_BIND(t, Spin, CLuaBind_Field<I, &I::Spin, false, LuaConversion::lenient>);
    });
}
