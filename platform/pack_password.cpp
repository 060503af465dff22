/*
 * Looks up the pack password in the environment, with a built-in default as fallback.
 */
#include "platform/pack_password.h"

#include <cstdlib>

namespace platform {

std::string pack_password()
{
    if (const char* value = std::getenv("BRX_PACK_PASSWORD"); value && *value)
        return value;
    return default_pack_password;
}

} // namespace platform
