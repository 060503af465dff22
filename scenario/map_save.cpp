// The per-map save text: the properties script and the object script of each
// sector. Streams come from the scenario save in the classic locale.
#include "game/marker_object.h"
#include "game/save_text.h"
#include "game/unit_creature.h"
#include "render/texture.h"
#include "scenario/ai_map.h"
#include "scenario/map_sector.h"
#include "script/bind_value_text.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The prefix brings its own "M." and "=", unlike the names given to Value and Texture, which add
// both.
void Colour(std::ostream& out, const char* prefix, const float c[3])
{
    out << prefix << '{';
    LuaWriteSaveFloats(out, c, 3);
    out << "}\r\n";
}

// The name may be a path with an index, such as SplatterPalette[1].Stretch, since it is pasted
// into the script unchanged.
void Value(std::ostream& out, const std::string& name, float v)
{
    out << "M." << name << '=';
    LuaWriteSaveFloat(out, v);
    out << "\r\n";
}

// The stored name takes "/" for "\" so that the save and the scene agree.
void TextureName(std::ostream& out, GTexture* texture)
{
    if (!texture) {
        // No texture is saved as an empty string, so the assignment around it stays valid script.
        LuaWriteSaveString(out, std::string());
        return;
    }
    std::replace(texture->name.begin(), texture->name.end(), '\\', '/');
    LuaWriteSaveString(out, texture->name);
}

void Texture(std::ostream& out, const std::string& name, GTexture* texture)
{
    out << "M." << name << '=';
    TextureName(out, texture);
    out << "\r\n";
}

// Writes one creation call and then the object's own text. The call puts the new object in O and
// the next call replaces it, so the two parts must stay together.
void WriteObject(std::ostream& out, const GMapObjectBase& o, bool with_player, bool state)
{
    float spin = 0.0f, lean = 0.0f, lean_direction = 0.0f;
    o.GetSpinLean(spin, lean, lean_direction);
    // The arguments go by position: ID, X, Y, level, hover, spin, lean, lean direction, template
    // name and, for some lists, the player. Changing the order means changing the script functions
    // that take them.
    out << (o.IsDead() ? "O=NewDObj(M," : "O=NewObj(M,");
    WriteSaveID(out, o.ID);
    for (float v : {o.X, o.Y}) {
        out << ',';
        LuaWriteSaveFloat(out, v);
    }
    out << ',' << o.MapLevel;
    // Hover is what the loader reads back; the elevation would add the ground twice.
    for (float v : {o.Hover, spin, lean, lean_direction}) {
        out << ',';
        LuaWriteSaveFloat(out, v);
    }
    out << ',';
    // An object without a template still gets its argument, as an empty name, so the player after
    // it keeps its position.
    LuaWriteSaveString(out, o.Template ? o.Template->Name : std::string());
    if (with_player) {
        // A marker keeps a player of its own; the map-object default reads 0.
        const GMarkerObject* marker = o.AsMarker();
        out << ',' << (marker ? marker->Player : o.GetPlayer());
    }
    out << ")\r\n";
    o.WriteSaveText(out, state);
}

void WriteList(std::ostream& out, const GMapObjectList& list, bool with_player, bool state)
{
    // From the tail, so the oldest object is written and recreated first; searches start at the
    // head, where the newest is.
    for (const GMapObjectBase* o = list.tail; o; o = o->SectorPrevious)
        if (!(o->Flags & GMapObjectBase::NoSave))
            WriteObject(out, *o, with_player, state);
}

// Garrisoning takes a creature out of its sector's lists; it is still saved,
// with the sector of its container, after the creatures of its own player.
std::vector<const GUnitCreature*> GarrisonedIn(const GAIMapSector& s)
{
    // Only bare-interactive units and buildings are looked through as containers. The result mixes
    // creatures of different players, because a creature need not share its container's player.
    std::vector<const GUnitCreature*> out;
    for (const GAIMapPlayerGroup& g : s.players)
        for (const GMapObjectList* list : {&g.bis, &g.buildings})
            for (const GMapObjectBase* o = list->tail; o; o = o->SectorPrevious)
                if (const GUnitBI* container = o->AsBI())
                    out.insert(out.end(), container->GarrisonList.begin(), container->GarrisonList.end());
    return out;
}

} // namespace

