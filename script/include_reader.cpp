// Stand-in until the pack-aware reader exists: plain files through the platform file layer.
#include "script/include_reader.h"

#include "platform/file.h"

#include <cstdio>
#include <memory>

char* ScriptIncludeReader(const char* file_name, size_t* out_length)
{
    std::FILE* file = platform::open_file(file_name, "rb");
    if (!file)
        return nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return nullptr;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return nullptr;
    auto buffer = std::make_unique<char[]>(static_cast<size_t>(size) + 1);
    if (std::fread(buffer.get(), 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
        return nullptr;
    buffer[size] = '\0';
    *out_length = static_cast<size_t>(size);
    return buffer.release();
}
