// The GUI's frame on the headless device at 1280 x 720 (not a test): 50
// windows with tiled interiors and the default frame, 2,000 controls, each a
// button image with a two-pixel outline, or with a label instead.
//   BuildAndSort  every window queues its commands, the queue is sorted and freed
//   Draw          the whole GUI draw: build, sort, the device calls, free
// Counters: commands and draw calls per frame, heap allocations per frame after
// one warm-up frame ("allocs"; for Draw without the read-back that waits for the frame, whose
// own allocations "read_back_allocs" counts).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "app/records/engine.h"
#include "app/records/settings.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/raster.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/interface.h"
#include "util/pack_manager.h"

namespace {

std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A button as the controls draw one: its image stretched over the control, an outline, or
// a label beside the image.
class BenchControl : public GUIControl {
public:
    BenchControl(GUIWindow& window, int32_t x, int32_t y, const TextureInfo& image, dxfont* label)
        : GUIControl(window, x, y, GUIAlign_Near, GUIAlign_Near, 0, 24, 12), image(image), label(label)
    {
    }
    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool) override
    {
        const float l = static_cast<float>(sx), t = static_cast<float>(sy);
        context.AddTextureInfoQuad(image, l, t, l + static_cast<float>(width), t + static_cast<float>(height), depth,
                                   colour);
        if (label)
            context.AddText(*label, "OK", l + 2, t, depth + 1, colour);
        else
            context.AddOutline(l, t, l + static_cast<float>(width), t + static_cast<float>(height), depth + 1,
                               colour);
    }
    void PushSelf(LuaState* L) override { L->PushNil(); }

    TextureInfo image;
    dxfont* label;
    GUIColor colour{1, 1, 1, 1};
};

struct Screen {
    Screen()
    {
        if (!std::getenv("BRX_APPDATA")) {
            const auto folder = std::filesystem::temp_directory_path() / "brx_bench";
            std::filesystem::create_directories(folder);
            setenv("BRX_APPDATA", folder.c_str(), 1);
        }
        setenv("BRX_CLIENT_SIZE", "1280x720", 1);
        // The standard textures and the font come from the sample data.
        std::filesystem::current_path(std::string(BRX_SOURCE_DIR) + "/data");
        ResetEngineRecords(engine());
        quendral_setting().SetDefaults();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "gui bench";
        RegisterClassExA(&wc);
        HWND window = CreateWindowExA(0, "gui bench", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        CPackManager::Initialize();
        ui = new GInterface(nullptr, "");
        raster.device->set_render_target(raster.device->swap_chain, raster.default_depth_buffer, dxviewport{});
    }

    // 50 windows in a 10 x 5 grid, 40 controls each (5 rows of 8).
    void Fill(bool labels)
    {
        GUIManager& gui = ui->GUI();
        while (gui.WindowCount() > 0) {
            GUIWindow* first = nullptr;
            gui.ForEachWindow([&](GUIWindow& w) { first = first ? first : &w; });
            first->Close(ui);
            gui.ProcessClosedWindows(ui);
        }
        GUIRenderContext& context = gui.RenderContext();
        const TextureInfo tile(context.Standard(GUIRenderContext::Button), 8, 8, 40, 40, false);
        const TextureInfo button(context.Standard(GUIRenderContext::Button), 0, 0, 64, 64, true);
        dxfont* font = labels ? &raster.font_manager.Get("Font/Sans12.dxfont") : nullptr;
        for (int i = 0; i < 50; ++i) {
            GUIWindow& w = gui.AddWindow(std::make_unique<GUIWindow>(gui, 8 + (i % 10) * 127, 8 + (i / 10) * 142,
                                                                     GUIAlign_Near, GUIAlign_Near, i % 7, 220, 120,
                                                                     false));
            w.interior = tile;
            w.InteriorColor = {1, 1, 1, 0.9f};
            w.BorderColor = {1, 1, 1, 1};
            for (int k = 0; k < 40; ++k)
                w.AddControl(std::make_unique<BenchControl>(w, 4 + (k % 8) * 27, 4 + (k / 8) * 23, button, font));
        }
    }

    GInterface* ui = nullptr;
};

Screen& screen()
{
    static Screen* s = new Screen();
    return *s;
}

const float no_players[30][3] = {};
const float no_light[3] = {0, 0, 0};

// Draw calls of one sorted frame: an outline is four quads, text one call per 512 glyphs.
double DrawCalls(const GUIRenderContext& context)
{
    double calls = 0;
    for (size_t i = 0; i < context.CommandCount(); ++i)
        calls += context.Command(i).Kind() == GUIRenderKind::outline ? 4 : 1;
    return calls;
}

// The allocations of the timed iterations, also reported as "allocs" per frame.
template <class Body>
long Measure(benchmark::State& state, Body body)
{
    Screen& s = screen();
    s.Fill(state.range(0) != 0);
    GUIRenderContext& context = s.ui->GUI().RenderContext();
    context.BeginFrame();
    s.ui->GUI().ForEachWindow([&](GUIWindow& w) { GUIWindowDraw(w, context); });
    context.Sort();
    state.counters["commands"] = static_cast<double>(context.CommandCount());
    state.counters["draw_calls"] = DrawCalls(context);
    context.Clear();
    body(); // warm-up
    const long before = allocations.load();
    for (auto _ : state)
        body();
    const long made = allocations.load() - before;
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    const POINT size = raster.GetBackBufferSize();
    state.SetLabel(std::to_string(size.x) + "x" + std::to_string(size.y) + (state.range(0) ? " labels" : " outlines"));
    return made;
}

void BuildAndSort(benchmark::State& state)
{
    Measure(state, [] {
        GUIManager& gui = screen().ui->GUI();
        GUIRenderContext& context = gui.RenderContext();
        context.BeginFrame();
        gui.ForEachWindow([&](GUIWindow& w) { GUIWindowDraw(w, context); });
        context.Sort();
        context.Clear();
    });
}
BENCHMARK(BuildAndSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void Draw(benchmark::State& state)
{
    long read_back = 0; // the read-back's own allocations, not the GUI's
    const long made = Measure(state, [&] {
        screen().ui->GUI().Draw(no_players, no_light, no_light);
        // Waits for the frame, so that its cost counts here.
        const long before = allocations.load();
        raster.device->copy_render_target_to_image(*raster.device->swap_chain);
        read_back += allocations.load() - before;
    });
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(made - read_back), benchmark::Counter::kAvgIterations);
    state.counters["read_back_allocs"] =
        benchmark::Counter(static_cast<double>(read_back), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Draw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
