// Device creation with the adapter listing and choice, check_hresult, the
// feature-level names and the state-object caches.
#include "render/dxdevice.h"

#include <cstring>
#include <ostream>

#include "util/exception.h"
#include "util/string_functions.h"

void check_hresult(HRESULT result, const std::string& call)
{
    // Success codes other than 0 raise too, so S_FALSE (1) counts as a failure here. The cast
    // prints the code as unsigned: 0x8007000E comes out as 2147942414.
    if (result != 0)
        throw stx::critical_exception() << call << " failed " << static_cast<uint32_t>(result);
}

std::string feature_level_name(D3D_FEATURE_LEVEL level)
{
    // The top hex digit is the major version and the next one the minor: 0x9300 is 9.3 and 0xb100
    // is 11.1. A level not listed gives "unknown" rather than an error.
    switch (level) {
    case 0x9100: return "9.1";
    case 0x9200: return "9.2";
    case 0x9300: return "9.3";
    case 0xa000: return "10.0";
    case 0xa100: return "10.1";
    case 0xb000: return "11.0";
    case 0xb100: return "11.1";
    default: return "unknown";
    }
}

namespace {

// h starts as the first member; each further member m: h = h * 54059 ^ m * 76963.
class hasher {
public:
    template <class T>
    hasher& operator<<(T member)
    {
        // One-byte members are widened as unsigned, so -1 enters as 255. Others are copied bit for
        // bit, which means floats hash by their representation: 0.0f and -0.0f give different
        // values.
        uint32_t m;
        if constexpr (sizeof(T) == 1)
            m = static_cast<uint8_t>(member);
        else {
            // Stops the build when a member of another size is fed in, instead of hashing part of
            // it.
            static_assert(sizeof(T) == 4);
            std::memcpy(&m, &member, 4);
        }
        // The first member is taken unmixed. Feeding 2 and then 3 gives h = 2, then 108118 ^
        // 230889 = 140223. Arithmetic wraps at 32 bits, and the order of the members matters.
        h_ = first_ ? m : (h_ * 54059u) ^ (m * 76963u);
        first_ = false;
        return *this;
    }
    uint32_t value() const { return h_; }

private:
    uint32_t h_ = 0;
    // Needed as a flag of its own because h_ can be 0 after a member has been fed.
    bool first_ = true;
};

uint64_t adapter_score(const std::string& description, const DXGI_ADAPTER_DESC& desc)
{
    // Dedicated memory decides between adapters of the same kind. A description with either vendor
    // string gets 2^63 - 1 on top, so a matching 2 GB adapter beats a 16 GB one without a match.
    // The upper-casing makes the match independent of case.
    uint64_t score = desc.DedicatedVideoMemory;
    const std::string upper = stx::to_upper(description);
    if (upper.find("NVIDIA") != std::string::npos || upper.find("RADEON") != std::string::npos)
        score += 0x7FFFFFFFFFFFFFFFull;
    return score;
}

void log_outputs(stx::lout& log, dxadapter& adapter)
{
    // DXGI has no output count to ask for; the indices are walked until it answers NOT_FOUND.
    for (UINT i = 0;; ++i) {
        dxcom<IDXGIOutput> raw;
        if (adapter.adapter->EnumOutputs(i, raw.put()) == DXGI_ERROR_NOT_FOUND)
            break;
        // raw releases its reference at the end of each round, so the wrapper is handed one of its
        // own.
        dxoutput output(raw.add_ref());
        DXGI_OUTPUT_DESC desc;
        output.output->GetDesc(&desc);
        const std::pair<int, int> largest = output.get_max_resolution();
        log << "\tHas Output: " << output.get_name() << ", "
            << (desc.AttachedToDesktop ? "is" : "not") << " desktop, max resolution {"
            << largest.first << "," << largest.second << "}" << std::endl;
    }
}

} // namespace

uint32_t state_desc_hash(const D3D11_RASTERIZER_DESC& d)
{
    hasher h;
    h << d.CullMode << d.FillMode << d.FrontCounterClockwise << d.DepthBias << d.DepthBiasClamp
      << d.SlopeScaledDepthBias << d.DepthClipEnable << d.ScissorEnable << d.MultisampleEnable
      << d.AntialiasedLineEnable;
    return h.value();
}

