// Feeds arbitrary bytes to the binary map reader and queries whatever map it
// builds. Inputs whose first byte is odd get a 16 x 16 header (name length
// from the second byte), so that mutations reach the arrays instead of
// failing at the size check.
#include "scenario/ai_map.h"
#include "testsupport/fuzz_log.h"
#include "util/memfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Repair(std::vector<uint8_t>& bytes)
{
    const uint32_t name_length = bytes.size() > 1 ? bytes[1] % 8 : 0;
    const size_t header = 12 + name_length;
    if (bytes.size() < header)
        bytes.resize(header);
    const uint32_t fields[3] = {name_length, 16, 16};
    std::memcpy(bytes.data(), &fields[0], 4);
    std::memcpy(bytes.data() + 4 + name_length, &fields[1], 4);
    std::memcpy(bytes.data() + 8 + name_length, &fields[2], 4);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader logs each map it loads: keep the log out of the user's folder.
    fuzz_support::quiet_program_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (size > 0 && (data[0] & 1))
        Repair(bytes);
    GAIMapHost host;
    try {
        auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        GAIMap map(host, 0, *reader);
        volatile float sink = map.GetTerrainHeight(static_cast<float>(size % 600), 100.0f) +
                              static_cast<float>(map.GetWater(7, 9).Height) + map.IsFogged(3, 3);
        (void)sink;
    } catch (const std::exception&) { // what the scenario loader catches
    }
    return 0;
}
