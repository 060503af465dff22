// The manager's per-frame queue of GUI draws. The queue, its commands and
// the GUI effect are not built yet: windows and controls queue nothing and a
// GUI draw shows nothing.
#pragma once

class GUIRenderContext {
public:
    GUIRenderContext() = default;
    GUIRenderContext(const GUIRenderContext&) = delete;
    GUIRenderContext& operator=(const GUIRenderContext&) = delete;
};
