// The program log lines written since a point of a test.
#pragma once

#include <string>
#include <vector>

#include "testsupport/program_log.h"
#include "util/log.h"

class log_tail {
public:
    log_tail() { testsupport::use_temporary_appdata(); skip_ = all().size(); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> a = all();
        return std::vector<std::string>(a.begin() + static_cast<long>(std::min(skip_, a.size())), a.end());
    }
    // Marks everything so far as read.
    void take() { skip_ = all().size(); }

private:
    static std::vector<std::string> all() { return testsupport::log_lines(program_log().file_path()); }
    size_t skip_ = 0;
};
