// The save text of the map-object kinds: the lines after each object's
// creating statement. Every kind writes its base's lines first.
//
// Numbers go through LuaWriteSaveFloat and the classic-locale stream the
// sector writer hands in; quoted strings through LuaWriteSaveString; IDs and
// resource keys through the writers of game/save_text.h.
#include "game/child_object.h"
#include "game/dead_object.h"
#include "game/light_object.h"
#include "game/marker_object.h"
#include "game/map_object_base.h"
#include "game/modeled_object.h"
#include "game/object_template.h"
#include "game/particle_object.h"
#include "game/save_text.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "game/unit_object.h"
#include "game/step.h"
#include "render/animation.h"
#include "render/texture.h"
#include "scenario/scenario.h"
#include "script/bind_value_text.h"
#include "script/value.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace {

// Writes each map object as script statements on the object O, mostly by comparing its fields with
// those of its template and leaving out what is equal. A call enters at the WriteSaveText of the
// object's own kind, which calls its base first and then appends its own lines, so a creature's
// text runs from GMapObjectBase through GUnitObject and GUnitBI to GUnitCreature. The state flag
// travels down that chain and adds lines such as current resources, children and queued units. A
// missing template is allowed: the comparisons that need it are skipped or fall back to fixed
// values. The order of the statements is the order of the code, and line ends differ between LF
// and CR LF from one line to the next.
bool ScaleDiffers(const float scale[3], const GUnitObjectTemplate* t)
{
    // Without a template the scale is measured against 1,1,1, so an object of plain size still
    // writes no SetScale line.
    static const float unit_scale[3] = {1.0f, 1.0f, 1.0f};
    const float* defaults = t ? t->DefaultScale : unit_scale;
    // The comparison is exact, with no tolerance. One differing component is enough, and
    // WriteScale then writes all three.
    return scale[0] != defaults[0] || scale[1] != defaults[1] || scale[2] != defaults[2];
}

// The caller gives both the object expression in front of the call and the line end, so this
// helper adds no line break of its own.
void WriteScale(std::ostream& out, const char* prefix, const float scale[3], const char* end)
{
    out << prefix << ":SetScale(";
    LuaWriteSaveFloats(out, scale, 3);
    out << ')' << end;
}

// The state lines of the model resources and the animation end, in their order.
void WriteModelState(std::ostream& out, const char* prefix, const GModeledObject& o, const GUnitObjectTemplate* t,
                     const GTexture* player_mask, bool with_player_mask)
{
    // The resource maps and the default keys live in the template, so without one there is nothing
    // to look a resource up in.
    if (!t)
        return;
    // WriteResourceKey stays silent for a map of fewer than two entries, for a resource the map
    // doesn't hold and for the default key. With meshes under keys 0 and 1, default 0 and the mesh
    // of key 1 current, the line is O.cmsh=1.
    WriteResourceKey(out, prefix, "cmsh", t->Meshes, o.CurMesh, t->DefaultMesh);
    WriteResourceKey(out, prefix, "ctxt", t->Textures, o.CurTexture, t->DefaultTexture);
    WriteResourceKey(out, prefix, "cnrm", t->Textures, o.CurNormalMap, t->DefaultNormalMap);
    // GDeadObject passes its mask here and gets the cpmk line between cnrm and cani. GUnitObject
    // passes false, because GUnitBI writes that line itself once the base's lines are out.
    if (with_player_mask)
        WriteResourceKey(out, prefix, "cpmk", t->Textures, player_mask, t->DefaultPlayerMask);
    WriteResourceKey(out, prefix, "cani", t->Animations, o.CurAnimation, t->DefaultAnimation);
    const GAnimation* a = o.CurAnimation;
    // The end goes out as a whole frame number, cut toward zero: an AnimationEnd of 100 with a
    // frame_duration of 40 gives 2. The test for a positive frame_duration guards the division,
    // and an end past the animation's duration writes no line.
    if (a && a->frame_duration > 0 && o.AnimationEnd <= a->duration)
        out << prefix << ".AnimationEnd=" << static_cast<int32_t>(o.AnimationEnd / a->frame_duration) << '\n';
}

// "O.name=value" when the value differs from the template's.
void WriteIfChanged(std::ostream& out, const char* name, int32_t value, int32_t given)
{
    if (value != given)
        out << "O." << name << '=' << value << '\n';
}

