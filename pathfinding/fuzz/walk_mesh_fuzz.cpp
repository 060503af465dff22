// Feeds arbitrary bytes to the walk-mesh reader, catching what the mesh cache
// catches, then does what placing the mesh's object does: the mesh goes onto a
// small path map at a placement taken from the input's first bytes, the map
// rebuilds there (lifts, clearance, portal graph) and answers a height query
// and a path search up onto the mesh. Inputs whose byte 0 is odd get the
// "WALK" tag, so that mutations reach the counts and vertices.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pathfinding/gpathmap.h"
#include "pathfinding/path_mesh_cache.h"
#include "testsupport/fuzz_log.h"
#include "util/memfile.h"

namespace {

constexpr size_t kPlacementBytes = 1 + 4 * 4; // flag byte, then x, y, scale, turn

float FloatAt(const uint8_t* data, size_t at)
{
    float value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log(); // a refused mesh writes a line
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPlacementBytes)
        return 0;
    std::vector<uint8_t> bytes(data + kPlacementBytes, data + size);
    if ((data[0] & 1) && bytes.size() >= 4)
        std::memcpy(bytes.data(), "WALK", 4);
    auto mesh = std::make_shared<gpath_mesh_real>();
    try {
        auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (!ReadWalkMeshChunk(*mesh, *reader))
            return 0;
    } catch (const std::exception&) { // what gpath_mesh_cache::load catches
        return 0;
    }

    const float x = FloatAt(data, 1), y = FloatAt(data, 5), scale = FloatAt(data, 9), turn = FloatAt(data, 13);
    const float c = std::cos(turn) * scale, s = std::sin(turn) * scale;
    const gpath_transform transform{{{c, -s, 0, x}, {s, c, 0, y}, {0, 0, scale, 0}}};
    gpathmap map(512.0f, 512.0f);
    if (!map.add_walk_mesh_object(7, transform, transform, 0xFFFFFFFFu, 0xFFFFFFFFu, mesh))
        return 0;
    for (int regions = 0; !map.pending.empty() && regions < 8; ++regions)
        map.rebuild_front();

    uint32_t owner = 0;
    volatile float sink = map.walk_mesh_height(x, y, 1, owner, {});
    (void)sink;
    cpath_path path;
    map.core.find_path({2, 2, 0}, {32, 32, 1}, 1, 0, 0, 0, path);
    return 0;
}
