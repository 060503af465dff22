/*
 * Drives the lobby from a single loop. start() opens the database, adds the configured news and
 * poll, builds the message handler on top of it and only then opens the transport. poll() takes
 * packets one at a time and passes them through handle() to the service, and flush() sends
 * whatever the service queued in answer. Both connections_ and the service know a connection by
 * its GUID value. The rest turns the command line into settings.
 */
#include "online/server/lobby.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace lobby {

namespace {

// Steady rather than system time, so that setting the machine's clock neither cuts the lifetime
// short nor prolongs it.
int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t seconds_since_1970()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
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
    // Copied first because log() looks up its sink in settings_, and the failures below are
    // logged.
    settings_ = s;
    store_ = std::make_unique<store>(settings_.database);
    if (!store_->ok()) {
        log("brx-lobby: the database " + settings_.database + " did not open: " + store_->error());
        return false;
    }
    for (const news_row& item : settings_.news)
        if (!store_->has_news(item))
            store_->add_news(item);
    // Options are compared as an ordered list, so the same texts in another order count as a new
    // poll.
    if (!settings_.poll_text.empty()) {
        const std::optional<poll_row> current = store_->current_poll();
        std::vector<std::string> options;
        if (current)
            for (const poll_option& o : current->options)
                options.push_back(o.text);
        if (!current || current->text != settings_.poll_text || options != settings_.poll_options)
            store_->add_poll(settings_.poll_text, settings_.poll_options);
    }
    // The service keeps a reference to the store, which must therefore exist first and live
    // longer. store_ is declared before service_, so it is also destroyed after it.
    service_ = std::make_unique<service>(
        settings_.rules, *store_, [this](const std::string& line) { log(line); },
        settings_.clock ? settings_.clock : service::clock_function(seconds_since_1970));
    const net::start_result result = transport_.start(settings_.transport);
    if (result != net::start_result::started) {
        log("brx-lobby: the transport did not start");
        return false;
    }
    // Set only when everything has succeeded. After a failed start, poll() and shut_down() return
    // at once and never reach a service_ that may be null.
    running_ = true;
    started_ms_ = now_ms();
    return true;
}

void server::flush()
{
    const std::string failure = store_->take_failure();
    if (!failure.empty())
        log("brx-lobby: a database statement failed: " + failure);
    // Taking the outbox empties it, so nothing is sent twice. Messages for a connection that is no
    // longer in the map are dropped.
    for (const outgoing& o : service_->take_outbox()) {
        auto it = connections_.find(o.to);
        if (it == connections_.end())
            continue;
        transport_.send(o.bytes.data(), o.bytes.size(), net::priority::high, net::reliability::reliable_ordered, 0,
                        it->second, false);
    }
    logins_ = service_->logins();
    echoes_returned_ = service_->echoes_returned();
    reconnections_ = service_->reconnections();
}

bool server::poll()
{
    if (!running_)
        return false;
    // Flushing after each packet sends its answers before a later packet can remove the
    // connections they are meant for.
    while (std::unique_ptr<net::packet> p = transport_.receive()) {
        handle(*p);
        flush();
    }
    // Tested only once the queue is drained, so a stop request waits for packets already received.
    // The default of 3600000 ms ends the server after one hour.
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
    // Cleared first, so that a second call, such as the destructor's after run(), does nothing.
    running_ = false;
    // Without a wait nothing would reach the clients: they lose their connections.
    if (settings_.shutdown_block_ms > 0)
        service_->notify_shutdown(settings_.shutdown_value);
    // Until this flush the notice exists only in the outbox. It has to reach the transport before
    // the shutdown, and flush() still needs connections_, which is why the map is cleared last.
    flush();
    transport_.shutdown(settings_.shutdown_block_ms);
    connections_.clear();
}

void server::handle(net::packet& p)
{
    if (p.bytes.empty())
        return;
    switch (p.bytes[0]) {
    case net::ID_NEW_INCOMING_CONNECTION:
        connections_[p.guid.value] = p.guid;
        service_->connected(p.guid.value, p.address);
        return;
    case net::ID_DISCONNECTION_NOTIFICATION:
    case net::ID_CONNECTION_LOST:
        service_->disconnected(p.guid.value);
        connections_.erase(p.guid.value);
        return;
    default:
        if (connections_.count(p.guid.value))
            service_->handle(p.guid.value, p.bytes.data(), p.bytes.size());
        return;
    }
}

namespace {

// Accepts decimal digits only, without sign or spaces. Twenty digits are enough for the largest
// uint64_t, and out keeps its old value on failure.
bool parse_number(const std::string& text, uint64_t max, uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before multiplying. With max 255 and v 25, the digit 5 passes because
        // (255 - 5) / 10 is 25, while 6 fails because (255 - 6) / 10 is 24.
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
    // Splitting at the last one lets the name itself contain '=': "a=b=5" gives "a=b" and "5".
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos)
        return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// "A|B|C" split at every '|'.
bool split_fields(const std::string& text, std::vector<std::string>& fields)
{
    fields.clear();
    size_t start = 0;
    for (;;) {
        // Empty fields are kept: "A||C" gives three fields and an empty text gives one, so callers
        // check the number of fields themselves.
        const size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return true;
        start = bar + 1;
    }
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
        std::vector<std::string> fields;
        // A value that fails its check makes its condition false, and the chain then runs down to
        // the final error. Options handled before the bad one have already changed s.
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
        } else if (option == "--match-seed" && parse_number(value, 0xFFFFFFFFu, n)) {
            s.rules.match_seed = uint32_t(n);
        } else if (option == "--announce") {
            s.rules.announcements.push_back(value);
        } else if (option == "--db" && !value.empty()) {
            s.database = value;
        } else if (option == "--news" && split_fields(value, fields) && fields.size() == 3) {
            s.news.push_back({fields[0], fields[1], fields[2]});
        } else if (option == "--poll" && split_fields(value, fields) && fields.size() >= 2 && !fields[0].empty()) {
            s.poll_text = fields[0];
            s.poll_options.assign(fields.begin() + 1, fields.end());
        } else {
            error = "bad option " + option + " " + value;
            return false;
        }
    }
    return true;
}

} // namespace lobby
