// What the tests of the control types share: a script window without
// interior or frame (so that the queue holds the controls' commands only)
// whose body counts the clicks that reach it, controls made by its script
// constructors, and the commands that one frame queues, sorted back to front
// and listed as the frame dump lists them, without drawing them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/gui/tests/gui_script_support.h"

namespace guitest {

inline std::vector<std::string> QueuedCommands(GUIManager& manager)
{
    return QueuedBy(manager.RenderContext(), [&](GUIRenderContext& context) {
        manager.ForEachWindow([&](GUIWindow& w) { GUIWindowDraw(w, context); });
    });
}

// The queued lines that start with the kind ("text", "colored_quad", ...).
inline std::vector<std::string> QueuedOfKind(GUIManager& manager, const std::string& kind)
{
    std::vector<std::string> kept;
    for (const std::string& line : QueuedCommands(manager))
        if (line.rfind(kind + " ", 0) == 0)
            kept.push_back(line);
    return kept;
}

class ControlScript : public GuiScript {
protected:
    // Window "w" at (x, y), 400 x 300; clicks that reach its body count in __InterfaceData.body.
    void BareWindow(int32_t x, int32_t y, int32_t depth_pos)
    {
        auto args = WindowArguments();
        args[1] = std::to_string(x);
        args[2] = std::to_string(y);
        args[5] = std::to_string(depth_pos);
        args[6] = "400";
        args[7] = "300";
        args[12] = "0";
        args[16] = "0";
        args[25] = "function(w, e) __InterfaceData.body = (__InterfaceData.body or 0) + 1 end";
        ScriptWindow(args);
    }
    // The control that "w:<call>" makes, kept as __InterfaceData[name].
    template <class Control>
    Control& Made(const std::string& call, const char* name)
    {
        EXPECT_TRUE(Run(std::string("__InterfaceData.") + name + " = __InterfaceData.w:" + call))
            << (errors().empty() ? "" : errors().back());
        const LuaValue v = Data(name);
        auto* control = v.IsHandleValue() ? dynamic_cast<Control*>(manager().FindControl(v.u)) : nullptr;
        EXPECT_NE(control, nullptr) << call;
        return *control;
    }
    int BodyClicks()
    {
        const LuaValue body = Data("body");
        return body.IsNil() ? 0 : static_cast<int>(body.n);
    }
};

} // namespace guitest
