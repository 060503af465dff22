/*
 * Runs the client's session with the lobby server as a state machine driven by update(). A login
 * passes through request_login() and connect(); the pump later receives the acceptance,
 * send_login() sends the name and arms login_deadline, and on_login_result() either stores the
 * account or closes the connection. The flags logged_in and reconnecting and the armed deadlines
 * decide what one and the same notice means, so they are changed together with server_id and
 * server_address. A lost connection leaves logged_in set while reconnect_deadline runs, and the
 * reconnect then resumes the session without a new login.
 */
#include "online/online.h"

#include "app/records/engine_clock.h"
#include "online/protocol/messages.h"
#include "online/hook_lines.h"
#include "online/network_peer.h"
#include "online/player_db.h"
#include "online/protocol/wire.h"
#include "platform/file.h"
#include "platform/net_upnp.h"
#include "platform/steam.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/memfile.h"

#include <cctype>
#include <cstdlib>

using namespace online_id;

namespace {

const char* const server_address_file = "server_address.txt";

void LogLine(const std::string& line) { program_log() << line << std::endl; }

} // namespace

const char* const conline::default_host = "lobby.brx.invalid";

void conline_log_hooks::OnLoginResult(const std::string& text) { LogLine(hook_line::OnLoginResult(text)); }
void conline_log_hooks::OnServerDisconnected(const std::string& text)
{
    LogLine(hook_line::OnServerDisconnected(text));
}
void conline_log_hooks::OnReferralResult(const std::string& text) { LogLine(hook_line::OnReferralResult(text)); }

// The deadline is an absolute clock value, so arming it again replaces the earlier one instead of
// adding to it.
void deadline::arm_in(int64_t ticks) { time = engine_clock::now() + ticks; }

void deadline::arm_after(int64_t ms) { arm_in(engine_clock::from_ms(ms)); }

// A time of 0 means not armed. A deadline that has passed is reported once: the time is cleared
// before true is returned, so the caller's reaction doesn't repeat on the next frame.
bool deadline::expired()
{
    if (time == 0 || engine_clock::now() <= time)
        return false;
    time = 0;
    return true;
}

// Walks the host once, counting the bytes of the current label. "a.b" passes; "a..b" fails at the
// second dot, where the count is still 0. A single label without a dot is accepted.
bool is_server_address_form(const std::string& host, uint32_t port)
{
    if (port == 0 || port > 65535 || host.empty() || host.size() > 253)
        return false;
    size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        // The cast matters: isalnum is undefined for negative values, which a plain char holds for
        // bytes above 127 where char is signed.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            return false;
        if (++label > 63)
            return false;
    }
    // A host that ends in a dot leaves the count at 0 and is refused here.
    return label > 0;
}

conline::conline() : host(default_host) {}

conline::~conline() = default;

// hooks_ points at log_hooks_ when null is passed, so hooks() can dereference it without a test.
void conline::set_hooks(conline_hooks* hooks)
{
    auto lock = account_lock();
    hooks_ = hooks ? hooks : &log_hooks_;
}

// connect() reads these settings only when it creates the peer, so a change made while a peer
// exists has no effect until shutdown() has dropped it.
void conline::set_peer_settings(const net::transport_settings& settings)
{
    auto lock = account_lock();
    peer_settings_ = settings;
}

// The source is called in send_login(), under the lock and anew for each login message, not here.
// An empty function brings back the Steam user's id.
void conline::set_user_id_source(std::function<uint64_t()> source)
{
    auto lock = account_lock();
    user_id_source_ = std::move(source);
}

void conline::set_folders(std::string working_folder, std::string user_folder)
{
    auto lock = account_lock();
    working_folder_ = std::move(working_folder);
    user_folder_ = std::move(user_folder);
    // Lets the next read_server_address() look again, now in the new folders.
    address_read_ = false;
}

// "alpha|30900" gives host "alpha" and port 30900. Digits end the number at the first other
// character, so a line end behind the port does no harm.
void conline::parse_server_address(const std::string& text)
{
    const size_t bar = text.find('|');
    if (bar == std::string::npos)
        return;
    // The port must be taken before host is assigned: read_server_address() passes host itself as
    // text, and assigning it first would cut off the part behind the bar.
    port = static_cast<uint32_t>(std::strtoul(text.c_str() + bar + 1, nullptr, 10));
    if (bar + 1 < text.size() && !std::isdigit(static_cast<unsigned char>(text[bar + 1])))
        port = 0; // strtoul would skip blanks and take a sign
    host = text.substr(0, bar);
}

