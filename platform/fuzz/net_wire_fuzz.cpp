// Feeds arbitrary bytes to the readers of the transport's own messages: the
// handshake and other control messages, the raw datagrams, the binary and
// text forms of addresses and GUIDs. Whatever a reader accepts must encode
// back into bytes that read the same, and nothing may read past the input.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/net_address.h"
#include "platform/net_wire.h"

namespace {

void check_control(const uint8_t* data, size_t size)
{
    std::optional<net::wire::control_message> m = net::wire::decode_control(data, size);
    if (!m)
        return;
    std::vector<uint8_t> again = net::wire::encode(*m);
    if (again.size() != size)
        std::abort();
    std::optional<net::wire::control_message> back = net::wire::decode_control(again.data(), again.size());
    if (!back || back->type != m->type || back->id != m->id || back->password != m->password ||
        back->code != m->code || back->number != m->number || !(back->address == m->address) ||
        !(back->source == m->source) || !(back->target == m->target) || !(back->relay == m->relay))
        std::abort();
}

void check_raw(const uint8_t* data, size_t size)
{
    std::optional<net::wire::raw_message> m = net::wire::decode_raw(data, size);
    if (m && net::wire::encode(*m) != std::vector<uint8_t>(data, data + size))
        std::abort();
}

void check_forms(const uint8_t* data, size_t size)
{
    if (size >= net::address_binary_size) {
        if (std::optional<net::system_address> a = net::address_from_binary(data)) {
            auto bytes = net::to_binary(*a);
            if (!(net::address_from_binary(bytes.data()) == a))
                std::abort();
        }
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<net::system_address> a = net::parse_address(text)) {
        if (!(net::parse_address(net::address_to_string(*a, true)) == a))
            std::abort();
    }
    if (std::optional<net::guid> g = net::parse_guid(text)) {
        if (net::parse_guid(net::guid_to_string(*g))->value != g->value)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    if (p) {
        check_control(p, size);
        check_raw(p, size);
        check_forms(p, size);
    }
    return 0;
}