// The float overload differs from the integer one in going through LuaWriteSaveFloat and in
// letting the caller choose the line end. The types of value and given pick the overload, so both
// should have the same type.
void WriteIfChanged(std::ostream& out, const char* name, float value, float given, const char* end = "\n")
{
    // Exact equality decides, so even a tiny difference from the template is kept in the text.
    if (value == given)
        return;
    out << "O." << name << '=';
    LuaWriteSaveFloat(out, value);
    out << end;
}

// Writes only the two numbers and the comma between them; the brackets around the pair belong to
// the caller.
void WriteFloatPair(std::ostream& out, float a, float b)
{
    LuaWriteSaveFloat(out, a);
    out << ',';
    LuaWriteSaveFloat(out, b);
}

// An action record: the target ID and the attack delay go as two 16-bit
// halves, low first.
void WriteAction(std::ostream& out, const GCreatureAction& a)
{
    // The delay is made unsigned before it is split, so that the shift and the mask work on its
    // plain bits. A delay of 70000 is written as 4464,1, and a delay of -1 as 65535,65535.
    const uint32_t delay = static_cast<uint32_t>(a.AutoAttackDelay);
    out << static_cast<int32_t>(a.Type) << ',';
    WriteFloatPair(out, a.Location[0], a.Location[1]);
    // A TargetID of 0x00030005 comes out as 5,3. This is a different split from WriteSaveID, which
    // writes four bytes.
    out << ',' << a.Level << ',' << (a.TargetID & 0xFFFFu) << ',' << (a.TargetID >> 16) << ',';
    WriteFloatPair(out, a.TargetLocation[0], a.TargetLocation[1]);
    // Bits 0 and 1 of Flags become two separate script booleans; the other bits don't reach the
    // text.
    out << ',' << a.TargetLevel << ',' << ((a.Flags & 0x1u) ? "true" : "false") << ','
        << ((a.Flags & 0x2u) ? "true" : "false") << ',' << (delay & 0xFFFFu) << ',' << (delay >> 16);
}

// An emitter's lines end with CR LF.
void WriteParticleFloat(std::ostream& out, const char* name, float value, float given)
{
    WriteIfChanged(out, name, value, given, "\r\n");
}

// The three values are kept or dropped as a group: a change in one component writes the whole
// triple, since the line assigns a complete list.
void WriteParticleFloats(std::ostream& out, const char* name, const float value[3], const float given[3])
{
    if (value[0] == given[0] && value[1] == given[1] && value[2] == given[2])
        return;
    out << "O." << name << "={";
    LuaWriteSaveFloats(out, value, 3);
    out << "}\r\n";
}

// Absorption and resistance are written Cold before Fire, unlike their index order.
constexpr int damage_save_order[damage_type_count] = {Slashing, Crushing, Piercing, Cold, Fire, Electrical,
                                                     MagicEnergy};
// These names are indexed by the position in damage_save_order, not by the damage type. Both
// arrays must be reordered together, or a value would be written under another type's name.
constexpr const char* damage_save_names[damage_type_count] = {"Slashing", "Crushing", "Piercing", "Cold",
                                                             "Fire", "Electrical", "MagicEnergy"};
// Bytes 1..3 by attack type; byte 0 (generic) is not saved.
constexpr const char* defence_bonus_names[3] = {"Blade", "Blunt", "Projectile"};

} // namespace

// An ID of 0x01020304 is written as 4,3,2,1 in decimal. Brackets and any further arguments are
// left to the caller, which lets the same four numbers serve in calls and in the owner lists of
// SetPath.
void WriteSaveID(std::ostream& out, uint32_t id)
{
    out << (id & 0xFFu) << ',' << ((id >> 8) & 0xFFu) << ',' << ((id >> 16) & 0xFFu) << ',' << (id >> 24);
}

// With state false, the base contributes at most the ScriptName line; the association and the
// custom properties belong to the state part.
void GMapObjectBase::WriteSaveText(std::ostream& out, bool state) const
{
    const LuaValue name = ScriptName.Value();
    // A script name that is nil or any other non-string value writes no line.
    if (name.IsString()) {
        out << "O.ScriptName=";
        LuaWriteSaveString(out, name.s->bytes, name.s->length);
        out << '\n';
    }
    if (!state)
        return;
    // The ID is looked up as well as tested for 0, so an association with an object that can't be
    // found is left out of the text.
    if (AssociateID != 0 && FindObject(AssociateID)) {
        out << "LAbyID(O,";
        WriteSaveID(out, AssociateID);
        out << ")\n";
    }
    // Scenario() is asked for only when there is a template, and the same condition guards the
    // read of Template->CustomProperties in the call below.
    if (const GScenario* scenario = Template ? Scenario() : nullptr)
        scenario->Host().WriteCustomProperties(out, CustomProperties, Template->CustomProperties);
}

