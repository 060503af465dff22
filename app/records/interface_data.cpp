#include "app/records/interface_data.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/records/engine.h"
#include "app/records/main_script_state.h"
#include "platform/replace_file.h"
#include "script/state.h"
#include "util/file.h"
#include "util/log.h"

namespace {

constexpr char kFileName[] = "InterfaceData.dat";

void AppendEscaped(std::string& out, unsigned char c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    if (c < 32 || c == 127) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03u", c); // three digits: a digit after it stays text
        out += code;
        return;
    }
    out += static_cast<char>(c);
}

// The float as the standard output stream writes it by default. Infinities,
// which that form would write as names, get literals that read back as them.
std::string NumberText(float x)
{
    if (std::isinf(x))
        return x > 0 ? "1e999" : "-1e999";
    std::ostringstream out;
    out << x;
    return out.str();
}

bool ValueText(const LuaValue& value, std::string& text)
{
    switch (value.tag) {
    case LUA_TSTRING:
        text = InterfaceDataQuote(std::string(value.s->bytes, value.s->length));
        return true;
    case LUA_TNUMBER:
        if (std::isnan(value.n))
            return false; // no literal reads back as it
        text = NumberText(value.n);
        return true;
    case LUA_TBOOLEAN:
        text = value.u ? "true" : "false";
        return true;
    default:
        return false;
    }
}

} // namespace

std::string InterfaceDataQuote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        AppendEscaped(out, static_cast<unsigned char>(c));
    out += '"';
    return out;
}

bool InterfaceDataText(LuaState* L, std::string& text)
{
    const LuaValue& table = L->GlobalValue("InterfaceData");
    if (!table.IsTable())
        return false;
    text.clear();
    LuaValue key;
    LuaValue value;
    while (table.t->Next(key, value)) {
        std::string value_text;
        if (!key.IsString() || !ValueText(value, value_text))
            continue;
        text += "InterfaceData[";
        text += InterfaceDataQuote(std::string(key.s->bytes, key.s->length));
        text += "]=";
        text += value_text;
        text += "\r\n";
    }
    return true;
}

void WriteInterfaceData(LuaState* L, const std::string& folder)
{
    std::string text;
    if (!InterfaceDataText(L, text))
        return;
    std::string error;
    if (!platform::replace_file(folder + "\\" + kFileName, text, &error))
        log_failure("InterfaceData.dat not saved: " + error);
}

// Each line is its own chunk: a damaged line costs only its own entry, and no
// chunk holds more than one entry's constants however many entries there are.
void ReadInterfaceData(LuaState* L, const std::string& folder)
{
    std::string text;
    if (!stx::file::read_all(folder + "\\" + kFileName, text) &&
        !stx::file::read_all(kFileName, text))
        return;
    const int top = L->GetTop();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        L->RunString(line.c_str(), kFileName);
        L->SetTop(top);
    }
}

bool InterfaceDataDueAtStep(uint32_t step_counter)
{
    return step_counter % 120 == 0;
}

void SaveInterfaceDataAtStep(uint32_t step_counter)
{
    LuaState& L = main_script_state();
    if (InterfaceDataDueAtStep(step_counter) && L.g) // not before the state is open
        WriteInterfaceData(&L, engine().user_folder);
}
