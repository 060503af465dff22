/*
 * Asks the local router over UPnP to forward an external UDP port to the same port on this
 * machine. An attempt passes through the setting, discovery, the choice of a gateway, the mapping
 * request and its read-back, and ends as soon as one of them does not succeed. The only shared
 * state is an atomic count of discoveries, kept for tests.
 */
#include "platform/net_upnp.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace net {
namespace {

std::atomic<int> discoveries{0};

bool map_and_check(const UPNPUrls& urls, const IGDdatas& data, const char* lan_address, const std::string& port)
{
    if (UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(), lan_address,
                            nullptr, "UDP", nullptr, nullptr) != UPNPCOMMAND_SUCCESS)
        return false;
    // The call needs these buffers to fill in, but only its status decides the result.
    char client[40] = {};
    char internal_port[6] = {};
    char description[80] = {};
    char enabled[4] = {};
    char lease[16] = {};
    return UPNP_GetSpecificPortMappingEntry(urls.controlURL, data.first.servicetype, port.c_str(), "UDP", nullptr,
                                            client, internal_port, description, enabled,
                                            lease) == UPNPCOMMAND_SUCCESS;
}

} // namespace

bool upnp_enabled()
{
    const char* value = std::getenv("BRX_NET_UPNP");
    return value && std::strcmp(value, "1") == 0;
}

upnp_result upnp_open_udp_port(uint16_t port, int discover_wait_ms)
{
    if (!upnp_enabled())
        return upnp_result::disabled;
    ++discoveries;
    int error = 0;
    UPNPDev* devices = upnpDiscover(discover_wait_ms, nullptr, nullptr, 0, 0, 2, &error);
    if (!devices)
        return upnp_result::failed;
    UPNPUrls urls{};
    IGDdatas data{};
    char lan_address[64] = {};
    int igd = UPNP_GetValidIGD(devices, &urls, &data, lan_address, sizeof lan_address);
    // Only 1, a connected gateway, goes on to the mapping.
    bool opened = igd == 1 && map_and_check(urls, data, lan_address, std::to_string(port));
    // A nonzero result can have filled urls even when that gateway is not used.
    if (igd != 0)
        FreeUPNPUrls(&urls);
    freeUPNPDevlist(devices);
    return opened ? upnp_result::opened : upnp_result::failed;
}

int test::upnp_discoveries() { return discoveries.load(); }

} // namespace net
