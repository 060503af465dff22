// Script files are read whole through the pack manager: a plain file first,
// then the member of the pack named by the first path component. A stream
// that fails while being read counts as a file that cannot be opened.
//
// Names come from content (level scripts, saves, mods): only names inside the
// working folder and the packs are read. An absolute name, a drive or a ".."
// component reads as a file that does not exist.
#include "script/include_reader.h"

#include "util/exception.h"
#include "util/pack_manager.h"
#include "util/stream.h"

#include <cstring>
#include <memory>

namespace {

bool StaysInside(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

bool ScriptReadFile(const std::string& name, std::string& text)
{
    try {
        if (StaysInside(name))
            return CPackManager::ReadFile(name, text);
    } catch (const std::exception&) {
    }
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