uint32_t state_desc_hash(const D3D11_DEPTH_STENCIL_DESC& d)
{
    hasher h;
    // Both stencil masks are single bytes with padding behind them. Feeding members one by one
    // keeps the padding, whose content is undefined, out of the hash.
    h << d.DepthEnable << d.DepthWriteMask << d.DepthFunc << d.StencilEnable << d.StencilReadMask
      << d.StencilWriteMask;
    // Front comes before back, so swapping two different faces changes the hash.
    for (const D3D11_DEPTH_STENCILOP_DESC* f : {&d.FrontFace, &d.BackFace})
        h << f->StencilFailOp << f->StencilDepthFailOp << f->StencilPassOp << f->StencilFunc;
    return h.value();
}

uint32_t state_desc_hash(const D3D11_BLEND_DESC& d)
{
    hasher h;
    h << d.AlphaToCoverageEnable << d.IndependentBlendEnable;
    // All the targets are hashed even when IndependentBlendEnable is off, so descriptions that
    // differ only in the later targets get separate cache entries.
    for (const D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget)
        h << t.BlendEnable << t.SrcBlend << t.DestBlend << t.BlendOp << t.SrcBlendAlpha
          << t.DestBlendAlpha << t.BlendOpAlpha << t.RenderTargetWriteMask;
    return h.value();
}

uint32_t state_desc_hash(const D3D11_SAMPLER_DESC& d)
{
    hasher h;
    h << d.Filter << d.AddressU << d.AddressV << d.AddressW << d.MipLODBias << d.MaxAnisotropy
      << d.ComparisonFunc << d.BorderColor[0] << d.BorderColor[1] << d.BorderColor[2]
      << d.BorderColor[3] << d.MinLOD << d.MaxLOD;
    return h.value();
}

dxdevice::dxdevice(stx::lout& log) : log(log)
{
    std::shared_ptr<dxadapter> chosen;
    uint64_t best = 0;
    for (const std::shared_ptr<dxadapter>& adapter : enumerate_adapters()) {
        const std::string description = adapter->get_description();
        DXGI_ADAPTER_DESC desc;
        adapter->adapter->GetDesc(&desc);
        log << "Found Adapter: " << desc.DeviceId << " " << description << ", memory "
            << static_cast<uint64_t>(desc.DedicatedVideoMemory) << std::endl;
        const uint64_t score = adapter_score(description, desc);
        // The strict comparison keeps the earlier adapter on a tie. As best starts at 0, an
        // adapter that scores 0, with no dedicated memory and no vendor match, is never chosen.
        if (score > best) {
            chosen = adapter;
            best = score;
        }
        log_outputs(log, *adapter);
    }
    // Without a usable adapter there is nothing to create the device on.
    if (!chosen)
        throw stx::critical_exception() << "no usable graphics adapter";
    DXGI_ADAPTER_DESC desc;
    chosen->adapter->GetDesc(&desc);
    log << "Used Adapter: " << desc.DeviceId << " " << chosen->get_description() << std::endl;

    // Listed from highest to lowest, because Direct3D takes the first level it can provide.
    static const D3D_FEATURE_LEVEL levels[] = {0xb100, 0xb000, 0xa100, 0xa000,
                                               0x9300, 0x9200, 0x9100};
    // An explicit adapter requires the UNKNOWN driver type; D3D11CreateDevice rejects a hardware
    // type combined with one.
    HRESULT result = D3D11CreateDevice(chosen->adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0,
                                       levels, 7, D3D11_SDK_VERSION, device.put(), &feature_level,
                                       context.put());
    // A runtime that doesn't know 11.1 rejects the complete list with E_INVALIDARG. The second try
    // starts at levels + 1 with 6 entries, so it begins at 11.0.
    if (result == E_INVALIDARG || result == DXGI_ERROR_INVALID_CALL)
        result = D3D11CreateDevice(chosen->adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0,
                                   levels + 1, 6, D3D11_SDK_VERSION, device.put(), &feature_level,
                                   context.put());
    chosen.reset();
    if (result != 0)
        throw stx::critical_exception() << "failed to create device "
                                        << static_cast<uint32_t>(result);
    // The result isn't checked because the interface is optional: the device works without it, and
    // the destructor tests the pointer before releasing it.
    device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1));
    vs_resources.fill(nullptr);
    gs_resources.fill(nullptr);
    ps_resources.fill(nullptr);
}

