// The calls that subsystems name at their trace points (util/trace.h), kept by
// channel while a call_log lives. One log at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class call_log {
public:
    call_log();
    ~call_log();
    call_log(const call_log&) = delete;
    call_log& operator=(const call_log&) = delete;

    // The calls of one channel ("scenario", "interface", ...), oldest first.
    std::vector<std::string> of(std::string_view channel) const;
    void clear(std::string_view channel);
    void clear();
};

} // namespace testsupport