void GAIMap::WriteMapProperties(int32_t n, std::ostream& out)
{
    // Script tables count from 1, so map 0 is MapList[1]. The lines below go through M and depend
    // on this one.
    out << "var M=MapList[" << (n + 1) << "]\r\n";
    Colour(out, "M.Ambient=", Ambient);
    Colour(out, "M.SunColor=", SunColor);
    Value(out, "SunAngle", SunAngle);
    Value(out, "SunPitch", SunPitch);
    Value(out, "ShadowIntensity", ShadowIntensity);
    // Spelled out, because a stream prints a bool as 1 or 0 by default.
    out << "M.HDREnableToneMaping=" << (HDREnableToneMaping ? "true" : "false") << "\r\n";
    Value(out, "HDRMinExposure", HDRMinExposure);
    Value(out, "HDRMiddleGray", HDRMiddleGray);
    Value(out, "HDRBrightCorrection", HDRBrightCorrection);
    Value(out, "HDRBloomScale", HDRBloomScale);
    Value(out, "HDRBrightPassThreshold", HDRBrightPassThreshold);
    Value(out, "SkyTimeofDay", Sky.SkyTimeofDay);
    Colour(out, "M.SkyNightStarColor=", Sky.SkyNightStarColor);
    for (int k = 0; k < 3; ++k) {
        const GSkySatellite& s = Sky.Satellites[k];
        // A satellite without a texture is left out whole, its angle and pitch included. Names
        // count from 1, so slot 0 writes SkySatellite1Angle.
        if (!s.Texture)
            continue;
        const std::string prefix = "SkySatellite" + std::to_string(k + 1);
        Value(out, prefix + "Angle", s.Angle);
        Value(out, prefix + "Pitch", s.Pitch);
        Texture(out, prefix + "Texture", s.Texture);
    }
    Value(out, "SkyCloudStretch", Sky.SkyCloudStretch);
    Value(out, "SkyCloudOpacity", Sky.SkyCloudOpacity);
    Value(out, "SkyCloudCutOff", Sky.SkyCloudCutOff);
    Value(out, "SkyCloudDirection", Sky.SkyCloudDirection);
    Value(out, "SkyCloudSpeed", Sky.SkyCloudSpeed);
    // These two are written even when no texture is set, as an empty string, unlike the satellites
    // and the palette.
    Texture(out, "SkyColorTexture", Sky.ColorTexture);
    Texture(out, "SkyCloudTexture", Sky.CloudTexture);
    // The order is that of the call's arguments: both minimums, then both maximums.
    const float bounds[4] = {View.TargetMinX, View.TargetMinY, View.TargetMaxX, View.TargetMaxY};
    out << "M:SetViewTargetBounds(";
    LuaWriteSaveFloats(out, bounds, 4);
    out << ")\r\n";
    for (int k = 0; k < layer_count; ++k) {
        const GSplatterPaletteEntry& e = SplatterPalette[k];
        // Empty palette slots write nothing, but the others keep their own number: with slot 1
        // empty, slots 0 and 2 become SplatterPalette[1] and SplatterPalette[3].
        if (!e.Texture)
            continue;
        const std::string prefix = "SplatterPalette[" + std::to_string(k + 1) + "].";
        Texture(out, prefix + "Texture", e.Texture);
        out << "M." << prefix << "Name=";
        LuaWriteSaveString(out, e.Name);
        out << "\r\n";
        Value(out, prefix + "Stretch", e.Stretch);
    }
}

void GAIMap::WriteMapObjects(int32_t column, int32_t row, std::ostream& out, bool state)
{
    // The script finds its map through CurMap, so that global must be set before it runs. The two
    // creation functions are held in locals for the many calls that follow.
    out << "var O,C;\n"
           "var NewObj;\n"
           "var NewDObj;\n"
           "var M=CurMap;\n"
           "NewObj=M.NewObjectFromSave\n"
           "NewDObj=M.NewDeadObjectFromSave\n";
    const GAIMapSector& s = Sector(column, row);
    // Collected once for the sector and then shared out by player in the loop below.
    const std::vector<const GUnitCreature*> garrisoned = GarrisonedIn(s);
    WriteList(out, s.units, false, state);
    for (size_t p = 0; p < std::size(s.players); ++p) {
        const GAIMapPlayerGroup& g = s.players[p];
        WriteList(out, g.bis, true, state);
        WriteList(out, g.buildings, true, state);
        WriteList(out, g.creatures, true, state);
        // The creature's own player decides its turn: a creature of player 2 inside a building of
        // player 1 is written in round 2, while the building is written in round 1.
        for (const GUnitCreature* c : garrisoned)
            if (c->GetPlayer() == static_cast<int32_t>(p) && !(c->Flags & GMapObjectBase::NoSave))
                WriteObject(out, *c, true, state);
    }
    // Lights and particles are written without a player argument, markers and corpses with one.
    WriteList(out, s.lights, false, state);
    WriteList(out, s.particles, false, state);
    WriteList(out, s.markers, true, state);
    WriteList(out, s.corpses, true, state);
}
