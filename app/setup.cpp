// Set-up and shut-down as far as the engine's parts stand: the script state,
// packs, settings, display, audio, intro video, templates and start scripts
// join these sequences at their places as they are built.
#include "app/setup.h"

#include <bit>
#include <ostream>
#include <thread>

#include "app/app_state.h"
#include "app/engine.h"
#include "game/template_registry.h"
#include "platform/file.h"
#include "platform/steam.h"
#include "platform/system.h"
#include "platform/window.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "ui/chat_queue.h"
#include "ui/interface.h"
#include "util/log.h"

namespace {

int CountProcessors()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
        return 0;
    return std::popcount(static_cast<uint32_t>(process_mask & 0xFFFFFFFFu));
}

void MakeUserFolder(cengine& e)
{
    e.user_folder = stx::user_folder_path();
    if (!platform::is_directory(e.user_folder))
        platform::create_directory(e.user_folder); // a failure shows later, when files are written
}

// Empties its own queue once and ends.
void PumpOwnQueue()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void LoadStartScenario(cengine& e)
{
    cscenario_request& request = e.scenario_request;
    if (request.name.empty())
        return;
    if (the_scenario)
        the_scenario->JoinStepThread();
    the_interface->OnChangeLoadingText("Loading Scenario " + request.name);
    the_interface->ClearCinematic();
    e.current_scenario = request.name;
    Quendral_LoadScenario(request.local_player, request.random_seed, request.name,
                          request.loading_ogg);
    if (the_scenario)
        the_interface->OnFinishedLoadingScenario(the_scenario->cinematic);
    request.name.clear();
}

} // namespace

void Quendral_SetUp(bool full_window, const std::string& start_scenario, bool show_intro)
{
    lout& log = program_log();
    cengine& e = engine();
    log << "Quendral_SetUp" << std::endl;
    SteamAPI_Init();
    e.processor_count = CountProcessors();
    MakeUserFolder(e);
    log << "Quendral Setting Up " << 0 << "," << (full_window ? 1 : 0) << std::endl;
    log << "Found " << e.processor_count << " Proccessors" << std::endl;

    std::thread message_thread(PumpOwnQueue);
    the_chat_queue = new cchat_queue();
    the_interface = new GInterface("Resource/Interface/GameMain.fus", start_scenario);
    log << "Interface Created" << std::endl;
    the_interface->OnChangeLoadingText("Loading Basics");
    log << "Interface First Render" << std::endl;
    message_thread.join();
    log << "Message Thread joined" << std::endl;

    the_interface->OnChangeLoadingText("Loading Object Scripts");
    delete_singleton(the_template_registry);
    the_template_registry = new GTemplateRegistry();
    the_template_registry->Load();
    log << "Quendral SetUp Complete" << std::endl;

    the_interface->Update(0, false, 0);
    LoadStartScenario(e);
}

void Quendral_TakeDown()
{
    if (the_scenario)
        the_scenario->JoinStepThread();
    if (the_scenario)
        delete_singleton(the_scenario);
    delete_singleton(the_interface);
    delete_singleton(the_chat_queue);
    delete_singleton(the_template_registry);
    SteamAPI_Shutdown();
}
