// Placeholder until the map-object base is built: the least of GMapObjectBase
// and GMapObjectBaseTemplate that the script binding core, the argument
// helpers, the map sectors and the spatial searches use (identity, template,
// custom properties, position, sector links and the virtual operations the
// sectors and searches call). The real map objects replace this header.
#pragma once

#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <cstdint>
#include <string>

class GAIMap;
class GAIMapSector;
class LuaState;

// Class bits of templates and search masks.
enum : uint32_t {
    MAPCLASS_UNIT = 0x1,
    MAPCLASS_PARTICLE = 0x2,
    MAPCLASS_PROJECTILE = 0x4,
    MAPCLASS_LIGHT = 0x8,
    MAPCLASS_MARKER = 0x10,
    MAPCLASS_BI = 0x100,
    MAPCLASS_BUILDING = 0x10000,
    MAPCLASS_CREATURE = 0x20000,
    MAPCLASS_CORPSE = 0x80000000u,
};

// A rectangle of world units; "empty" grows from the first point or box.
struct GMapBounds {
    float x0 = 1000000.0f;
    float y0 = 1000000.0f;
    float x1 = -1000000.0f;
    float y1 = -1000000.0f;

    void SetEmpty() { *this = GMapBounds(); }
    bool IsEmpty() const { return x0 > x1 || y0 > y1; }
    void Grow(float min_x, float min_y, float max_x, float max_y)
    {
        if (min_x < x0)
            x0 = min_x;
        if (min_y < y0)
            y0 = min_y;
        if (max_x > x1)
            x1 = max_x;
        if (max_y > y1)
            y1 = max_y;
    }
    void Grow(const GMapBounds& b) { Grow(b.x0, b.y0, b.x1, b.y1); }
};

// Template handles carry the template's serial.
class GMapObjectBaseTemplate : public LuaSerialNamed<GMapObjectBaseTemplate> {
public:
    virtual ~GMapObjectBaseTemplate() = default;
    // Called for every template when a scenario is destroyed.
    virtual void ResetScenarioState() {}

    std::string Name;
    // The script file that created the template.
    std::string ScriptFile;
    // Declaration of the custom properties every new object copies.
    CLuaObjectRef CustomProperties;
    // MAPCLASS_ bits of the objects this template makes.
    uint32_t ClassBits = 0;
    float Radius = 0.0f;
    float Height = 0.0f;
};

class GMapObjectBase {
public:
    virtual ~GMapObjectBase() = default;

    uint32_t Flags = 0;
    uint32_t ID = 0;
    GMapObjectBaseTemplate* Template = nullptr;
    CLuaObjectRef CustomProperties;

    // Flags bits.
    static constexpr uint32_t flag_blocks_path = 0x4;
    static constexpr uint32_t flag_remove = 0x40;

    // Sector links: next toward older objects, previous toward newer ones;
    // both hold Unlinked() while the object is in no list.
    static GMapObjectBase* Unlinked() { return reinterpret_cast<GMapObjectBase*>(~uintptr_t(0)); }
    GAIMap* Map = nullptr;
    GAIMapSector* Sector = nullptr;
    GMapObjectBase* SectorNext = Unlinked();
    GMapObjectBase* SectorPrevious = Unlinked();

    float X = 0.0f;
    float Y = 0.0f;
    int32_t MapLevel = 0;
    float StandingHeight = 0.0f;
    float Elevation = 0.0f;
    float Hover = 0.0f;
    uint32_t StandingOnID = 0;

    // Each kind links itself into the list of its kind (and owning player).
    virtual void LinkToSector(GAIMapSector* sector) {}
    virtual void UnlinkFromSector(GAIMapSector* sector) {}
    // Plain objects: position strictly inside the circle.
    virtual bool IsWithinRadius2d(float x, float y, float radius) const
    {
        const float dx = X - x;
        const float dy = Y - y;
        return dx * dx + dy * dy < radius * radius;
    }
    // The rectangle the sector's list bounds grow by (units: the footprint,
    // projectiles: the coming step's flight, markers: their own bounds).
    virtual GMapBounds GetBounds() const
    {
        GMapBounds b;
        b.Grow(X, Y, X, Y);
        return b;
    }
    // Pushes the object's script value; returns the number of values pushed.
    virtual int PushScriptValue(LuaState* L) { return 0; }
    virtual void UpdateElevation() {}
    // 0 when the object has no owning player.
    virtual int GetPlayerIndex() const { return 0; }
};

