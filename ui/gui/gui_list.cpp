#include "ui/gui/gui_list.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/records/user_file_name.h"
#include "platform/window.h"
#include "render/dxfont.h"
#include "render/raster.h"
#include "script/state.h"
#include "script/table.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"
#include "ui/gui/span_markup.h"
#include "util/pack_manager.h"
#include "util/path.h"
#include "util/string_utf8.h"

namespace {

// Text starts this far right of and below the control's corner.
constexpr int32_t inset = 4;
// Resolutions lower than this are not offered.
constexpr int32_t lowest_offered_height = 480;

float F(int32_t v) { return static_cast<float>(v); }

int32_t Clamp64(int64_t v, int64_t low, int64_t high) { return static_cast<int32_t>(std::clamp(v, low, high)); }

// The display sizes of the output that holds the window, else steps of the desktop mode.
std::set<std::pair<int, int>> DisplaySizes()
{
    if (raster.device && raster.device->swap_chain)
        if (std::shared_ptr<dxoutput> output = raster.device->swap_chain->get_containing_output())
            return output->get_resolutions();
    int w = 0;
    int h = 0;
    platform::detail::primary_display_size(w, h);
    std::set<std::pair<int, int>> sizes;
    for (int k = 1; k <= 8; ++k)
        if (static_cast<int64_t>(k) * h >= 4800)
            sizes.emplace(k * w / 8, k * h / 8);
    return sizes;
}

} // namespace

bool DecodesAsUtf8(const std::string& text)
{
    try {
        const char* end = text.data() + text.size();
        for (stx::string_utf8::iterator i(text, 0); i.position() < end; ++i)
            static_cast<void>(*i);
    } catch (const stx::string_utf8::encoding_error&) {
        return false;
    }
    return true;
}

bool GUIIsSearchPatternInside(const std::string& pattern) { return IsNameInsideFolder(pattern); }

GUIList::GUIList(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                 int32_t depth_pos, int32_t width, int32_t height, const GUIColor& background,
                 const GUIColor& border, const GUIColor& scroll_bar_color, const GUIColor& text_color,
                 dxfont* font)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width, height),
      background_color(background), border_color(border), text_color(text_color), font(font)
{
    scroll_bar.tint = scroll_bar_color;
    if (font && font->height != 0) {
        rows = std::max(0, height / RowHeight()); // a height below 0 holds no row
        this->height = rows * RowHeight() + 2 * inset;
    }
}

int32_t GUIList::RowHeight() const { return font ? static_cast<int32_t>(font->height) + 1 : 1; }

GUIScrollFractions GUIList::Fractions() const { return GUIScrollFractionsOf(rows, first_row, EntryCount()); }

void GUIList::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_list_type); }

// --- entries ---------------------------------------------------------------------------------------

void GUIList::AddEntry(const std::string& markup, CLuaObjectRef data)
{
    GUIListEntry entry;
    GUINamedSpanMap spans; // names are of no use in a list
    ParseSpanMarkup(markup, {text_color[0], text_color[1], text_color[2]}, entry.text, entry.colours, spans);
    entry.data = std::move(data);
    entry.drawable = DecodesAsUtf8(entry.text);
    entries.push_back(std::move(entry));
    scroll_bar_shown = rows < EntryCount();
}

void GUIList::RemoveEntry(int32_t index)
{
    if (static_cast<uint32_t>(index) >= entries.size())
        return;
    entries.erase(entries.begin() + index);
    scroll_bar_shown = rows < EntryCount();
}

void GUIList::Clear()
{
    entries.clear();
    scroll_bar_shown = false;
    selected = 0;
    first_row = 0;
}

void GUIList::Sort()
{
    // std::string compares its bytes as unsigned, a prefix first; stable so that a sort gives the
    // same order on every machine.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const GUIListEntry& a, const GUIListEntry& b) { return a.text < b.text; });
}

const GUIListEntry* GUIList::SelectedEntry() const
{
    return static_cast<uint32_t>(selected) < entries.size() ? &entries[static_cast<size_t>(selected)] : nullptr;
}

bool GUIList::SelectByText(const std::string& text)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].text == text) {
            selected = static_cast<int32_t>(i);
            return true;
        }
    return false;
}

