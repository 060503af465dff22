#include "online/server/lobby.h"

#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "util/memfile.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace online_id;

namespace lobby {

namespace {

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> bytes_of(const stx::memfile::writer& w) { return w.buffer(); }

bool valid_name(const std::string& name)
{
    if (name.size() > 32)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '|')
            return false;
    return true;
}

} // namespace

settings::settings()
{
    transport.bind_address = "127.0.0.1";
    transport.port = default_port;
    transport.serve_punchthrough = true;
    transport.serve_relay = true;
}

server::server() = default;

server::~server() { shut_down(); }

void server::log(const std::string& line)
{
    if (settings_.transport.log)
        settings_.transport.log(line);
    else
        std::cerr << line << std::endl;
}

bool server::start(const settings& s)
{
    settings_ = s;
    const net::start_result result = transport_.start(settings_.transport);
    if (result != net::start_result::started) {
        log("brx-lobby: the transport did not start");
        return false;
    }
    running_ = true;
    started_ms_ = now_ms();
    return true;
}

void server::send(net::guid to, const std::vector<uint8_t>& bytes)
{
    transport_.send(bytes.data(), bytes.size(), net::priority::high, net::reliability::reliable_ordered, 0, to,
                    false);
}

bool server::poll()
{
    if (!running_)
        return false;
    while (std::unique_ptr<net::packet> p = transport_.receive())
        handle(*p);
    if (stop_requested_ || (settings_.lifetime_ms && now_ms() - started_ms_ >= settings_.lifetime_ms)) {
        shut_down();
        return false;
    }
    return true;
}

void server::run()
{
    while (poll())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void server::shut_down()
{
    if (!running_)
        return;
    running_ = false;
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_SERVER_SHUTDOWN);
    online_wire::write_u32(w, settings_.shutdown_value);
    // Without a wait nothing would reach the clients: they lose their connections.
    if (settings_.shutdown_block_ms > 0)
        for (const auto& [id, c] : clients_)
            if (c.logged_in)
                send(c.guid, bytes_of(w));
    transport_.shutdown(settings_.shutdown_block_ms);
    clients_.clear();
}

uint32_t server::referral_count(uint64_t user) const
{
    uint32_t n = 0;
    for (const auto& [id, a] : accounts_)
        if (a.referrer == user)
            ++n;
    return n;
}

void server::handle(net::packet& p)
{
    if (p.bytes.empty())
        return;
    const uint8_t id = p.bytes[0];
    switch (id) {
    case net::ID_NEW_INCOMING_CONNECTION:
        {
        client c;
        c.guid = p.guid;
        clients_[p.guid.value] = c;
    }
        return;
    case net::ID_DISCONNECTION_NOTIFICATION:
    case net::ID_CONNECTION_LOST:
        clients_.erase(p.guid.value);
        return;
    default:
        break;
    }
    auto it = clients_.find(p.guid.value);
    if (it == clients_.end() || id < ID_LOGIN)
        return;
    try {
        if (id == ID_LOGIN)
            on_login(it->second, p);
        else
            on_request(it->second, p);
    } catch (const stx::abstract_reader::past_end_exception&) {
        log("brx-lobby: malformed message " + std::to_string(id) + " from " + net::guid_to_string(p.guid));
    }
}

void server::on_login(client& c, net::packet& p)
{
    auto r = stx::memfile::open_reader(p.bytes.data() + 1, uint32_t(p.bytes.size() - 1));
    const uint16_t version = online_wire::read_u16(*r);
    const uint64_t user = online_wire::read_u64(*r);
    const std::string name = online_wire::read_rest(*r);
    const rules& rules = settings_.rules;

    if (version != login_version || rules.old_version.count(name)) {
        send(c.guid, {ID_INCORRECT_VERSION});
        return;
    }
    if (rules.silent.count(name))
        return;
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_LOGIN);
    auto refuse = [&](uint8_t code) {
        online_wire::write_u8(w, code);
        send(c.guid, bytes_of(w));
    };
    if (auto to = rules.redirect.find(name); to != rules.redirect.end()) {
        online_wire::write_u8(w, login_redirect);
        online_wire::write_rest(w, to->second);
        send(c.guid, bytes_of(w));
        return;
    }
    if (auto code = rules.refuse.find(name); code != rules.refuse.end())
        return refuse(code->second);
    if (c.logged_in)
        return refuse(login_already_logged_in);
    if (name.empty())
        return refuse(login_no_name);
    if (!valid_name(name))
        return refuse(login_name_invalid);
    if (rules.banned.count(user))
        return refuse(login_banned);
    for (const auto& [id, other] : clients_) {
        if (!other.logged_in)
            continue;
        if (other.user_id == user)
            return refuse(login_already_logged_in);
        if (other.name == name)
            return refuse(login_name_in_use);
    }
    c.logged_in = true;
    c.user_id = user;
    c.name = name;
    ++logins_;
    const account& a = accounts_[user];
    online_wire::write_u8(w, login_success);
    online_wire::write_string8(w, name);
    online_wire::write_string8(w, a.email);
    online_wire::write_u32(w, referral_count(user));
    online_wire::write_u32(w, uint32_t(a.online_values.size()));
    for (const auto& [key, value] : a.online_values) {
        online_wire::write_u32(w, key);
        online_wire::write_i32(w, value);
    }
    send(c.guid, bytes_of(w));
    for (const std::string& text : rules.announcements) {
        stx::memfile::writer n;
        online_wire::write_u8(n, ID_ANNOUNCEMENT);
        online_wire::write_rest(n, text);
        send(c.guid, bytes_of(n));
    }
    if (rules.echo_after_login) {
        c.echo_sent = next_echo_++;
        stx::memfile::writer e;
        online_wire::write_u8(e, ID_ECHO);
        online_wire::write_u64(e, c.echo_sent);
        send(c.guid, bytes_of(e));
    }
}

