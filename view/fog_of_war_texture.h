// Stand-in for a shared render-effect record of the map view until the map
// view is built: default-constructible, owned by the engine record.
#pragma once

class GFXFogOfWarTexture {
public:
    void SetUp() { set_up = true; }
    void Release() { set_up = false; }
    bool set_up = false;
};