void GUIList::FillFromTable(LuaState* L, const LuaTable& table)
{
    LuaValue key;
    LuaValue value;
    while (table.Next(key, value)) {
        std::string text;
        if (key.IsString()) {
            text.assign(key.s->bytes, key.s->length);
        } else if (key.IsNumber()) {
            LuaValue formatted = key;
            text = L->g->NumberToString(&formatted);
        }
        AddEntry(text, L->MakeObjectRef(value));
    }
}

void GUIList::FillFromFileSearch(LuaState* L, const std::string& pattern)
{
    // Patterns come from interface scripts, which may show only what the game ships.
    if (GUIIsSearchPatternInside(pattern))
        for (const auto& [name, is_folder] : CPackManager::FindFiles(pattern))
            if (!is_folder)
                AddEntry(stx::path::stem(name), L->MakeObjectRef(L->StringValue(name)));
    Sort();
}

void GUIList::FillFromResolutions(LuaState* L)
{
    const std::set<std::pair<int, int>> sizes = DisplaySizes();
    int32_t current_w = -1;
    int32_t current_h = -1;
    if (raster.device && raster.device->swap_chain) {
        current_w = raster.device->swap_chain->width;
        current_h = raster.device->swap_chain->height;
    }
    int32_t added = 0;
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        const auto [w, h] = *it;
        if (h < lowest_offered_height)
            continue;
        if (w == current_w && h == current_h)
            selected = added;
        LuaStackGuard guard(L);
        L->PushNewTable().SetNumber("Width", F(w)).SetNumber("Height", F(h));
        AddEntry(std::to_string(w) + "x" + std::to_string(h), L->GetObjectRef(L->GetTop()));
        ++added;
    }
}

void GUIList::SetHeightInLines(int32_t n)
{
    rows = std::max(1, n);
    height = static_cast<int32_t>(std::min<int64_t>(int64_t{rows} * RowHeight() + 2 * inset, INT32_MAX));
}

// --- selection -------------------------------------------------------------------------------------

void GUIList::FireSelectionChanged(LuaState* L)
{
    GUICallHandler(L, OnSelectionChanged, "OnSelectionChanged", [this](LuaState* S) { PushSelf(S); });
}

bool GUIList::StillHere(GUIWindow& window, uint32_t id) const { return window.FindOwnControl(id) == this; }

bool GUIList::SelectRow(LuaState* L, int32_t k, bool always)
{
    const int32_t row = Clamp64(int64_t{first_row} + k, INT32_MIN, INT32_MAX);
    if (!always && selected == row)
        return true;
    selected = row;
    GUIWindow& window = Window();
    const uint32_t id = Id();
    FireSelectionChanged(L);
    return StillHere(window, id);
}

void GUIList::SimulateScroll(LuaState* L, int32_t n)
{
    if (entries.empty())
        return;
    selected = Clamp64(int64_t{selected} + n, 0, EntryCount() - 1);
    FireSelectionChanged(L);
}

void GUIList::GiveFocusToOwner(LuaState* L)
{
    if (GUIControl* owner = Window().FindOwnControl(owner_drop_box))
        Window().SetFocusedControl(L, owner);
}

int32_t GUIList::RowAt(int32_t y) const
{
    if (y < inset)
        return -1;
    const int32_t k = (y - inset) / RowHeight();
    return k < rows && int64_t{first_row} + k < EntryCount() ? k : -1;
}

// --- input -----------------------------------------------------------------------------------------

void GUIList::Click(LuaState* L, const GUIClickEvent& e)
{
    if (scroll_bar_shown) {
        GUIClickEvent bar_event = e;
        bar_event.cursor_x -= width - GUIScrollBar::width;
        const GUIScrollBar::ClickAnswer answer = scroll_bar.Click(bar_event, height, Fractions());
        if (answer.hit) {
            if (answer.up_released) {
                if (first_row > 0)
                    --first_row;
            } else if (answer.down_released && int64_t{first_row} + rows < EntryCount()) {
                ++first_row;
            }
            return;
        }
    }
    const int32_t right = width - (scroll_bar_shown ? 20 : inset);
    if (e.cursor_x < inset || e.cursor_x >= right || e.cursor_y < inset || e.cursor_y >= height - inset)
        return;
    const int32_t k = RowAt(e.cursor_y);
    if (k < 0)
        return;
    if (e.kind == GUIClick_LeftDown) {
        SelectRow(L, k, true);
    } else if (e.kind == GUIClick_LeftUp || e.kind == GUIClick_LeftDouble) {
        if (!SelectRow(L, k, false))
            return; // the handler took the list away
        if (owner_drop_box != 0) {
            GiveFocusToOwner(L);
            Visible = false;
        }
    }
}

