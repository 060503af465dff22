// Loads arbitrary bytes as a saved-data store, sets one entry whose key and
// text come from the input too, writes the store and loads it again: the store
// read back must hold the entries written, whatever the damage was (string
// values lose the white space around them, as reading trims text), and writing
// it once more must give the same entries again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/records/fuzz/store_fuzz.h"
#include "app/records/local_saved_data.h"
#include "util/string_functions.h"
#include "testsupport/fuzz_log.h"

using store_fuzz::Folder;
using store_fuzz::SortedLines;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log(); // never the user's own log, and never a growing one
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\x01');
    const std::string file = input.substr(0, cut);
    const std::string extra = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    std::FILE* out = std::fopen((Folder() + "/store").c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    std::mutex mutex;
    std::string written;
    {
        clocal_saved_data store(mutex);
        store.load(Folder(), "store");
        const size_t half = extra.size() / 2;
        store.set_string(extra.substr(0, half), extra.substr(half));
        store.set_float("f" + extra.substr(0, 3), static_cast<float>(extra.size()) / 3.0f);
        written = store.text();
        store.write();
        if (store.dirty())
            std::abort(); // a write to a folder that exists must succeed
    }
    std::string reread;
    {
        clocal_saved_data again(mutex);
        again.load(Folder(), "store");
        const size_t half = extra.size() / 2;
        std::string value;
        if (!again.get_string(extra.substr(0, half), value) || value != stx::trim(extra.substr(half))) {
            std::fprintf(stderr, "the entry set last does not read back\n");
            std::abort();
        }
        reread = again.text();
        again.write();
    }
    clocal_saved_data third(mutex);
    third.load(Folder(), "store");
    if (SortedLines(third.text()) != SortedLines(reread)) {
        std::fprintf(stderr, "the store read back differs from the store written\n");
        std::abort();
    }
    return 0;
}
