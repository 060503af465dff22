// The object lines of the out-of-sync dump, every kind in one place so the
// order of the lines can be read top to bottom. Each kind writes the lines of
// the kind it derives from first.
#include "game/battalion.h"
#include "game/child_object.h"
#include "game/map_object_base.h"
#include "game/marker_object.h"
#include "game/modeled_object.h"
#include "game/object_template.h"
#include "game/particle_object.h"
#include "game/projectile_object.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "game/unit_object.h"
#include "game/value_dump.h"
#include "script/object_ref.h"
#include "script/string.h"
#include "script/table.h"

#include <bit>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace {

// Writes an object's current values as labelled text lines, so that dumps of the same object can
// be compared line by line. DumpState of a kind first calls that of its base, then adds its own
// lines, and the helpers here fix how vectors, places, bytes and actions look. Unlike the save
// text, values aren't compared with the template, so a default is written like any other value.
// Several containers appear only as their size. Every label and the order of the lines are part of
// what gets compared.
constexpr const char* eol = "\r\n";

// Writes the number and then its bit pattern as a decimal integer, because the rounded text can
// hide a small difference. With default stream formatting, 1.0 gives 1 1065353216.
void WriteFloatBits(std::ostream& out, float f)
{
    out << f << ' ' << std::bit_cast<uint32_t>(f);
}

// Vectors go through the stream's own float formatting and carry no bit pattern, so differences
// below its precision don't show.
void WriteV2(std::ostream& out, const float v[2])
{
    out << '{' << v[0] << ',' << v[1] << '}';
}

void WriteV3(std::ostream& out, const float v[3])
{
    out << '{' << v[0] << ',' << v[1] << ',' << v[2] << '}';
}

// The level is an integer and follows the two coordinates as a third value, which makes a place
// look much like a WriteV3 vector.
void WriteLocation(std::ostream& out, float x, float y, int32_t level)
{
    out << '{' << x << ',' << y << ',' << level << '}';
}

// Raw bytes: a byte of 0 becomes a zero byte in the text.
void WriteByteLines(std::ostream& out, const char* name, const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        out << '\t' << name << '[' << i << "]=";
        // put writes the byte itself, without number formatting: a value of 65 appears as the
        // letter A.
        out.put(static_cast<char>(bytes[i]));
        out << eol;
    }
}

// Only type, place and target are dumped; the target location, flags and delay of the action are
// not. The target ID is one whole number here, not two halves as in the save text.
void WriteAction(std::ostream& out, const char* name, const GCreatureAction& action)
{
    out << '\t' << name << ".Type=" << static_cast<int32_t>(action.Type) << eol;
    out << '\t' << name << ".Location=";
    WriteLocation(out, action.Location[0], action.Location[1], action.Level);
    out << eol << '\t' << name << ".TargetID=" << action.TargetID << eol;
}

} // namespace

void GMapObjectBase::DumpState(std::ostream& out)
{
    // This is the line that starts an object, and it has no leading tab; the labelled lines after
    // it are indented.
    out << "ID=" << ID << eol;
    // The value comes from a NextRandom call made during the dump itself, not from a stored field.
    out << "\tRandom=" << NextRandom() << eol;
    out << "\tFlags=" << Flags << eol;
    // Without a template the label is still written with nothing after it, so the number of lines
    // stays the same.
    out << "\tTemplate->Name=" << (Template ? std::string_view(Template->Name) : std::string_view()) << eol;
    out << "\tLocation=";
    WriteLocation(out, X, Y, static_cast<int32_t>(MapLevel));
    out << eol << "\tElevation=";
    WriteFloatBits(out, Elevation);
    out << eol << "\tHover=" << Hover << eol << "\tForward=";
    WriteV3(out, Forward);
    out << eol << "\tUpward=";
    WriteV3(out, Up);
    out << eol << "\tLuaName=";
    const LuaValue name = ScriptName.Value();
    // Only a string is printed. For any other value the line keeps its label and ends there.
    if (name.IsString())
        out << std::string_view(name.s->bytes, name.s->length);
    out << eol;
    out << "\tAssociateID=" << AssociateID << eol;
    out << "\tStandingOnID=" << StandingOnID << eol;
    const LuaValue properties = CustomProperties.Value();
    // Returning here loses nothing else, because the custom properties are the last lines of the
    // base.
    if (!properties.IsTable())
        return;
    LuaValue key;
    LuaValue value;
    // Next takes the previous key to find the following pair, so key must not be changed inside
    // the loop. Pairs are written in the order of this walk, without sorting.
    while (properties.t->Next(key, value)) {
        out << '\t';
        DumpScriptValue(key, out);
        out << '=';
        DumpScriptValue(value, out);
        out << eol;
    }
}

