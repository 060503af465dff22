#include "app/records/static_objects.h"

#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "platform/file.h"
#include "util/log.h"
#include "util/sql.h"

namespace {

// Members are constructed in declaration order. The records still to be built
// take their places in this order: after the engine record the settings
// record, the music mutex, the template folder name; the saved-data mutex, the
// main store and the named stores; the online client; the main script state, the script error mutex and
// the script random generator; the render-side globals, walk-mesh locks and
// caches, property managers and binding tables; then the remote-server
// database (built here); the actioner and weapon tables; and last the audio,
// key-name, pack, renderer and network globals.

// Opened in the working folder and given its table; a file that cannot be
// opened leaves the connection closed, without a word.
struct remote_server_database {
    std::mutex mutex;
    stx::sql connection{platform::native_path("Wyrmgate\\Remote\\server.vyrdb")};

    remote_server_database()
    {
        int32_t changed = 0;
        connection.execute("create table if not exists data ( name text, value none, primary key (name))",
                           changed);
    }
};

struct static_objects {
    lout& log = program_log();
    cengine engine;
    QuendralSetting settings;
    std::mutex local_saved_data_mutex;
    clocal_saved_data local_saved_data{local_saved_data_mutex};
    clocal_saved_data_table local_saved_data_stores{local_saved_data_mutex};
    remote_server_database remote_server;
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

stx::sql& remote_server_db()
{
    if (!objects)
        construct_static_objects();
    return objects->remote_server.connection;
}

std::mutex& remote_server_db_mutex()
{
    if (!objects)
        construct_static_objects();
    return objects->remote_server.mutex;
}

std::mutex& scenario_request_mutex()
{
    static std::mutex mutex; // constant-initialised, so outside the order
    return mutex;
}
