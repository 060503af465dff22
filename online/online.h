// conline: the one online client of the process. It keeps the connection to
// the lobby server, logs the player in with the platform's user id and a
// chosen name, holds the account data the server returns, owns the network
// peer that carries the server connection and every match connection, and
// pumps it once per frame: time-outs first, then every queued packet,
// dispatched by sender to the server's handlers or the match's.
//
// What the client learns reaches the scripts only through conline_hooks (the
// interface object implements them); without hooks the client writes the log
// lines the hooks would.
//
// Which packets are the server's: once the server accepted the connection,
// those from its address and port; before that, only the notices of the
// attempt the client made (its endpoint's address and port, or its port when
// the host is a name still to be resolved by the transport). A packet from
// any other side is never taken for the server's.
//
// The lobby's social side (chat, whispers, client lists, the queue room,
// friends, alliances, rankings, trades, the poll, news, room counts) is in
// online/lobby_client.cpp: requests written there, replies read whole there
// before a hook hears of them.
//
// The match record is online/match.h. Its lockstep turns are still a
// stand-in here: what a match's turns learn from the other players comes from
// the peers a test gives.
//
// Threads. The main thread runs the pump, the logins, logout and shut-down.
// Game scripts reach the account fields from the step thread: every public
// operation and the pump hold the client's recursive lock (account_lock), so
// a step-thread call never overlaps the pump; hooks run inside the pump and
// may call back into the client on the same thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command/input_event.h"
#include "online/lobby_records.h"
#include "online/match.h"
#include "platform/net_transport.h"
#include "util/log.h"
#include "util/stream.h"
#include "util/trace.h"

namespace network {
class peer;
}
class cplayer_db;

// The online client's results for the interface scripts (main thread).
class conline_hooks {
public:
    virtual ~conline_hooks() = default;
    virtual void OnLoginResult(const std::string& text) = 0;
    virtual void OnServerDisconnected(const std::string& text) = 0;
    virtual void OnReferralResult(const std::string& text) = 0;
    virtual void OnServerShutdown(uint32_t value) = 0;
    virtual void OnAnnouncement(const std::string& text) = 0;

    // The match's status texts: the launch's, and the sync check's mismatch report.
    virtual void OnGameLaunchStatus(const std::string& text) {}
    // A match player dropped out in game (an empty name when none matched).
    virtual void OnPlayerDisconnected(const std::string& name) {}
    // The launch asks for the match's scenario: the interface keeps it as its
    // pending load request and hands it on at its next update. Without an
    // interface the engine's own request is filled at once.
    virtual void RequestMatchScenario(const std::string& name, int local_player, uint32_t random_seed);

    // The lobby's replies. The containers live only for the call.
    // time: seconds since 1970; channel 0..63 in the lobby, negative for match chat.
    virtual void OnReceivedChat(uint32_t time, int32_t channel, uint64_t sender_id, const std::string& sender_name,
                                const std::string& text)
    {
    }
    virtual void OnReceivedWhisper(uint32_t time, uint64_t sender_id, const std::string& sender_name,
                                   uint64_t recipient_id, const std::string& recipient_name, const std::string& text)
    {
    }
    virtual void OnReceivedClientList(uint32_t channel, const conline_name_map& clients) {}
    virtual void OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second) {}
    virtual void OnPlayerLeaveRoom(const std::string& name) {}
    virtual void OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second) {}
    virtual void OnDeleteFriend(uint64_t id, bool flag) {}
    virtual void OnFriendStatusChange(uint64_t id, uint8_t status) {}
    virtual void OnCreateAlliance(int32_t code) {}
    virtual void OnRequestAllianceData(const conline_alliance& alliance) {}
    virtual void OnRequestAllAllianceData(const std::vector<conline_alliance>& alliances) {}
    virtual void OnRequestAllianceMembers(const conline_name_map& members) {}
    virtual void OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second) {}
    virtual void OnAllianceBankWithdraw(bool success) {}
    virtual void OnRoomCounts(const conline_room_count_map& counts) {}
    virtual void OnRankingResults(uint32_t first, uint32_t second, uint32_t third,
                                  const conline_ranking_list& entries)
    {
    }
    virtual void OnGetOwnTrade(const conline_trade& trade) {}
    virtual void OnGetAllTrades(const std::vector<conline_trade>& trades) {}
    virtual void OnPollGetResult(uint32_t poll, const std::string& text, const conline_poll_options& options) {}
    virtual void OnNewsResult(const conline_news_list& news) {}
};