void GUIList::MouseOver(LuaState*, int32_t rx, int32_t ry)
{
    if (scroll_bar_shown)
        scroll_bar.MouseOver(rx - (width - GUIScrollBar::width), ry, height, Fractions());
}

void GUIList::Drag(LuaState* L, const GUIMoveEvent& e)
{
    if (scroll_bar_shown && scroll_bar.thumb_dragged) {
        const float f = scroll_bar.DragFraction(e, height);
        first_row = GUIScrollBar::RowOfFraction(EntryCount(), f, EntryCount() - rows);
        return;
    }
    if (e.cursor_x < inset || e.cursor_x >= width - inset)
        return;
    const int32_t k = RowAt(e.cursor_y);
    if (k >= 0)
        SelectRow(L, k, false);
}

bool GUIList::Key(LuaState* L, int32_t code, bool, bool)
{
    if (code == key_enter) {
        // The focus change hides the list through its LostFocus.
        if (owner_drop_box != 0)
            GiveFocusToOwner(L);
        return true;
    }
    if (code != key_up && code != key_down)
        return false;
    const bool moves = code == key_up ? selected > 0 : int64_t{selected} < int64_t{EntryCount()} - 1;
    if (moves) {
        selected += code == key_up ? -1 : 1;
        GUIWindow& window = Window();
        const uint32_t id = Id();
        FireSelectionChanged(L);
        if (!StillHere(window, id))
            return true;
    }
    if (selected < first_row)
        first_row = selected;
    if (int64_t{selected} >= int64_t{first_row} + rows)
        first_row = Clamp64(int64_t{selected} - rows + 1, INT32_MIN, INT32_MAX);
    return true;
}

void GUIList::LostFocus(LuaState*)
{
    if (owner_drop_box != 0)
        Visible = false;
}

// --- drawing ---------------------------------------------------------------------------------------

void GUIList::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, bool)
{
    const int32_t right = x + width;
    const int32_t bottom = y + height;
    if (background_color[3] > 0.0f)
        context.AddColoredQuad(F(x), F(y), F(right), F(bottom), depth, background_color);
    if (border_color[3] > 0.0f)
        context.AddOutline(F(x), F(y), F(scroll_bar_shown ? right - 8 : right), F(bottom - 1), depth + 1,
                           border_color);
    if (entries.empty() || !font)
        return;
    const int32_t h = static_cast<int32_t>(font->height);
    if (selected >= first_row && int64_t{selected} < int64_t{first_row} + rows) {
        const int32_t r = y + inset + (selected - first_row) * (h + 1);
        context.AddColoredQuad(F(x + 1), F(r - 1), F(x + width), F(r + h + 1), depth + 2,
                               {1.0f - text_color[0], 1.0f - text_color[1], 1.0f - text_color[2], text_color[3] * 0.5f});
    }
    if (scroll_bar_shown)
        scroll_bar.Draw(context, right - 15, y, depth + 4, height, Fractions());
    const int32_t text_width = width - (scroll_bar_shown ? 24 : 8);
    for (int32_t row = 0; row < rows && int64_t{first_row} + row < EntryCount(); ++row) {
        if (first_row + row < 0)
            continue;
        const GUIListEntry& entry = entries[static_cast<size_t>(first_row + row)];
        if (!entry.drawable)
            continue;
        const int32_t count = font->fit_count(entry.text, 0, text_width);
        context.AddTextRange(*font, entry.text, 0, count, F(x + inset), F(y + inset + row * (h + 1)), depth + 3,
                             entry.colours, text_color[3]);
    }
}