void server::on_request(client& c, net::packet& p)
{
    auto r = stx::memfile::open_reader(p.bytes.data() + 1, uint32_t(p.bytes.size() - 1));
    const uint8_t id = p.bytes[0];
    if (id == ID_RECONNECTED) {
        // A client of an earlier run of the server: its login is not known
        // here, so it stays connected as a guest.
        ++reconnections_;
        return;
    }
    if (id == ID_ECHO) {
        const uint64_t body = online_wire::read_u64(*r);
        if (c.echo_sent != 0 && body == c.echo_sent && online_wire::at_end(*r)) {
            c.echo_sent = 0;
            ++echoes_returned_;
        } else {
            log("brx-lobby: an echo that was not sent");
        }
        return;
    }
    if (!c.logged_in)
        return;
    account& a = accounts_[c.user_id];
    switch (id) {
    case ID_SET_ONLINE_VALUE: {
        const uint32_t key = online_wire::read_u32(*r);
        a.online_values[key] = online_wire::read_i32(*r);
        break;
    }
    case ID_SET_EMAIL: {
        std::string email = online_wire::read_rest(*r);
        if (email.size() < 256)
            a.email = std::move(email);
        break;
    }
    case ID_REFERRAL: {
        const uint64_t referrer = online_wire::read_u64(*r);
        uint8_t code = 0;
        if (a.referrer != 0)
            code = 2;
        else if (referrer == c.user_id || !accounts_.count(referrer))
            code = 1;
        else
            a.referrer = referrer;
        stx::memfile::writer w;
        online_wire::write_u8(w, ID_REFERRAL);
        online_wire::write_u8(w, code);
        send(c.guid, bytes_of(w));
        break;
    }
    default:
        break; // chat, rooms, matches, alliances and the rest come later
    }
}

namespace {

bool parse_number(const std::string& text, uint64_t max, uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

// "NAME=VALUE" split at the last '='.
bool split_pair(const std::string& text, std::string& name, std::string& value)
{
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos)
        return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

} // namespace

bool parse_arguments(int argc, const char* const* argv, settings& s, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-echo") {
            s.rules.echo_after_login = false;
            continue;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + option;
            return false;
        }
        const std::string value = argv[++i];
        uint64_t n = 0;
        std::string name;
        std::string rest;
        if (option == "--port" && parse_number(value, 65535, n)) {
            s.transport.port = uint16_t(n);
        } else if (option == "--bind") {
            s.transport.bind_address = value;
        } else if (option == "--lifetime-ms" && parse_number(value, 0xFFFFFFFFu, n)) {
            s.lifetime_ms = uint32_t(n);
        } else if (option == "--shutdown-value" && parse_number(value, 0xFFFFFFFFu, n)) {
            s.shutdown_value = uint32_t(n);
        } else if (option == "--refuse" && split_pair(value, name, rest) && parse_number(rest, 255, n)) {
            s.rules.refuse[name] = uint8_t(n);
        } else if (option == "--redirect" && split_pair(value, name, rest)) {
            s.rules.redirect[name] = rest;
        } else if (option == "--old-version") {
            s.rules.old_version.insert(value);
        } else if (option == "--silent") {
            s.rules.silent.insert(value);
        } else if (option == "--ban" && parse_number(value, ~uint64_t{0}, n)) {
            s.rules.banned.insert(n);
        } else if (option == "--announce") {
            s.rules.announcements.push_back(value);
        } else {
            error = "bad option " + option + " " + value;
            return false;
        }
    }
    return true;
}

} // namespace lobby
