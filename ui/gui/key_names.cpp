/*
 * Translates between key codes and script names through two maps filled together from one list.
 * Both directions ask the maps first and fall back to single characters, so code 32 gives "SPACE"
 * and not a blank.
 */
#include "ui/gui/key_names.h"

#include <map>
#include <utility>

#include "platform/win32_types.h"
#include "util/string_functions.h"

namespace {

struct key_tables {
    std::map<int32_t, std::string> names;
    std::map<std::string, int32_t> codes;

    key_tables()
    {
        const std::pair<const char*, int32_t> fixed[] = {
            {"LEFT", key_special_base + VK_LEFT},     {"UP", key_special_base + VK_UP},
            {"RIGHT", key_special_base + VK_RIGHT},   {"DOWN", key_special_base + VK_DOWN},
            {"DELETE", key_special_base + VK_DELETE}, {"BACK", VK_BACK},
            {"ENTER", VK_RETURN},                     {"TAB", VK_TAB},
            {"ESC", key_special_base + VK_ESCAPE},    {"PAUSE", key_special_base + VK_PAUSE},
            {"CUT", key_cut},                         {"COPY", key_copy},
            {"PASTE", key_paste},                     {"PAGEUP", key_special_base + VK_PRIOR},
            {"PAGEDOWN", key_special_base + VK_NEXT}, {"HOME", key_special_base + VK_HOME},
            {"END", key_special_base + VK_END},       {"SPACE", VK_SPACE},
        };
        for (const auto& [name, code] : fixed)
            add(name, code);
        // Names F1 to F9: i = 8 gives "F9". Higher function keys have no entry; their codes lie
        // above 255, so they give "".
        for (int i = 0; i < 9; ++i)
            add("F" + std::to_string(i + 1), key_special_base + VK_F1 + i);
        for (int i = 0; i < 10; ++i)
            add("CON" + std::to_string(i), key_ctrl_digit_base + i);
    }

    // Fills both directions at once to keep them inverse; a repeated name or code would overwrite
    // the earlier entry.
    void add(const std::string& name, int32_t code)
    {
        names[code] = name;
        codes[name] = code;
    }
};

const key_tables& tables()
{
    // Built at the first call; the language makes this initialisation happen once even with
    // several threads.
    static const key_tables instance;
    return instance;
}

} // namespace

std::string KeyNameFromCode(int32_t code)
{
    const key_tables& t = tables();
    if (auto it = t.names.find(code); it != t.names.end())
        return it->second;
    // Runs after the table lookup, which has already answered for named codes below 32 such as
    // TAB.
    if (code < 32 || code > 255)
        return "";
    char c = static_cast<char>(code);
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

int32_t KeyCodeFromName(const std::string& name)
{
    const key_tables& t = tables();
    const std::string upper = stx::to_upper(name);
    if (auto it = t.codes.find(upper); it != t.codes.end())
        return it->second;
    if (upper.size() == 1)
        return static_cast<signed char>(upper[0]);
    return -1;
}
