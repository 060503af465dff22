/*
 * Builds a map, either flat at a given size or from a binary file, and answers point queries on
 * its terrain, walk meshes, water, fog and sectors. Both ways check the size before anything is
 * made, let SetSize derive the counts and create the sectors, path map, fog and scenes, then fill
 * the vertex arrays and rebuild the terrain. The queries depend on those sizes and arrays, and
 * ReleaseAll takes everything down when the map is destroyed.
 */
#include "scenario/ai_map.h"

#include "game/unit_creature.h"
#include "pathfinding/gpathmap.h"
#include "scenario/map_file.h"
#include "scenario/scenario.h"
#include "util/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Casting NaN or an out-of-range float to an integer is undefined, so those cases are settled
// first. The upper bound is 2^31, which a float holds exactly, unlike 2147483647.
int32_t TruncToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// 1023.9 gives 1. Cast and division both truncate toward zero, so -511 still gives 0 and the first
// negative index comes at -512.
int32_t SectorIndexOf(float coordinate) { return TruncToInt(coordinate) / 512; }

namespace {

// The path map's owner test: a teleporter's owner is looked up among the
// objects of the map's scenario and passes while its garrison has room.
bool PortalOwnerAvailable(const void* context, uint32_t owner_id, int32_t argument)
{
    const GAIMap& map = *static_cast<const GAIMap*>(context);
    // The owner is looked up by ID at each test, so no pointer to it is kept here; an unknown ID,
    // or an object whose AsBI gives null, counts as unavailable.
    GMapObjectBase* found = map.host.FindObject(owner_id);
    const GUnitBI* owner = found ? found->AsBI() : nullptr;
    return owner && owner->HasPortalRoom(argument);
}

} // namespace

void GAIMap::CheckSize(int64_t width, int64_t height)
{
    // 1008 is 63 x 16, the largest size accepted; 0 and 24 are both refused.
    auto bad = [](int64_t n) { return n <= 0 || n % 16 != 0 || n > max_cells; };
    if (bad(width) || bad(height))
        throw GMapSizeException() << "Map size " << width << " x " << height
                                  << " refused: wants multiples of 16 from 16 to " << max_cells;
}

GAIMap::GAIMap(GAIMapHost& host, int32_t index, const std::string& name, int32_t width, int32_t height)
    : host(host), Name(name), Index(index)
{
    // The size is rounded down first, so 100 passes as 96 while 15 becomes 0 and is refused.
    // SetSize rounds the raw value the same way.
    CheckSize(width < 0 ? 0 : width / 16 * 16, height < 0 ? 0 : height / 16 * 16);
    host.CheckNewMap(width / 16 * 16, height / 16 * 16);
    SetSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    Heights.assign(VertexCount, 0);
    for (std::vector<uint8_t>& layer : Layers)
        layer.assign(VertexCount, 0);
    Water.assign(VertexCount, GWaterRecord());
    RebuildTerrain(0, 0, Width, Height);
    Sky.ColorTexture = host.AcquireTexture("Resource\\Gaia\\SkyDome\\SkyColorSetA");
    Sky.CloudTexture = host.AcquireTexture("Resource\\Gaia\\SkyDome\\CloudPatternB");
}

GAIMap::GAIMap(GScenario& scenario, int32_t index, const std::string& name, int32_t width, int32_t height)
    : GAIMap(static_cast<GAIMapHost&>(scenario), index, name, width, height)
{
    // Set only after the delegated constructor has run, so Scenario() is still null while the host
    // checks the map and makes its scenes.
    scenario_ = &scenario;
}

GAIMap::GAIMap(GScenario& scenario, int32_t index, stx::abstract_reader& reader)
    : GAIMap(static_cast<GAIMapHost&>(scenario), index, reader)
{
    scenario_ = &scenario;
}

// Everything is read before sizing, so a refused or cut file leaves nothing
// behind: no scenes, no buffers.
GAIMap::GAIMap(GAIMapHost& host, int32_t index, stx::abstract_reader& reader) : host(host), Index(index)
{
    GMapBinHeader header = ReadMapBinHeader(reader);
    CheckSize(header.width, header.height);
    host.CheckNewMap(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height));
    const uint32_t vertex_count = (header.width + 1) * (header.height + 1);
    // An object whose constructor throws never gets its destructor run, so scenes made by SetSize
    // would leak if a read failed after it. The arrays therefore go into locals first.
    std::vector<int16_t> heights;
    std::vector<uint8_t> layers[layer_count];
    std::vector<GWaterRecord> water;
    ReadMapBinArrays(reader, vertex_count, heights, layers, water);

    Name = std::move(header.name);
    SetSize(header.width, header.height);
    Heights = std::move(heights);
    for (int i = 0; i < layer_count; ++i)
        Layers[i] = std::move(layers[i]);
    Water = std::move(water);
    RebuildTerrain(0, 0, Width, Height);
    program_log() << "Map " << Name << " Loaded" << std::endl;
}

