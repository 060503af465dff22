// The program's static records, constructed in one fixed order by one call.
// C++ gives no order across files, so nothing here is a namespace-scope object
// with a constructor: construct_static_objects() builds them in order and the
// run time destroys them in reverse at exit. Call it first thing in main,
// inside the guard, so that a log that cannot be opened ends in the guard's
// message box.
#pragma once

#include <mutex>

namespace stx {
class sql;
}

void construct_static_objects();

// "Wyrmgate\Remote\server.vyrdb" in the working folder, with its table data
// (name, value); not open when the file could not be opened. Users hold
// remote_server_db_mutex() while they query it.
stx::sql& remote_server_db();
std::mutex& remote_server_db_mutex();
