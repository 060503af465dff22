// The GUI's script types and globals in the interface's script state, and the
// script forms every GUI type reads.
//
// The sixteen types are registered in their fixed order (their tags are the
// same in every interface state): "GUIWindow", the eleven control types with
// "GUIList_Entries" among them, "GUIManager", "GUITexture" and "GUIFont".
// Window and control values carry ids and are looked up again in the current
// manager at every use, so a value outlives its window or control harmlessly;
// texture and font values carry addresses (both live until the renderer's
// take-down, after the interface).
#pragma once

#include <array>
#include <cstdint>

class GUIControl;
class GUIManager;
class GUIWindow;
class LuaState;
class dxfont;
struct LuaValue;

inline constexpr char gui_window_type[] = "GUIWindow";
inline constexpr char gui_button_type[] = "GUIButton";
inline constexpr char gui_edit_type[] = "GUIEdit";
inline constexpr char gui_multiline_edit_type[] = "GUIMultilineEdit";
inline constexpr char gui_check_box_type[] = "GUICheckBox";
inline constexpr char gui_static_text_type[] = "GUIStaticText";
inline constexpr char gui_static_image_type[] = "GUIStaticImage";
inline constexpr char gui_shape_type[] = "GUIShape";
inline constexpr char gui_progress_bar_type[] = "GUIProgressBar";
inline constexpr char gui_list_type[] = "GUIList";
inline constexpr char gui_list_entries_type[] = "GUIList_Entries";
inline constexpr char gui_drop_box_type[] = "GUIDropBox";
inline constexpr char gui_texture_type[] = "GUITexture";
inline constexpr char gui_font_type[] = "GUIFont";

// The handle types, the globals "GUIManager", "LoadFont", "RelAlign" and "ClickType".
void GUIRegisterScriptAPI(LuaState* L, GUIManager& manager);

// The window a "GUIWindow" receiver (stack slot 1) names, else the self-type error; a window
// that is gone raises "Attempt to access already destroyed GUIWindow".
GUIWindow& GUICheckWindow(LuaState* L);
// The control a receiver of any control type names, else the self-type error naming
// "GUIControl"; a control that is gone raises "Attempt to access already destroyed GUIControl".
GUIControl& GUICheckControl(LuaState* L);

// A handle of the control type named type_name carrying the control's id.
void GUIPushControl(LuaState* L, const GUIControl& control, const char* type_name);
// A "GUITexture" value of the texture, nil for none.
void GUIPushTexture(LuaState* L, class GTexture* texture);
// The font of a "GUIFont" value, null for any other value.
dxfont* GUIFontOf(LuaState* L, const LuaValue& value);

// Script truth: a boolean is itself, nil is false, every other value true (0 and "" too).
bool GUITruth(const LuaValue& value);
// Entries 1 to 4 of a table; an entry that is not a number counts as 0, a value that is not a
// table gives (0, 0, 0, 0).
std::array<float, 4> GUIColorFromValue(const LuaValue& value);
// A number truncated toward zero and held to the int range (NaN 0); any other value 0.
int32_t GUIIntFromValue(const LuaValue& value);

// Registration of the window and control types (gui_window_script.cpp, gui_control_script.cpp).
void GUIRegisterWindowType(LuaState* L);
void GUIRegisterControlTypes(LuaState* L);
// The manager's "CreateWindow".
int GUIScript_CreateWindow(LuaState* L, GUIManager& manager, class LuaArgs& a);

// Arguments of the constructors, read at the cursor: a "GUIFont" value (else the argument type
// error), a table kept for reading later (else the argument type error), four numbers.
dxfont* GUIFontArgument(LuaState* L, class LuaArgs& a);
LuaValue GUITableArgument(class LuaArgs& a);
std::array<float, 4> GUIColorArguments(class LuaArgs& a);

// Each control type's own members and window constructors, beside the control.
void GUIRegisterButtonType(LuaState* L); // gui_button_script.cpp
int GUIScript_CreateButton(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterEditType(LuaState* L); // gui_edit_script.cpp
int GUIScript_CreateEdit(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterMultilineEditType(LuaState* L); // gui_multiline_edit_script.cpp
int GUIScript_CreateMultilineEdit(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterCheckBoxType(LuaState* L); // gui_check_box_script.cpp
int GUIScript_CreateCheckBox(LuaState* L, GUIWindow& window, class LuaArgs& a);
int GUIScript_CreateRadial(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterStaticTextType(LuaState* L); // gui_static_text_script.cpp
int GUIScript_CreateStaticText(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterStaticImageType(LuaState* L); // gui_static_image_script.cpp
int GUIScript_CreateStaticImage(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterShapeType(LuaState* L); // gui_shape_script.cpp
int GUIScript_CreateShape(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterProgressBarType(LuaState* L); // gui_progress_bar_script.cpp
int GUIScript_CreateProgressBar(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterListType(LuaState* L); // gui_list_script.cpp: "GUIList", then "GUIList_Entries"
int GUIScript_CreateList(LuaState* L, GUIWindow& window, class LuaArgs& a);
void GUIRegisterDropBoxType(LuaState* L); // gui_drop_box_script.cpp
int GUIScript_CreateDropBox(LuaState* L, GUIWindow& window, class LuaArgs& a);