void GAIMap::SetCameraTrackFromView()
{
    float direction[3];
    GCameraTrack::ViewDirection(View.Angle, View.Pitch, direction);
    // The ray starts on the terrain at the view's ground point; where it meets nothing, RayPick
    // returns that start.
    const GVec3 origin{View.GroundX, View.GroundY, GetTerrainHeight(View.GroundX, View.GroundY)};
    const GVec3 hit = RayPick(origin, {direction[0], direction[1], direction[2]});
    const float ground[3] = {hit.x, hit.y, hit.z};
    CameraTrack.SetFromView(View, ground, host.MapSettings().ViewDefaultFov);
}

void GAIMap::SetSize(uint32_t width, uint32_t height)
{
    // For 256 cells this gives 16 sectors, 257 vertex columns and 8192 world units.
    SectorsAcross = static_cast<int32_t>(width / 16);
    SectorsDown = static_cast<int32_t>(height / 16);
    Width = SectorsAcross * 16;
    Height = SectorsDown * 16;
    VertexColumns = Width + 1;
    VertexRows = Height + 1;

    WorldWidth = 32.0f * static_cast<float>(Width);
    WorldHeight = 32.0f * static_cast<float>(Height);

    const GMapSettings settings = host.MapSettings();
    MaxFarPlane = settings.ViewZoomedOutFarPlane;
    MaxShadowDistance = settings.MaxShadowDistance;

    PlacementActive = false;
    const float identity[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::copy(identity, identity + 6, Placement);

    View.TargetMinX = 0.0f;
    View.TargetMinY = 0.0f;
    View.TargetMaxX = WorldWidth;
    View.TargetMaxY = WorldHeight;

    CellCount = Width * Height;
    VertexCount = VertexColumns * VertexRows;
    SectorCount = SectorsAcross * SectorsDown;
    CornerHeights.resize(static_cast<size_t>(SectorsAcross + 1) * (SectorsDown + 1), 0.0f);

    // The grid takes the raw sector pointer, so the array must exist before Reset; each sector is
    // then pointed back at the grid.
    sectors = std::make_unique<GAIMapSector[]>(SectorCount);
    CreatureGrid.Reset(WorldWidth, WorldHeight, sectors.get(), SectorsAcross);
    for (int32_t k = 0; k < SectorCount; ++k)
        sectors[k].grid = &CreatureGrid;
    TerrainVertices = std::make_shared<GTerrainVertexBuffer>(SectorCount * sector_vertices);

    View.Reset(settings.View());
    // A sized map looks at its middle.
    View.GroundX = std::clamp(WorldWidth / 2.0f, View.TargetMinX, View.TargetMaxX);
    View.GroundY = std::clamp(WorldHeight / 2.0f, View.TargetMinY, View.TargetMaxY);

    ShadowIntensity = 0.5f;
    PathMap = std::make_shared<gpathmap>(WorldWidth, WorldHeight);
    // The path map hands this address back to PortalOwnerAvailable as its context; the map cannot
    // be copied, so the address holds.
    PathMap->core.set_owner_test({PortalOwnerAvailable, this});
    DirtyX0 = 0;
    DirtyY0 = 0;
    DirtyX1 = 1;
    DirtyY1 = 1;
    // Two fog cells per terrain cell make a fog cell 16 units wide, the scale IsFogged uses.
    FogOfWar = std::make_shared<fog_of_war_t>(2 * Width, 2 * Height);
    SceneRefresh = 1;
    scenes[0] = host.NewScene(*this);
    scenes[1] = host.NewScene(*this);
}

GAIMap::~GAIMap() { ReleaseAll(); }

void GAIMap::ReleaseAll()
{
    // The map owns these waiting units, so they are deleted here, while the sectors, creature grid
    // and path map still exist.
    for (GUnitCreature* unit : ReleasedUnits)
        delete unit;
    ReleasedUnits.clear();
    sectors.reset(); // delete[] destroys the sectors from the last to the first
    for (GFXMapScene*& scene : scenes) {
        host.DeleteScene(scene);
        scene = nullptr;
    }
    HeightModifiers.clear();
    TimedMapRevealers.clear();
    for (auto& [name, flare] : MinimapFlares)
        host.ReleaseTexture(flare.Texture);
    MinimapFlares.clear();
    CameraTrack = GCameraTrack();
    for (GSkySatellite& satellite : Sky.Satellites) {
        host.ReleaseTexture(satellite.Texture);
        satellite.Texture = nullptr;
    }
    host.ReleaseTexture(Sky.ColorTexture);
    host.ReleaseTexture(Sky.CloudTexture);
    Sky.ColorTexture = Sky.CloudTexture = nullptr;
    for (GSplatterPaletteEntry& entry : SplatterPalette) {
        host.ReleaseTexture(entry.Texture);
        entry = GSplatterPaletteEntry();
    }
    CornerHeights.clear();
    BattalionRequests.clear();
    DeferredCreations.clear();
    FogOfWar.reset();
    PathMap.reset();
    GarrisonRequests.clear();
    RelinkSet.clear();
    Water.clear();
    for (std::vector<uint8_t>& layer : Layers)
        layer.clear();
    Heights.clear();
    TerrainVertices.reset();
    Name.clear();
}

float GAIMap::GetTerrainHeight(float x, float y) const
{
    const int32_t c = TruncToInt(x) >> 5;
    const int32_t r = TruncToInt(y) >> 5;
    const float fx = std::fmod(x, 32.0f);
    const float fy = std::fmod(y, 32.0f);
    auto column = [this](int32_t v) { return std::clamp(v, 0, Width); };
    auto row = [this](int32_t v) { return std::clamp(v, 0, Height); };
    auto h = [this](int32_t cc, int32_t rr) { return static_cast<float>(Heights[rr * VertexColumns + cc]); };
    // Clamped, so the far edge, where c is already Width, reads the last vertex twice instead of
    // running past the row.
    const int32_t c0 = column(c), c1 = column(c + 1);
    const int32_t r0 = row(r), r1 = row(r + 1);
    const float h00 = h(c0, r0), h10 = h(c1, r0), h01 = h(c0, r1), h11 = h(c1, r1);
    // Each cell is two triangles split along the diagonal from h00 to h11. With fx = 24, fy = 8
    // and heights h00 = 0, h10 = 32, h11 = 64 the result is 24 + 8 = 32. On the diagonal both
    // formulas agree, so the surface has no step there.
    if (fx > fy)
        return h00 + (h10 - h00) * fx / 32.0f + (h11 - h10) * fy / 32.0f;
    return h00 + (h01 - h00) * fy / 32.0f + (h11 - h01) * fx / 32.0f;
}

float GAIMap::WalkMeshHeight(float x, float y, int32_t level, const GMapObjectBase* ignore, uint32_t* owner_id) const
{
    if (!PathMap)
        return std::numeric_limits<float>::quiet_NaN();
    uint32_t owner = 0;
    const std::weak_ptr<gpath_mesh_instance> skip = ignore ? ignore->GetWalkMeshInstance() : nullptr;
    const float height = PathMap->walk_mesh_height(x, y, level, owner, skip);
    if (owner_id)
        *owner_id = owner;
    return height;
}

void GAIMap::MarkPathSquare(float x0, float y0, float x1, float y1)
{
    if (PathMap)
        PathMap->add_update_region({x0, y0, x1, y1});
}

float GAIMap::GetGroundHeight(float x, float y, int32_t level) const
{
    const float terrain = GetTerrainHeight(x, y);
    const float mesh = WalkMeshHeight(x, y, level);
    return std::isnan(mesh) ? terrain : std::max(terrain, mesh);
}

GWaterRecord GAIMap::GetWater(int32_t column, int32_t row) const
{
    column = std::clamp(column, 0, Width);
    row = std::clamp(row, 0, Height);
    return Water[row * VertexColumns + column];
}

bool GAIMap::IsFogged(float x, float y) const
{
    // A negative cell number turns into a huge unsigned one, so the single comparison also catches
    // points before the map's start, which count as fogged.
    const uint32_t column = static_cast<uint32_t>(TruncToInt(x * 0.0625f));
    const uint32_t row = static_cast<uint32_t>(TruncToInt(y * 0.0625f));
    if (column >= static_cast<uint32_t>(FogOfWar->width) || row >= static_cast<uint32_t>(FogOfWar->height))
        return true;
    return FogOfWar->IsHidden(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

void GAIMap::AddHeightModifier(uint32_t object_id, int32_t duration_steps, float start, float end)
{
    if (duration_steps <= 0)
        return;
    // Stores the change, not the end: 10 to 25 becomes start 10, change 15. A second call for the
    // same object replaces the first and starts again at step 0.
    HeightModifiers[object_id] = GHeightModifier{start, end - start, 0, duration_steps};
}

void GAIMap::WriteMapBin(stx::abstract_writer& writer) const
{
    ::WriteMapBin(writer, Name, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height), Heights, Layers, Water);
}

void GAIMap::WriteMapBin(const std::shared_ptr<stx::abstract_writer>& writer) const
{
    if (writer)
        WriteMapBin(*writer);
}

GAIMapSector* GAIMap::SectorAt(float x, float y)
{
    const uint32_t sx = static_cast<uint32_t>(SectorIndexOf(x));
    const uint32_t sy = static_cast<uint32_t>(SectorIndexOf(y));
    if (sx >= static_cast<uint32_t>(SectorsAcross) || sy >= static_cast<uint32_t>(SectorsDown))
        return nullptr;
    return &Sector(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
}

void GAIMap::DumpSectors(std::ostream& out) const
{
    for (int32_t i = 0; i < SectorCount; ++i)
        sectors[i].DumpIDs(out);
}

void GAIMap::MoveDest(GCreatureDest& dest, float x, float y, int32_t level)
{
    // Looked up first, so a point with no sector leaves the record wholly unchanged.
    GAIMapSector* target = SectorAt(x, y);
    if (!target)
        return;
    // Unlinked while dest.sector still names the old sector; a record not yet in a sector has none
    // to leave.
    if (dest.sector)
        dest.sector->UnlinkDest(&dest);
    dest.x = x;
    dest.y = y;
    dest.level = level;
    target->LinkDest(&dest);
}
