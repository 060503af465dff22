#include "app/static_objects.h"

#include "app/engine.h"
#include "app/local_saved_data.h"
#include "app/settings.h"
#include "util/log.h"

namespace {

// Members are constructed in declaration order. The records still to be built
// take their places in this order: after the engine record the settings
// record, the music mutex, the template folder name; the saved-data mutex, the
// main store and the named stores; the online client; the main script state, the script error mutex and
// the script random generator; the render-side globals, walk-mesh locks and
// caches, property managers and binding tables; the remote-server database;
// the actioner and weapon tables; and last the audio, key-name, pack, renderer
// and network globals.
struct static_objects {
    lout& log = program_log();
    cengine engine;
    QuendralSetting settings;
    std::mutex local_saved_data_mutex;
    clocal_saved_data local_saved_data{local_saved_data_mutex};
    clocal_saved_data_table local_saved_data_stores{local_saved_data_mutex};
};

static_objects* objects = nullptr;

} // namespace

void construct_static_objects()
{
    // A throw leaves the local static unbuilt, so a later call tries again.
    static static_objects instance;
    objects = &instance;
}

cengine& engine()
{
    if (!objects)
        construct_static_objects();
    return objects->engine;
}

clocal_saved_data& main_local_saved_data()
{
    if (!objects)
        construct_static_objects();
    return objects->local_saved_data;
}

QuendralSetting& quendral_setting()
{
    if (!objects)
        construct_static_objects();
    return objects->settings;
}

std::mutex& local_saved_data_mutex()
{
    if (!objects)
        construct_static_objects();
    return objects->local_saved_data_mutex;
}

clocal_saved_data_table& local_saved_data_stores()
{
    if (!objects)
        construct_static_objects();
    return objects->local_saved_data_stores;
}

std::mutex& scenario_request_mutex()
{
    static std::mutex mutex; // constant-initialised, so outside the order
    return mutex;
}
