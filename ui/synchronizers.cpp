/*
 * Connects the GUI's synchronisers to the game. EvaluateBinding runs a script expression with a
 * global set for the selected unit or group, and the portrait functions fill a record from a
 * template found by name or through the selection. Both reach the GUI as callbacks handed over by
 * the two Make functions. AttachmentGetter stands apart: it turns collected world positions into
 * pixels with the camera values given at its construction.
 */
#include "ui/synchronizers.h"

#include <cmath>

#include "game/battalion.h"
#include "game/map_object_base.h"
#include "game/player.h"
#include "app/records/app_state.h"
#include "game/template_registry.h"
#include "game/unit_bi.h"
#include "game/unit_creature.h"
#include "script/handle_names.h"
#include "script/state.h"

namespace {

// Compiles and runs the expression with one result; 0 unless it gives a number.
float RunExpression(LuaState* main, const std::string& expression, const char* chunk_name)
{
    LuaStackGuard guard(main);
    if (main->Compile(expression.data(), expression.size(), chunk_name) != 0)
        return 0.0f;
    if (main->CallFunction(chunk_name, 0, 1) != 0)
        return 0.0f;
    return main->IsNumber(-1) ? main->ToNumber(-1) : 0.0f;
}

// Sets a global for the expression's run and puts its old value back afterwards.
class ScopedGlobal {
public:
    // The old value is read here, so the object must be constructed before the global is set. The
    // destructor restores it on each way out of the scope, including a failed compile or run. The
    // name is kept as a pointer and must outlive the object.
    ScopedGlobal(LuaState* L, const char* name) : L_(L), name_(name), saved_(L->MakeObjectRef(L->GlobalValue(name))) {}
    ~ScopedGlobal()
    {
        L_->PushCString(name_);
        L_->PushObjectRef(saved_);
        L_->SetGlobal();
    }

private:
    LuaState* L_;
    const char* name_;
    CLuaObjectRef saved_;
};

} // namespace

float EvaluateBinding(LuaState* main, GPlayer* player, int32_t binding, const std::string& expression)
{
    if (binding >= binding_focus && binding <= binding_last_selection) {
        const GPlayerSelectionEntry entry = player->GetSelectionEntry(binding);
        if (entry.Empty())
            return 0.0f;
        ScopedGlobal unit(main, "Unit");
        // The name goes on the stack first and exactly one value must follow, because SetGlobal
        // takes the pair. A battalion without a registered handle tag becomes nil, and the
        // expression still runs.
        main->PushCString("Unit");
        const int battalion_tag = LuaFindHandleTag(main, lua_type::Battalion);
        if (entry.Unit)
            entry.Unit->PushScriptValue(main);
        else if (battalion_tag >= 0)
            main->PushHandle(entry.Battalion->ID, battalion_tag);
        else
            main->PushNil();
        main->SetGlobal();
        return RunExpression(main, expression, "Generic Updater-Unit");
    }
    if (binding >= binding_first_group && binding <= binding_last_group) {
        ScopedGlobal group(main, "GroupNumber");
        main->PushCString("GroupNumber");
        // The script sees the number counted from the start of the range: binding 1003 gives 3.
        main->PushNumber(static_cast<float>(binding - binding_first_group));
        main->SetGlobal();
        return RunExpression(main, expression, "Generic Updater-Group");
    }
    return 0.0f;
}

CGeneric_Syncronizer MakeGenericSyncronizer(LuaState* main, GPlayer* player)
{
    return CGeneric_Syncronizer(main, player, EvaluateBinding);
}

// Indices that are already zero or more are kept. With mesh_index -1, PortraitMesh -1 and
// DefaultMesh 2 the mesh index becomes 2. The indices must be settled before the resource lookups
// below, which use them.
void FillPortraitFromTemplate(const GUnitBITemplate& t, GUIPortraitRecord& record)
{
    // An unset index takes the template's portrait index, else its default, else 0.
    const auto pick = [](int32_t& index, int32_t portrait, int32_t fallback) {
        if (index < 0)
            index = portrait >= 0 ? portrait : fallback >= 0 ? fallback : 0;
    };
    pick(record.mesh_index, t.PortraitMesh, t.DefaultMesh);
    pick(record.animation_index, t.PortraitAnimation, t.DefaultAnimation);
    pick(record.texture_index, t.PortraitTexture, t.DefaultTexture);
    pick(record.player_mask_index, t.PortraitPlayerMask, t.DefaultPlayerMask);
    pick(record.overlay_index, t.PortraitOverlay, t.DefaultOverlay);
    record.mesh = GResourceEntry(t.Meshes, record.mesh_index);
    record.animation = GResourceEntry(t.Animations, record.animation_index);
    record.texture = GResourceEntry(t.Textures, record.texture_index);
    record.player_mask = GResourceEntry(t.Textures, record.player_mask_index);
    record.overlay = GResourceEntry(t.Textures, record.overlay_index);
    record.model_speed = t.PortraitAnimationSpeed;
    record.player_index = 1;
    record.unit_transparency = 1.0f;
}

