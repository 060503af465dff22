#include "ui/gui/gui_edit_text.h"

#include <cstring>
#include <vector>

#include "platform/clipboard.h"
#include "script/state.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/key_names.h"
#include "util/string_utf8.h"

std::u32string GUIDecodeUTF8(const std::string& bytes)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    while (p < end) {
        uint32_t c = *p;
        const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        bool ok = more >= 0 && end - p > more;
        if (ok && more > 0) {
            c &= 0x3Fu >> more;
            for (int i = 1; i <= more && ok; ++i) {
                ok = (p[i] & 0xC0) == 0x80;
                c = (c << 6) | (p[i] & 0x3Fu);
            }
            ok = ok && c >= least[more] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(c);
        p += more + 1;
    }
    return out;
}

std::string GUIEncodeUTF8(const std::u32string& text, size_t from, size_t count)
{
    std::string out;
    if (from >= text.size())
        return out;
    const size_t end = count == std::u32string::npos ? text.size() : std::min(text.size(), from + count);
    for (size_t i = from; i < end; ++i)
        stx::string_utf8::append(out, text[i]);
    return out;
}

bool GUIControlAlive(const GUIControl* control, uint32_t id)
{
    GUIManager* manager = GUIManager::Current();
    return manager && manager->FindControl(id) == control;
}

bool GUIAskKeyPressed(LuaState* L, GUIControl& control, const CLuaObjectRef& handler, int32_t code)
{
    const std::string name = KeyNameFromCode(code);
    if (handler.IsEmpty() || name.empty() || !L)
        return true;
    const uint32_t id = control.Id();
    bool refused = false;
    {
        LuaStackGuard guard(L);
        L->PushObjectRef(handler);
        control.PushSelf(L);
        L->PushString(name);
        if (L->CallFunction("OnKeyPressed", 2, 1) == 0) {
            refused = !(L->IsNil(-1) || (L->IsBoolean(-1) && !L->ToBoolean(-1)));
        }
    }
    return !refused && GUIControlAlive(&control, id);
}

void GUICopyToClipboard(const std::string& utf8)
{
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, utf8.size() + 1);
    if (void* bytes = GlobalLock(block)) {
        std::memcpy(bytes, utf8.data(), utf8.size());
        static_cast<char*>(bytes)[utf8.size()] = 0;
        GlobalUnlock(block);
        if (!SetClipboardData(CF_TEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

bool GUIPasteFromClipboard(std::string& utf8)
{
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr))
        return false;
    bool got = false;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* bytes = static_cast<const unsigned char*>(data ? GlobalLock(data) : nullptr);
    const size_t size = data ? GlobalSize(data) : 0;
    if (bytes && size > 1) {
        std::vector<uint16_t> units;
        for (size_t i = 0; i + 1 < size && units.size() < size / 2 - 1; i += 2) {
            const uint16_t u = static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (u == 0)
                break;
            units.push_back(u);
        }
        // Pairs join into one code point; a lone surrogate becomes U+FFFD.
        std::u32string text;
        for (size_t i = 0; i < units.size(); ++i) {
            uint32_t c = units[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
            else if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            text.push_back(c);
        }
        utf8 = GUIEncodeUTF8(text);
        got = true;
    }
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    return got;
}

bool GUIPasteBytesFromClipboard(std::string& bytes)
{
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr))
        return false;
    HANDLE data = GetClipboardData(CF_TEXT);
    const auto* held = static_cast<const char*>(data ? GlobalLock(data) : nullptr);
    const size_t size = data ? GlobalSize(data) : 0;
    if (held) {
        size_t n = 0;
        while (n < size && held[n] != 0)
            ++n;
        bytes.assign(held, n);
        GlobalUnlock(data);
    }
    CloseClipboard();
    return held != nullptr;
}
