/*
 * Keeps a map object's position, sector, elevation and orientation consistent, and ties it to the
 * scenario's ID table and to scripts. Construction settles the position first, since elevation and
 * sector depend on it, and enters the table last. SetLocation moves the object at once, while
 * RequestSectorChange only queues a sector change or flags the object as removed. The scenario is
 * reached through Map, so without a map the queries return null or default settings.
 */
#include "game/map_object_base.h"

#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "game/template_registry.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "util/log.h"

#include <cmath>
#include <limits>

// Folds both halves of the 64-bit product back into 32 bits. For h = 5 and v = 3, t is 6, the
// product 18 and the result 6 ^ 18 = 20. A v of 0 leaves h unchanged.
uint32_t StepMix(uint32_t h, uint32_t v)
{
    const uint32_t t = h ^ v;
    const uint64_t p = static_cast<uint64_t>(t) * v;
    return t ^ static_cast<uint32_t>(p) ^ static_cast<uint32_t>(p >> 32);
}

GMapObjectBase::GMapObjectBase(GAIMap* map, GMapObjectBaseTemplate* t, uint32_t id, float x, float y,
                               uint32_t level, float hover, const float forward[3], const float up[3])
    : ID(id), SectorNext(nullptr), SectorPrevious(nullptr), Map(map), Template(t), X(x), Y(y), MapLevel(level),
      Hover(hover)
{
    for (int i = 0; i < 3; ++i) {
        Forward[i] = forward[i];
        Up[i] = up[i];
    }
    GScenario* scenario = Scenario();
    // Depends only on the ID and the step, so equal runs draw equal numbers. ID 3 at step 5 gives
    // (3 ^ 5) | 0x30000 = 0x30006.
    RandomSeed = (ID ^ (scenario ? scenario->StepCounter() : 0u)) | (ID << 16);
    if (Template && Template->NoSaveDefault)
        Flags |= NoSave;
    // NaN would slip through the comparisons in ClampToMap and then reach the integer conversion
    // in SectorAtLocation.
    if (std::isnan(X) || std::isnan(Y))
        X = Y = 0.0f;
    else
        ClampToMap(X, Y);
    UpdateElevation();
    // Only the pointer is set. LinkToSector is virtual and the derived part does not exist yet, so
    // entering the sector's list is left to a later step.
    Sector = SectorAtLocation(X, Y);
    if (Template) {
        GSimHost* host = scenario ? &scenario->Host() : nullptr;
        if (host)
            host->CopyCustomProperties(CustomProperties, Template->CustomProperties);
        // The destructor gives these back from the same list, so the template must outlive the
        // object.
        for (auto& entry : Template->Sounds)
            audio_system().registry.Acquire(entry.second);
        if (GTemplateRegistry* registry = host ? host->Registry() : nullptr)
            registry->RecordSearchName(Template->Name, Template->SearchCircleHackName);
    }
    EnterObjectTable();
}

// Last in the base's construction: a throw before it leaves no entry behind,
// and one in a derived constructor runs the base's destructor, which leaves.
void GMapObjectBase::EnterObjectTable()
{
    GScenario* scenario = Scenario();
    if (!scenario)
        return;
    if (GMapObjectBase* clash = scenario->MapObjects().Find(ID); clash && clash != this)
        program_log() << "Object ID " << ID << " made twice; the newer object takes the entry" << std::endl;
    scenario->MapObjects().Insert(this);
}

GMapObjectBase::~GMapObjectBase()
{
    // Only an entry that is still this object: a newer one of the same ID stays.
    LeaveObjectTable();
    if (Template)
        for (auto& entry : Template->Sounds)
            if (entry.second)
                entry.second->Release();
    CustomProperties.Reset();
    ScriptName.Reset();
}

void GMapObjectBase::ClampToMap(float& x, float& y) const
{
    if (!Map)
        return;
    // The upper bound is one unit inside the edge, because a coordinate equal to the width may
    // already fall in the next sector: at width 1024 the limit 1023 gives sector 1, but 1024 would
    // give 2.
    x = x < 0.0f ? 0.0f : std::min(x, Map->WorldWidth - 1.0f);
    y = y < 0.0f ? 0.0f : std::min(y, Map->WorldHeight - 1.0f);
}

