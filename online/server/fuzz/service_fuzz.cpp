// Requests as the lobby server's handler receives them, from three logged-in
// connections over a fresh in-memory database per input. The input is a run
// of messages, each one byte naming the connection (its value modulo 4; 3 is
// a guest that never logged in), one byte of length and that many bytes. Every
// message is copied to exactly its size, so AddressSanitizer sees any read past it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "online/server/lobby_service.h"
#include "util/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lobby::store db;
    lobby::service service(lobby::rules{}, db, [](const std::string&) {}, [] { return uint32_t(0); });
    for (uint64_t connection = 0; connection < 4; ++connection) {
        service.connected(connection);
        if (connection == 3)
            continue;
        stx::memfile::writer w;
        online_wire::write_u8(w, online_id::ID_LOGIN);
        online_wire::write_u16(w, online_id::login_version);
        online_wire::write_u64(w, connection + 1);
        online_wire::write_rest(w, "User" + std::to_string(connection));
        service.handle(connection, w.data(), w.size());
    }
    size_t at = 0;
    while (at + 2 <= size) {
        const uint64_t connection = data[at] % 4;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        std::vector<uint8_t> message(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        if (connection == 2 && length == 0) {
            // A disconnection, then the connection comes back as a guest.
            service.disconnected(connection);
            service.connected(connection);
            continue;
        }
        service.handle(connection, message.data(), message.size());
    }
    service.take_outbox();
    return 0;
}
