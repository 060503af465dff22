// What set-up asks of the interface, in order: the loading texts, its first
// update, and the start scenario handed over by that update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/engine.h"
#include "app/main_window.h"
#include "app/setup.h"
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/interface.h"

namespace {

using calls = std::vector<std::string>;

const calls kLoadingSteps = {
    "OnChangeLoadingText(Loading Basics)",
    "OnChangeLoadingText(Loading Object Scripts)",
    "OnChangeLoadingText(Loading QuendralStartup.fus)",
    "OnChangeLoadingText(Loading InterfaceData Hack)",
    "Update(0)",
};

calls Then(calls first, const calls& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

TEST(SetupInterfaceCalls, LoadingTextsUpdateAndStartScenarioInOrder)
{
    struct Case {
        const char* name;
        bool draw_interface;
        std::string start_scenario;
        bool scenario_file_exists;
        calls expected;
        const char* main_script;
    };
    const Case cases[] = {
        {"no start scenario", true, "", false, kLoadingSteps, "Resource/Interface/GameMain.fus"},
        {"no interface script", false, "", false, kLoadingSteps, ""},
        {"start scenario found", true, "Foo.vyrscn", true,
         Then(kLoadingSteps,
              {"OnChangeLoadingText(Loading Scenario Foo.vyrscn)", "OnFinishedLoadingScenario(0)"}),
         "Resource/Interface/GameMain.fus"},
        {"start scenario missing", true, "Gone.vyrscn", false,
         Then(kLoadingSteps, {"OnChangeLoadingText(Loading Scenario Gone.vyrscn)"}),
         "Resource/Interface/GameMain.fus"},
    };
    testsupport::use_temporary_appdata();
    for (const Case& c : cases) {
        testsupport::temp_dir work;
        if (!c.draw_interface)
            work.write("config.fus", "AppSetting.DrawInterface = false\n");
        if (c.scenario_file_exists)
            work.write(c.start_scenario, "scenario");
        testsupport::scoped_cwd cwd(work.path());
        platform::test::reset();
        app_state = capp_state{};
        engine() = cengine();
        CreateMainWindow(GetModuleHandleA(nullptr));

        Quendral_SetUp(false, c.start_scenario, false);
        ASSERT_NE(the_interface, nullptr) << c.name;
        EXPECT_EQ(the_interface->calls, c.expected) << c.name;
        EXPECT_EQ(the_interface->MainScript(), c.main_script) << c.name;
        EXPECT_EQ(engine().current_scenario, c.start_scenario) << c.name;
        EXPECT_EQ(engine().scenario_request.name, "") << c.name;
        EXPECT_EQ(the_scenario != nullptr, c.scenario_file_exists) << c.name;
        Quendral_TakeDown();
        EXPECT_EQ(the_interface, nullptr) << c.name;
        EXPECT_EQ(the_scenario, nullptr) << c.name;
    }
    platform::test::reset();
    app_state = capp_state{};
}

} // namespace
