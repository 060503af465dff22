// The password of the resource packs, a setting of the program:
//   BRX_PACK_PASSWORD   the password every "*.quenpak" member is encrypted with
//                       (default: default_pack_password below)
// It must equal the password the packs were made with. It is never logged.
#pragma once

#include <string>

namespace platform {

inline constexpr const char* default_pack_password = "Qu3nDr4lP4ck5Xk9Tz7Wm2Hv8Jc6Rb1Y";

// $BRX_PACK_PASSWORD when set and not empty, else the default; read at each call.
std::string pack_password();

} // namespace platform
