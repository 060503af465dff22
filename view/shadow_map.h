// Stand-in for the shadow-map record of the map view until the map view is
// built: default-constructible, owned by the engine record.
#pragma once

class GFXShadowMap {
public:
    int size = 1024;
    // The size comes from the local saved data key "ShadowMapSize" (4096 when
    // missing or 0), written back.
    void SetUp();
    void Release() { set_up = false; }
    bool set_up = false;
};
