// An interface on the headless device, running a main interface script that
// the test gives: engine records at their defaults with a user folder of its
// own, a headless main window with the renderer set up on it, the script
// written as "Resource/Interface/GameMain.fus" of a temporary working folder.
// The hook calls are read from the trace point "interface hook", script errors
// from the engine's script text output, presents from the graphics layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/records/engine.h"
#include "app/records/settings.h"
#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/raster.h"
#include "script/message_hook.h"
#include "testsupport/call_log.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/interface.h"
#include "util/pack_manager.h"

namespace uitest {

inline LRESULT quiet_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

class InterfaceFixture : public ::testing::Test {
protected:
    using files = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        ResetEngineRecords(engine());
        engine().user_folder = user.path();
        quendral_setting().SetDefaults();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = quiet_procedure;
        wc.lpszClassName = "interface test";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "interface test", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        platform::test::record_calls(true);
        errors().clear();
        ScriptTextOutput output;
        output.hide_errors = [] { return false; };
        output.append_line = [](const char* text) { errors().push_back(text); };
        ScriptSetTextOutput(output);
        CPackManager::Initialize();
    }

    void TearDown() override
    {
        ui.reset();
        CPackManager::Destroy();
        ScriptSetTextOutput({});
        if (raster.device)
            raster.TakeDown();
        raster.window = nullptr;
        platform::test::record_calls(false);
        platform::test::reset();
    }

    // An interface running script as its main script, the other files written beside it
    // (names below the working folder).
    GInterface& Start(const std::string& script, const files& others = {})
    {
        work.write(std::string(GInterface::main_script_folder) + "GameMain.fus", script);
        for (const auto& [name, bytes] : others)
            work.write(name, bytes);
        return Make("Resource/Interface/GameMain.fus");
    }
    // main_script null: an interface without a script.
    GInterface& Make(const char* main_script, const std::string& scenario_to_load = "")
    {
        ui = std::make_unique<GInterface>(main_script, scenario_to_load);
        return *ui;
    }

    std::vector<std::string> Hooks() const { return log.of("interface hook"); }
    std::vector<std::string> Presents() const
    {
        std::vector<std::string> presents;
        for (const std::string& call : platform::test::recorded_calls())
            if (call.rfind("Present(", 0) == 0)
                presents.push_back(call);
        return presents;
    }
    // The back buffer bound as render target, as a drawn frame leaves it: windows are placed
    // on it and take input left of its right edge.
    void BindBackBuffer()
    {
        raster.device->set_render_target(raster.device->swap_chain, raster.default_depth_buffer, dxviewport{});
    }
    // Runs a chunk in the interface state; false when it failed.
    bool Run(const std::string& chunk) { return ui->RunString(chunk.c_str(), "test") == 0; }

    static std::vector<std::string>& errors()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    testsupport::temp_dir user;
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};
    testsupport::call_log log;
    HWND window = nullptr;
    std::unique_ptr<GInterface> ui;
};

} // namespace uitest
