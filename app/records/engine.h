// The engine globals record and the scenario load request.
//
// Threads: every field belongs to the main thread except scenario_request,
// save_queue, fly_mode and random_map_request, which script functions may
// write from the step thread while a step runs; they are written and tested
// under scenario_request_mutex(), and the main thread reads them after
// joining the step.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GFXFogOfWarTexture;
class GFXMinimap;
class GFXShadowMap;
class GMesh;
class GTexture;
class GAnimation;
namespace stx {
class sql;
}
namespace windows {
class mouse_cursor;
}

// A pending scenario load; pending while name is not empty.
struct cscenario_request {
    std::string name;
    int local_player = 1;
    int random_seed = 13;
    std::string loading_ogg;

    // Back to the cleared values above.
    void clear();
};

class cengine {
public:
    cengine();

    int processor_count = 0;
    bool window_active = false;
    bool render_map = false;
    bool present_allowed = false;
    bool fly_mode = false;
    std::vector<std::string> save_queue;
    cscenario_request scenario_request;
    std::string current_scenario;
    std::string random_map_request;
    std::string url_to_open;
    int debug_view_index = 0;
    std::deque<uint8_t> creation_flag_stack;
    // Set while a map copy runs without script names: objects keep none.
    bool no_script_names = false;
    // The name of the actioner whose handler runs or ran last.
    std::string current_actioner;
    // The map view's shared render records, above this record's layer: set-up
    // makes them when it sets up the shared render resources; none before.
    std::shared_ptr<GFXFogOfWarTexture> fog_texture;
    std::shared_ptr<GFXMinimap> minimap;
    std::shared_ptr<GFXShadowMap> shadow_map;
    std::shared_ptr<GMesh> rally_flag_mesh;
    std::shared_ptr<GTexture> rally_flag_texture;
    std::shared_ptr<GTexture> rally_flag_mask;
    std::shared_ptr<GAnimation> rally_flag_animation;
    std::shared_ptr<stx::sql> gameplay_db;
    std::string user_folder;
    bool logout_requested = false;
    float game_speed = 1.0f;
    int64_t frame_start = 0;     // engine_clock ticks (2^-20 s)
    int64_t frame_end = 0;
    int64_t frame_delta = 0;     // at most one step, 2^18
    int64_t step_accumulator = 0; // at most one step, 2^18
    std::map<std::string, std::shared_ptr<windows::mouse_cursor>> cursors;
    std::shared_ptr<windows::mouse_cursor> current_cursor;
};

// The engine's record, constructed by construct_static_objects().
cengine& engine();

// Guards scenario_request, save_queue, fly_mode and random_map_request against
// the step thread.
std::mutex& scenario_request_mutex();
