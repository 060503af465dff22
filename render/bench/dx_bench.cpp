// Costs of the device layer on the headless GL context (not a test): a state
// cache hit, binding a pass and drawing a quad, a discarding map, and reading
// back a 1280 x 720 target. "allocs" counts heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/shader_payload.h"
#include "render/dxdevice.h"
#include "testsupport/shaders.h"

namespace {

// Atomic because any thread may allocate; relaxed order is enough for a plain total.
std::atomic<long> allocations{0};

} // namespace

// Replaces the global operator new, so allocations made inside the device layer count too, but
// direct calls to malloc do not. A size of 0 asks for one byte because malloc(0) may return null,
// which would be taken for a failure.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

dxdevice& device()
{
    // One device serves all the benchmarks and is never deleted, so no teardown runs at exit. The
    // folder is set before program_log is first called here, and a value already in the
    // environment is kept.
    static dxdevice* d = [] {
        if (!std::getenv("BRX_APPDATA")) {
            const auto folder = std::filesystem::temp_directory_path() / "brx_bench";
            std::filesystem::create_directories(folder);
            setenv("BRX_APPDATA", folder.c_str(), 1);
        }
        return new dxdevice(program_log());
    }();
    return *d;
}

// Runs body per iteration and reports the heap allocations it made.
template <class Body>
void measure(benchmark::State& state, Body body)
{
    // One-time costs, such as filling a cache, fall outside both the timing and the count.
    body(); // warm-up
    const long before = allocations.load();
    for (auto _ : state)
        body();
    // The total is divided by the iterations: 2000 allocations over 1000 iterations show as 2.
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

// The description never changes, so the warm-up call creates the state and the timed calls find
// it. Each call returns a reference that has to be released, or the count would grow with every
// iteration.
void StateCacheHit(benchmark::State& state)
{
    D3D11_RASTERIZER_DESC desc;
    measure(state, [&] { device().get_rasterizer_state(desc)->Release(); });
}
BENCHMARK(StateCacheHit);

// The pass holds the addresses of vs and ps in the same object, so a copied or moved quad_pass
// would still point into the old one.
struct quad_pass {
    dxvertex_shader_record vs;
    dxpixel_shader_record ps;
    dxeffect_pass pass;
    std::shared_ptr<dxconstant_buffer_base> colour;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<dxrender_target> target;

    quad_pass()
    {
        dxdevice& d = device();
        platform::shader_payload p;
        p.inputs = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0}};
        p.glsl = testsupport::quad_vs;
        vs.bytecode = platform::write_shader_payload(p);
        d.device->CreateVertexShader(vs.bytecode.data(), vs.bytecode.size(), nullptr, vs.shader.put());
        // Starting afresh keeps the vertex inputs out of the pixel shader's payload.
        p = platform::shader_payload{};
        p.stage = platform::shader_stage::pixel;
        p.glsl = testsupport::colour_ps;
        ps.bytecode = platform::write_shader_payload(p);
        d.device->CreatePixelShader(ps.bytecode.data(), ps.bytecode.size(), nullptr, ps.shader.put());
        colour = d.create_constant_buffer(16, nullptr);
        ps.constant_buffers.push_back(colour->buffer);
        // The pass takes over the reference that StateCacheHit releases by hand.
        pass.rasterizer_state.reset(d.get_rasterizer_state(D3D11_RASTERIZER_DESC{}));
        pass.depth_stencil_state.reset(d.get_depth_stencil_state(D3D11_DEPTH_STENCIL_DESC{}));
        pass.blend_state.reset(d.get_blend_state(D3D11_BLEND_DESC{}));
        pass.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
        pass.vertex_shader = &vs;
        pass.pixel_shader = &ps;
        dxinput_elements e;
        e.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
        // The pass goes in with its vertex shader already set, since a D3D11 input layout is
        // matched against that shader's bytecode.
        layout = d.create_input_layout(pass, e);
        target = d.create_render_target(DXGI_FORMAT_R8G8B8A8_UNORM, 1280, 720);
    }
};

void ApplyPassAndDrawQuad(benchmark::State& state)
{
    quad_pass q;
    dxdevice& d = device();
    const auto quad = d.get_quad_vertex_buffer(-0.5f, 0.5f, 0.5f, -0.5f);
    // Set once outside the measured body, so the figures cover the pass, layout, buffer and draw
    // only. The four vertices form a strip of two triangles.
    d.set_render_target_without_depth(q.target, dxviewport{});
    measure(state, [&] {
        d.apply_pass(q.pass);
        d.set_input_layout(*q.layout);
        d.set_vertex_buffer(0, quad.get());
        d.context->Draw(4, 0);
    });
    // Drain the queued draws so the next benchmark does not pay for them.
    benchmark::DoNotOptimize(d.copy_render_target_to_image(*q.target));
}
BENCHMARK(ApplyPassAndDrawQuad);

void MapWithDiscard(benchmark::State& state)
{
    dxdevice& d = device();
    const auto buffer = d.create_vertex_buffer(32, 2048, nullptr);
    // Discarding lets the driver hand out new storage instead of waiting for the GPU to finish
    // with the old. The pointer is valid only until the unmap.
    measure(state, [&] {
        auto* p = static_cast<float*>(d.map_vertex_buffer(true, *buffer));
        p[0] = 1.0f;
        d.unmap_buffer(*buffer);
    });
}
BENCHMARK(MapWithDiscard);

void ReadBack1280x720(benchmark::State& state)
{
    dxdevice& d = device();
    const auto target = d.create_render_target(DXGI_FORMAT_R8G8B8A8_UNORM, 1280, 720);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // The target is cleared once, before the timing starts. Each iteration then reads back 1280 x
    // 720 x 4 = 3,686,400 bytes of pixels; this loop bypasses measure, so it reports no allocs.
    d.clear_render_target(*target, grey);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.copy_render_target_to_image(*target));
}
BENCHMARK(ReadBack1280x720)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
