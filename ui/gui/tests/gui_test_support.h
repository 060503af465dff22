// What the GUI tests share: an interface on the headless device with its back
// buffer bound, windows made directly on its manager, a control type whose
// operations the test sets, and script functions made from text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/gui/gui_manager.h"
#include "ui/tests/interface_fixture.h"

namespace guitest {

class TestControl : public GUIControl {
public:
    using GUIControl::GUIControl;

    void Draw(GUIRenderContext&, int32_t, int32_t, int32_t, bool) override {}
    // Its script value is its id as a number.
    void PushSelf(LuaState* L) override { L->PushNumber(static_cast<float>(Id())); }
    void Click(LuaState* L, const GUIClickEvent& event) override
    {
        clicks.push_back(event);
        if (on_click)
            on_click(L, event); // may destroy this control: nothing after it
    }
    void UpdateBinding(CGeneric_Syncronizer&, CPortrait_Syncronizer&) override
    {
        if (on_update_binding)
            on_update_binding();
    }
    void LostFocus(LuaState*) override { ++lost_focus; }

    std::vector<GUIClickEvent> clicks;
    std::function<void(LuaState*, const GUIClickEvent&)> on_click;
    std::function<void()> on_update_binding;
    int lost_focus = 0;
};

class Gui : public uitest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        WriteStartFiles();
        Make(nullptr);
        BindBackBuffer();
    }

    // Files the interface has to find when it is made (the standard textures).
    virtual void WriteStartFiles() {}

    GUIManager& manager() { return ui->GUI(); }

    GUIWindow& MakeWindow(int32_t x, int32_t y, int32_t depth_pos, int32_t width, int32_t height,
                          bool title_strip = false)
    {
        return manager().AddWindow(
            std::make_unique<GUIWindow>(manager(), x, y, GUIAlign_Near, GUIAlign_Near, depth_pos, width, height, title_strip));
    }
    TestControl& AddControl(GUIWindow& window, int32_t x, int32_t y, int32_t depth_pos, int32_t width, int32_t height)
    {
        auto control = std::make_unique<TestControl>(window, x, y, GUIAlign_Near, GUIAlign_Near, depth_pos, width, height);
        return static_cast<TestControl&>(window.AddControl(std::move(control)));
    }
    // A script function from its text ("function(w) ... end"); results go to __InterfaceData.
    CLuaObjectRef Function(const std::string& text)
    {
        EXPECT_TRUE(Run("__InterfaceData.made = " + text));
        return ui->MakeObjectRef(Data("made"));
    }
    LuaValue Data(const char* name)
    {
        const LuaValue& table = ui->GlobalValue("__InterfaceData");
        return table.IsTable() ? table.t->Get(ui->StringValue(name)) : LuaValue();
    }
    void Click(int32_t kind, int32_t x, int32_t y) { manager().MouseButton(ui.get(), kind, x, y); }
};

} // namespace guitest
