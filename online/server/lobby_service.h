// The lobby server's message handler, without sockets: connections come and
// go by number, each received message is handled at once, and everything the
// server answers waits in the outbox until the caller sends it. The rules it
// follows are in RULES.md beside this file.
//
// Threads: one; the thread that owns the server.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "online/server/lobby_store.h"
#include "platform/net_address.h"
#include "util/stream.h"

namespace lobby {

struct rules {
    std::map<std::string, uint8_t> refuse;        // login name -> refusal code
    std::map<std::string, std::string> redirect;  // login name -> "host|port"
    std::set<std::string> old_version;            // login names answered "incorrect version"
    std::set<std::string> silent;                 // login names never answered
    std::set<uint64_t> banned;                    // user ids refused with code 5
    std::vector<std::string> announcements;       // sent after every login, in order
    bool echo_after_login = true;
    // The random seed of every match launched; a new random one per match when unset.
    std::optional<uint32_t> match_seed;
};

// One message for one connection.
struct outgoing {
    uint64_t to = 0;
    std::vector<uint8_t> bytes;
};

constexpr uint32_t default_member_cap = 50;
constexpr uint32_t max_member_cap = 500;
constexpr uint32_t max_ranking_entries = 100;
constexpr uint32_t max_news_items = 50;
// A launch describes at most 15 players: fuller rooms wait.
constexpr uint32_t max_match_players = 15;

class service {
public:
    using log_function = std::function<void(const std::string&)>;
    // Seconds since 1970 for the time stamps of chat lines.
    using clock_function = std::function<uint32_t()>;

    // The store outlives the service.
    service(lobby::rules r, store& db, log_function log, clock_function clock);

    // address: where the transport reaches the connection (the address a
    // match launch gives the other players).
    void connected(uint64_t connection, const net::system_address& address = net::unassigned_system_address);
    // Also for a lost connection: the client leaves its channels and its room.
    void disconnected(uint64_t connection);
    // One whole message, identifier first.
    void handle(uint64_t connection, const uint8_t* data, size_t size);
    // The shutdown notice for everyone logged in.
    void notify_shutdown(uint32_t value);

    std::vector<outgoing> take_outbox();

    bool logged_in(uint64_t connection) const;
    int logins() const { return logins_; }
    int echoes_returned() const { return echoes_returned_; }
    int reconnections() const { return reconnections_; }
    uint32_t matches_launched() const { return matches_launched_; }

private:
    struct client {
        bool logged_in = false;
        uint64_t user_id = 0;
        std::string name;
        uint64_t echo_sent = 0; // the body of the echo awaiting its return, 0: none
        uint64_t channels = 0;  // bit n: member of chat channel n
        uint64_t room = 0;      // the queue room it waits in, 0: none
        int32_t level = 0;      // as it joined the queue
        int8_t race = 0;
        net::system_address address;
    };
    struct room {
        uint64_t key = 0;     // the room key as one little-endian number
        uint32_t match_type = 0;
        uint8_t map = 0;
        uint8_t players = 0;  // players wanted
        std::vector<uint64_t> members; // connections, in joining order
    };

    void on_login(uint64_t connection, client& c, stx::abstract_reader& r);
    void on_request(uint64_t connection, client& c, uint8_t id, stx::abstract_reader& r);

    void on_chat_channel(client& c, stx::abstract_reader& r);
    void on_chat(client& c, stx::abstract_reader& r);
    void on_whisper(uint64_t connection, client& c, stx::abstract_reader& r);
    void on_client_list(uint64_t connection, stx::abstract_reader& r);
    void on_join_room(uint64_t connection, client& c, stx::abstract_reader& r);
    void leave_room(uint64_t connection, client& c);
    // A full room becomes a match: launch steps 1 and 2 to every member.
    void launch_match(uint64_t number);
    void on_room_counts(uint64_t connection);
    void on_friend(uint64_t connection, client& c, stx::abstract_reader& r);
    void send_friend_list(uint64_t connection, const client& c);
    void tell_friends(const client& c, uint8_t status);
    uint8_t friend_status(uint64_t user) const;

    void on_create_alliance(uint64_t connection, client& c, stx::abstract_reader& r);
    void on_delete_alliance(client& c);
    void on_join_alliance(client& c, stx::abstract_reader& r);
    void on_leave_alliance(client& c);
    void on_remove_from_alliance(client& c, stx::abstract_reader& r);
    void on_alliance_data(uint64_t connection, stx::abstract_reader& r);
    void on_all_alliance_data(uint64_t connection);
    void on_alliance_members(uint64_t connection, stx::abstract_reader& r);
    void on_alliance_membership(uint64_t connection, stx::abstract_reader& r);
    void on_alliance_role(client& c, stx::abstract_reader& r);
    void on_alliance_setting(client& c, stx::abstract_reader& r);
    void on_alliance_bank(uint64_t connection, client& c, stx::abstract_reader& r);
    void remove_member(alliance_row& a, uint64_t user);

    void on_rankings(uint64_t connection, stx::abstract_reader& r);
    void on_set_trade(client& c, stx::abstract_reader& r);
    void on_buy_trade(client& c, stx::abstract_reader& r);
    void send_own_trade(uint64_t connection, uint64_t seller);
    void on_all_trades(uint64_t connection);
    void on_poll(uint64_t connection);
    void on_poll_vote(client& c, stx::abstract_reader& r);
    void on_news(uint64_t connection, stx::abstract_reader& r);

    void send(uint64_t to, std::vector<uint8_t> bytes);
    // The connection of a logged-in user, 0 when it is not logged in.
    uint64_t connection_of(uint64_t user) const;
    std::string name_of(uint64_t user);

    lobby::rules rules_;
    store& db_;
    log_function log_;
    clock_function clock_;
    std::map<uint64_t, client> clients_; // by connection
    std::map<uint64_t, room> rooms_;     // by room number
    uint64_t next_room_ = 1;
    uint64_t next_echo_ = 1;
    uint32_t matches_launched_ = 0;
    std::vector<outgoing> outbox_;
    int logins_ = 0;
    int echoes_returned_ = 0;
    int reconnections_ = 0;
};

} // namespace lobby
