// The identifiers of the online protocol's messages (first byte of each
// message). Transport notices (below 134) and the network peer's local notices
// (254, 255) are in platform/net_transport.h.
//
// Common encodings: integers little-endian; texts with a u8, u16 or varint
// length, or running to the end of the message ("rest", written only when not
// empty). Fields start after the identifier byte. "c>s" is a request of the
// client, "s>c" the server's message, "p2p" between the players of a match.
#pragma once

#include <cstdint>

namespace online_id {

enum : uint8_t {
    ID_LOGIN = 134,
    ID_INCORRECT_VERSION = 135,
    ID_RECONNECTED = 136,
    ID_SERVER_SHUTDOWN = 137,
    ID_ECHO = 138,
    // c>s: u8 action (chat_leave, chat_join); u8 channel.
    ID_CHAT_CHANNEL = 139,
    // c>s: u8 channel; rest text.
    // s>c: u32 time (seconds since 1970); u8 channel; u64 sender id; u16 sender name; rest text.
    // p2p: rest text.
    ID_CHAT = 140,
    // c>s: u64 recipient id; rest text.
    // s>c: u32 time; u64 sender id; u16 sender name; u64 recipient id; u16 recipient name; rest text.
    ID_WHISPER = 141,
    // c>s: u8 channel.
    // s>c: u8 channel; u32 count; count x (u64 user id; u16 name).
    ID_CLIENT_LIST = 142,
    // c>s: u32 first; u32 second; u8 third; u8 players wanted (| queue_flag); u8 fifth.
    // s>c: to the end, entries of varint name; i32 first number; i8 second number.
    ID_JOIN_ROOM = 143,
    // c>s: nothing.
    // s>c: to the end, varint names.
    ID_LEAVE_ROOM = 144,
    ID_LAUNCH_GAME = 145,
    ID_GAME_INPUT = 146,
    // c>s: u32 key; i32 value.
    ID_SET_ONLINE_VALUE = 147,
    // s>c: u32 count; count x (u8 flags (friend_list_*); u64 friend id; u16 name).
    ID_FRIEND_LIST = 149,
    // s>c: u8 status (0 to friend_status_max); u64 friend id.
    ID_FRIEND_STATUS = 150,
    // c>s: u8 action (friend_delete, friend_add, friend_add_flagged); u64 user id.
    // s>c: u8 flags (friend_*); u64 friend id; when friend_added, rest text name.
    ID_FRIEND = 151,
    // c>s: u8 name; u8 tag; u8 motto; u32 colour; u32 symbol.
    // s>c: exactly i8 reply code (alliance_*); other lengths are ignored.
    ID_CREATE_ALLIANCE = 152,
    // c>s: nothing.
    ID_DELETE_ALLIANCE = 153,
    // c>s: rest text alliance name.
    ID_JOIN_ALLIANCE = 154,
    // c>s: nothing.
    ID_LEAVE_ALLIANCE = 155,
    // c>s: u64 user id.
    ID_REMOVE_FROM_ALLIANCE = 156,
    // c>s: rest text alliance name.
    // s>c: one alliance record (below).
    ID_ALLIANCE_DATA = 157,
    // c>s: nothing.
    // s>c: u32 count; count alliance records.
    ID_ALL_ALLIANCE_DATA = 158,
    // c>s: rest text alliance name.
    // s>c: u32 count; count x (u64 user id; u16 name).
    ID_ALLIANCE_MEMBERS = 159,
    // c>s: u64 user id.
    // s>c: u64 user id; u16 first text; rest text second text.
    ID_ALLIANCE_MEMBERSHIP = 160,
    // c>s: u8 office (office_*); u64 user id.
    ID_SET_ALLIANCE_ROLE = 161,
    // c>s: u8 setting (setting_*); setting_motto: rest text motto, else u32 value.
    ID_SET_ALLIANCE_SETTING = 162,
    // c>s: i32 amount, above 0 a deposit, below 0 a withdrawal.
    // s>c: exactly i8 result (not 0: the withdrawal was paid); other lengths are ignored.
    ID_ALLIANCE_BANK = 163,
    // c>s: u32 first; u32 second.
    // s>c: u32 item count; per item u8 date; u16 title; u32-length body.
    ID_NEWS = 167,
    // c>s: rest text e-mail.
    ID_SET_EMAIL = 168,
    // c>s: u64 referrer id.  s>c: u8 code (0 success, 1 invalid, else already set).
    ID_REFERRAL = 169,
    // s>c: rest text.
    ID_ANNOUNCEMENT = 170,
    // c>s: nothing.
    // s>c: to the end, entries of 8-byte room key; u16 rooms; u16 population.
    ID_ROOM_COUNTS = 171,
    // c>s: u32 first; u32 second; u32 third.
    // s>c: u32 first; u32 second; u32 third; u32 count; count x (i32 value; u16 name).
    ID_RANKINGS = 172,
    // c>s: i32 offer type; i32 offer quantity; i32 cost type; i32 cost quantity.
    ID_SET_TRADE = 173,
    // c>s: u64 seller id.
    ID_BUY_TRADE = 174,
    // c>s: nothing.
    // s>c: nothing (no trade), or i32 offer type; i32 offer quantity; i32 cost type;
    //      i32 cost quantity; u64 buyer id; when the buyer id is not 0, rest text buyer name.
    ID_OWN_TRADE = 175,
    // c>s: nothing.
    // s>c: to the end, entries of u64 seller id; u16 seller name; i32 offer type;
    //      i32 offer quantity; i32 cost type; i32 cost quantity.
    ID_ALL_TRADES = 176,
    // c>s: nothing.
    // s>c: u32 poll number; varint poll text; u32 option count;
    //      count x (u32 option number; u32 vote count; varint option text).
    ID_POLL = 177,
    // c>s: u32 first; u32 second.
    ID_POLL_VOTE = 178,
};

// Room key of ID_ROOM_COUNTS: u32 match type; u8 players wanted; u8 map;
// u8 region; u8 order byte. Read as one little-endian u64 it orders the entries.

// Alliance record, as 157 and each entry of 158 carry it: u8 name; u8 tag;
// u8 motto; u64 leader id; u16 leader name; u64 treasurer id; u16 treasurer
// name; u64 recruiter id; u16 recruiter name; u32 colour; u32 symbol; u32
// bank; u32 member cap; u32 member count.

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

// Text bounds. Chat and whisper texts go out cut to max_text bytes; longer
// incoming ones are dropped. Alliance names and mottos longer than max_text and
// tags longer than max_alliance_tag are not sent.
constexpr uint32_t max_text = 255;
constexpr uint32_t max_alliance_tag = 5;

// Lobby chat channels are 0 to chat_channel_count - 1 in one byte.
constexpr uint32_t chat_channel_count = 64;
// A client list claiming this many entries or more is dropped.
constexpr uint32_t max_client_list = 20000;

// ID_CHAT_CHANNEL actions.
enum chat_action : uint8_t { chat_leave = 0, chat_join = 1 };

// ID_JOIN_ROOM request: players wanted lies in this range, the flag is its bit 7.
constexpr uint8_t queue_players_min = 2;
constexpr uint8_t queue_players_max = 29;
constexpr uint8_t queue_flag = 0x80;

// ID_FRIEND request actions: bit 0 add, bit 1 the flag.
enum friend_action : uint8_t { friend_delete = 0, friend_add = 1, friend_add_flagged = 3 };

// ID_FRIEND_LIST entry flags.
enum : uint8_t {
    friend_list_first = 1 << 0, // first flag
    friend_list_state = 1 << 1, // state value (1 or 0) when friend_list_has_state
    friend_list_has_state = 1 << 2, // without it the state is 2
};

// ID_FRIEND reply flags.
enum : uint8_t {
    friend_added = 1 << 0, // added (name follows) or else deleted
    friend_first = 1 << 1, // first flag when added, the flag when deleted
    friend_state = 1 << 2, // state value when friend_has_state
    friend_second = 1 << 3, // second flag
    friend_has_state = 1 << 4, // without it the state is 2
};

// ID_FRIEND_STATUS values 0 to friend_status_max; higher ones are ignored.
constexpr uint8_t friend_status_max = 2;

// ID_CREATE_ALLIANCE reply codes; any other code means nothing to the scripts.
enum alliance_reply : int8_t {
    alliance_success = 0,
    alliance_in_alliance = 1,
    alliance_name_taken = 2,
    alliance_tag_taken = 3,
};

// ID_SET_ALLIANCE_ROLE offices.
enum alliance_office : uint8_t { office_leader = 0, office_treasurer = 1, office_recruiter = 2 };

// ID_SET_ALLIANCE_SETTING settings.
enum alliance_setting : uint8_t { setting_motto = 0, setting_color = 1, setting_symbol = 2, setting_member_cap = 3 };

} // namespace online_id
