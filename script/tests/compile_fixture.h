// A universe without the standard library, whose message hook and include reader the
// test controls: compile texts, read back the messages and the prototypes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "script/dump.h"
#include "script/lexer.h"
#include "script/state.h"
#include "script/vm_access.h"

namespace compile_test {

// The hook and the reader are plain function pointers, so what they see lives here.
inline std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    return messages;
}
inline std::map<std::string, std::string>& Files()
{
    static std::map<std::string, std::string> files;
    return files;
}
inline std::vector<std::string>& Opened()
{
    static std::vector<std::string> opened;
    return opened;
}

inline void CaptureHook(const char* text) { Messages().push_back(text); }

inline char* MemoryReader(const char* name, size_t* length)
{
    Opened().push_back(name);
    auto file = Files().find(name);
    if (file == Files().end())
        return nullptr;
    char* bytes = new char[file->second.size() + 1];
    std::memcpy(bytes, file->second.data(), file->second.size());
    bytes[file->second.size()] = 0;
    *length = file->second.size();
    return bytes;
}

class CompileTest : public ::testing::Test {
protected:
    CompileTest()
    {
        Messages().clear();
        Files().clear();
        Opened().clear();
        g_.message_hook = &CaptureHook;
        g_.include_reader = &MemoryReader;
        g_.CreateReservedWords();
        L_.InitStack(&g_, g_.NewTable());
    }

    int Compile(const std::string& text, const char* name = "test.fus")
    {
        return L_.Compile(text.data(), text.size(), name);
    }

    // The single message of a failed compilation ("" when it did not fail just once).
    std::string Error(const std::string& text, const char* name = "test.fus")
    {
        int top = L_.GetTop();
        Messages().clear();
        if (Compile(text, name) != 1 || Messages().size() != 1 || L_.GetTop() != top)
            return "";
        return Messages()[0];
    }

    // The main prototype of a successful compilation (null after an error).
    const LuaProto* Main(const std::string& text, const char* name = "test.fus")
    {
        Messages().clear();
        if (Compile(text, name) != 0) {
            ADD_FAILURE() << "compile failed: " << (Messages().empty() ? "" : Messages()[0]);
            return nullptr;
        }
        const LuaValue& v = LuaVM::top(&L_)[-1];
        return v.tag == LUA_TFUNCTION ? v.f->proto : nullptr;
    }

    std::vector<std::string> Code(const std::string& text)
    {
        const LuaProto* p = Main(text);
        return p ? LuaDumpCode(*p) : std::vector<std::string>();
    }

    LuaGlobalState g_;
    LuaState L_;
};

inline bool Contains(const std::vector<std::string>& code, const std::vector<std::string>& run)
{
    if (run.size() > code.size())
        return false;
    for (std::size_t i = 0; i + run.size() <= code.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < run.size() && match; ++j)
            match = code[i + j] == run[j];
        if (match)
            return true;
    }
    return false;
}

}  // namespace compile_test
