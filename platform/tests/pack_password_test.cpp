#include "platform/pack_password.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PackPassword, SettingOrDefault)
{
    {
        testsupport::scoped_env setting("BRX_PACK_PASSWORD", "OtherPassword");
        EXPECT_EQ(platform::pack_password(), "OtherPassword");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        testsupport::scoped_env setting("BRX_PACK_PASSWORD", unset);
        EXPECT_EQ(platform::pack_password(), platform::default_pack_password);
    }
}

} // namespace