namespace {

void PortraitOfTemplate(const std::string& template_name, GUIPortraitRecord& record)
{
    GMapObjectBaseTemplate* t = the_template_registry ? the_template_registry->FindByName(template_name) : nullptr;
    if (const GUnitBITemplate* bi = t ? t->AsBI() : nullptr)
        FillPortraitFromTemplate(*bi, record);
}

void PortraitOfSelection(GPlayer* player, int32_t binding, GUIPortraitRecord& record)
{
    if (binding < binding_focus || binding > binding_last_selection)
        return;
    const GPlayerSelectionEntry entry = player->GetSelectionEntry(binding);
    // A battalion without a leader ends up like an empty entry: the record stays as it was.
    GUnitBI* unit = entry.Unit ? entry.Unit : entry.Battalion ? entry.Battalion->Leader() : nullptr;
    const GUnitBITemplate* t = unit ? unit->BITemplate() : nullptr;
    if (!t)
        return;
    FillPortraitFromTemplate(*t, record);
    // These two replace the defaults FillPortraitFromTemplate has just written, so they must come
    // after it.
    record.player_index = unit->GetPlayer();
    record.unit_transparency = unit->Transparency;
}

} // namespace

CPortrait_Syncronizer MakePortraitSyncronizer(GPlayer* player)
{
    return CPortrait_Syncronizer(player, PortraitOfTemplate, PortraitOfSelection);
}

// The eye, direction and matrix are copied, but max_distance is kept by reference: later changes
// to it take effect, and the float must outlive this object.
AttachmentGetter::AttachmentGetter(const float eye[3], const float direction[3], const float view_projection[16],
                                   const float& max_distance, int32_t width, int32_t height)
    : max_distance_(max_distance), width_(width), height_(height)
{
    for (int i = 0; i < 3; ++i) {
        eye_[i] = eye[i];
        direction_[i] = direction[i];
    }
    for (int i = 0; i < 16; ++i)
        matrix_[i] = view_projection[i];
}

// Multiplies the point by the matrix rows, divides by w and maps -1..1 to the screen, with y
// flipped because pixels count downwards. At 800 by 600, 0.5 on both axes gives x = 800 * 0.75 =
// 600 and y = 600 * 0.25 = 150.
void AttachmentGetter::Project(const Point& p, int32_t& x, int32_t& y, float& depth) const
{
    const auto row = [&](int r) {
        const float* m = matrix_ + 4 * r;
        return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    };
    const float w = row(3);
    x = static_cast<int32_t>(std::trunc(static_cast<float>(width_) * (row(0) / w * 0.5f + 0.5f)));
    y = static_cast<int32_t>(std::trunc(static_cast<float>(height_) * (row(1) / w * -0.5f + 0.5f)));
    depth = row(2) / w;
}

// Battalions are looked up first, so an id present in both maps is answered as a battalion. For a
// single object x and y are written even when the answer is false, so callers must go by the
// result.
bool AttachmentGetter::GetScreenPosition(uint32_t id, int32_t& x, int32_t& y)
{
    if (id == 0)
        return false;
    float depth = 0.0f;
    if (auto group = battalions.find(id); group != battalions.end()) {
        if (group->second.empty())
            return false;
        int32_t sx = 0;
        int32_t sy = 0;
        for (const Point& p : group->second) {
            int32_t px = 0;
            int32_t py = 0;
            Project(p, px, py, depth);
            sx += px;
            sy += py;
        }
        // The mean is taken over pixels, not world positions, and whole-number division drops the
        // fraction: 101 and 104 give 102.
        const auto count = static_cast<int32_t>(group->second.size());
        x = sx / count;
        y = sy / count;
        return true;
    }
    if (auto single = singles.find(id); single != singles.end()) {
        const Point& p = single->second;
        Project(p, x, y, depth);
        // Distance is measured along the view direction, so sideways offset does not count: from
        // eye (0, 0, 10) looking along (0, 0, -1), the point (3, 4, 2) is 8 away. This needs a
        // direction of length 1.
        const float along =
            (p.x - eye_[0]) * direction_[0] + (p.y - eye_[1]) * direction_[1] + (p.z - eye_[2]) * direction_[2];
        return along < max_distance_ && depth > 0.0f && depth < 1.0f;
    }
    return false;
}