dxdevice::~dxdevice()
{
    // DXGI does not allow a swap chain to be released while it is full screen, so it goes back to
    // windowed mode first.
    if (swap_chain) {
        swap_chain->set_windowed();
        swap_chain.reset();
    }
    // This gives up the caches' references. A state object still referenced by a caller, such as
    // an effect, outlives the clear.
    rasterizer_states.clear();
    depth_stencil_states.clear();
    blend_states.clear();
    sampler_states.clear();
    context.reset();
    if (device1)
        device1->Release();
    device1 = nullptr;
    device.reset();
    quad_vertex_buffers.clear();
    bound_depth_stencil.reset();
    bound_render_targets.clear();
}

std::shared_ptr<dxadapter> dxdevice::get_adapter()
{
    // The adapter isn't stored after construction; it is found again through the device's DXGI
    // interface and its parent. Each call makes a new wrapper.
    dxcom<IDXGIDevice> dxgi_device;
    check_hresult(device->QueryInterface(IID_IDXGIDevice, dxgi_device.put_void()),
                  "device->QueryInterface(__uuidof(IDXGIDevice),(void**)&dxgi_device)");
    dxcom<IDXGIAdapter> adapter;
    check_hresult(dxgi_device->GetParent(IID_IDXGIAdapter, adapter.put_void()),
                  "dxgi_device->GetParent(__uuidof(IDXGIAdapter),(void**)&dxgi_adapter)");
    // The local pointer releases its reference on return, so the wrapper gets a second one.
    return std::make_shared<dxadapter>(adapter.add_ref());
}

namespace {

// Looks the description's hash up; creates and stores the object when new. A
// state that cannot be created raises, so nothing null is ever cached.
template <class State, class Desc, class Map, class Create>
State* cached_state(Map& map, const Desc& desc, const char* call, Create create)
{
    const uint32_t hash = state_desc_hash(desc);
    auto it = map.find(hash);
    if (it == map.end()) {
        dxcom<State> state;
        check_hresult(create(desc, state.put()), call);
        // The move hands the creation reference to the map without touching the count.
        it = map.emplace(hash, std::move(state)).first;
    }
    // The cache keeps its reference and the caller gets another, so a release by the caller leaves
    // the cached object alive for the next lookup.
    return it->second.add_ref();
}

} // namespace

ID3D11RasterizerState* dxdevice::get_rasterizer_state(const D3D11_RASTERIZER_DESC& desc)
{
    return cached_state<ID3D11RasterizerState>(
        rasterizer_states, desc, "CreateRasterizerState",
        [this](const D3D11_RASTERIZER_DESC& d, ID3D11RasterizerState** s) {
            return device->CreateRasterizerState(&d, s);
        });
}

ID3D11DepthStencilState* dxdevice::get_depth_stencil_state(const D3D11_DEPTH_STENCIL_DESC& desc)
{
    // Follows the same steps as cached_state, written out because this map's value is a pair that
    // also keeps the description. The object is the pair's second half.
    const uint32_t hash = state_desc_hash(desc);
    auto it = depth_stencil_states.find(hash);
    if (it == depth_stencil_states.end()) {
        dxcom<ID3D11DepthStencilState> state;
        // Raises before the emplace, so a failed creation leaves the cache unchanged and the next
        // call tries again.
        check_hresult(device->CreateDepthStencilState(&desc, state.put()), "CreateDepthStencilState");
        it = depth_stencil_states.emplace(hash, std::make_pair(desc, std::move(state))).first;
    }
    return it->second.second.add_ref();
}

ID3D11BlendState* dxdevice::get_blend_state(const D3D11_BLEND_DESC& desc)
{
    return cached_state<ID3D11BlendState>(
        blend_states, desc, "CreateBlendState",
        [this](const D3D11_BLEND_DESC& d, ID3D11BlendState** s) {
            return device->CreateBlendState(&d, s);
        });
}

ID3D11SamplerState* dxdevice::get_sampler_state(const D3D11_SAMPLER_DESC& desc)
{
    return cached_state<ID3D11SamplerState>(
        sampler_states, desc, "CreateSamplerState",
        [this](const D3D11_SAMPLER_DESC& d, ID3D11SamplerState** s) {
            return device->CreateSamplerState(&d, s);
        });
}