// The hooks' log lines alone: "OnLoginResult(text)", "OnServerDisconnected(text)",
// "OnReferralResult(\"text\")".
class conline_log_hooks : public conline_hooks {
public:
    void OnLoginResult(const std::string& text) override;
    void OnServerDisconnected(const std::string& text) override;
    void OnReferralResult(const std::string& text) override;
    void OnServerShutdown(uint32_t value) override {}
    void OnAnnouncement(const std::string& text) override {}
    void OnGameLaunchStatus(const std::string& text) override;
    // The lobby hooks that have a log line (online/hook_lines.h) write it.
    void OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second) override;
    void OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second) override;
    void OnDeleteFriend(uint64_t id, bool flag) override;
    void OnFriendStatusChange(uint64_t id, uint8_t status) override;
    void OnCreateAlliance(int32_t code) override;
    void OnRequestAllianceData(const conline_alliance& alliance) override;
    void OnRequestAllAllianceData(const std::vector<conline_alliance>& alliances) override;
    void OnRequestAllianceMembers(const conline_name_map& members) override;
    void OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second) override;
    void OnPollGetResult(uint32_t poll, const std::string& text, const conline_poll_options& options) override;
    void OnNewsResult(const conline_news_list& news) override;
};

class conline {
public:
    static constexpr uint32_t default_port = 30861;
    static constexpr int64_t login_timeout_ms = 10000;
    static constexpr int64_t reconnect_delay_ms = 30000;
    // The built-in lobby server host, used without "server_address.txt".
    static const char* const default_host;

    conline();
    ~conline();
    conline(const conline&) = delete;
    conline& operator=(const conline&) = delete;

    // --- set-up (before the first login; tests use them) ---
    // Null restores the log-only hooks. The hooks must outlive their use.
    void set_hooks(conline_hooks* hooks);
    // The network peer's transport settings (the environment's by default).
    void set_peer_settings(const net::transport_settings& settings);
    // The platform user id sent with the login (the Steam user's by default).
    void set_user_id_source(std::function<uint64_t()> source);
    // Where "server_address.txt" is looked for: the working folder (empty:
    // the current one) first, then the user folder.
    void set_folders(std::string working_folder, std::string user_folder);

    // --- login ---
    // Splits "host|port": the port from the digits behind the first bar (none
    // give 0), the host before it; a text without a bar changes nothing.
    void parse_server_address(const std::string& text);
    // Reads "server_address.txt" (working folder, else user folder) once.
    void read_server_address();
    // Sets the peer up on the first call, then starts an attempt to host:port.
    bool connect();
    // True when an attempt towards a login started (User_Login's result).
    bool request_login(const std::string& name);
    void logout();
    void shutdown();
    // The pump: once per frame on the main thread.
    void update();
    // BRX_LOGIN_NAME: once, the first call logs in with that name, as the
    // interface's online screen does; runs without an interface use it.
    // BRX_JOIN_QUEUE: once logged in, the first call after joins the battle
    // queue with those values, as JoinBattleQueue does.
    void login_from_setting();
    // A match is under way, or BRX_JOIN_QUEUE waits for the first one: a run
    // without a scenario keeps going for it.
    bool awaits_match() const;
    // Handles one received packet as the pump does (the fuzz driver feeds it).
    void dispatch(net::packet& p)
    {
        auto lock = account_lock();
        handle(p);
    }