GAIMapSector* GMapObjectBase::SectorAtLocation(float x, float y) const
{
    if (!Map || !Map->sectors || Map->SectorsAcross <= 0)
        return nullptr;
    // Sectors are 512 units square and stored row by row. With 4 across, (1300, 600) is column 2,
    // row 1, index 6. The coordinates must not be negative or NaN, as the conversion to unsigned
    // is undefined for them.
    const uint32_t sx = static_cast<uint32_t>(x) / 512;
    const uint32_t sy = static_cast<uint32_t>(y) / 512;
    if (sx >= static_cast<uint32_t>(Map->SectorsAcross) || sy >= static_cast<uint32_t>(Map->SectorsDown))
        return nullptr;
    return &Map->sectors[sy * static_cast<uint32_t>(Map->SectorsAcross) + sx];
}

void GMapObjectBase::SetLocation(float x, float y, uint32_t level)
{
    // Levels other than 0 and 1 are refused, and an unchanged position returns early without
    // marking the sector.
    if (level > 1 || std::isnan(x) || std::isnan(y) || (x == X && y == Y && level == MapLevel))
        return;
    ClampToMap(x, y);
    X = x;
    Y = y;
    MapLevel = level;
    GAIMapSector* sector = SectorAtLocation(X, Y);
    if (sector != Sector)
        ChangeSector(sector);
    else if (Sector)
        MarkSectorChanged(Sector);
    // Comes after the assignments because it reads X, Y and MapLevel.
    UpdateElevation();
}

void GMapObjectBase::ChangeSector(GAIMapSector* sector)
{
    // Sector still names the old sector during both virtual calls and changes only afterwards.
    // Either side may be null, for an object entering or leaving the grid.
    if (Sector)
        UnlinkFromSector(Sector);
    if (sector)
        LinkToSector(sector);
    Sector = sector;
}

bool GMapObjectBase::RequestSectorChange(float x, float y)
{
    // A NaN fails every comparison and so counts as off the map.
    if (Map && x >= 0.0f && x < Map->WorldWidth && y >= 0.0f && y < Map->WorldHeight) {
        GAIMapSector* sector = SectorAtLocation(x, y);
        if (sector == Sector) {
            if (Sector)
                MarkSectorChanged(Sector);
        } else {
            // The position stays as it is and the relinking is left to whoever works through the
            // set. Keyed by ID, a repeated request overwrites its own entry.
            Map->RelinkSet[ID] = this;
        }
        return false;
    }
    // An object without a map ends here too. True tells the caller that the object is now flagged
    // for removal.
    Flags |= Removed;
    return true;
}

void GMapObjectBase::UpdateElevation()
{
    if (!Map)
        return;
    if (MapLevel == 0) {
        const float terrain = Map->GetTerrainHeight(X, Y);
        const float mesh = Map->WalkMeshHeight(X, Y, 0, this, nullptr);
        // A NaN height means no walk mesh here, so the terrain counts alone. Otherwise the higher
        // one wins: terrain 10 and mesh 12 give 12.
        Elevation = std::isnan(mesh) ? terrain : std::max(terrain, mesh);
        StandingOnID = 0;
    } else if (MapLevel == 1) {
        const float mesh = Map->WalkMeshHeight(X, Y, 1, this, &StandingOnID);
        // Without a mesh on level 1 the object keeps its previous elevation.
        if (!std::isnan(mesh))
            Elevation = std::max(Map->GetTerrainHeight(X, Y), mesh);
    }
}

