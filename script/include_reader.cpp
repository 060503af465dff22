// Script files are read whole through the pack manager: a plain file first,
// then the member of the pack named by the first path component. A stream
// that fails while being read counts as a file that cannot be opened.
#include "script/include_reader.h"

#include "util/exception.h"
#include "util/pack_manager.h"
#include "util/stream.h"

#include <cstring>
#include <memory>

bool ScriptReadFile(const std::string& name, std::string& text)
{
    try {
        return CPackManager::ReadFile(name, text);
    } catch (const stx::abstract_reader::past_end_exception&) {
    } catch (const std::exception&) {
    }
    text.clear();
    return false;
}

char* ScriptIncludeReader(const char* file_name, size_t* out_length)
{
    try {
        std::string text;
        if (!CPackManager::ReadFile(file_name, text))
            return nullptr;
        auto buffer = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(buffer.get(), text.data(), text.size());
        buffer[text.size()] = '\0';
        *out_length = text.size();
        return buffer.release();
    } catch (const stx::abstract_reader::past_end_exception&) {
    } catch (const std::exception&) {
    }
    return nullptr;
}