    // --- account (under account_lock) ---
    std::unique_lock<std::recursive_mutex> account_lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    // Sends to the lobby server when the peer exists and the client is logged
    // in; false when nothing was sent.
    bool send_to_server(const uint8_t* data, size_t length);
    // The same without the logged-in test: the queue, trade and poll requests
    // go out as soon as the peer exists.
    bool send_to_server_unchecked(const uint8_t* data, size_t length);

    // --- the lobby (online/lobby_client.cpp) ---
    // Channel 0 and above: a lobby channel (its low byte), while logged in.
    // Negative: match player ~channel, while a match exists. Texts go out cut
    // to 255 bytes; an empty one sends nothing.
    void send_chat(int32_t channel, const std::string& text);
    // Without the logged-in test; an empty text sends nothing.
    void send_whisper(uint64_t recipient, const std::string& text);
    // Reports a match chat line of match player index to the hooks (channel ~index).
    void show_chat(uint32_t index, const std::string& text);
    // Each while logged in only.
    void send_alliance_role(uint8_t office, uint64_t user);
    void send_alliance_setting(uint8_t setting, uint32_t value);
    void send_alliance_bank(int32_t amount);

    std::string host;
    uint32_t port = default_port;
    net::system_address server_address;
    net::guid server_id;
    std::shared_ptr<network::peer> peer;
    bool logged_in = false;
    uint64_t user_id = 0;
    std::string name;
    deadline login_deadline;
    std::string pending_error;
    deadline reconnect_deadline;
    bool reconnecting = false;
    std::shared_ptr<cplayer_db> player_db;
    std::map<uint32_t, int32_t> online_values;
    std::string email;
    uint32_t referral_count = 0;

    // --- the match launch (online/match_launch.cpp) ---
    // ID_LAUNCH_GAME from the server: step 1 describes the match, 2 connects
    // its players, 0 cancels.
    void on_launch_game(net::packet& p);
    // Closes the live match connections and releases the match; harmless without one.
    void end_multiplayer_game();
    // Once per frame before the packets: the start, connect and wait deadlines.
    void check_match_deadlines();
    // Once per frame after the packets: every other player connected launches the map.
    void check_match_launch();
    // The match's reactions to a packet not from the server (connection
    // notices, punch-through and relay results, turns).
    void handle_match(net::packet& p);
    // The match players that turns come from: by address, the local one never.
    conline_match::player* match_player_at(const net::system_address& address);

    // --- the lockstep turn exchange (online/lockstep.cpp), main thread ---
    // Submits the local events gathered while the step counter reads step for
    // turn step + input delay; pending is emptied. Events the wire cannot
    // carry are refused here with a log line; more than 255 keep the first
    // 255; none sends one empty event. When the turn went out already (the
    // delay went down) the events are carried to the next submission.
    void submit_local_input(uint32_t step, uint32_t state_hash, std::vector<GInputEvent>& pending);
    // Writes one ID_GAME_INPUT (with the earliest pending delay change) and
    // sends it to every other match player.
    void send_turn_input(uint32_t turn, uint32_t state_hash, const std::vector<GInputEvent>& events, bool ready);
    // Stores an ID_GAME_INPUT for match player index player (never the local
    // one): a peer's turns reach only its own slot. A value of an unknown kind
    // drops the message; a cut one throws past the end for the pump.
    void receive_turn_input(const net::packet& p, uint32_t player);
    // The step gate: true when every active player's input for the turn is
    // stored. Records waits, raises and lowers the delay, arms the wait deadline.
    bool advance_turn(uint32_t turn);
    // True exactly when this call found a state-hash mismatch for the turn.
    bool check_sync(uint32_t turn);
    // Moves match player's events of the turn into events and forgets its
    // turns up to it; nothing for an inactive player or a missing turn.
    void take_turn_input(uint32_t turn, uint32_t player, std::vector<GInputEvent>& events);
    // The bytes of every turn message written so far (one copy per message).
    uint64_t turn_bytes_sent() const { return bytes_sent_; }
    // The current match, null when none.
    std::shared_ptr<conline_match> match;

private:
    void launch_status(const std::string& text) { hooks().OnGameLaunchStatus(text); }
    void launch_describe(stx::abstract_reader& r);
    void launch_connect();
    // Connects to a lower player at a punched or relay address; a refused
    // connect ends the match.
    void connect_to_match_player(conline_match::player& player, const net::system_address& address);
    void match_connected(net::packet& p, bool incoming);
    void match_disconnected(net::packet& p);
    bool match_connecting() const { return match && match->connect_deadline.armed(); }

