// The message of the stx::critical_exception a call raises, for tests that
// compare failure texts; "(nothing raised)" when it raises nothing.
#pragma once

#include <functional>
#include <string>

#include "util/exception.h"

namespace testsupport {

inline std::string critical_message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const stx::critical_exception& e) {
        return e.message();
    }
    return "(nothing raised)";
}

} // namespace testsupport
