// Stand-in for the shadow-map record of the map view until the map view is
// built: default-constructible, owned by the engine record.
#pragma once

class GFXShadowMap {
public:
    int size = 1024;
};
