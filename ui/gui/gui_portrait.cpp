/*
 * Shows a model over an optional background, with the choice of what to show kept apart from the
 * drawing. Scripts store indices and links; UpdateBinding puts them into a record, has the
 * synchroniser fill it, and trades the resources held for those in the record. Draw passes on what
 * the last update left, so a changed index or link shows only after the next one. Each held
 * pointer stands for one use in its raster manager, given back by a later update or by the
 * destructor.
 */
#include "ui/gui/gui_portrait.h"

#include <memory>

#include "render/animation.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/texture.h"
#include "script/args.h"
#include "script/bind_property_manager.h"
#include "script/bind_value.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"
#include "ui/gui/synchronizers.h"

namespace {

constexpr char portrait_type[] = "GUIPortrait";

// Holds next in place of held: the new one's use is taken before the old one's is given back.
template <class Resource, class Manager>
void Swap(Resource*& held, Resource* next, Manager& manager)
{
    // An update that finds the same resource again keeps the one use it holds; taking another
    // would leave one that is never released.
    if (next == held)
        return;
    if (next)
        manager.Acquire(next);
    if (held)
        manager.Release(held);
    held = next;
}

template <class Resource, class Manager>
void Drop(Resource*& held, Manager& manager)
{
    if (held)
        manager.Release(held);
    held = nullptr;
}

// A member scripts set but cannot read back.
template <class Inner>
class WriteOnly : public Inner {
public:
    // Assigning still goes to Inner; only reads are replaced by the error.
    void Push(LuaState* L, GUIPortrait*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
};

void AssignBackGround(LuaState* L, GUIPortrait* p) { p->BackGroundTexture.FromScript(L, LuaAssignedValue(L)); }
// Fills the accessor's read slot; WriteOnly raises its error before this could be called.
void NoRead(LuaState*, GUIPortrait*) {}

} // namespace

GUIPortrait::~GUIPortrait()
{
    // Each slot goes back to the manager it came from, the three textures to the same one. Slots
    // that are still null are skipped.
    Drop(mesh_, raster.MeshManager);
    Drop(animation_, raster.AnimationManager);
    Drop(texture_, raster.TextureManager);
    Drop(player_mask_, raster.TextureManager);
    Drop(overlay_, raster.TextureManager);
}

void GUIPortrait::Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool)
{
    const int32_t right = sx + width, bottom = sy + height;
    if (BackGroundTexture.HasTexture())
        context.AddTextureInfoQuad(BackGroundTexture, static_cast<float>(sx), static_cast<float>(sy),
                                   static_cast<float>(right), static_cast<float>(bottom), depth, {1, 1, 1, 1});
    context.AddPortrait(sx, sy, right, bottom, depth, mesh_, animation_, texture_, player_mask_, overlay_,
                        player_index_, model_float_, unit_float_);
}

void GUIPortrait::UpdateBinding(CGeneric_Syncronizer&, CPortrait_Syncronizer& portrait)
{
    GUIPortraitRecord record;
    // The last speed goes in as the starting value and so stays if the fill leaves it alone, while
    // player index and transparency start from 0 and 1 at each update.
    record.model_speed = model_float_;
    record.player_index = 0;
    record.unit_transparency = 1.0f;
    record.mesh_index = MeshIndex;
    record.animation_index = AnimationIndex;
    record.texture_index = TextureIndex;
    record.player_mask_index = PlayerMaskIndex;
    record.overlay_index = OverlayIndex;
    if (!TemplateLinkedTo.empty())
        portrait.FillFromTemplate(TemplateLinkedTo, record);
    else
        portrait.FillFromSelection(UnitLinkedTo, record);
    // The record names the template's resources without taking uses of them.
    Swap(mesh_, static_cast<GMesh*>(const_cast<void*>(record.mesh)), raster.MeshManager);
    // A null in the record releases the old resource and leaves the slot empty.
    Swap(texture_, record.texture, raster.TextureManager);
    Swap(player_mask_, record.player_mask, raster.TextureManager);
    Swap(overlay_, record.overlay, raster.TextureManager);
    Swap(animation_, static_cast<GAnimation*>(const_cast<void*>(record.animation)), raster.AnimationManager);
    unit_float_ = record.unit_transparency;
    player_index_ = record.player_index;
    model_float_ = record.model_speed;
}

void GUIPortrait::PushSelf(LuaState* L) { GUIPushControl(L, *this, portrait_type); }

void GUIPortraitMembers(LuaInterfacePropertyManager<GUIPortrait>& t)
{
    constexpr LuaConversion lenient = LuaConversion::lenient;
    LUA_BIND(t, MeshIndex, CLuaBind_Field<GUIPortrait, &GUIPortrait::MeshIndex, false, lenient>);
    LUA_BIND(t, AnimationIndex, CLuaBind_Field<GUIPortrait, &GUIPortrait::AnimationIndex, false, lenient>);
    LUA_BIND(t, TextureIndex, CLuaBind_Field<GUIPortrait, &GUIPortrait::TextureIndex, false, lenient>);
    LUA_BIND(t, PlayerMaskIndex, CLuaBind_Field<GUIPortrait, &GUIPortrait::PlayerMaskIndex, false, lenient>);
    LUA_BIND(t, OverlayIndex, CLuaBind_Field<GUIPortrait, &GUIPortrait::OverlayIndex, false, lenient>);
    LUA_BIND(t, UnitLinkedTo, WriteOnly<CLuaBind_Field<GUIPortrait, &GUIPortrait::UnitLinkedTo, false, lenient>>);
    LUA_BIND(t, TemplateLinkedTo,
             WriteOnly<CLuaBind_Field<GUIPortrait, &GUIPortrait::TemplateLinkedTo, false, lenient>>);
    LUA_BIND(t, BackGroundTexture, WriteOnly<CLuaBind_Accessor<GUIPortrait, NoRead, AssignBackGround>>);
}

int GUIScript_CreatePortrait(LuaState* L, GUIWindow& window, LuaArgs& a)
{
    a.Count(7);
    int32_t place[7];
    // Read in a loop because C++ does not fix the order in which call arguments are evaluated;
    // reading them inside the constructor call could mix them up.
    for (int32_t& v : place)
        v = a.Integer();
    auto portrait = std::make_unique<GUIPortrait>(window, place[0], place[1], place[2], place[3], place[4],
                                                  place[5], place[6]);
    // portrait is empty once moved, so the handle comes from the reference AddControl returns.
    window.AddControl(std::move(portrait)).PushSelf(L);
    return 1;
}
