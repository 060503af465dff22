/*
 * Wraps the transport in a peer that starts it, opens and closes connections, sends data and asks
 * a coordinator for relayed paths. A start must succeed before the other calls are of use, and
 * set_up_relay_client must come before request_forwarding, which throws without it. Failures take
 * two forms: a failed start or a missing relay handler throws, while a connect that cannot begin
 * returns false and leaves its text in last_error_.
 */
#include "online/network_peer.h"

#include "util/exception.h"
#include "util/memfile.h"

namespace network {

const char* start_result_name(net::start_result result)
{
    switch (result) {
    case net::start_result::already_started:
        return "RAKNET_ALREADY_STARTED";
    case net::start_result::invalid_socket_descriptors:
        return "INVALID_SOCKET_DESCRIPTORS";
    case net::start_result::invalid_max_connections:
        return "INVALID_MAX_CONNECTIONS";
    case net::start_result::socket_family_not_supported:
        return "SOCKET_FAMILY_NOT_SUPPORTED";
    case net::start_result::socket_port_already_in_use:
        return "SOCKET_PORT_ALREADY_IN_USE";
    case net::start_result::socket_failed_to_bind:
        return "SOCKET_FAILED_TO_BIND";
    case net::start_result::socket_failed_test_send:
        return "SOCKET_FAILED_TEST_SEND";
    case net::start_result::failed_to_create_network_thread:
        return "FAILED_TO_CREATE_NETWORK_THREAD";
    case net::start_result::started:
    case net::start_result::unknown_error:
        break;
    }
    // Reached by the two cases that break and by a value outside the enumeration; start() asks for
    // a name only after a failure.
    return "UNKNOWN_ERROR";
}

const char* connect_error_text(net::connect_result result)
{
    switch (result) {
    case net::connect_result::invalid_parameter:
        return "invalide parameter";
    case net::connect_result::cannot_resolve_domain_name:
        return "can not resolve domain name";
    case net::connect_result::already_connected_to_endpoint:
        return "already connected";
    case net::connect_result::attempt_already_in_progress:
        return "connection attempt already in progress";
    case net::connect_result::security_initialization_failed:
        return "security initialization failed";
    case net::connect_result::attempt_started:
        break;
    }
    return "";
}

peer::peer() = default;

peer::~peer()
{
    // The transport holds a raw pointer to the relay handler, so it is shut down and the pointer
    // cleared before the members are destroyed.
    rak_peer_.shutdown(shutdown_block_ms);
    rak_peer_.set_result_handler(nullptr);
}

void peer::start() { start(net::settings_from_environment()); }

void peer::start(net::transport_settings settings)
{
    // Overrides whatever limit the caller or the environment set.
    settings.max_connections = max_connections;
    const net::start_result result = rak_peer_.start(settings);
    // Every result but started throws, already_started included, so a second start on a running
    // peer is an error.
    if (result != net::start_result::started)
        throw stx::critical_exception() << "raknet peer failed to start " << start_result_name(result);
    rak_peer_.set_maximum_incoming_connections(max_connections);
}

void peer::set_up_relay_client()
{
    // A repeated call keeps the first handler, whose address the transport already has.
    if (proxy_result_handler_)
        return;
    proxy_result_handler_ = std::make_unique<cudp_proxy_client_result_handler>();
    rak_peer_.set_result_handler(proxy_result_handler_.get());
}

// True means only that the attempt began; its outcome arrives later as a packet, such as
// ID_CONNECTION_REQUEST_ACCEPTED. A success leaves an older last_error_ in place.
bool peer::connect(const std::string& host, uint16_t port)
{
    const net::connect_result result = rak_peer_.connect(host, port, {}, connect_attempts, connect_interval_ms);
    if (result == net::connect_result::attempt_started)
        return true;
    last_error_ = connect_error_text(result);
    return false;
}

bool peer::connect(const net::system_address& address)
{
    // The port travels as its own argument, so the host text must not contain it.
    return connect(net::address_to_string(address, false), address.port);
}

void peer::send(net::guid target, const uint8_t* data, size_t length)
{
    // Everything goes out on ordering channel 0, so messages to one target arrive in the order
    // sent.
    rak_peer_.send(data, length, net::priority::high, net::reliability::reliable_ordered, 0, target, false);
}

void peer::send(net::guid target, const stx::memfile::writer& writer)
{
    send(target, writer.data(), writer.buffer().size());
}

void peer::close_connection(net::guid target) { rak_peer_.close_connection(target, true); }

bool peer::request_forwarding(const net::system_address& coordinator, const net::system_address& target)
{
    if (!proxy_result_handler_)
        throw stx::critical_exception() << "udp_proxy_client not started";
    // A false return sets no last_error_; the match launch then lets its connect deadline decide.
    return rak_peer_.request_forwarding(coordinator, net::unassigned_system_address, target, relay_idle_ms);
}

std::string address_to_string(const net::system_address& address, bool with_port)
{
    return net::address_to_string(address, with_port);
}

std::string guid_to_string(const net::guid& id) { return net::guid_to_string(id); }

} // namespace network
