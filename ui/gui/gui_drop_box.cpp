/*
 * Shows the selected entry's text and an arrow in a one-line box, and opens a hidden list control
 * below it on a click. Box and list are separate controls of one window and know each other only
 * by id, so the box looks its list up before each use and copes when it is gone. Create ties the
 * two together, Click shows and focuses the list, Tick keeps it in place and the destructor
 * removes it.
 */
#include "ui/gui/gui_drop_box.h"

#include <algorithm>
#include <memory>

#include "render/dxfont.h"
#include "ui/gui/gui_list.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

float F(int32_t v) { return static_cast<float>(v); }

// Without a font this is 0, which leaves a box 8 pixels high.
int32_t FontHeight(const dxfont* font) { return font ? static_cast<int32_t>(font->height) : 0; }

} // namespace

GUIDropBox::GUIDropBox(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                       int32_t depth_pos, int32_t width, dxfont* font)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width, 0), font(font)
{
    height = FontHeight(font) + 8;
}

GUIDropBox& GUIDropBox::Create(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align,
                               int32_t vertical_align, int32_t depth_pos, int32_t width, const GUIColor& background,
                               const GUIColor& border, const GUIColor& scroll_bar_color, const GUIColor& text_color,
                               dxfont* font)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<GUIDropBox> box(
        new GUIDropBox(window, x, y, horizontal_align, vertical_align, depth_pos, width, font));
    box->background_color = background;
    box->border_color = border;
    box->scroll_bar_color = scroll_bar_color;
    box->text_color = text_color;
    auto list = std::make_unique<GUIList>(window, x, y + box->height, horizontal_align, vertical_align,
                                          list_depth_pos, width, 4 * FontHeight(font) + 4, background, border,
                                          scroll_bar_color, text_color, font);
    list->Visible = false;
    list->owner_drop_box = box->Id();
    // The list goes in first: its id must be stored before the box is moved into the window, which
    // empties this pointer.
    box->list_id_ = window.AddControl(std::move(list)).Id();
    return static_cast<GUIDropBox&>(window.AddControl(std::move(box)));
}

GUIDropBox::~GUIDropBox()
{
    // Taking it out clears the window's pressed, hovered and focused ids that name it. A list
    // that close processing took out already is not ours to delete.
    if (GUIList* list = List())
        Window().TakeControl(*list).reset();
}

GUIList* GUIDropBox::List() const { return dynamic_cast<GUIList*>(Window().FindOwnControl(list_id_)); }

void GUIDropBox::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_drop_box_type); }

void GUIDropBox::Open(LuaState* L, GUIList& list)
{
    list.Visible = true;
    // Ten entries with HeightInLines 4 give 4 rows, and a RowHeight of 16 then a height of 72; a
    // negative HeightInLines gives 0 rows and height 8.
    list.rows = std::max(0, std::min(list.EntryCount(), HeightInLines));
    list.height = list.rows * list.RowHeight() + 8;
    Window().SetFocusedControl(L, &list);
}

void GUIDropBox::Click(LuaState* L, const GUIClickEvent& e)
{
    const bool inside = e.cursor_x >= 0 && e.cursor_x < width && e.cursor_y >= 0 && e.cursor_y < height;
    if (inside && Enabled) {
        // A press only sets the pressed look; other click kinds inside open the list, so a plain
        // click opens it on release.
        if (e.kind == GUIClick_LeftDown)
            pressed = true;
        else if (GUIList* list = List())
            Open(L, *list);
    }
    if (e.kind == GUIClick_LeftUp || e.kind == GUIClick_LeftDouble)
        pressed = false;
}

void GUIDropBox::MouseOver(LuaState* L, int32_t rx, int32_t ry)
{
    arrow_hovered = rx >= width - 15 && rx < width && ry >= 0 && ry < height;
    GUIControl::MouseOver(L, rx, ry); // its handler may close the box: nothing after it
}

void GUIDropBox::MouseNotOver(LuaState* L)
{
    arrow_hovered = false;
    GUIControl::MouseNotOver(L);
}

void GUIDropBox::Tick(float seconds)
{
    // The base goes first because completing a move changes x and y; until then they keep their
    // old values and the list stays there.
    GUIControl::Tick(seconds);
    if (GUIList* list = List()) {
        list->x = x;
        list->y = y + height;
    }
}

void GUIDropBox::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, bool)
{
    const int32_t right = x + width;
    const int32_t bottom = y + height;
    context.AddColoredQuad(F(x), F(y), F(right), F(bottom), depth, background_color);
    context.AddOutline(F(x), F(y), F(right), F(bottom), depth + 5, border_color);
    const GUIList* list = List();
    const GUIListEntry* entry = list ? list->SelectedEntry() : nullptr;
    if (font && entry && !entry->text.empty() && entry->drawable) {
        // The 24 pixels kept free cover the text's left offset of 4 and the arrow's 15, with 5 to
        // spare.
        const int32_t count = font->fit_count(entry->text, 0, width - 24);
        context.AddTextRange(*font, entry->text, 0, count, F(x + 4), F(y + 4), depth + 2, entry->colours,
                             text_color[3]);
    }
    if (!Enabled)
        return;
    // Pressed wins over hovered; the value is the left edge of a 16 wide texture column.
    const int32_t s = pressed ? 32 : arrow_hovered ? 16 : 0;
    context.AddTexturedQuad(context.Standard(GUIRenderContext::ScrollBar), F(right - 15), F(y), F(right), F(bottom),
                            depth + 2, F(s), 47.0f, F(s + 16), 64.0f, scroll_bar_color, false);
}
