// What the single-line and the multi-line edit share: their text as code
// points, the key gate that asks the script first, and the clipboard.
//
// Edits hold their text as code points and keep the UTF-8 form beside it for
// the font; bytes that are not UTF-8 become U+FFFD when they enter, so the
// font never meets text it cannot measure.
#pragma once

#include <cstdint>
#include <string>

#include "script/object_ref.h"
#include "ui/gui/key_names.h"

class GUIControl;
class LuaState;

// Keys of the edits.
constexpr int32_t gui_key_back = 8;
constexpr int32_t gui_key_enter = 13;
constexpr int32_t gui_key_left = 0x10025;
constexpr int32_t gui_key_up = 0x10026;
constexpr int32_t gui_key_right = 0x10027;
constexpr int32_t gui_key_down = 0x10028;
constexpr int32_t gui_key_delete = 0x1002E;

// The codes the edits insert when typed: white space 9 to 13 and 32 to 126.
inline bool GUIIsTypedCharacter(int32_t code) { return (code >= 9 && code <= 13) || (code >= 32 && code <= 126); }

// UTF-8 decoded; each byte of an invalid or cut sequence becomes U+FFFD.
std::u32string GUIDecodeUTF8(const std::string& bytes);
std::string GUIEncodeUTF8(const std::u32string& text, size_t from = 0, size_t count = std::u32string::npos);

// The key gate: with a handler and a key name, OnKeyPressed(control, name) decides, and only
// false or nil let the key act; a handler that fails lets it act too, as if none were set.
// False also when the handler closed the control (nothing of it may be touched then).
bool GUIAskKeyPressed(LuaState* L, GUIControl& control, const CLuaObjectRef& handler, int32_t code);
// Whether the control with that id is still this one.
bool GUIControlAlive(const GUIControl* control, uint32_t id);

// The text as CF_TEXT (its UTF-8 bytes and a closing zero); silent when the clipboard is busy.
void GUICopyToClipboard(const std::string& utf8);
// The clipboard's text, UTF-8 (CF_UNICODETEXT converted); false when there is none or the
// clipboard is busy.
bool GUIPasteFromClipboard(std::string& utf8);
// The clipboard's CF_TEXT bytes up to the first zero; false when there are none or the
// clipboard is busy.
bool GUIPasteBytesFromClipboard(std::string& bytes);

// The keys both edits take alike. While InputLocked, only the keys Edit::WorksLocked names and
// Copy act; the typed characters (but those Edit::OwnsKey claims) go through InsertChar, which asks
// the gate itself; every other key asks the gate, then Backspace, Delete, Cut, Copy and Paste act
// here and the rest go to Edit::OwnKey.
template <class Edit>
void GUIEditKey(Edit& e, LuaState* L, int32_t code, bool shift)
{
    if (e.InputLocked && !Edit::WorksLocked(code) && code != key_copy)
        return;
    if (!Edit::OwnsKey(code) && GUIIsTypedCharacter(code)) {
        e.InsertChar(L, static_cast<uint32_t>(code));
        return;
    }
    if (!GUIAskKeyPressed(L, e, e.OnKeyPressed, code))
        return;
    switch (code) {
    case gui_key_back:
        e.Backspace();
        break;
    case gui_key_delete:
        e.DeleteForward();
        break;
    case key_cut: {
        const bool had = e.HasSelection();
        e.CopyToClipboard();
        if (had)
            e.DeleteForward();
        break;
    }
    case key_copy:
        e.CopyToClipboard();
        break;
    case key_paste:
        e.PasteFromClipboard(L);
        break;
    default:
        e.OwnKey(L, code, shift); // or the gate only
        break;
    }
}
