// Script files are read whole. Resource packs are reached through the pack
// manager once it is part of the build; until then plain files only.
#include "script/include_reader.h"

#include "platform/file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool ReadPlainFile(const std::string& name, std::string& text)
{
    std::FILE* file = platform::open_file(name, "rb");
    if (!file)
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    text.resize(static_cast<size_t>(size));
    return std::fread(text.data(), 1, text.size(), file) == text.size();
}

} // namespace

bool ScriptReadFile(const std::string& name, std::string& text)
{
    if (ReadPlainFile(name, text))
        return true;
    text.clear();
    return false;
}

char* ScriptIncludeReader(const char* file_name, size_t* out_length)
{
    std::string text;
    if (!ScriptReadFile(file_name, text))
        return nullptr;
    auto buffer = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = '\0';
    *out_length = text.size();
    return buffer.release();
}
