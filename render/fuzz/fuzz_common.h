// Shared set-up of the resource fuzz drivers: the program log goes to a
// temporary folder and stays empty (testsupport/fuzz_log.h), and inputs whose first byte is odd get a valid file
// identifier so that mutations reach the chunks and counts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/fuzz_log.h"
#include "util/memfile.h"

inline void fuzz_log_to_temporary_folder()
{
    fuzz_support::quiet_program_log();
}

// The input without its first byte; with an odd first byte its start is
// replaced by one of the identifiers (picked by the second byte).
inline std::vector<uint8_t> fuzz_input(const uint8_t* data, size_t size, const std::vector<std::string>& ids)
{
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) && !ids.empty()) {
        const std::string& id = ids[(size > 1 ? data[1] : 0) % ids.size()];
        if (bytes.size() < id.size())
            bytes.resize(id.size());
        std::memcpy(bytes.data(), id.data(), id.size());
    }
    return bytes;
}