    void send_login();
    void connect_attempt_started(); // remembers the attempt's endpoint
    bool from_server(const net::packet& p) const;
    void handle(net::packet& p);
    void handle_server(net::packet& p);
    void on_login_result(net::packet& p);
    void on_connection_accepted(const net::packet& p);
    void on_connection_failed(uint8_t id);
    // The lobby's replies (online/lobby_client.cpp). Each reads the whole
    // message before it calls a hook, so a cut one reaches no hook: its
    // past-end exception makes the pump's one malformed-packet line. No count
    // a message claims sizes anything before its entries have arrived.
    bool handle_lobby(uint8_t id, net::packet& p, stx::abstract_reader& r);
    void on_chat(stx::abstract_reader& r);
    void on_peer_chat(const net::packet& p);
    void on_whisper(stx::abstract_reader& r);
    void on_client_list(stx::abstract_reader& r);
    void on_joined_room(stx::abstract_reader& r);
    void OnPlayerLeaveRoom(stx::abstract_reader& r);
    void on_add_friend(stx::abstract_reader& r);
    void on_friend_status(stx::abstract_reader& r);
    void on_delete_friend(stx::abstract_reader& r);
    void on_alliance_data(stx::abstract_reader& r);
    void on_all_alliance_data(stx::abstract_reader& r);
    void on_alliance_members(stx::abstract_reader& r);
    void on_alliance_membership(stx::abstract_reader& r);
    void on_news(stx::abstract_reader& r);
    void on_room_counts(stx::abstract_reader& r);
    void on_rankings(stx::abstract_reader& r);
    void on_own_trade(stx::abstract_reader& r);
    void on_all_trades(stx::abstract_reader& r);
    void on_poll(stx::abstract_reader& r);
    void close_server_connection();
    void write_server_address_file();
    conline_hooks& hooks() { return *hooks_; }

    std::recursive_mutex mutex_;
    conline_log_hooks log_hooks_;
    conline_hooks* hooks_ = &log_hooks_;
    std::optional<net::transport_settings> peer_settings_;
    std::function<uint64_t()> user_id_source_;
    std::string working_folder_;
    std::optional<std::string> user_folder_;
    bool address_read_ = false;
    bool setting_login_done_ = false;
    bool setting_queue_done_ = false;
    bool match_described_ = false; // a launch's step 1 arrived
    // The endpoint of the last attempt towards the server.
    std::string attempt_host_;
    uint16_t attempt_port_ = 0;
    // Local events of a step whose turn went out already, for the next turn.
    std::vector<GInputEvent> carried_input_;
    std::weak_ptr<conline_match> carried_for_; // the match the carried events belong to
    uint64_t bytes_sent_ = 0;

    // The frame loop's calls are trace points: their order is the turn's behaviour.
    static void Trace(const std::string& call) { stx::trace("online", call); }
};

// The one online client.
conline& online_client();

// The queue request of BRX_JOIN_QUEUE's "type,level,race,players,map"
// (decimal; players 2 to 29); nothing for any other text.
std::optional<std::vector<uint8_t>> queue_request_from_setting(const std::string& text);

// A lobby server address that may be kept for the next start: a host of
// letters, digits, dots and hyphens (at most 253 bytes, no empty label) and a
// port of 1 to 65535.
bool is_server_address_form(const std::string& host, uint32_t port);