void conline::read_server_address()
{
    auto lock = account_lock();
    if (address_read_)
        return;
    // Set before the files are tried, so a missing file is not looked for again at each login.
    address_read_ = true;
    const std::string local = working_folder_.empty() ? server_address_file
                                                      : working_folder_ + "\\" + server_address_file;
    const std::string user = user_folder_.value_or(stx::user_folder_path()) + "\\" + server_address_file;
    std::string text;
    try {
        if (stx::file::read_all(local, text) || stx::file::read_all(user, text)) {
            // The whole text becomes the host first. A file without a bar therefore names only the
            // host, and the port stays as it was.
            host = text;
            parse_server_address(host);
        }
    } catch (const stx::abstract_reader::past_end_exception&) {
        // a file that shrank while read leaves the host as it was
    }
}

// The result only tells whether an attempt began. Acceptance or refusal arrives later as a packet
// in update().
bool conline::connect()
{
    auto lock = account_lock();
    if (!peer) {
        try {
            const net::transport_settings settings =
                peer_settings_ ? *peer_settings_ : net::settings_from_environment();
            // The router's answer is only logged: a failure here doesn't stop the peer from being
            // started.
            switch (net::upnp_open_udp_port(settings.port, 2000)) {
            case net::upnp_result::failed:
                LogLine("UPNP failed to open router");
                break;
            case net::upnp_result::opened:
                LogLine("UPNP opened router");
                break;
            case net::upnp_result::disabled:
                break;
            }
            peer = std::make_shared<network::peer>();
            peer->start(settings);
            peer->set_up_relay_client();
        } catch (const stx::critical_exception& e) {
            // Kept for update(), which passes the text to OnLoginResult and clears it.
            pending_error = e.message();
            return false;
        }
    }
    const std::string target = host + "|" + std::to_string(port);
    // The range is tested before the cast, because 16 bits would turn port 65537 into port 1.
    if (port > 65535 || !peer->connect(host, static_cast<uint16_t>(port))) {
        if (port > 65535)
            LogLine("Connecting to Server " + target + " Failed with invalide parameter");
        else
            LogLine("Connecting to Server " + target + " Failed with " + peer->last_error());
        return false;
    }
    // Recorded only for an attempt that really started. from_server() needs this endpoint to
    // recognise the attempt's notices until server_address is known.
    connect_attempt_started();
    LogLine("Connecting to Server " + target);
    return true;
}

void conline::connect_attempt_started()
{
    attempt_host_ = host;
    attempt_port_ = static_cast<uint16_t>(port);
}

// Refused while logged in, which includes the wait for a reconnect, and while a login reply is
// awaited. The name may have at most 255 bytes.
bool conline::request_login(const std::string& login_name)
{
    auto lock = account_lock();
    if (logged_in || login_deadline.armed())
        return false;
    if (login_name.size() >= 256) {
        hooks().OnLoginResult("name invalid");
        return false;
    }
    read_server_address();
    // Stored before connecting, since send_login() reads it only when the acceptance is handled in
    // a later pump.
    name = login_name;
    if (connect())
        return true;
    // Compares the peer's error text literally, so rewording that text would make this case report
    // "could not connect" instead.
    if (peer && peer->last_error() == "already connected")
        hooks().OnLoginResult("already connected");
    else
        hooks().OnLoginResult("could not connect");
    return false;
}

void conline::login_from_setting()
{
    auto lock = account_lock();
    if (setting_login_done_)
        return;
    // Set before the attempt, so a login that fails is not tried again by the next call.
    setting_login_done_ = true;
    const char* name = std::getenv("BRX_LOGIN_NAME");
    if (name && *name)
        request_login(name);
}

// Called once the server has accepted the connection, because it needs server_id. The order of the
// writes is the message layout: id byte, 16-bit version, 64-bit user id, then the name as the
// rest.
void conline::send_login()
{
    if (user_id_source_)
        user_id = user_id_source_();
    else
        user_id = SteamUser()->GetSteamID().ConvertToUint64();
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_LOGIN);
    online_wire::write_u16(w, login_version);
    online_wire::write_u64(w, user_id);
    online_wire::write_rest(w, name);
    peer->send(server_id, w);
    // The reply time starts when the login is sent, not when the connection attempt began. 10000
    // ms become ten seconds' worth of ticks.
    login_deadline.arm_in(login_timeout_ms * engine_clock::ticks_per_second / 1000);
    program_log() << "send_login(" << user_id << "," << name << ")" << std::endl;
}