// Transparency and scale are written whatever the state flag says. The resource lines before them
// and the children after them appear only with state set.
void GUnitObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    if (state)
        WriteModelState(out, "O", *this, UnitTemplate(), nullptr, false);
    // Transparency is measured against a fixed 1, not against a template value.
    if (Transparency != 1.0f) {
        out << "O.Transparency=";
        LuaWriteSaveFloat(out, Transparency);
        out << "\r\n";
    }
    if (ScaleDiffers(Scale, UnitTemplate()))
        WriteScale(out, "O", Scale, "\r\n");
    if (!state)
        return;
    // Children follow the parent's own lines in list order, but they still precede the lines of
    // derived kinds, which are written after this method returns.
    for (const GChildMapObjectBase* c = Children.First; c; c = c->Next)
        c->WriteSaveScript(out, state);
}

// Without a template only the lines of GUnitObject are written; everything below the early return
// is lost, the targeted count included.
void GUnitBI::WriteSaveText(std::ostream& out, bool state) const
{
    GUnitObject::WriteSaveText(out, state);
    const GUnitBITemplate* t = BITemplate();
    if (!t)
        return;
    // WriteResourceKey deduces its resource type from both the map and the pointer, so the mask is
    // cast to a plain const GTexture pointer to make the two agree.
    if (state)
        WriteResourceKey(out, "O", "cpmk", t->Textures, static_cast<const GTexture*>(CurPlayerMask), t->DefaultPlayerMask);
    // Current hit points are compared with the template's cap, so an undamaged unit with the usual
    // cap writes nothing. With a template cap of 100, a unit at 80 of 100 writes only
    // HitPoints=80.
    WriteIfChanged(out, "HitPoints", HitPoints, t->HitPointCap);
    WriteIfChanged(out, "HitPointCap", HitPointCap, t->HitPointCap);
    WriteIfChanged(out, "View", View, t->View);
    WriteIfChanged(out, "DefenceRating", DefenceRating, t->DefenceRating);
    for (int k = 0; k < damage_type_count; ++k) {
        // k counts positions in the written order and picks the name, while i is the index into
        // the value arrays. Mixing them up would swap Cold and Fire.
        const int i = damage_save_order[k];
        // The value is stored as a byte, and a stream would print it as a character. The
        // conversion to unsigned makes 65 appear as 65 and not as the letter A.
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
    // The name table has no entry for the generic type, so its index is the attack type less
    // ATTACK_BLADE.
    for (int i = ATTACK_BLADE; i <= ATTACK_PROJECTILE; ++i)
        if (DefenceBonus[i] != t->DefenceBonus[i])
            out << "O.DefenceBonus." << defence_bonus_names[i - ATTACK_BLADE] << '=' << unsigned(DefenceBonus[i]) << '\n';
    if (state && TargetedCount != 0)
        out << "O._TargetedCount=" << TargetedCount << '\n';
}

// Level, rally point and spawn point are written with or without the state flag; only the
// gestation list depends on it.
void GUnitBuilding::WriteSaveText(std::ostream& out, bool state) const
{
    GUnitBI::WriteSaveText(out, state);
    if (Level != 1)
        out << "O.Level=" << Level << '\n';
    // A negative level stands for no rally point, so level 0 must still pass this test.
    if (RallyLocation.Level >= 0) {
        out << "O:SetRP(";
        LuaWriteSaveFloat(out, RallyLocation.X);
        out << ',';
        LuaWriteSaveFloat(out, RallyLocation.Y);
        out << ',' << RallyLocation.Level << ")\n";
    }
    const GUnitBuildingTemplate* t = BuildingTemplate();
    // Either coordinate may differ for the pair to be written. Without a template there is no
    // default to compare with, and the line is left out.
    if (t && (SpawnPoint[0] != t->SpawnPoint[0] || SpawnPoint[1] != t->SpawnPoint[1])) {
        out << "O:SetSP(";
        LuaWriteSaveFloat(out, SpawnPoint[0]);
        out << ',';
        LuaWriteSaveFloat(out, SpawnPoint[1]);
        out << ")\n";
    }
    if (!state)
        return;
    // One AddGU call is written per entry in list order, so running the lines repeats the
    // additions in the same sequence.
    for (const GGestationEntry& e : GestationList) {
        out << "O:AddGU(";
        LuaWriteSaveString(out, e.Template ? e.Template->Name : std::string());
        out << ',';
        LuaWriteSaveString(out, e.Name);
        out << ',' << e.Period << ',' << e.Elapsed << ")\n";
    }
}

// Builds directly on GMapObjectBase and not on GUnitObject, so model state and scale are written
// here again and no children are. AsUnit supplies the unit template that holds the resource maps
// and the default scale.
void GDeadObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    if (state)
        WriteModelState(out, "O", *this, Template ? Template->AsUnit() : nullptr, CurPlayerMask, true);
    if (InitialTransparency != 1.0f) {
        out << "O.InitialTransparency=";
        LuaWriteSaveFloat(out, InitialTransparency);
        out << "\r\n";
    }
    if (ScaleDiffers(Scale, Template ? Template->AsUnit() : nullptr))
        WriteScale(out, "O", Scale, "\r\n");
    // This count is written unconditionally, as there is no default it is compared with.
    out << "O.DeathPoseWaitCount=" << DeathPoseWaitCount << "\r\n";
}