// Of the animation values only AnimationPosition carries its bit pattern; the others are written
// as plain numbers.
void GModeledObject::DumpState(std::ostream& out)
{
    GMapObjectBase::DumpState(out);
    out << "\tAnimationPosition=";
    WriteFloatBits(out, AnimationPosition);
    out << eol;
    out << "\tAnimationLoop=" << AnimationLoop << eol;
    out << "\tAnimationSpeed=" << AnimationSpeed << eol;
    out << "\tAnimationEnd=" << AnimationEnd << eol;
    out << "\tPrevAnimationPosition=" << PrevAnimationPosition << eol;
    out << "\tScale=";
    WriteV3(out, Scale);
    out << eol << "\tTransparency=" << Transparency << eol;
    out << "\tChildList.Count()=" << Children.Count() << eol;
    // Each child adds two unlabelled lines, so two children give four lines after the count. The
    // first tells only whether the child has a name, 1 or 0, and the second is the name of its
    // template. The child's own DumpState isn't called.
    for (const GChildMapObjectBase* child = Children.First; child; child = child->Next) {
        out << "\t " << (child->Name.Value().IsNil() ? 0 : 1) << eol;
        out << "\t " << (child->Template ? std::string_view(child->Template->Name) : std::string_view()) << eol;
    }
}

void GUnitObject::DumpState(std::ostream& out)
{
    GModeledObject::DumpState(out);
    out << "\tForward2d=";
    WriteV2(out, Forward2d);
    out << eol;
}

// Adds the unit's values after those of GUnitObject; garrison lists are reduced to their sizes, so
// a change of members at equal size doesn't show in these lines.
void GUnitBI::DumpState(std::ostream& out)
{
    GUnitObject::DumpState(out);
    out << "\tShownActioners=" << ShownActioners << eol;
    out << "\tGreyedActioners=" << GreyedActioners << eol;
    out << "\tRededActioners=" << RededActioners << eol;
    out << "\tView=" << View << eol;
    out << "\tViewHeightBonus=" << ViewHeightBonus << eol;
    out << "\tPlayer=" << Player << eol;
    out << "\tHitPoints=" << HitPoints << eol;
    out << "\tHitPointCap=" << HitPointCap << eol;
    out << "\tDefenceRating=" << DefenceRating << eol;
    out << "\tGatheringType=" << GatheringType << eol;
    out << "\tResourceType=" << ResourceType << eol;
    out << "\tResourceAmount=" << ResourceAmount << eol;
    // The bytes are written in index order, not in the Cold before Fire order of the save text.
    WriteByteLines(out, "DamageAbsorbtion", DamageAbsorbtion, damage_type_count);
    WriteByteLines(out, "DamageResistance", DamageResistance, damage_type_count);
    WriteByteLines(out, "DefenceBonus", DefenceBonus, attack_type_count);
    out << "\tGarrisonCalledSlots.size()=" << GarrisonCalledSlots.size() << eol;
    out << "\tGarrisonList.size()=" << GarrisonList.size() << eol;
    out << "\tTargetedCount=" << TargetedCount << eol;
}

