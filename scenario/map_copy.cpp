/*
 * Stamps map 0 of another scenario into a live map: the terrain goes straight into the vertex
 * arrays, then the objects come from running the source's sector scripts with this map as CurMap.
 * The folder or archive chosen while opening the map stream is kept, because the sector scripts
 * are read from it afterwards. The terrain step comes first, since the extent it returns drives
 * the object transform, the sector loop and the path update. Load switches are on only around the
 * scripts and are put back before the deferred creations fire.
 */
#include "scenario/map_copy.h"

#include "scenario/ai_map.h"
#include "scenario/map_file.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "pathfinding/gpathmap.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/log.h"
#include "util/pack_manager.h"
#include "util/zip_archive.h"

#include <memory>

// The remainder keeps the sign of its left side, so -1 % 4 is -1; adding 4 and reducing again
// gives 3. For 5 the steps are 1, 5, 1.
int32_t MapCopyQuarterTurns(int32_t rotation) { return ((rotation % 4) + 4) % 4; }

namespace {

// The source scenario: a folder or an archive.
struct GMapCopySource {
    std::string folder; // name + ".vyrscn/" when a folder
    std::unique_ptr<stx::zip::archive_reader> archive;

    // The member's text; false when it is missing or cannot be read, so
    // that the object phase always ends.
    bool Read(const std::string& member, std::string& text) const
    {
        try {
            // The archive decides when it is set; folder is then still empty and would give a bare
            // member name.
            if (archive)
                return archive->read_member(member, text);
            return CPackManager::ReadFile(folder + member, text);
        } catch (const std::exception&) {
            return false;
        }
    }
};

// The map stream of the source, or empty when there is none.
std::shared_ptr<stx::abstract_reader> OpenSource(const std::string& name, GMapCopySource& source)
{
    const std::string folder = name + ".vyrscn/";
    // A folder wins over an archive of the same name.
    if (CPackManager::FileExists(folder + "MapBin0.map")) {
        source.folder = folder;
        return CPackManager::Open(folder + "MapBin0.map");
    }
    source.archive = std::make_unique<stx::zip::archive_reader>(name + ".vyrscn");
    return source.archive->open_member("MapBin0.map");
}

// Where source vertex (c, k) lands for r quarter turns.
void PlaceVertex(const GMapCopyExtent& e, int32_t r, int32_t c, int32_t k, int32_t& x, int32_t& y)
{
    // Both ends are vertices, hence ow - k and not ow - 1 - k. A 4 x 2 source turned once has ow =
    // 2 and oh = 4: vertex (0, 0) lands at (bx + 2, by) and (4, 0) at (bx + 2, by + 4).
    switch (r) {
    case 0: x = e.bx + c, y = e.by + k; break;
    case 1: x = e.bx + e.ow - k, y = e.by + c; break;
    case 2: x = e.bx + e.ow - c, y = e.by + e.oh - k; break;
    default: x = e.bx + k, y = e.by + e.oh - c; break;
    }
}

void SetCurMap(LuaState* L, GAIMap& map)
{
    const int tag = LuaFindHandleTag(L, "Map");
    L->PushCString("CurMap");
    // The script gets the map's serial and not a pointer, or nil when no "Map" handle type is
    // registered.
    if (tag >= 0)
        L->PushHandle(map.Serial(), tag);
    else
        L->PushNil();
    L->SetGlobal();
}

} // namespace

GMapCopyExtent GAIMap::CopyTerrain(stx::abstract_reader& reader, int32_t r, int32_t cx, int32_t cy,
                                   bool copy_terrain, bool copy_heights, bool copy_water)
{
    GMapCopyExtent e;
    std::vector<int16_t> heights;
    std::vector<uint8_t> layers[layer_count];
    std::vector<GWaterRecord> water;
    // All reading goes into local vectors, so an exception here leaves the destination arrays as
    // they were.
    try {
        const GMapBinHeader header = ReadMapBinHeader(reader);
        // The size is checked before it sets the vertex count and with it the allocations. 64 x 32
        // cells make 65 x 33 = 2145 vertices.
        CheckSize(header.width, header.height);
        e.w = static_cast<int32_t>(header.width);
        e.h = static_cast<int32_t>(header.height);
        ReadMapBinArrays(reader, (header.width + 1) * (header.height + 1), heights, layers, water);
    } catch (const stx::abstract_reader::past_end_exception&) {
        throw GMapCopyException() << "MapCopy source map is cut short";
    } catch (const std::exception& error) {
        throw GMapCopyException() << "MapCopy source map refused: " << error.what();
    }
    r = MapCopyQuarterTurns(r);
    // An odd turn swaps the sides: 64 x 32 turned once covers 32 x 64. Centred on (100, 100) its
    // corner is then (84, 68).
    e.ow = r % 2 ? e.h : e.w;
    e.oh = r % 2 ? e.w : e.h;
    e.bx = cx - e.ow / 2;
    e.by = cy - e.oh / 2;
    program_log() << "bx=" << e.bx << " by=" << e.by << " CopyTerrain=" << (copy_terrain ? "true" : "false")
                  << " Rotate=" << r << std::endl;

    for (int32_t k = 0; k <= e.h; ++k)
        for (int32_t c = 0; c <= e.w; ++c) {
            int32_t x, y;
            PlaceVertex(e, r, c, k, x, y);
            // Vertices off the map are dropped one by one, so the stamp may hang over an edge. The
            // limits are inclusive because Width cells have Width + 1 vertices.
            if (x < 0 || x > Width || y < 0 || y > Height)
                continue;
            // The two strides differ: source rows are packed at w + 1, destination rows are
            // VertexColumns apart.
            const size_t from = size_t(k) * (e.w + 1) + c;
            const size_t to = size_t(y) * VertexColumns + x;
            if (copy_heights)
                Heights[to] = heights[from];
            if (copy_terrain)
                for (int i = 0; i < layer_count; ++i)
                    Layers[i][to] = layers[i][from];
            if (copy_water)
                Water[to] = water[from];
        }
    WidenDirtyTerrain(e.bx, e.by, e.bx + e.ow, e.by + e.oh);
    return e;
}

