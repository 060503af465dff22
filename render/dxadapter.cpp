// Adapters, outputs, their display modes and the matching of a wanted mode.
#include "render/dxadapter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/window.h"
#include "render/dxdevice.h"
#include "util/exception.h"
#include "util/string_utf8.h"

namespace {

std::string utf8_of(const WCHAR* units, size_t capacity)
{
    std::string text;
    // The capacity bounds the scan because a fixed-size name array may be filled to its last unit
    // without a terminating zero.
    for (size_t i = 0; i < capacity && units[i] != 0; ++i)
        stx::string_utf8::append(text, units[i]);
    return text;
}

long long overlap(const RECT& a, const RECT& b)
{
    // Both sides are clamped at 0 before multiplying. For squares spanning 0 to 10 and 20 to 30 on
    // both axes, the raw differences are -10 and -10, whose product would pass for an overlap of
    // 100. The 64-bit type keeps the area of large rectangles from overflowing.
    const long long w = std::max(0LL, static_cast<long long>(std::min(a.right, b.right)) -
                                          std::max(a.left, b.left));
    const long long h = std::max(0LL, static_cast<long long>(std::min(a.bottom, b.bottom)) -
                                          std::max(a.top, b.top));
    return w * h;
}

template <class Keep>
void keep_only(std::vector<DXGI_MODE_DESC>& modes, Keep keep)
{
    // The predicate names what stays, hence the negation. Survivors keep their order, which
    // matters because the matching below settles ties in favour of the earlier mode.
    std::erase_if(modes, [&](const DXGI_MODE_DESC& m) { return !keep(m); });
}

} // namespace

std::vector<std::shared_ptr<dxadapter>> enumerate_adapters()
{
    dxcom<IDXGIFactory> factory;
    CreateDXGIFactory(IID_IDXGIFactory, factory.put_void());
    std::vector<std::shared_ptr<dxadapter>> adapters;
    // Without a factory the result is an empty list, not an exception, so callers have to handle
    // having no adapter.
    if (!factory)
        return adapters;
    for (UINT i = 0;; ++i) {
        IDXGIAdapter* adapter = nullptr;
        if (factory->EnumAdapters(i, &adapter) == DXGI_ERROR_NOT_FOUND)
            break;
        adapters.push_back(std::make_shared<dxadapter>(adapter));
    }
    return adapters;
}

std::string dxadapter::get_description() const
{
    DXGI_ADAPTER_DESC desc;
    adapter->GetDesc(&desc);
    return utf8_of(desc.Description, 128);
}

// Compares the window's rectangle with the desktop area of each attached output and keeps the
// largest overlap. A window with 600 columns on one output and 400 on the next, at equal height,
// gets the first. The result is empty if the window touches no attached output or its rectangle
// can't be read, since the zero rectangle overlaps nothing.
std::shared_ptr<dxoutput> dxadapter::find_window_output(HWND window) const
{
    RECT rect;
    if (!GetWindowRect(window, &rect))
        rect = RECT{};
    std::shared_ptr<dxoutput> best;
    long long best_area = 0;
    for (UINT i = 0;; ++i) {
        IDXGIOutput* output = nullptr;
        if (adapter->EnumOutputs(i, &output) == DXGI_ERROR_NOT_FOUND)
            break;
        // Wrapped before the attachment test so that the continue below also releases the
        // interface.
        auto wrapped = std::make_shared<dxoutput>(output);
        DXGI_OUTPUT_DESC desc;
        output->GetDesc(&desc);
        if (!desc.AttachedToDesktop)
            continue;
        const long long area = overlap(rect, desc.DesktopCoordinates);
        // The strict comparison rejects an area of 0 and leaves a tie with the output listed
        // first.
        if (area > best_area) {
            best = wrapped;
            best_area = area;
        }
    }
    return best;
}

std::string dxoutput::get_name() const
{
    DXGI_OUTPUT_DESC desc;
    output->GetDesc(&desc);
    return utf8_of(desc.DeviceName, 32);
}

std::vector<DXGI_MODE_DESC> dxoutput::get_display_modes() const
{
    std::vector<DXGI_MODE_DESC> modes;
    for (DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM}) {
        // The first call with a null pointer asks for the count, the second fills the array. Each
        // format's batch goes behind the previous one: after 20 modes of the first format, the
        // second starts at index 20. With a count of 0 there is no element at offset to point to,
        // so null is passed.
        UINT count = 0;
        check_hresult(output->GetDisplayModeList(format, 0, &count, nullptr),
                      "output->GetDisplayModeList(format,0,&count,nullptr)");
        const size_t offset = modes.size();
        modes.resize(offset + count);
        check_hresult(output->GetDisplayModeList(format, 0, &count, count ? &modes[offset] : nullptr),
                      "output->GetDisplayModeList(format,0,&count,&modes[offset])");
    }
    keep_only(modes, [](const DXGI_MODE_DESC& m) {
        return m.ScanlineOrdering == DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
    });
    return modes;
}

