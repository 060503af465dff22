// The identifiers of the online protocol's messages (first byte of each
// message). Transport notices (below 134) and the network peer's local notices
// (254, 255) are in platform/net_transport.h.
//
// Common encodings: integers little-endian; texts with a u8, u16 or varint
// length, or running to the end of the message. Fields start after the
// identifier byte.
#pragma once

#include <cstdint>

namespace online_id {

enum : uint8_t {
    ID_LOGIN = 134,
    ID_INCORRECT_VERSION = 135,
    ID_RECONNECTED = 136,
    ID_SERVER_SHUTDOWN = 137,
    ID_ECHO = 138,
    ID_CHAT_CHANNEL = 139,
    ID_CHAT = 140,
    ID_WHISPER = 141,
    ID_CLIENT_LIST = 142,
    ID_JOIN_ROOM = 143,
    ID_LEAVE_ROOM = 144,
    ID_LAUNCH_GAME = 145,
    ID_GAME_INPUT = 146,
    ID_SET_ONLINE_VALUE = 147,
    ID_FRIEND_LIST = 149,
    ID_FRIEND_STATUS = 150,
    ID_FRIEND = 151,
    ID_CREATE_ALLIANCE = 152,
    ID_ALLIANCE_DATA = 157,
    ID_ALLIANCE_BANK = 163,
    ID_NEWS = 167,
    ID_SET_EMAIL = 168,
    ID_REFERRAL = 169,
    ID_ANNOUNCEMENT = 170,
    ID_ROOM_COUNTS = 171,
    ID_OWN_TRADE = 175,
    ID_POLL = 177,
};

// The version field of ID_LOGIN.
constexpr uint16_t login_version = 8;

// Login result codes (ID_LOGIN from the server, first field).
enum login_code : uint8_t {
    login_success = 0,
    login_already_logged_in = 1,
    login_no_name = 2,
    login_name_in_use = 3,
    login_name_invalid = 4,
    login_banned = 5,
    login_redirect = 7,
    login_wait = 8,
};

} // namespace online_id