// Returns false, with nothing changed, when the source has no map stream; a source that is refused
// throws instead.
bool GAIMap::MapCopy(const GMapCopyParameters& p, LuaState* L)
{
    GMapCopySource source;
    GMapCopyExtent e;
    {
        std::shared_ptr<stx::abstract_reader> stream;
        try {
            stream = OpenSource(p.name, source);
        } catch (const std::exception& error) {
            throw GMapCopyException() << "MapCopy source refused: " << error.what();
        }
        if (!stream)
            return false;
        e = CopyTerrain(*stream, p.rotation, p.cx, p.cy, p.copy_terrain, p.copy_heights, p.copy_water);
    } // an archive reads one member at a time

    const int32_t r = MapCopyQuarterTurns(p.rotation);
    if (L)
        SetCurMap(L, *this);
    NewObjectIDs = true;
    if (scenario_) {
        scenario_->PushCreationFlag(false);
        scenario_->Host().SetNoScriptNames(!p.keep_script_names);
    }
    load_flags().loading = 1;
    // Quarter turns about the source's centre, then its centre onto (32 cx, 32 cy).
    static constexpr float turns[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}; // cos, sin
    const float cosine = turns[r][0], sine = turns[r][1];
    const float sx = 16.0f * static_cast<float>(e.w), sy = 16.0f * static_cast<float>(e.h);
    const float tx = 32.0f * static_cast<float>(p.cx), ty = 32.0f * static_cast<float>(p.cy);
    // Two rows of an affine transform, x' = p0 x + p1 y + p2 and likewise for y'. For a 64 x 64
    // source turned once onto (100, 100), the offsets are 4224 and 2176, so the source centre
    // (1024, 1024) goes to (3200, 3200).
    const float placement[6] = {cosine, -sine, tx - (cosine * sx - sine * sy), sine, cosine, ty - (sine * sx + cosine * sy)};
    std::copy(placement, placement + 6, Placement);
    PlacementActive = true;

    // Without a script state only the terrain is copied. Each script covers 16 x 16 cells, so a 64
    // x 32 source has 4 x 2 of them.
    if (L)
        for (int32_t y = 0; y < e.h / 16; ++y)
            for (int32_t x = 0; x < e.w / 16; ++x) {
                const std::string member = "MapObject0_" + std::to_string(x) + "_" + std::to_string(y) + ".txt";
                std::string text;
                if (!source.Read(member, text))
                    continue;
                LuaStackGuard guard(L);
                if (L->Compile(text.data(), text.size(), member.c_str()) == 0)
                    L->CallFunctionUnnamed(0); // errors are the runtime's to report
            }

    load_flags().loading = 0;
    const float identity[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::copy(identity, identity + 6, Placement);
    PlacementActive = false;
    if (scenario_) {
        scenario_->PopCreationFlag();
        scenario_->Host().SetNoScriptNames(false);
    }
    NewObjectIDs = false;

    // Scripts have added objects, and searches skip a list by its bounds, so these are renewed
    // before the creation follow-up runs.
    for (int32_t k = 0; k < SectorCount; ++k)
        sectors[k].UpdateBounds();
    FireDeferredCreations(true, false);
    if (p.update_path_map && PathMap)
        PathMap->add_update_region({32.0f * e.bx, 32.0f * e.by, 32.0f * (e.bx + e.ow), 32.0f * (e.by + e.oh)});
    // Last, because new heights may also have moved the ground under objects that stood here
    // before.
    UpdateAllElevations();
    return true;
}
