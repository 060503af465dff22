/*
 * Builds the interface's script state, runs the main script and draws the GUI into the back
 * buffer. The constructor fills the state and creates the GUI manager before the main script runs,
 * so that script finds both in place. Engine events arrive as method calls that write a trace line
 * and then call a hook in CallBack. Each way of drawing ends in Draw; BreakForDrawing also clears
 * and presents, while the DrawGUI calls leave presenting to their caller.
 */
#include "ui/interface.h"

#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "platform/file.h"
#include "render/raster.h"
#include "render/resources.h"
#include "ui/command_table.h"
#include "util/log.h"
#include "util/pack_manager.h"

namespace {

// The interface's database beside the user's other files; none without a user folder.
std::string DatabaseFileName()
{
    const std::string& folder = engine().user_folder;
    return folder.empty() ? std::string() : platform::native_path(folder + "\\Interface.vyrdb");
}

// The back buffer with the default depth buffer, the whole target as viewport; false without them.
bool BindBackBuffer()
{
    if (!raster.device || !raster.device->swap_chain || !raster.default_depth_buffer)
        return false;
    raster.device->set_render_target(raster.device->swap_chain, raster.default_depth_buffer, dxviewport{});
    return true;
}

} // namespace

GInterface::GInterface(const char* main_script, const std::string& scenario_to_load)
    : main_script_(main_script ? main_script : ""), database_(std::make_shared<stx::sql>(DatabaseFileName())),
      scenario_to_load_(scenario_to_load)
{
    // Interface scripts run the SQL they like: it may reach this database only.
    database_->restrict_for_scripts();
    // Until the interface scripts can ask for scenarios, the start scenario is the request.
    scenario_request_.name = scenario_to_load;

    // Comes first because it opens the script state that the calls below and the GUI manager are
    // handed.
    InitializeLua();
    LuaSetUp_CommandTable(*this);
    clocal_saved_data::register_script_functions(this);
    gui_ = std::make_unique<GUIManager>(this);
    cinematic_ = false;
    minimap_base_texture_ = nullptr;
    area_cursor_ = render_resources().TextureManager.Get("Art/Interface/AreaCursor");
    unit_highlight_ = UnitHighlight{};
    ground_circle_settings_ = GroundCircle{};
    // The pointer decides, not main_script_: null skips the script, while "" would still be looked
    // up as a file name.
    if (main_script)
        RunMainScript();
}

GInterface::~GInterface()
{
    // Members are destroyed in reverse order of declaration, so without this reset the GUI would
    // outlive timed_events_, database_query_ and database_, all declared after it.
    gui_.reset();
    if (minimap_base_texture_)
        render_resources().TextureManager.Release(minimap_base_texture_);
    minimap_base_texture_ = nullptr;
    if (area_cursor_)
        render_resources().TextureManager.Release(area_cursor_);
    area_cursor_ = nullptr;
    // The remaining fields, then the script state with its universe.
}

void GInterface::RunMainScript()
{
    std::string text;
    if (!CPackManager::ReadFile(main_script_, text)) {
        program_log() << "Couldn't Open \"" << main_script_ << "\"" << std::endl;
        return;
    }
    LuaStackGuard guard(this);
    // The folder stays set through the call as well as the compile, and is cleared after either
    // outcome.
    SetIncludeFolder(main_script_folder);
    if (Compile(text.data(), text.size(), main_script_.c_str()) == 0)
        CallFunction(main_script_.c_str(), 0, 0); // an error has gone to the script error output
    SetIncludeFolder("");
}

void GInterface::OnChangeLoadingText(const std::string& text)
{
    Trace("OnChangeLoadingText(" + text + ")");
    CallHook("OnChangeLoadingText", text, [&text](LuaState* L) { L->PushString(text); });
    // Drawn after the hook, so the frame shows what the hook changed in the GUI.
    BreakForDrawing();
}

void GInterface::OnFinishedLoadingScenario(bool cinematic)
{
    Trace("OnFinishedLoadingScenario(" + std::to_string(cinematic) + ")");
    CallHook("OnFinishedLoadingScenario");
    if (cinematic == cinematic_)
        return;
    // Stored before the hook runs, so a handler already sees the new state. With false stored, a
    // first true calls OnBeginCinematic and a second true calls nothing.
    cinematic_ = cinematic;
    if (cinematic)
        CallOnBeginCinematic();
    else
        CallOnEndCinematic();
}

void GInterface::CallOnBeginCinematic() { CallHook("OnBeginCinematic"); }

void GInterface::CallOnEndCinematic() { CallHook("OnEndCinematic"); }

void GInterface::BreakForDrawing()
{
    if (BindBackBuffer()) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        raster.device->clear_render_target(*raster.device->swap_chain, black);
        raster.device->clear_depth_stencil(*raster.default_depth_buffer, 1.0f, 0);
    }
    const float black[player_count][3] = {};
    Draw(black);
    if (raster.device && raster.device->swap_chain)
        raster.device->swap_chain->present(0);
}

void GInterface::DrawGUI(const std::vector<const float*>& player_colors)
{
    Trace("DrawGUI");
    // Starts all black, so null entries and missing ones stay black. With three entries, the
    // second null, rows 0 and 2 are copied; entries past the 30th are ignored.
    float colors[player_count][3] = {};
    for (size_t i = 0; i < player_colors.size() && i < player_count; ++i)
        if (const float* c = player_colors[i])
            for (int k = 0; k < 3; ++k)
                colors[i][k] = c[k];
    Draw(colors);
}

void GInterface::DrawGUIDefaultLights()
{
    Trace("DrawGUIDefaultLights");
    const float black[player_count][3] = {};
    Draw(black);
}

void GInterface::Draw(const float (*player_colors)[3])
{
    // Binds without clearing, so the GUI is laid over what the target already holds.
    BindBackBuffer();
    const QuendralSetting& settings = quendral_setting();
    gui_->Draw(player_colors, settings.PortraitAmbientColor.data(), settings.PortraitSunColor.data());
}
