// What the script-side GUI tests share: a font and a texture written into the
// working folder, a window made by "CreateWindow" with arguments a test can
// replace one by one, and the first script error of a chunk that must fail.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/tests/font_files.h"
#include "tools/asset_writer.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/gui/tests/gui_test_support.h"

namespace guitest {

// The commands queue(context) adds, as the frame dump lists them, sorted, without drawing them.
template <class Queue>
std::vector<std::string> QueuedBy(GUIRenderContext& context, Queue queue)
{
    context.BeginFrame();
    queue(context);
    context.Sort();
    std::ostringstream out;
    context.Dump(out);
    context.Clear();
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class GuiScript : public Gui {
protected:
    void SetUp() override
    {
        Gui::SetUp();
        work.write("Font/Test.dxfont", render_test::font_file({{'a', 1, 4, 1}, {'?', 0, 3, 0}}));
        // A 32 x 16 image: its whole size is known to the tests.
        work.write("Art/Interface/StandardButton.dds", assets::dds_rgba(32, 16, {std::string(32 * 16 * 4, '\x7F')}));
        ASSERT_TRUE(Run("__InterfaceData.font = LoadFont('Font/Test.dxfont')"));
    }

    // The 29 arguments of CreateWindow by number; a test replaces those it checks.
    static std::map<int, std::string> WindowArguments()
    {
        std::map<int, std::string> args = {
            {1, "10"},        {2, "20"},        {3, "RelAlign.ToLeft"}, {4, "RelAlign.ToTop"},
            {5, "5"},         {6, "100"},       {7, "70"},              {8, "{''}"},
            {9, "0.1"},       {10, "0.2"},      {11, "0.3"},            {12, "0.4"},
            {13, "0.5"},      {14, "0.6"},      {15, "0.7"},            {16, "0.8"},
            {17, "false"},    {18, "false"},    {19, "'Title'"},        {20, "1"},
            {21, "0.9"},      {22, "0.8"},      {23, "0.7"},            {24, "__InterfaceData.font"},
            {25, "nil"},      {26, "nil"},      {27, "nil"},            {28, "nil"},
            {29, "nil"},
        };
        return args;
    }
    static std::string CreateWindowCall(const std::map<int, std::string>& args)
    {
        std::string call = "GUIManager:CreateWindow(";
        for (const auto& [n, text] : args)
            call += (n == 1 ? "" : ", ") + text;
        return call + ")";
    }
    // A window made by script, its value kept as __InterfaceData[name].
    GUIWindow& ScriptWindow(const std::map<int, std::string>& args = WindowArguments(), const char* name = "w")
    {
        EXPECT_TRUE(Run(std::string("__InterfaceData.") + name + " = " + CreateWindowCall(args)))
            << (errors().empty() ? "" : errors().back());
        const LuaValue w = Data(name);
        GUIWindow* window = w.IsHandleValue() ? manager().FindWindow(w.u) : nullptr;
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // A button of window value "w" made by script: 27 arguments, kept as __InterfaceData[name].
    GUIControl& ScriptButton(const std::string& place, const char* name = "b")
    {
        EXPECT_TRUE(Run(std::string("__InterfaceData.") + name + " = __InterfaceData.w:CreateButton(" + place +
                        ", true, {''}, {''}, {''}, {''}, 1, 1, 1, 1, 'OK', 1, 1, 1, 1, 2, __InterfaceData.font, "
                        "nil, nil, nil, nil)"))
            << (errors().empty() ? "" : errors().back());
        const LuaValue b = Data(name);
        GUIControl* control = b.IsHandleValue() ? manager().FindControl(b.u) : nullptr;
        EXPECT_NE(control, nullptr);
        return *control;
    }
    // The window's commands as the frame dump lists them, sorted, without drawing them.
    std::vector<std::string> Queued(const GUIWindow& window)
    {
        return QueuedBy(manager().RenderContext(), [&](GUIRenderContext& context) { GUIWindowDraw(window, context); });
    }
    // Runs chunk with the local `name` = __InterfaceData[name] and a tostring that answers
    // "true" or "false"; the text of the chunk's local r, or "error: " and the error line.
    std::string ChunkResult(const std::string& name, const std::string& chunk)
    {
        errors().clear();
        if (!Run("local " + name + " = __InterfaceData." + name + " local r\n"
                 "local tostring = function(v) if v then return 'true' end return 'false' end\n" +
                 chunk + "\n__InterfaceData.r = r .. ''"))
            return "error: " + (errors().empty() ? std::string() : errors().front());
        const LuaValue r = Data("r");
        return r.IsString() ? r.s->bytes : "(not a string)";
    }
    // The chunk fails; its first error line.
    std::string Failure(const std::string& chunk)
    {
        errors().clear();
        EXPECT_FALSE(Run(chunk)) << chunk;
        return errors().empty() ? std::string() : errors().front();
    }
};

// The message of an error line without the place the script layer appends (" on line 3 in
// test", " in C Function") and without the traceback lines.
inline std::string Message(const std::string& text)
{
    std::string first = text.substr(0, text.find_first_of("\r\n"));
    for (const char* place : {" on line ", " in C Function"}) {
        const size_t at = first.rfind(place);
        if (at != std::string::npos)
            first.erase(at);
    }
    return first;
}

} // namespace guitest