std::set<std::pair<int, int>> dxoutput::get_resolutions() const
{
    std::set<std::pair<int, int>> resolutions;
    // Modes that differ just in refresh rate, format or scaling collapse into one pair in the set.
    for (const DXGI_MODE_DESC& m : get_display_modes())
        resolutions.emplace(static_cast<int>(m.Width), static_cast<int>(m.Height));
    return resolutions;
}

std::pair<int, int> dxoutput::get_max_resolution() const
{
    std::pair<int, int> best{0, 0};
    long long best_area = 0;
    for (const DXGI_MODE_DESC& m : get_display_modes()) {
        const long long area = static_cast<long long>(m.Width) * m.Height;
        // Square and portrait modes are skipped whatever their area, so an output that lists
        // nothing else yields (0, 0).
        if (m.Width > m.Height && area > best_area) {
            best = {static_cast<int>(m.Width), static_cast<int>(m.Height)};
            best_area = area;
        }
    }
    return best;
}

DXGI_RATIONAL match_refresh_rate(const DXGI_RATIONAL& wanted,
                                 const std::vector<DXGI_MODE_DESC>& modes)
{
    const float target = static_cast<float>(wanted.Numerator) / static_cast<float>(wanted.Denominator);
    DXGI_RATIONAL best = wanted;
    float best_difference = FLT_MAX;
    for (const DXGI_MODE_DESC& m : modes) {
        const float rate = static_cast<float>(m.RefreshRate.Numerator) /
                           static_cast<float>(m.RefreshRate.Denominator);
        // A rate with a zero denominator comes out as infinity or NaN, and so does its difference;
        // neither is below FLT_MAX, so such a mode is passed over. For a wanted 60/1, a listed
        // 59940/1000 differs by about 0.06 and 60000/1000 by 0, so the latter is returned with its
        // own numerator and denominator.
        const float difference = std::fabs(rate - target);
        if (difference < best_difference) {
            best = m.RefreshRate;
            best_difference = difference;
        }
    }
    return best;
}

// Settles one property at a time and drops the modes that disagree before going on to the next.
// That way the final refresh rate comes from a mode that really has the chosen size, format and
// scaling.
DXGI_MODE_DESC dxoutput::match_mode(const DXGI_MODE_DESC& wanted) const
{
    std::vector<DXGI_MODE_DESC> modes = get_display_modes();
    DXGI_MODE_DESC result = wanted;
    // A zero width or height means as large as possible: measured from the greatest int, the
    // biggest mode is the nearest.
    const long long want_w = wanted.Width ? wanted.Width : 2147483647LL;
    const long long want_h = wanted.Height ? wanted.Height : 2147483647LL;
    long long best = -1;
    for (const DXGI_MODE_DESC& m : modes) {
        // The distance is the sum of both differences. For a wanted 1900x1000, 1920x1080 scores 20
        // + 80 = 100 and 1680x1050 scores 220 + 50 = 270, so the former wins.
        const long long distance = std::llabs(m.Width - want_w) + std::llabs(m.Height - want_h);
        if (best < 0 || distance < best) {
            best = distance;
            result.Width = m.Width;
            result.Height = m.Height;
        }
    }
    keep_only(modes, [&](const DXGI_MODE_DESC& m) {
        return m.Width == result.Width && m.Height == result.Height;
    });

    auto has_format = [&](DXGI_FORMAT f) {
        return std::any_of(modes.begin(), modes.end(), [f](const DXGI_MODE_DESC& m) { return m.Format == f; });
    };
    // The fallback goes one way, from 10-bit to 8-bit colour. Any other unlisted format ends in
    // the exception below, as does an empty mode list.
    if (!has_format(result.Format) && result.Format == DXGI_FORMAT_R10G10B10A2_UNORM &&
        has_format(DXGI_FORMAT_R8G8B8A8_UNORM))
        result.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    if (!has_format(result.Format))
        throw stx::critical_exception() << "can not match mode format " << result.Format;
    keep_only(modes, [&](const DXGI_MODE_DESC& m) { return m.Format == result.Format; });

    auto has_scaling = [&](UINT s) {
        return std::any_of(modes.begin(), modes.end(), [s](const DXGI_MODE_DESC& m) { return m.Scaling == s; });
    };
    // Stretched scaling may give way to unspecified; other unlisted scalings throw.
    if (!has_scaling(result.Scaling) && result.Scaling == DXGI_MODE_SCALING_STRETCHED)
        result.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    if (!has_scaling(result.Scaling))
        throw stx::critical_exception() << "can not match mode scaling "
                                        << static_cast<int32_t>(result.Scaling);
    keep_only(modes, [&](const DXGI_MODE_DESC& m) { return m.Scaling == result.Scaling; });

    result.RefreshRate = match_refresh_rate(wanted.RefreshRate, modes);
    return result;
}