namespace {

// Takes a unit quaternion in the order w, x, y, z; another length would scale the vector as well.
void RotateVector(const float q[4], float v[3])
{
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
        {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
        {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
    };
    // The input is copied because v is overwritten row by row while later rows still need the old
    // values.
    const float in[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; ++i)
        v[i] = r[i][0] * in[0] + r[i][1] * in[1] + r[i][2] * in[2];
}

// The axis must have length 1. A quarter turn about z takes (1, 0, 0) to (0, 1, 0).
void RotateAbout(const float axis[3], float angle, float v[3])
{
    const float s = std::sin(angle / 2);
    const float q[4] = {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
    RotateVector(q, v);
}

float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

void GMapObjectBase::Rotate(const float axis[3], float angle)
{
    // Both vectors get the same turn, which keeps the angle between them. Neither is renormalized.
    RotateAbout(axis, angle, Forward);
    RotateAbout(axis, angle, Up);
}

void GMapObjectBase::SetOrientation(float spin, float lean, float lean_direction)
{
    // Starting again from the fixed axes makes the result independent of the former orientation
    // and drops any rounding gathered by Rotate.
    Forward[0] = 1.0f;
    Forward[1] = Forward[2] = 0.0f;
    Up[0] = Up[1] = 0.0f;
    Up[2] = 1.0f;
    const float z_axis[3] = {0.0f, 0.0f, 1.0f};
    Rotate(z_axis, spin);
    if (lean != 0.0f) {
        // This horizontal axis is square to the lean direction, so Up tips towards it: direction 0
        // and a lean a give Up = (sin a, 0, cos a). The spin must come first, as GetSpinLean
        // undoes the two in reverse.
        const float lean_axis[3] = {-std::sin(lean_direction), std::cos(lean_direction), 0.0f};
        Rotate(lean_axis, lean);
    }
}

void GMapObjectBase::GetSpinLean(float& spin, float& lean, float& lean_direction) const
{
    constexpr float full_turn = 6.2831855f;
    lean = std::acos(Up[2]);
    lean_direction = 0.0f;
    // Below this angle, about one degree, Up has too little horizontal part to give a steady
    // direction, so it stays 0.
    if (lean > 0.017453292f) {
        lean_direction = std::acos(Up[0] / std::sqrt(Up[0] * Up[0] + Up[1] * Up[1]));
        // acos covers only half a turn; a negative y selects the other half, so 1.0 becomes about
        // 5.283. The spin below is treated alike.
        if (Up[1] < 0.0f)
            lean_direction = full_turn - lean_direction;
    }
    float forward[3] = {Forward[0], Forward[1], Forward[2]};
    const float lean_axis[3] = {-std::sin(lean_direction), std::cos(lean_direction), 0.0f};
    // Taking the lean out leaves Forward in the ground plane, where its angle is the spin.
    RotateAbout(lean_axis, -lean, forward);
    spin = std::acos(forward[0]);
    if (forward[1] < 0.0f)
        spin = full_turn - spin;
    // Rounding can push an acos argument just past 1, which yields NaN; such angles become 0.
    spin = FiniteOrZero(spin);
    lean = FiniteOrZero(lean);
    lean_direction = FiniteOrZero(lean_direction);
}

GMatrix4x3 AxesMatrix(const float forward[3], const float up[3], const float position[3], const float scale[3])
{
    // The cross product of up and forward: up z and forward x give side y. Normalizing makes up
    // for axes that are not quite perpendicular; parallel ones leave a zero column.
    float side[3] = {up[1] * forward[2] - up[2] * forward[1], up[2] * forward[0] - up[0] * forward[2],
                     up[0] * forward[1] - up[1] * forward[0]};
    const float length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    if (length > 0.0f)
        for (float& s : side)
            s /= length;
    GMatrix4x3 m;
    for (int r = 0; r < 3; ++r) {
        // The columns are forward, side, up and position. Each scale acts along the object's own
        // axis, and the position is not scaled.
        m.m[r][0] = forward[r] * scale[0];
        m.m[r][1] = side[r] * scale[1];
        m.m[r][2] = up[r] * scale[2];
        m.m[r][3] = position[r];
    }
    return m;
}

GMatrix4x3 GMapObjectBase::GetWorldMatrix() const
{
    const float position[3] = {X, Y, Elevation + Hover};
    const float unscaled[3] = {1.0f, 1.0f, 1.0f};
    return AxesMatrix(Forward, Up, position, unscaled);
}

bool GMapObjectBase::IsWithinCircle(float x, float y, uint32_t level, float radius) const
{
    return level == MapLevel && IsWithinRadius2d(x, y, radius);
}

bool GMapObjectBase::IsWithinRadius2d(float x, float y, float radius) const
{
    const float dx = x - X;
    const float dy = y - Y;
    // Compares squares and excludes the rim: with radius 5 an offset of (3, 4) gives 25 > 25,
    // which is false.
    return radius * radius > dx * dx + dy * dy;
}

GScenario* GMapObjectBase::Scenario() const { return Map ? Map->Scenario() : nullptr; }

LuaState* GMapObjectBase::MainState() const
{
    const GScenario* scenario = Scenario();
    return scenario ? scenario->MainState() : nullptr;
}

GSimSettings GMapObjectBase::SimSettings() const
{
    const GScenario* scenario = Scenario();
    return scenario ? scenario->Settings() : GSimSettings();
}

bool GMapObjectBase::UnitAIEnabled() const
{
    const GScenario* scenario = Scenario();
    return scenario && scenario->Settings().EnableUnitAI;
}

GObjectDrawSettings GMapObjectBase::DrawSettings() const
{
    const GScenario* scenario = Scenario();
    return scenario ? scenario->DrawSettings() : GObjectDrawSettings();
}

GMapObjectBase* GMapObjectBase::FindObject(uint32_t id) const
{
    const GScenario* scenario = Scenario();
    // ID 0 stands for no object and is not looked up.
    return scenario && id ? scenario->MapObjects().Find(id) : nullptr;
}

void GMapObjectBase::LeaveObjectTable()
{
    GScenario* scenario = Scenario();
    // May run twice, from OnDestruction and again from the destructor; the second call finds no
    // entry of this object and does nothing.
    if (scenario && ID && scenario->MapObjects().Find(ID) == this)
        scenario->MapObjects().Erase(ID);
}

void GMapObjectBase::OnDestruction()
{
    CustomProperties.Reset();
    // Done before the event, so a lookup by ID no longer finds this object while the handler runs.
    LeaveObjectTable();
    GMapObjectBase* partner = FindObject(AssociateID);
    // Only a mutual link counts; a partner that has since been tied to another object keeps that
    // link. Its side is cleared before the handler runs, this side after it.
    if (partner && partner->AssociateID == ID) {
        partner->AssociateID = 0;
        if (Template)
            if (LuaState* L = MainState())
                CallEvent(L, "OnAssociateDestruction", Template->OnAssociateDestruction);
        AssociateID = 0;
    }
}

bool GMapObjectBase::CallEvent(LuaState* L, const char* name, CLuaObjectRef& handler)
{
    if (handler.IsEmpty() || !L)
        return false;
    // The saved top is restored at the end, so the stack is level even when the call fails and
    // leaves an error value.
    const int top = L->GetTop();
    L->PushObjectRef(handler);
    PushScriptValue(L);
    const bool ok = L->CallFunction(name, 1, 0) == 0;
    if (!ok)
        handler.Reset(); // no object of the template runs it again
    L->SetTop(top);
    return ok;
}

void GMapObjectBase::SetScriptName(LuaState* L, const std::string& name)
{
    if (!L)
        return;
    const int top = L->GetTop();
    L->GetGlobal("Objects");
    const bool table = L->IsTable(-1);
    // The old name is set to nil first, or the Objects table would still lead to this object under
    // it. An empty new name stops after this step.
    if (!ScriptName.IsEmpty()) {
        if (table) {
            L->PushObjectRef(ScriptName);
            L->PushNil();
            L->SetTable(-3);
        }
        ScriptName.Reset();
    }
    if (!name.empty()) {
        L->PushString(name);
        ScriptName = L->ToStringRef(-1);
        // Pops the string so that the table is on top again; the key and value pushed next put it
        // at -3, where SetTable expects it.
        L->SetTop(L->GetTop() - 1);
        if (table) {
            L->PushObjectRef(ScriptName);
            PushScriptValue(L);
            L->SetTable(-3);
        }
    }
    L->SetTop(top);
}

uint32_t GMapObjectBase::NextRandom()
{
    // Wraps modulo 2^32 by unsigned arithmetic, so each machine gets the same sequence: seed 1
    // gives 104729 + 7919 = 112648.
    RandomSeed = RandomSeed * 104729u + 7919u;
    return RandomSeed;
}

int32_t GMapObjectBase::RandomInRange(int32_t a, int32_t b)
{
    // No number is drawn here, so the seed does not advance.
    if (a == b)
        return a;
    // Both ends are included: 1 to 6 gives d = 6. The full 32-bit range wraps to 0, and any draw
    // then fits.
    const uint32_t d = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
    if (d == 0)
        return static_cast<int32_t>(static_cast<uint32_t>(a) + NextRandom());
    uint32_t r = NextRandom();
    // Redraws values from the incomplete last block, which would favour low results. For d = 6
    // these are 4294967292 and above. When d divides 2^32, as 8 does, the second test is false and
    // nothing is redrawn.
    while (r / d >= 0xFFFFFFFFu / d && 0xFFFFFFFFu % d != d - 1)
        r = NextRandom();
    return static_cast<int32_t>(static_cast<uint32_t>(a) + r % d);
}

void GMapObjectBase::LinkAssociation(GMapObjectBase* other)
{
    // Null clears this side alone; OnDestruction allows for such one-sided links.
    AssociateID = other ? other->ID : 0;
    if (other)
        other->AssociateID = ID;
}
