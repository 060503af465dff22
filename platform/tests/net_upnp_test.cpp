#include "platform/net_upnp.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace {

// Discovery would multicast to the local network: only "1" turns it on, and
// this test never does.
TEST(NetUpnp, OffUnlessTheSettingIsOne)
{
    const char* values[] = {nullptr, "", "0", "yes", "true", "10", " 1"};
    for (const char* value : values) {
        testsupport::scoped_env setting("BRX_NET_UPNP", value);
        EXPECT_FALSE(net::upnp_enabled()) << (value ? value : "unset");
        EXPECT_EQ(net::upnp_open_udp_port(30844, 2000), net::upnp_result::disabled);
    }
    EXPECT_EQ(net::test::upnp_discoveries(), 0);
    testsupport::scoped_env on("BRX_NET_UPNP", "1");
    EXPECT_TRUE(net::upnp_enabled());
}

} // namespace
