// "InterfaceData.dat" both ways. Inputs whose first byte is even are a file:
// it is read line by line into a fresh state under a small run-time limit.
// Other inputs are entries: pieces of the input separated by a 0x01 byte are
// keys and values. Either way the table is then written, read into another
// state and written again, and both writings must hold the same lines (the
// traversal order of the two tables may differ).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/records/fuzz/store_fuzz.h"
#include "app/records/interface_data.h"
#include "script/state.h"
#include "testsupport/fuzz_log.h"

namespace {

using store_fuzz::Folder;
using store_fuzz::SortedLines;

void IgnoreMessage(const char*) {}

// A state with the global table InterfaceData, as the engine's main state has it.
void Open(LuaState& L)
{
    L.Open();
    L.g->message_hook = &IgnoreMessage;
    L.time_limit_ms = 5;
    L.DeclareGlobal("InterfaceData", LuaValue::Table(L.g->NewTable()));
}

void SetEntries(LuaState& L, const std::string& input)
{
    const LuaValue table = L.GlobalValue("InterfaceData");
    size_t start = 0;
    while (start < input.size()) {
        size_t split = input.find('\x01', start);
        const std::string key = input.substr(start, split == std::string::npos ? std::string::npos : split - start);
        if (split == std::string::npos)
            break;
        size_t end = input.find('\x01', split + 1);
        const std::string value =
            input.substr(split + 1, end == std::string::npos ? std::string::npos : end - split - 1);
        LuaValue k = LuaValue::String(L.g->NewString(key));
        if (!value.empty() && value[0] == 'n')
            table.t->Set(k, LuaValue::Number(static_cast<float>(value.size()) * 0.37f));
        else
            table.t->Set(k, LuaValue::String(L.g->NewString(value)));
        start = end == std::string::npos ? input.size() : end + 1;
    }
}

void WriteFile(const std::string& bytes)
{
    std::FILE* out = std::fopen((Folder() + "/InterfaceData.dat").c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log(); // never the user's own log, and never a growing one
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    LuaState first;
    Open(first);
    if (data[0] % 2 == 0) {
        WriteFile(input);
        ReadInterfaceData(&first, Folder());
    } else {
        SetEntries(first, input);
    }
    std::string written;
    if (!InterfaceDataText(&first, written))
        return 0; // a line replaced the table itself
    WriteInterfaceData(&first, Folder());

    LuaState second;
    Open(second);
    ReadInterfaceData(&second, Folder());
    std::string again;
    if (!InterfaceDataText(&second, again) || SortedLines(again) != SortedLines(written)) {
        std::fprintf(stderr, "InterfaceData.dat does not read back as written\n");
        std::abort();
    }
    return 0;
}
