// Feeds arbitrary bytes to the mesh reader, then computes everything the
// renderer computes from a loaded mesh: bounds, tangents and a ray test.
#include <memory>

#include "render/fuzz/fuzz_common.h"
#include "render/mesh.h"
#include "util/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_log_to_temporary_folder();
    const std::vector<uint8_t> bytes = fuzz_input(data, size, {"v002STMB", "v0003STM", "v002ANMB", "v003ANMB"});
    auto mesh = std::make_unique<GMesh>();
    mesh->name = "fuzz";
    try {
        if (!mesh->load(stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()))))
            return 0;
    } catch (const std::exception&) { // what the resource manager catches
        return 0;
    }
    mesh->ComputeTangents();
    if (!mesh->animated) {
        mesh->GetBounds();
        const float world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        const float origin[3] = {0, 0, 100}, direction[3] = {0.01f, 0.02f, -1}, plane[4] = {0, 0, -1, 100};
        float best = 1e30f;
        bool hit = false;
        mesh->IntersectRay(world, origin, direction, plane, best, hit);
    }
    return 0;
}