void GUnitCreature::WriteSaveText(std::ostream& out, bool state) const
{
    GUnitBI::WriteSaveText(out, state);
    const GUnitCreatureTemplate* t = CreatureTemplate();
    // The end position is compared with where the creature stands now, so one that has nowhere
    // left to go in its current move writes no SetPE line.
    if (PositionEnd[0] != X || PositionEnd[1] != Y) {
        out << "O:SetPE(";
        WriteFloatPair(out, PositionEnd[0], PositionEnd[1]);
        out << ")\n";
    }
    // Dest may be null, hence the test before the reads. A destination equal to the current place
    // in x, y and level is also left out.
    if (Dest && (Dest->x != X || Dest->y != Y || Dest->level != static_cast<int32_t>(MapLevel))) {
        out << "O:SetDest(";
        WriteFloatPair(out, Dest->x, Dest->y);
        out << ',' << Dest->level << ")\n";
    }
    if (!Path.empty()) {
        // Each node takes five list entries: kind, x, y, level and an owner entry. The node count
        // goes in front because the length of a Lua list that contains nil can't be relied on.
        out << "O:SetPath(" << Path.size() << ",{";
        for (size_t i = 0; i < Path.size(); ++i) {
            const GCreaturePathNode& n = Path[i];
            if (i)
                out << ',';
            out << n.kind << ',';
            WriteFloatPair(out, n.x, n.y);
            out << ',' << n.level;
            // An owner of 0 means none and is written as nil, which keeps the stride at five
            // entries. Otherwise the entry is a nested list of five numbers: the four ID bytes and
            // the wait.
            if (n.owner != 0) {
                out << ",{";
                WriteSaveID(out, n.owner);
                // The wait goes in seconds, as SetPath reads it back.
                out << ',';
                LuaWriteSaveFloat(out, static_cast<float>(n.wait) * step_seconds);
                out << '}';
            } else {
                out << ",nil";
            }
        }
        out << "})\n";
    }
    // The fields that need the template are split into several blocks around those that don't,
    // such as FormationID and Level. This keeps one fixed line order while a creature without a
    // template still writes the others.
    if (t) {
        WriteIfChanged(out, "RangeHeightBonus", RangeHeightBonus, t->RangeHeightBonus);
        WriteIfChanged(out, "WalkSpeed", WalkSpeed, t->WalkSpeed);
        WriteIfChanged(out, "RunSpeed", RunSpeed, t->RunSpeed);
    }
    if (FormationID != 0) {
        out << "O:SetForID(";
        WriteSaveID(out, FormationID);
        out << ")\n";
    }
    if (t) {
        WriteIfChanged(out, "FatigueCap", FatigueCap, t->FatigueCap);
        // Fatigue is compared with the template's FatigueCap, so a creature at its usual full
        // value writes no line. Here the cap's line comes first, the reverse of the hit points in
        // GUnitBI.
        WriteIfChanged(out, "Fatigue", Fatigue, t->FatigueCap);
        WriteIfChanged(out, "Agility", Agility, t->Agility);
        WriteIfChanged(out, "Fortitude", Fortitude, t->Fortitude);
        WriteIfChanged(out, "Will", Will, t->Will);
        WriteIfChanged(out, "Initiative", Initiative, t->Initiative);
        WriteIfChanged(out, "Parry", Parry, t->Parry);
        WriteIfChanged(out, "CounterParry", CounterParry, t->CounterParry);
    }
    // Level, Experience and Skill start from the fixed values 1, 0 and 1, so they are written even
    // without a template.
    WriteIfChanged(out, "Level", Level, 1);
    WriteIfChanged(out, "Experience", Experience, 0);
    if (t)
        WriteIfChanged(out, "Stance", Stance, t->Stance);
    WriteIfChanged(out, "Skill", Skill, 1);
    if (t) {
        // The script property counts weapons from 1.
        if (CurWeapon != t->DefaultWeapon)
            out << "O.CurWeapon=" << (CurWeapon + 1) << '\n';
        // Weapons are compared pairwise by index, so the shorter list sets the limit: three
        // weapons against two in the template give two comparisons and no read past the end.
        const size_t n = std::min(Weapon.size(), t->Weapon.size());
        for (size_t i = 0; i < n; ++i) {
            const WeaponData& w = Weapon[i];
            const WeaponData& g = t->Weapon[i];
            // WriteIfChanged adds the leading O and dot, so the first weapon's lines start with
            // O.Weapon[1]. and a field name.
            const std::string prefix = "Weapon[" + std::to_string(i + 1) + "].";
            WriteIfChanged(out, (prefix + "Type").c_str(), w.Type, g.Type);
            WriteIfChanged(out, (prefix + "LaunchBoneIndex").c_str(), w.LaunchBoneIndex, g.LaunchBoneIndex);
            WriteIfChanged(out, (prefix + "HitRating").c_str(), w.HitRating, g.HitRating);
            WriteIfChanged(out, (prefix + "Range").c_str(), w.Range, g.Range);
            int32_t damage[WeaponData::damage_count];
            int32_t given[WeaponData::damage_count];
            // Damage is fetched into plain arrays on both sides so that it can be compared entry
            // by entry.
            w.GetDamage(damage);
            g.GetDamage(given);
            for (int d = 0; d < WeaponData::damage_count; ++d)
                if (damage[d] != given[d])
                    out << "O.Weapon[" << (i + 1) << "]:SetDAM(" << d << ',' << damage[d] << ")\n";
        }
    }
    // Both action records are written in full every time, with no comparison and regardless of the
    // state flag.
    out << "O:SetAction2(";
    WriteAction(out, Action);
    out << ")\r\n";
    out << "O:SetPrevAction2(";
    WriteAction(out, PrevAction);
    out << ")\r\n";
    if (Flags & Static)
        out << "O.PathLock=true\n";
}

