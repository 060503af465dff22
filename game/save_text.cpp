// The save text of the map-object kinds: the lines after each object's
// creating statement. Every kind writes its base's lines first. Kinds whose
// own lines are not written here (creatures, lights, markers, particles)
// inherit the writer of their base until their records carry those lines.
//
// Numbers go through LuaWriteSaveFloat and the classic-locale stream the
// sector writer hands in; quoted strings through LuaWriteSaveString.
#include "game/child_object.h"
#include "game/dead_object.h"
#include "game/map_object_base.h"
#include "game/modeled_object.h"
#include "game/object_services.h"
#include "game/object_template.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_object.h"
#include "render/animation.h"
#include "script/bind_value_text.h"
#include "script/value.h"

#include <ostream>

namespace {

void WriteFloat(std::ostream& out, float x)
{
    LuaWriteSaveFloat(out, x);
}

bool ScaleDiffers(const float scale[3], const GUnitObjectTemplate* t)
{
    static const float unit_scale[3] = {1.0f, 1.0f, 1.0f};
    const float* defaults = t ? t->DefaultScale : unit_scale;
    return scale[0] != defaults[0] || scale[1] != defaults[1] || scale[2] != defaults[2];
}

void WriteScale(std::ostream& out, const char* prefix, const float scale[3], const char* end)
{
    out << prefix << ":SetScale(";
    LuaWriteSaveFloats(out, scale, 3);
    out << ')' << end;
}

// "prefix.name=key" when the template holds more than one resource of the
// kind and the current one sits under another key than the default.
template <class R>
void WriteResourceKey(std::ostream& out, const char* prefix, const char* name, const GResourceMap<R>& resources,
                      const R* current, int32_t default_key)
{
    if (resources.size() < 2)
        return;
    for (const auto& [key, resource] : resources)
        if (resource == current) {
            if (key != default_key)
                out << prefix << '.' << name << '=' << key << '\n';
            return;
        }
}

// The state lines of the model resources and the animation end, in their order.
void WriteModelState(std::ostream& out, const char* prefix, const GModeledObject& o, const GUnitObjectTemplate* t,
                     const GTexture* player_mask, bool with_player_mask)
{
    if (!t)
        return;
    WriteResourceKey(out, prefix, "cmsh", t->Meshes, o.CurMesh, t->DefaultMesh);
    WriteResourceKey(out, prefix, "ctxt", t->Textures, o.CurTexture, t->DefaultTexture);
    WriteResourceKey(out, prefix, "cnrm", t->Textures, o.CurNormalMap, t->DefaultNormalMap);
    if (with_player_mask)
        WriteResourceKey(out, prefix, "cpmk", t->Textures, player_mask, t->DefaultPlayerMask);
    WriteResourceKey(out, prefix, "cani", t->Animations, o.CurAnimation, t->DefaultAnimation);
    const GAnimation* a = o.CurAnimation;
    if (a && a->frame_duration > 0 && o.AnimationEnd <= a->duration)
        out << prefix << ".AnimationEnd=" << static_cast<int32_t>(o.AnimationEnd / a->frame_duration) << '\n';
}

// "O.name=value" when the value differs from the template's.
void WriteIfChanged(std::ostream& out, const char* name, int32_t value, int32_t given)
{
    if (value != given)
        out << "O." << name << '=' << value << '\n';
}

void WriteIfChanged(std::ostream& out, const char* name, float value, float given)
{
    if (value == given)
        return;
    out << "O." << name << '=';
    WriteFloat(out, value);
    out << '\n';
}

// Absorption and resistance are written Cold before Fire, unlike their index order.
constexpr int damage_save_order[damage_type_count] = {Slashing, Crushing, Piercing, Cold, Fire, Electrical,
                                                     MagicEnergy};
constexpr const char* damage_save_names[damage_type_count] = {"Slashing", "Crushing", "Piercing", "Cold",
                                                             "Fire", "Electrical", "MagicEnergy"};
constexpr const char* defence_bonus_names[3] = {"Blade", "Blunt", "Projectile"};

} // namespace

void GMapObjectBase::WriteSaveText(std::ostream& out, bool state) const
{
    const LuaValue name = ScriptName.Value();
    if (name.IsString()) {
        out << "O.ScriptName=";
        LuaWriteSaveString(out, name.s->bytes, name.s->length);
        out << '\n';
    }
    if (!state)
        return;
    if (AssociateID != 0 && object_service::FindObject(AssociateID)) {
        out << "LAbyID(O," << (AssociateID & 0xFFu) << ',' << ((AssociateID >> 8) & 0xFFu) << ','
            << ((AssociateID >> 16) & 0xFFu) << ',' << (AssociateID >> 24) << ")\n";
    }
    if (Template)
        object_service::WriteCustomProperties(out, CustomProperties, Template->CustomProperties);
}

void GUnitObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    if (state)
        WriteModelState(out, "O", *this, UnitTemplate(), nullptr, false);
    if (Transparency != 1.0f) {
        out << "O.Transparency=";
        WriteFloat(out, Transparency);
        out << "\r\n";
    }
    if (ScaleDiffers(Scale, UnitTemplate()))
        WriteScale(out, "O", Scale, "\r\n");
    if (!state)
        return;
    for (const GChildMapObjectBase* c = Children.First; c; c = c->Next)
        c->WriteSaveScript(out, state);
}

void GUnitBI::WriteSaveText(std::ostream& out, bool state) const
{
    GUnitObject::WriteSaveText(out, state);
    const GUnitBITemplate* t = BITemplate();
    if (!t)
        return;
    if (state)
        WriteResourceKey(out, "O", "cpmk", t->Textures, static_cast<const GTexture*>(CurPlayerMask), t->DefaultPlayerMask);
    WriteIfChanged(out, "HitPoints", HitPoints, t->HitPointCap);
    WriteIfChanged(out, "HitPointCap", HitPointCap, t->HitPointCap);
    WriteIfChanged(out, "View", View, t->View);
    WriteIfChanged(out, "DefenceRating", DefenceRating, t->DefenceRating);
    for (int k = 0; k < damage_type_count; ++k) {
        const int i = damage_save_order[k];
        if (DamageAbsorbtion[i] != t->DamageAbsorbtion[i])
            out << "O.DamageAbsorbtion." << damage_save_names[k] << '=' << unsigned(DamageAbsorbtion[i]) << '\n';
    }
    for (int k = 0; k < damage_type_count; ++k) {
        const int i = damage_save_order[k];
        if (DamageResistance[i] != t->DamageResistance[i])
            out << "O.DamageResistance." << damage_save_names[k] << '=' << unsigned(DamageResistance[i]) << '\n';
    }
    WriteIfChanged(out, "GatheringType", GatheringType, t->GatheringType);
    WriteIfChanged(out, "ResourceType", ResourceType, t->ResourceType);
    WriteIfChanged(out, "ResourceAmount", ResourceAmount, t->ResourceAmount);
    for (int i = 0; i < 3; ++i)
        if (DefenceBonus[i] != t->DefenceBonus[i])
            out << "O.DefenceBonus." << defence_bonus_names[i] << '=' << unsigned(DefenceBonus[i]) << '\n';
    if (state && TargetedCount != 0)
        out << "O._TargetedCount=" << TargetedCount << '\n';
}

void GUnitBuilding::WriteSaveText(std::ostream& out, bool state) const
{
    GUnitBI::WriteSaveText(out, state);
    if (Level != 1)
        out << "O.Level=" << Level << '\n';
    if (RallyLocation.Level >= 0) {
        out << "O:SetRP(";
        WriteFloat(out, RallyLocation.X);
        out << ',';
        WriteFloat(out, RallyLocation.Y);
        out << ',' << RallyLocation.Level << ")\n";
    }
    const GUnitBuildingTemplate* t = BuildingTemplate();
    if (t && (SpawnPoint[0] != t->SpawnPoint[0] || SpawnPoint[1] != t->SpawnPoint[1])) {
        out << "O:SetSP(";
        WriteFloat(out, SpawnPoint[0]);
        out << ',';
        WriteFloat(out, SpawnPoint[1]);
        out << ")\n";
    }
    if (!state)
        return;
    for (const GGestationEntry& e : GestationList) {
        out << "O:AddGU(";
        LuaWriteSaveString(out, e.Template ? e.Template->Name : std::string());
        out << ',';
        LuaWriteSaveString(out, e.Name);
        out << ',' << e.Period << ',' << e.Elapsed << ")\n";
    }
}

void GDeadObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    if (state)
        WriteModelState(out, "O", *this, Template ? Template->AsUnit() : nullptr, CurPlayerMask, true);
    if (InitialTransparency != 1.0f) {
        out << "O.InitialTransparency=";
        WriteFloat(out, InitialTransparency);
        out << "\r\n";
    }
    if (ScaleDiffers(Scale, Template ? Template->AsUnit() : nullptr))
        WriteScale(out, "O", Scale, "\r\n");
    out << "O.DeathPoseWaitCount=" << DeathPoseWaitCount << "\r\n";
}
