// The commands that a manager's windows and controls queue for one frame,
// sorted back to front and listed as the frame dump lists them, without
// drawing them; and the lines of that list that one control kind wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window_draw.h"

namespace guitest {

inline std::vector<std::string> QueuedCommands(GUIManager& manager)
{
    GUIRenderContext& context = manager.RenderContext();
    context.BeginFrame();
    manager.ForEachWindow([&](GUIWindow& w) { GUIWindowDraw(w, context); });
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

// The queued lines that start with the kind ("text", "colored_quad", ...).
inline std::vector<std::string> QueuedOfKind(GUIManager& manager, const std::string& kind)
{
    std::vector<std::string> kept;
    for (const std::string& line : QueuedCommands(manager))
        if (line.rfind(kind + " ", 0) == 0)
            kept.push_back(line);
    return kept;
}

} // namespace guitest
