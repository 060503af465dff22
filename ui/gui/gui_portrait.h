// The portrait control: a unit's or a unit template's model, animated and lit,
// in a rectangle of a window, with an optional background behind it. What it
// shows is resolved at each binding update from its template name (when set)
// or its binding number, through the portrait synchroniser; it holds a use of
// each resource it shows until the next update finds others or none.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/gui/gui_control.h"
#include "ui/gui/texture_info.h"

class GAnimation;
class GMesh;
class GTexture;
class LuaArgs;
template <class T>
class LuaInterfacePropertyManager;

class GUIPortrait : public GUIControl {
public:
    using GUIControl::GUIControl;
    ~GUIPortrait() override;

    // The background quad (when it has a texture), then the portrait command at the same depth.
    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void UpdateBinding(CGeneric_Syncronizer& generic, CPortrait_Syncronizer& portrait) override;
    void PushSelf(LuaState* L) override;

    GMesh* Mesh() const { return mesh_; }
    GAnimation* Animation() const { return animation_; }
    GTexture* Texture() const { return texture_; }
    GTexture* PlayerMask() const { return player_mask_; }
    GTexture* Overlay() const { return overlay_; }
    int32_t PlayerIndex() const { return player_index_; }
    float ModelFloat() const { return model_float_; }
    float UnitFloat() const { return unit_float_; }

    TextureInfo BackGroundTexture;
    int32_t UnitLinkedTo = 0;
    std::string TemplateLinkedTo; // not empty: shown instead of the bound unit
    // Negative: the unit's or template's own choice.
    int32_t MeshIndex = -1;
    int32_t AnimationIndex = -1;
    int32_t TextureIndex = -1;
    int32_t PlayerMaskIndex = -1;
    int32_t OverlayIndex = -1;

private:
    GMesh* mesh_ = nullptr;
    GAnimation* animation_ = nullptr;
    float model_float_ = 1.0f;
    GTexture* texture_ = nullptr;
    GTexture* player_mask_ = nullptr;
    GTexture* overlay_ = nullptr;
    int32_t player_index_ = 0;
    float unit_float_ = 1.0f;
};

// The "GUIPortrait" members of its own (the shared control members follow them).
void GUIPortraitMembers(LuaInterfacePropertyManager<GUIPortrait>& members);
// window:CreatePortrait(x, y, horizontal alignment, vertical alignment, DepthPos, width, height).
int GUIScript_CreatePortrait(LuaState* L, GUIWindow& window, LuaArgs& a);
