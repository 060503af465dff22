// Timing of the resource hot paths (not a test): use counting of a loaded
// resource, computing the bounds of a 10,000-vertex mesh and a ray test over
// 10,000 triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "render/bounds_cache.h"
#include "render/resource_manager.h"

namespace {

void log_to_temporary_folder()
{
    char folder[] = "/tmp/brx_bench_XXXXXX";
    if (mkdtemp(folder))
        setenv("BRX_APPDATA", folder, 1);
}

// A 100 x 100 grid of vertices on a bumpy sheet: 10,000 vertices, 19,602 triangles.
void fill_grid(GMesh& mesh, uint32_t triangles)
{
    const uint32_t side = 100;
    mesh.Shape(side * side, triangles, false);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            GMesh::GStaticVertex& v = mesh.static_vertices[y * side + x];
            v.position[0] = float(x);
            v.position[1] = float(y);
            v.position[2] = std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
        }
    uint32_t t = 0;
    for (uint32_t y = 0; y + 1 < side && t < triangles; ++y)
        for (uint32_t x = 0; x + 1 < side && t < triangles; ++x) {
            const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                           d = uint16_t(c + 1);
            const uint16_t corners[6] = {a, b, d, a, d, c};
            for (int k = 0; k < 6 && t < triangles; k += 3, ++t)
                for (int j = 0; j < 3; ++j)
                    mesh.indices[3 * t + j] = corners[k + j];
        }
}

void AcquireReleaseLoaded(benchmark::State& state)
{
    TextureManager textures;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    GTexture* texture = textures.CreateSolidColour("grey", grey);
    for (auto _ : state) {
        benchmark::DoNotOptimize(textures.Acquire(texture));
        textures.Release(texture);
    }
}
BENCHMARK(AcquireReleaseLoaded);

// Includes the two log lines of a computed record (a cache miss and "Calced bounds").
void BoundsOf10000Vertices(benchmark::State& state)
{
    log_to_temporary_folder();
    GMesh mesh;
    mesh.name = "grid";
    fill_grid(mesh, 19602);
    for (auto _ : state) {
        GraphicsBoundsCache::Reset();
        mesh.bounds_unsettled = true;
        benchmark::DoNotOptimize(mesh.GetBounds().radius);
    }
}
BENCHMARK(BoundsOf10000Vertices)->Unit(benchmark::kMicrosecond);

void IntersectRay10000Triangles(benchmark::State& state)
{
    GMesh mesh;
    fill_grid(mesh, 10000);
    const float world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float origin[3] = {25.3f, 25.7f, 50}, direction[3] = {0, 0, -1}, plane[4] = {0, 0, -1, 50};
    for (auto _ : state) {
        float best = 1e30f;
        bool hit = false;
        mesh.IntersectRay(world, origin, direction, plane, best, hit);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(IntersectRay10000Triangles)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
