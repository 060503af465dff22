// Lobby messages for the server's tests, written field by field: the
// requests the tests send and the messages they expect back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "online/protocol/wire.h"
#include "util/memfile.h"

namespace lobbytest {

using bytes = std::vector<uint8_t>;

struct build {
    stx::memfile::writer w;
    explicit build(uint8_t id) { online_wire::write_u8(w, id); }
    build& u8(uint8_t v) { return online_wire::write_u8(w, v), *this; }
    build& u16(uint16_t v) { return online_wire::write_u16(w, v), *this; }
    build& u32(uint32_t v) { return online_wire::write_u32(w, v), *this; }
    build& i32(int32_t v) { return online_wire::write_i32(w, v), *this; }
    build& u64(uint64_t v) { return online_wire::write_u64(w, v), *this; }
    build& s8(const std::string& t) { return online_wire::write_string8(w, t), *this; }
    build& s16(const std::string& t) { return online_wire::write_string16(w, t), *this; }
    build& var(const std::string& t)
    {
        // Texts in these tests are shorter than 128 bytes: one length byte.
        online_wire::write_u8(w, uint8_t(t.size() << 1));
        w.write(t);
        return *this;
    }
    build& rest(const std::string& t) { return w.write(t), *this; }
    operator bytes() const { return w.buffer(); }
};

} // namespace lobbytest
