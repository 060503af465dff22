/*
 * Provides the Win32 global-memory and clipboard calls over either SDL's clipboard or a string
 * kept in this process. Text is held as UTF-8: SetClipboardData extracts it from a block and
 * GetClipboardData builds a new block from it. Blocks from GlobalAlloc are tracked in
 * live_blocks() and belong to the caller until freed or given to the clipboard; blocks from
 * GetClipboardData belong to the clipboard and last until CloseClipboard. Setting, getting and
 * emptying need a successful OpenClipboard first, while asking for a format does not.
 */
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl_window.h"

struct HANDLE__ {
    std::vector<unsigned char> bytes;
};

namespace {

struct clipboard_state {
    bool open = false;
    // Kept apart from text because an empty string that was set still counts as held.
    bool held = false;       // headless: whether text is held
    std::string text;        // headless: the held text, UTF-8
    std::vector<std::unique_ptr<HANDLE__>> answered; // blocks GetClipboardData handed out
};

clipboard_state& state()
{
    static clipboard_state s;
    return s;
}

// Handles are looked up here by pointer value before they are followed, so an unknown or freed one
// is not dereferenced.
std::set<HANDLE__*>& live_blocks()
{
    static std::set<HANDLE__*> blocks;
    return blocks;
}

bool is_live(HGLOBAL block) { return block && live_blocks().count(block) != 0; }

// Invalid bytes and truncated sequences become U+FFFD, one per byte.
std::u16string utf16_of_utf8(const std::string& text)
{
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        uint32_t c = *p;
        // The lead byte tells how many bytes follow; a stray continuation byte, or 0xF8 and above,
        // gives -1.
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        bool ok = more >= 0 && end - p > more;
        if (ok) {
            // Keeps the payload bits of the lead byte; each continuation adds six. E2 82 AC goes
            // 0x02, 0x82, 0x20AC.
            c = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
            for (int i = 1; i <= more && ok; ++i) {
                ok = (p[i] & 0xC0) == 0x80;
                c = (c << 6) | (p[i] & 0x3F);
            }
            // The smallest value each length may encode, which refuses overlong forms such as C0
            // 80. Surrogates and values above 0x10FFFF are refused too.
            const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
            ok = ok && c >= least[more] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (!ok) {
            out.push_back(u'\xFFFD');
            // Only one byte is skipped, so a good character after a broken lead survives: C3 41
            // gives U+FFFD and then "A".
            ++p;
            continue;
        }
        p += more + 1;
        if (c >= 0x10000) {
            // Splits the 20 bits left after the subtraction: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void append_utf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Lone surrogates become U+FFFD.
std::string utf8_of_utf16(const char16_t* units, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // A high surrogate counts only with a low one right behind it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. The extra step of i consumes the second unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

bool held_text(std::string& text)
{
    if (!platform::detail::window_backend()) {
        text = state().text;
        return state().held;
    }
    if (!SDL_HasClipboardText())
        return false;
    // SDL hands over an allocated copy, which must go back through SDL_free once copied.
    char* got = SDL_GetClipboardText();
    if (!got)
        return false;
    text = got;
    SDL_free(got);
    return true;
}

void hold_text(const std::string& text)
{
    if (platform::detail::window_backend()) {
        // c_str() loses nothing here, since text_of_block stops at the first zero.
        SDL_SetClipboardText(text.c_str());
        return;
    }
    state().text = text;
    state().held = true;
}

// The bytes up to the first zero byte (CF_TEXT) or zero unit (CF_UNICODETEXT).
std::string text_of_block(UINT format, const HANDLE__& block)
{
    const auto& b = block.bytes;
    // CF_TEXT bytes are taken as UTF-8 unchanged, with no code page conversion.
    if (format == CF_TEXT) {
        size_t n = 0;
        while (n < b.size() && b[n] != 0)
            ++n;
        return std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::u16string units;
    // Units are stored low byte first. A block without a terminator ends at its size, and an odd
    // last byte is ignored.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const char16_t u = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        if (u == 0)
            break;
        units.push_back(u);
    }
    return utf8_of_utf16(units.data(), units.size());
}

} // namespace

HGLOBAL GlobalAlloc(UINT, size_t bytes)
{
    // Zero-filled whatever the flags, so text shorter than the block is terminated even if the
    // caller writes no zero.
    auto* block = new HANDLE__{std::vector<unsigned char>(bytes, 0)};
    live_blocks().insert(block);
    return block;
}

void* GlobalLock(HGLOBAL block)
{
    if (is_live(block))
        return block->bytes.data();
    // Blocks handed out by GetClipboardData are not live blocks, yet must be readable too.
    for (const auto& kept : state().answered)
        if (kept.get() == block)
            return block->bytes.data();
    return nullptr;
}

BOOL GlobalUnlock(HGLOBAL) { return FALSE; } // no lock count: FALSE means "unlocked", as on Windows

size_t GlobalSize(HGLOBAL block)
{
    if (is_live(block))
        return block->bytes.size();
    for (const auto& kept : state().answered)
        if (kept.get() == block)
            return block->bytes.size();
    return 0;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    // Returning the handle signals failure, null success. A block from GetClipboardData ends up
    // here as well and stays with the clipboard.
    if (!is_live(block))
        return block;
    live_blocks().erase(block);
    delete block;
    return nullptr;
}

BOOL OpenClipboard(HWND)
{
    if (state().open)
        return FALSE;
    state().open = true;
    return TRUE;
}

BOOL CloseClipboard()
{
    if (!state().open)
        return FALSE;
    state().open = false;
    // Destroys the blocks handed out since opening, so callers must copy what they got from
    // GlobalLock before closing.
    state().answered.clear();
    return TRUE;
}

BOOL EmptyClipboard()
{
    if (!state().open)
        return FALSE;
    if (platform::detail::window_backend()) {
        SDL_SetClipboardText("");
    } else {
        state().text.clear();
        state().held = false;
    }
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE block)
{
    // A refused block remains the caller's to free.
    if (!state().open || (format != CF_TEXT && format != CF_UNICODETEXT) || !is_live(block))
        return nullptr;
    hold_text(text_of_block(format, *block));
    GlobalFree(block); // the clipboard owns it now and keeps its text
    // The block is already deleted, so the result only signals success and must not be followed.
    return block;
}

HANDLE GetClipboardData(UINT format)
{
    std::string text;
    if (!state().open || (format != CF_TEXT && format != CF_UNICODETEXT) || !held_text(text))
        return nullptr;
    auto block = std::make_unique<HANDLE__>();
    if (format == CF_TEXT) {
        block->bytes.assign(text.begin(), text.end());
        block->bytes.push_back(0);
    } else {
        // Low byte first, then a two-byte terminator: "A" becomes 41 00 00 00.
        for (char16_t u : utf16_of_utf8(text)) {
            block->bytes.push_back(static_cast<unsigned char>(u & 0xFF));
            block->bytes.push_back(static_cast<unsigned char>(u >> 8));
        }
        block->bytes.push_back(0);
        block->bytes.push_back(0);
    }
    // Moving the owner does not move the block, so handles given out earlier stay valid when the
    // vector grows.
    state().answered.push_back(std::move(block));
    return state().answered.back().get();
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    std::string text;
    // Both formats are available together, because either can be built from the same held text.
    return (format == CF_TEXT || format == CF_UNICODETEXT) && held_text(text) ? TRUE : FALSE;
}
