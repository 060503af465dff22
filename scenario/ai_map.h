// Stand-in for a map of the scenario until the scenario subsystem is built:
// its two render-side scenes, one per scene buffer. The scenes are the map
// view's; the map holds them without knowing their type.
#pragma once

#include <memory>

class GFXMapScene;

class GAIMap {
public:
    GAIMap();
    ~GAIMap();
    GAIMap(const GAIMap&) = delete;
    GAIMap& operator=(const GAIMap&) = delete;

    // The scene of buffer 0 or 1.
    GFXMapScene& Scene(int buffer) { return *scenes_[buffer & 1]; }

private:
    std::unique_ptr<GFXMapScene> scenes_[2];
};