void conline::logout()
{
    Trace("logout");
    auto lock = account_lock();
    LogLine("logout()");
    // A login still under way is not cancelled here; only an established session is ended.
    if (!logged_in)
        return;
    close_server_connection();
    logged_in = false;
    player_db.reset();
}

void conline::shutdown()
{
    std::shared_ptr<network::peer> last;
    {
        auto lock = account_lock();
        // The peer is taken out under the lock but destroyed after it is released: its destructor
        // may wait up to 30 s, and a step-thread call needing the lock would stall that long. From
        // here on the other methods see a null peer.
        last.swap(peer);
    }
    last.reset(); // notifies the other sides and waits a bounded time
    LogLine("Online ShutDown");
}

// True means the bytes were handed to the peer, not that the server received them.
bool conline::send_to_server(const uint8_t* data, size_t length)
{
    auto lock = account_lock();
    if (!peer || !logged_in)
        return false;
    peer->send(server_id, data, length);
    return true;
}

// Forgets server_id, so a second call closes nothing. server_address is left to the caller:
// on_login_result() clears it as well when a login is refused.
void conline::close_server_connection()
{
    if (peer && !server_id.is_unassigned())
        peer->close_connection(server_id);
    server_id = net::unassigned_guid;
}

void conline::update()
{
    Trace("update");
    auto lock = account_lock();
    if (!peer)
        return;
    // Runs before the packets are read, so a reply still queued when the time is up finds the
    // deadline disarmed and is ignored by on_login_result().
    if (login_deadline.expired()) {
        close_server_connection();
        hooks().OnLoginResult("no response received");
    }
    // Second stage of a lost connection: the delay armed in handle_server() has passed. If no
    // attempt can be started, the session ends here; otherwise the acceptance or failure notice
    // decides.
    if (reconnect_deadline.expired()) {
        if (connect()) {
            hooks().OnServerDisconnected("trying reconnection");
            reconnecting = true;
        } else {
            logged_in = false;
            hooks().OnServerDisconnected("connection lost");
        }
    }
    if (!pending_error.empty()) {
        // Moved out and cleared before the hook runs, because the hook may call back into the
        // client and leave a new error that must not be wiped.
        const std::string text = std::move(pending_error);
        pending_error.clear();
        hooks().OnLoginResult(text);
    }
    // The peer may go while a hook runs (a hook that shuts the client down).
    while (peer) {
        std::unique_ptr<net::packet> p = peer->transport().receive();
        if (!p)
            break;
        handle(*p);
    }
}

bool conline::from_server(const net::packet& p) const
{
    // The address outlives a lost connection, so during a reconnect the notices must come from the
    // same address and port as before.
    if (!server_address.is_unassigned())
        return p.address == server_address;
    if (attempt_port_ == 0 || p.address.port != attempt_port_)
        return false;
    const uint8_t id = p.bytes[0];
    // Before acceptance the server can only have sent the notices of the attempt.
    if (id < net::ID_CONNECTION_REQUEST_ACCEPTED || id > net::ID_INCOMPATIBLE_PROTOCOL_VERSION)
        return false;
    if (std::optional<net::system_address> dotted = net::parse_address(attempt_host_, attempt_port_))
        return p.address == *dotted;
    // A host name: the transport resolved it; the notices of the attempt carry
    // the port it was made to (0.0.0.0 when the name did not resolve).
    return true;
}

void conline::handle(net::packet& p)
{
    // Everything below relies on at least one byte: from_server() reads the id, and
    // handle_server() takes size() - 1, which would wrap round for an empty packet.
    if (p.bytes.empty())
        return;
    const uint8_t id = p.bytes[0];
    try {
        if (id == net::ID_NAT_TYPE_DETECTION_RESULT) {
            // Throws the same exception as a short read, so the packet ends in the
            // malformed-packet line below.
            if (p.bytes.size() < 2)
                throw stx::abstract_reader::past_end_exception();
            switch (p.bytes[1]) {
            case 0:
                LogLine("NAT type none");
                break;
            case 1:
                LogLine("NAT type full cone");
                break;
            case 2:
                LogLine("NAT type address restricted");
                break;
            case 3:
                LogLine("NAT type port restricted");
                break;
            case 4:
                LogLine("NAT type symmetric");
                break;
            default:
                LogLine(std::string("NAT type found misc ") + static_cast<char>(p.bytes[1]));
            }
            return;
        }
        if (from_server(p))
            handle_server(p);
        else if (id == ID_CHAT)
            on_peer_chat(p);
        // The match's other connection events are handled once match play is built.
    } catch (const stx::abstract_reader::past_end_exception&) {
        // The packet is dropped and the pump goes on with the next one.
        program_log() << "Network: Malformed Packet " << static_cast<int>(id) << std::endl;
    }
}