// Color and intensity are written without looking at the template; the state flag matters only to
// the base's lines.
void GLightObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    out << "O.Color={";
    LuaWriteSaveFloats(out, Color, 3);
    out << "}\r\n";
    out << "O.Intensity=";
    LuaWriteSaveFloat(out, Intensity);
    out << "\r\n";
}

void GMarkerObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    const GMarkerObjectTemplate* t = MarkerTemplate();
    // The marker's view is a float here and is written only when a template exists and disagrees
    // with it.
    if (t && View != t->View) {
        out << "O.View=";
        LuaWriteSaveFloat(out, View);
        out << "\r\n";
    }
}

// Emitter parameters are compared with the template's in either mode. The time, age and on/off
// lines after them need the state flag but no template.
void GParticleObject::WriteSaveText(std::ostream& out, bool state) const
{
    GMapObjectBase::WriteSaveText(out, state);
    // The cast is unchecked and relies on a particle object having a particle template; a null
    // pointer stays null and is caught by the next test.
    const auto* t = static_cast<const GParticleObjectTemplate*>(Template);
    if (t) {
        const GParticleEffectParams& p = Params;
        const GParticleEffectParams& g = t->Params;
        if (p.Texture != g.Texture) {
            // The stored name may carry a folder; only the file name is written.
            std::string name = p.Texture ? p.Texture->name : std::string();
            // The search runs from the end, so of several folders all are cut: fx\smoke\puff
            // becomes puff. A name without a backslash is kept whole.
            const size_t cut = name.rfind('\\');
            if (cut != std::string::npos)
                name.erase(0, cut + 1);
            out << "O.Texture=";
            LuaWriteSaveString(out, name);
            out << "\r\n";
        }
        if (p.ParticleCount != g.ParticleCount)
            out << "O.ParticleCount=" << static_cast<uint32_t>(p.ParticleCount) << "\r\n";
        WriteParticleFloat(out, "Gravity", p.Gravity, g.Gravity);
        WriteParticleFloat(out, "Frequency", p.Frequency, g.Frequency);
        WriteParticleFloat(out, "WaveIntensity", p.WaveIntensity, g.WaveIntensity);
        WriteParticleFloat(out, "ConeAngleMax", p.ConeAngleMax, g.ConeAngleMax);
        WriteParticleFloat(out, "ConeAngleMin", p.ConeAngleMin, g.ConeAngleMin);
        WriteParticleFloat(out, "ColapseRate", p.ColapseRate, g.ColapseRate);
        WriteParticleFloats(out, "EmiterScale", p.EmiterScale, g.EmiterScale);
        WriteParticleFloats(out, "Color1", p.Color1, g.Color1);
        WriteParticleFloats(out, "Color2", p.Color2, g.Color2);
        WriteParticleFloat(out, "Opacity_Initial", p.Opacity_Initial, g.Opacity_Initial);
        WriteParticleFloat(out, "Opacity_Change1", p.Opacity_Change1, g.Opacity_Change1);
        WriteParticleFloat(out, "Opacity_EndChange1", p.Opacity_EndChange1, g.Opacity_EndChange1);
        WriteParticleFloat(out, "Opacity_Change2", p.Opacity_Change2, g.Opacity_Change2);
        WriteParticleFloat(out, "Opacity_BeginChange2", p.Opacity_BeginChange2, g.Opacity_BeginChange2);
        WriteParticleFloat(out, "LightingEffect", p.LightingEffect, g.LightingEffect);
        WriteParticleFloat(out, "Size_Initial", p.Size_Initial, g.Size_Initial);
        WriteParticleFloat(out, "Size_Change1", p.Size_Change1, g.Size_Change1);
        WriteParticleFloat(out, "Size_EndChange1", p.Size_EndChange1, g.Size_EndChange1);
        WriteParticleFloat(out, "Size_Change2", p.Size_Change2, g.Size_Change2);
        WriteParticleFloat(out, "Size_BeginChange2", p.Size_BeginChange2, g.Size_BeginChange2);
        // Switches of the emitter are written as 1 or 0, unlike the true and false in an action
        // record.
        if (p.RotateRandomly != g.RotateRandomly)
            out << "O.RotateRandomly=" << (p.RotateRandomly ? 1 : 0) << "\r\n";
        WriteParticleFloat(out, "RotationSpeed", p.RotationSpeed, g.RotationSpeed);
        WriteParticleFloat(out, "Speed", p.Speed, g.Speed);
        WriteParticleFloat(out, "LifeSpan", p.LifeSpan, g.LifeSpan);
        if (p.IsCubic != g.IsCubic)
            out << "O.IsCubic=" << (p.IsCubic ? 1 : 0) << "\r\n";
    }
    if (!state)
        return;
    // Time is written whenever state is set, while the two age pairs below are left out if both of
    // their values are 0.
    out << "O.Time={";
    WriteFloatPair(out, Params.Time[0], Params.Time[1]);
    out << "}\r\n";
    if (Params.AgeMin[0] != 0.0f || Params.AgeMin[1] != 0.0f) {
        out << "O:SetAgeMin(";
        WriteFloatPair(out, Params.AgeMin[0], Params.AgeMin[1]);
        out << ")\r\n";
    }
    if (Params.AgeMax[0] != 0.0f || Params.AgeMax[1] != 0.0f) {
        out << "O:SetAgeMax(";
        WriteFloatPair(out, Params.AgeMax[0], Params.AgeMax[1]);
        out << ")\r\n";
    }
    // Mode 1 is the value taken for granted, so only another mode needs a line.
    if (Mode != 1)
        out << "O.TurnOnOffMode=" << Mode << "\r\n";
}
