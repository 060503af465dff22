// The program log of a fuzz driver: a user folder of its own under /tmp, and a
// log that stays empty. Once the log has opened (its rotation done), Log1.txt
// becomes a link to /dev/null: millions of runs append to it, and a log that
// grew with every run filled the disk within minutes. The log code still runs.
#pragma once

#include <cstdlib>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "platform/file.h"
#include "util/log.h"

namespace fuzz_support {

inline void quiet_program_log()
{
    static const bool done = [] {
        char folder[] = "/tmp/brx_fuzz_XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        setenv("BRX_APPDATA", folder, 1);
        const std::string log = platform::native_path(program_log().file_path());
        unlink(log.c_str());
        if (symlink("/dev/null", log.c_str()) != 0)
            std::abort();
        return true;
    }();
    (void)done;
}

} // namespace fuzz_support
