#include "platform/steam.h"
#include "platform/file.h"
#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/win32_test.h"
#include "testsupport/temp_dir.h"

namespace {

class Steam : public ::testing::Test {
protected:
    void SetUp() override { platform::test::reset(); }
    void TearDown() override { platform::test::reset(); }
    testsupport::temp_dir appdata;
    testsupport::scoped_env appdata_env{"BRX_APPDATA", appdata.path().c_str()};
};

TEST_F(Steam, InitCallbacksAndShutdownAreCounted)
{
    platform::test::steam_fail_init(true);
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(platform::test::steam().running);
    EXPECT_FALSE(SteamUser()->GetSteamID().IsValid());
    platform::test::steam_fail_init(false);
    EXPECT_TRUE(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    SteamAPI_Shutdown();
    platform::test::steam_record r = platform::test::steam();
    EXPECT_EQ(r.init_calls, 2);
    EXPECT_EQ(r.callback_runs, 2);
    EXPECT_EQ(r.shutdown_calls, 1);
    EXPECT_FALSE(r.running);
}

TEST_F(Steam, UserIdComesFromTheEnvironment)
{
    struct Case {
        const char* value;
        uint64_t expected;
    };
    const Case cases[] = {
        {nullptr, platform::test::default_steam_id},
        {"76561198000000001", 76561198000000001ull},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", platform::test::default_steam_id},
        {"12ab", platform::test::default_steam_id},
        {"-5", platform::test::default_steam_id},
        {"0", platform::test::default_steam_id},
        {"", platform::test::default_steam_id},
    };
    ASSERT_TRUE(SteamAPI_Init());
    for (const Case& c : cases) {
        std::unique_ptr<testsupport::scoped_env> env;
        if (c.value)
            env = std::make_unique<testsupport::scoped_env>("BRX_STEAM_ID", c.value);
        else
            env = std::make_unique<testsupport::scoped_env>("BRX_STEAM_ID", nullptr);
        EXPECT_EQ(SteamUser()->GetSteamID().ConvertToUint64(), c.expected)
            << (c.value ? c.value : "(unset)");
    }
}

TEST_F(Steam, TheUserIDSettingComesBeforeTheSteamID)
{
    ASSERT_TRUE(SteamAPI_Init());
    testsupport::scoped_env steam("BRX_STEAM_ID", "4242");
    {
        testsupport::scoped_env user("BRX_USER_ID", "77");
        EXPECT_EQ(SteamUser()->GetSteamID().ConvertToUint64(), 77u);
    }
    testsupport::scoped_env empty_user("BRX_USER_ID", "");
    EXPECT_EQ(SteamUser()->GetSteamID().ConvertToUint64(), 4242u);
}

TEST_F(Steam, StoredAchievementsAreAppendedOnceEach)
{
    EXPECT_FALSE(SteamUserStats()->SetAchievement("EARLY")); // before init
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_TRUE(SteamUserStats()->SetAchievement("FIRST_WIN"));
    EXPECT_TRUE(SteamUserStats()->SetAchievement("FIRST_WIN"));
    EXPECT_FALSE(SteamUserStats()->SetAchievement("BAD\nLINE"));
    EXPECT_TRUE(SteamUserStats()->StoreStats());
    EXPECT_TRUE(SteamUserStats()->SetAchievement("SECOND"));
    EXPECT_TRUE(SteamUserStats()->StoreStats());
    EXPECT_EQ(appdata.read("brx/steam_achievements.txt"), "FIRST_WIN\nSECOND\n");
    EXPECT_EQ(platform::test::steam_achievements_file(),
              appdata.path() + "/brx/steam_achievements.txt");
}

TEST_F(Steam, AFailedStoreKeepsTheFileAndTheAchievementsForLater)
{
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_TRUE(SteamUserStats()->SetAchievement("FIRST_WIN"));
    EXPECT_TRUE(SteamUserStats()->StoreStats());
    EXPECT_TRUE(SteamUserStats()->SetAchievement("SECOND"));
    platform::test::fail_writes_after(12);
    EXPECT_FALSE(SteamUserStats()->StoreStats());
    platform::test::fail_writes_after(-1);
    EXPECT_EQ(appdata.read("brx/steam_achievements.txt"), "FIRST_WIN\n");
    EXPECT_EQ(platform::find_files(appdata.path() + "/brx/steam*").size(), 1u) << "no temporary file is left";
    EXPECT_TRUE(SteamUserStats()->StoreStats());
    EXPECT_EQ(appdata.read("brx/steam_achievements.txt"), "FIRST_WIN\nSECOND\n");
}

TEST_F(Steam, WorkshopItemsAreTheSubfolders)
{
    testsupport::temp_dir workshop;
    workshop.write("1234/Map.vyrscn", "x");
    workshop.write("named item/Other.vyrscn", "x");
    workshop.write("loose file.txt", "x");
    testsupport::scoped_env env("BRX_WORKSHOP_DIR", workshop.path().c_str());
    EXPECT_EQ(SteamUGC()->GetNumSubscribedItems(), 0u); // not initialised
    ASSERT_TRUE(SteamAPI_Init());
    ASSERT_EQ(SteamUGC()->GetNumSubscribedItems(), 2u);
    PublishedFileId_t ids[4] = {};
    ASSERT_EQ(SteamUGC()->GetSubscribedItems(ids, 4), 2u);
    EXPECT_EQ(ids[0], 1234u);
    EXPECT_NE(ids[1], 0u);
    EXPECT_EQ(SteamUGC()->GetSubscribedItems(ids, 1), 1u);

    char folder[260];
    uint64_t size = 0;
    uint32_t stamp = 0;
    ASSERT_TRUE(SteamUGC()->GetItemInstallInfo(1234, &size, folder, sizeof folder, &stamp));
    EXPECT_EQ(std::string(folder), workshop.path() + "/1234");
    char tiny[4];
    EXPECT_FALSE(SteamUGC()->GetItemInstallInfo(1234, &size, tiny, sizeof tiny, &stamp));
    EXPECT_FALSE(SteamUGC()->GetItemInstallInfo(99, &size, folder, sizeof folder, &stamp));
}

TEST_F(Steam, NoWorkshopFolderMeansNoItems)
{
    ASSERT_TRUE(SteamAPI_Init());
    testsupport::scoped_env missing("BRX_WORKSHOP_DIR", (appdata.path() + "/none").c_str());
    EXPECT_EQ(SteamUGC()->GetNumSubscribedItems(), 0u);
}

} // namespace
