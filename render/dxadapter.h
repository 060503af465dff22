// Graphics adapters and their outputs as the renderer sees them: small owners
// of one DXGI interface each, held by shared pointers.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dxgi.h"
#include "render/dxcom.h"

class dxoutput {
public:
    explicit dxoutput(IDXGIOutput* output) : output(output) {}

    // DeviceName as UTF-8, one code point per 16-bit unit.
    std::string get_name() const;
    // Modes of format 28, then 24, progressive ones only, in listed order.
    std::vector<DXGI_MODE_DESC> get_display_modes() const;
    // Distinct (width, height) pairs, ordered by width, then height.
    std::set<std::pair<int, int>> get_resolutions() const;
    // The largest landscape mode by area; (0, 0) without one.
    std::pair<int, int> get_max_resolution() const;
    // The listed mode nearest to the wanted one (resolution, format, scaling,
    // refresh rate in that order), with the wanted scan-line ordering.
    DXGI_MODE_DESC match_mode(const DXGI_MODE_DESC& wanted) const;

    dxcom<IDXGIOutput> output;
};

class dxadapter {
public:
    explicit dxadapter(IDXGIAdapter* adapter) : adapter(adapter) {}

    // Description as UTF-8, one code point per 16-bit unit.
    std::string get_description() const;
    // The desktop output that shows the largest part of the window, or empty.
    std::shared_ptr<dxoutput> find_window_output(HWND window) const;

    dxcom<IDXGIAdapter> adapter;
};

std::vector<std::shared_ptr<dxadapter>> enumerate_adapters();

// The nearest refresh rate of the modes, or the wanted one when no mode has
// a usable rate.
DXGI_RATIONAL match_refresh_rate(const DXGI_RATIONAL& wanted,
                                 const std::vector<DXGI_MODE_DESC>& modes);
