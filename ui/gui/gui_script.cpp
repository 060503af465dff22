/*
 * Gives interface scripts the manager object, fonts, texture values and constant tables, and
 * converts Lua values for the GUI's C++ code. GUIRegisterScriptAPI has to run first on a state:
 * LoadFont and GUIPushTexture look their handle tag up by name and push nil when it is not
 * registered. A manager value carries a serial that is looked up at each use, while font and
 * texture values carry plain addresses. The converters at the end raise no error of their own and
 * fall back to null or zero on a value of the wrong type.
 */
#include "ui/gui/gui_script.h"

#include <cmath>
#include <exception>
#include <string>

#include "render/dxfont.h"
#include "render/raster.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "script/handle_names.h"
#include "script/table.h"
#include "ui/gui/gui_manager.h"

namespace {

// Serves as type name, kind and name of the global, so the three cannot drift apart.
constexpr const char* manager_type = "GUIManager";

struct GUIManagerFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GUIManager;
    static constexpr const char* TypeName = manager_type;
    static constexpr const char* Kind = manager_type;
    // Scripts hold the serial instead of a pointer, so each call finds its manager anew.
    static GUIManager* Find(uint32_t serial) { return GUIManager::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(GUIManager*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
    static constexpr bool NumberKeysAsText = true;
};

// Fonts live in the font manager until the renderer's take-down; their values carry addresses.
struct GUIFontFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = dxfont;
    static constexpr const char* TypeName = gui_font_type;
    static constexpr const char* Kind = gui_font_type;
    // The address is cast back without any lookup, so a font must outlive every script value that
    // names it.
    static dxfont* Find(uint64_t address) { return reinterpret_cast<dxfont*>(static_cast<uintptr_t>(address)); }
    static const CLuaObjectRef* CustomPropertiesOf(dxfont*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
    static constexpr bool NumberKeysAsText = true;
    static constexpr bool AddressPayload = true;
};

} // namespace

// These specialisations tie a method's receiver type to its family. They stand outside the unnamed
// namespace because a template is specialised in a namespace enclosing it, and before the bindings
// that use them.
template <>
struct LuaSelf<GUIManager> : LuaFamilySelf<GUIManagerFamily> {};
template <>
struct LuaSelf<dxfont> : LuaFamilySelf<GUIFontFamily> {};

namespace {

// A Handle value or a value of an engine type, carrying an id that lookup finds.
template <class Lookup>
bool NamesLive(const LuaValue& value, Lookup lookup)
{
    // The handle test comes first, since the payload is only an id in a handle; nil, numbers and
    // strings answer false without a lookup.
    return value.IsHandleValue() && lookup(value.u) != nullptr;
}

int Script_IsValidWindow(LuaState* L, GUIManager& self, LuaArgs& a)
{
    // The count leaves out the receiver, as the Count(0) in Script_GetTextHeight shows.
    a.Count(1);
    L->PushBoolean(NamesLive(a.Value(), [&self](uint32_t id) { return self.FindWindow(id); }));
    return 1;
}

int Script_IsValidControl(LuaState* L, GUIManager& self, LuaArgs& a)
{
    a.Count(1);
    L->PushBoolean(NamesLive(a.Value(), [&self](uint32_t id) { return self.FindControl(id); }));
    return 1;
}

int Script_GetTextWidth(LuaState* L, dxfont& self, LuaArgs& a)
{
    a.Count(1);
    const std::string text(a.String());
    int32_t width = 0;
    // Measuring may throw, and the C++ exception must not pass through the Lua call, so it becomes
    // a script error.
    try {
        width = self.text_width(text);
    } catch (const std::exception&) {
        L->RaiseError("exception");
    }
    L->PushNumber(static_cast<float>(width));
    return 1;
}

int Script_GetTextHeight(LuaState* L, dxfont& self, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(static_cast<float>(self.height));
    return 1;
}

// LoadFont(file name): the shared font of that file, nil when it cannot be had.
int LoadFont(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string file(a.String());
    dxfont* font = nullptr;
    // A font that cannot be loaded makes Get throw; turning that into null lets the script test
    // for nil instead of failing.
    try {
        font = &raster.font_manager.Get(file);
    } catch (const std::exception&) {
        font = nullptr;
    }
    // A negative tag means the font type is not registered in this state.
    const int tag = LuaFindHandleTag(L, gui_font_type);
    if (!font || tag < 0)
        L->PushNil();
    else
        L->PushHandle(reinterpret_cast<uintptr_t>(font), tag);
    return 1;
}

// Each global is made by pushing its name, then its value, then calling SetGlobal, which takes
// both; swapping the pushes would break it.
void SetAlignmentGlobals(LuaState* L)
{
    L->PushCString("RelAlign");
    // The two axes share numbers: 0 is the left or top edge, 1 the right or bottom, 2 the centre,
    // so a value only has meaning together with its axis.
    L->PushNewTable()
        .SetNumber("ToLeft", 0.0f)
        .SetNumber("ToRight", 1.0f)
        .SetNumber("ToTop", 0.0f)
        .SetNumber("ToBottom", 1.0f)
        .SetNumber("ToCenter", 2.0f);
    L->SetGlobal();

    L->PushCString("ClickType");
    // Taken from the C++ constants, so scripts compare against the same kinds that
    // GUIScrollBar::Click tests.
    L->PushNewTable()
        .SetNumber("LeftDown", GUIClick_LeftDown)
        .SetNumber("RightDown", GUIClick_RightDown)
        .SetNumber("MiddleDown", GUIClick_MiddleDown)
        .SetNumber("LeftUp", GUIClick_LeftUp)
        .SetNumber("RightUp", GUIClick_RightUp)
        .SetNumber("MiddleUp", GUIClick_MiddleUp)
        .SetNumber("LeftDouble", GUIClick_LeftDouble)
        .SetNumber("RightDouble", GUIClick_RightDouble)
        .SetNumber("MiddleDouble", GUIClick_MiddleDouble);
    L->SetGlobal();
}

} // namespace

// Tags follow the order of registration, so a new type put between these calls would shift the
// tags after it.
void GUIRegisterScriptAPI(LuaState* L, GUIManager& manager)
{
    GUIRegisterWindowType(L);
    GUIRegisterControlTypes(L);
    const LuaFamilyTags tags = LuaSetUpFamily<GUIManagerFamily>(L, [](auto& t) {
        LUA_BIND(t.properties, CreateWindow, CLuaBind_Method<GUIManager, GUIScript_CreateWindow>);
        LUA_BIND(t.properties, IsValidWindow, CLuaBind_Method<GUIManager, Script_IsValidWindow>);
        LUA_BIND(t.properties, IsValidControl, CLuaBind_Method<GUIManager, Script_IsValidControl>);
    });
    // Registered without members of its own: here a texture is a value scripts hold and pass on.
    L->RegisterHandleType(gui_texture_type);
    LuaSetUpFamily<GUIFontFamily>(L, [](auto& t) {
        LUA_BIND(t.properties, GetTextWidth, CLuaBind_Method<dxfont, Script_GetTextWidth>);
        LUA_BIND(t.properties, GetTextHeight, CLuaBind_Method<dxfont, Script_GetTextHeight>);
    });

    L->RegisterFunction("LoadFont", LoadFont);
    SetAlignmentGlobals(L);
    // Needs the object tag from the manager's set-up above. The payload is the serial, matching
    // what GUIManagerFamily::Find expects.
    L->PushCString(manager_type);
    L->PushHandle(manager.Serial(), tags.object_tag);
    L->SetGlobal();
}

void GUIPushTexture(LuaState* L, GTexture* texture)
{
    const int tag = LuaFindHandleTag(L, gui_texture_type);
    if (!texture || tag < 0)
        L->PushNil();
    else
        L->PushHandle(reinterpret_cast<uintptr_t>(texture), tag);
}

dxfont* GUIFontOf(LuaState* L, const LuaValue& value)
{
    // The type is checked before the payload is read, because the bits of any other value would be
    // turned into a bogus pointer.
    if (!LuaIsHandleTypeNamed(L, value.tag, gui_font_type))
        return nullptr;
    return GUIFontFamily::Find(value.bits);
}

bool GUITruth(const LuaValue& value) { return LuaIsTrue(value); }

std::array<float, 4> GUIColorFromValue(const LuaValue& value)
{
    std::array<float, 4> color{};
    if (value.tag != LUA_TTABLE)
        return color;
    for (int k = 0; k < 4; ++k) {
        // Lua counts from 1, so entry 1 fills color[0]. {1, 0.5, "1"} gives (1, 0.5, 0, 0): a
        // string is not converted, and a missing fourth entry leaves 0.
        const LuaValue& c = value.t->GetInt(k + 1);
        color[k] = c.tag == LUA_TNUMBER ? c.n : 0.0f;
    }
    return color;
}

int32_t GUIIntFromValue(const LuaValue& value) { return LuaToInteger(value); }