// The rally place is written even when its level is negative, where the save text leaves it out.
// The gestation list shows only its size.
void GUnitBuilding::DumpState(std::ostream& out)
{
    GUnitBI::DumpState(out);
    out << "\tGestationList.size()=" << GestationList.size() << eol;
    out << "\tGestationRate=" << GestationRate << eol;
    out << "\tRallyLocation=";
    WriteLocation(out, RallyLocation.X, RallyLocation.Y, RallyLocation.Level);
    out << eol << "\tRallyTargetID=" << RallyTargetID << eol;
    out << "\tSpawnPoint=";
    WriteV2(out, SpawnPoint);
    out << eol;
}

void GUnitCreature::DumpState(std::ostream& out)
{
    GUnitBI::DumpState(out);
    out << "\tPositionEnd=";
    WriteV2(out, PositionEnd);
    out << eol;
    // The name becomes the front of each label, giving lines such as Action.Type and
    // PrevAction.Type.
    WriteAction(out, "Action", Action);
    WriteAction(out, "PrevAction", PrevAction);
    out << "\tRangeHeightBonus=" << RangeHeightBonus << eol;
    out << "\tWalkSpeed=" << WalkSpeed << eol;
    out << "\tRunSpeed=" << RunSpeed << eol;
    out << "\tFormationID=" << FormationID << eol;
    out << "\tFatigue=" << Fatigue << eol;
    out << "\tFatigueCap=" << FatigueCap << eol;
    out << "\tAgility=" << Agility << eol;
    out << "\tFortitude=" << Fortitude << eol;
    out << "\tWill=" << Will << eol;
    out << "\tInitiative=" << Initiative << eol;
    out << "\tParry=" << Parry << eol;
    out << "\tCounterParry=" << CounterParry << eol;
    out << "\tLevel=" << Level << eol;
    out << "\tExperience=" << Experience << eol;
    out << "\tStance=" << Stance << eol;
    out << "\tCurWeapon=" << CurWeapon << eol;
    out << "\tSkill=" << Skill << eol;
    // Only the number of weapons is dumped, not their ratings or damage.
    out << "\tWeapon.size()=" << Weapon.size() << eol;
    // A creature without a battalion writes 0, so the line is there in either case.
    out << "\tBattalion->ID=" << (Battalion ? Battalion->ID : 0u) << eol;
    // An empty path writes no line at all, so two dumps can differ in length here.
    if (!Path.empty())
        out << "\tPath->Count=" << Path.size() << eol;
}

// Goes through GModeledObject, so a marker also has the animation, scale and child lines.
void GMarkerObject::DumpState(std::ostream& out)
{
    GModeledObject::DumpState(out);
    out << "\tView=" << View << eol;
    out << "\tPlayer=" << Player << eol;
}

// Goes straight to GMapObjectBase, so an emitter has no animation or scale lines, and its effect
// parameters aren't dumped.
void GParticleObject::DumpState(std::ostream& out)
{
    GMapObjectBase::DumpState(out);
    out << "\tTurnOnOffMode=" << Mode << eol;
    out << "\tTimeToTurnOff=" << TimeToTurnOff << eol;
}

// The starting position and velocity are written as plain vectors alongside AgeStep, and the
// launcher appears by its ID, with no lookup of the object.
void GProjectileObject::DumpState(std::ostream& out)
{
    GModeledObject::DumpState(out);
    out << "\tAgeStep=" << AgeStep << eol;
    out << "\tInitialPosition=";
    WriteV3(out, InitialPosition);
    out << eol << "\tInitialVelocity=";
    WriteV3(out, InitialVelocity);
    out << eol;
    out << "\tGravity=" << Gravity << eol;
    out << "\tLauncherID=" << LauncherID << eol;
    out << "\tLauncherWeapon=" << LauncherWeapon << eol;
    out << "\tPlayer=" << Player << eol;
    out << "\tHitRating=" << HitRating << eol;
    out << "\tHitAge=" << HitAge << eol;
    out << "\tHitBoneIndex=" << HitBoneIndex << eol;
}