void conline::handle_server(net::packet& p)
{
    const uint8_t id = p.bytes[0];
    // The reader starts behind the id byte. A read past the end throws through this method to
    // handle().
    auto reader = stx::memfile::open_reader(p.bytes.data() + 1, static_cast<uint32_t>(p.bytes.size() - 1));
    switch (id) {
    case net::ID_CONNECTION_REQUEST_ACCEPTED:
        on_connection_accepted(p);
        break;
    case net::ID_CONNECTION_ATTEMPT_FAILED:
    case net::ID_ALREADY_CONNECTED:
    case net::ID_NO_FREE_INCOMING_CONNECTIONS:
    case net::ID_CONNECTION_BANNED:
    case net::ID_INVALID_PASSWORD:
    case net::ID_INCOMPATIBLE_PROTOCOL_VERSION:
        on_connection_failed(id);
        break;
    case net::ID_DISCONNECTION_NOTIFICATION:
        // The other side has already closed, so the id is only forgotten and no close is sent.
        server_id = net::unassigned_guid;
        if (logged_in) {
            logged_in = false;
            hooks().OnServerDisconnected("disconnected");
        } else if (login_deadline.armed()) {
            // Disarmed before the hook: a hook that calls request_login() at once would be refused
            // while the deadline is armed.
            login_deadline.disarm();
            hooks().OnLoginResult("disconnected");
        }
        break;
    case net::ID_CONNECTION_LOST:
        server_id = net::unassigned_guid;
        if (logged_in) {
            // A loss during the reconnect ends the session. A first loss only arms the 30 s delay
            // and calls no hook; logged_in stays true until update() has tried again.
            if (reconnecting) {
                reconnecting = false;
                logged_in = false;
                hooks().OnServerDisconnected("final");
            } else {
                reconnect_deadline.arm_in(reconnect_delay_ms * engine_clock::ticks_per_second / 1000);
            }
        } else if (login_deadline.armed()) {
            login_deadline.disarm();
            hooks().OnLoginResult("connection lost");
        }
        break;
    case ID_LOGIN:
        on_login_result(p);
        break;
    case ID_INCORRECT_VERSION:
        // Without a login waiting for its answer the message is ignored, and the connection stays
        // open.
        if (!login_deadline.armed())
            break;
        close_server_connection();
        login_deadline.disarm();
        hooks().OnLoginResult("incorrect version");
        break;
    case ID_SERVER_SHUTDOWN: {
        const uint32_t value = online_wire::read_u32(*reader);
        LogLine(hook_line::OnServerShutdown(value));
        hooks().OnServerShutdown(value);
        break;
    }
    case ID_ECHO:
        // Sends the packet back whole, id byte included.
        if (peer)
            peer->send(server_id, p.bytes.data(), p.bytes.size());
        break;
    case ID_REFERRAL: {
        const uint8_t code = online_wire::read_u8(*reader);
        hooks().OnReferralResult(code == 0 ? "success" : code == 1 ? "invalid" : "already set");
        break;
    }
    case ID_ANNOUNCEMENT:
        hooks().OnAnnouncement(online_wire::read_rest(*reader));
        break;
    default:
        handle_lobby(id, p, *reader); // 19 from the server and everything not listed are ignored
    }
}

void conline::on_connection_accepted(const net::packet& p)
{
    // From now on from_server() goes by this address alone, and sends to the server use the guid.
    server_address = p.address;
    server_id = p.guid;
    // The session is still held on this side, so one byte announces the return in place of a
    // login, and the account fields stay as they are.
    if (reconnecting) {
        reconnecting = false;
        const uint8_t reconnected = ID_RECONNECTED;
        peer->send(server_id, &reconnected, 1);
        hooks().OnServerDisconnected("reconnection successful");
    } else {
        send_login();
    }
}

void conline::on_connection_failed(uint8_t id)
{
    program_log() << "could not connect to server " << static_cast<int>(id) << std::endl;
    // A failed reconnect ends the session, which is reported as a disconnect, not as a login
    // result.
    if (reconnecting) {
        reconnecting = false;
        logged_in = false;
        hooks().OnServerDisconnected("final");
        return;
    }
    hooks().OnLoginResult(id == net::ID_INCOMPATIBLE_PROTOCOL_VERSION ? "incorrect network software version"
                                                                        : "could not connect to server");
}

void conline::on_login_result(net::packet& p)
{
    // Takes a reply only while one is awaited, so a late or repeated one can't change the account.
    if (!login_deadline.armed())
        return;
    login_deadline.disarm();
    auto reader = stx::memfile::open_reader(p.bytes.data() + 1, static_cast<uint32_t>(p.bytes.size() - 1));
    const uint8_t code = online_wire::read_u8(*reader);
    if (code == login_success) {
        // Read whole before anything changes: a cut reply leaves the account as it was.
        std::string new_name;
        std::string new_email;
        uint32_t new_referrals = 0;
        std::map<uint32_t, int32_t> values;
        try {
            new_name = online_wire::read_string8(*reader);
            new_email = online_wire::read_string8(*reader);
            new_referrals = online_wire::read_u32(*reader);
            // Each pair is read before it is stored: the count sizes nothing.
            for (uint32_t n = online_wire::read_u32(*reader); n > 0; --n) {
                const uint32_t key = online_wire::read_u32(*reader);
                // A key sent twice keeps its last value; a count of 0 leaves the map empty, which
                // then replaces the old values.
                values[key] = online_wire::read_i32(*reader);
            }
        } catch (const stx::abstract_reader::past_end_exception&) {
            // Not logged in and no reply to wait for: close, and say so.
            close_server_connection();
            server_address = net::unassigned_system_address;
            hooks().OnLoginResult("misc error");
            // Passed on so that handle() also writes its malformed-packet line.
            throw;
        }
        name = std::move(new_name);
        email = std::move(new_email);
        referral_count = new_referrals;
        online_values = std::move(values);
        logged_in = true;
        // A match left over from before this login is ended before the scripts hear of the
        // success.
        if (match)
            end_multiplayer_game();
        hooks().OnLoginResult("success");
        write_server_address_file();
        return;
    }
    close_server_connection();
    // Needed above all for a redirect: with the old address still set, from_server() would reject
    // the new server's acceptance.
    server_address = net::unassigned_system_address;
    switch (code) {
    case login_already_logged_in:
        hooks().OnLoginResult("already logged in");
        break;
    case login_no_name:
        hooks().OnLoginResult("no name");
        break;
    case login_name_in_use:
        hooks().OnLoginResult("name in use");
        break;
    case login_name_invalid:
        hooks().OnLoginResult("name invalid");
        break;
    case login_banned:
        hooks().OnLoginResult("banned");
        break;
    case login_redirect: {
        const std::string text = online_wire::read_rest(*reader);
        LogLine("Redirecting To Server " + text);
        // A text without a bar leaves host and port alone, so the attempt goes to the same server
        // again.
        parse_server_address(text);
        const std::string target = host + "|" + std::to_string(port);
        // No result is reported when the attempt starts: the new server's acceptance leads to
        // send_login() with the same name, and its reply goes to the hooks.
        if (peer && port <= 65535 && peer->connect(host, static_cast<uint16_t>(port))) {
            connect_attempt_started();
            LogLine("Connecting to Server " + target);
        } else {
            LogLine("Connecting to Server " + target + " Failed");
        }
        break;
    }
    case login_wait:
        hooks().OnLoginResult("wait");
        break;
    default:
        hooks().OnLoginResult("misc error");
    }
}

void conline::write_server_address_file()
{
    const std::string local = working_folder_.empty() ? server_address_file
                                                      : working_folder_ + "\\" + server_address_file;
    platform::file_status status;
    // A file in the working folder is read first, so a copy in the user folder would not be used.
    if (platform::get_file_status(local, status))
        return;
    // Only a plain host and port are kept: a redirect's text names the next start's server.
    if (!is_server_address_form(host, port))
        return;
    const std::string folder = user_folder_.value_or(stx::user_folder_path());
    // Written in the form parse_server_address() splits again, with the host and port that
    // accepted the login, after any redirect.
    stx::file::write_all(folder + "\\" + server_address_file, host + "|" + std::to_string(port));
}

conline& online_client()
{
    // Built on the first call, which the language makes safe between threads, and destroyed at
    // program exit.
    static conline client;
    return client;
}
