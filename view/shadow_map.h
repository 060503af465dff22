// Stand-in for the shadow-map record of the map view until the map view is
// built: default-constructible, owned by the engine record.
#pragma once

#include "app/records/local_saved_data.h"

class GFXShadowMap {
public:
    int size = 1024;
    // The size comes from the local saved data key "ShadowMapSize" (4096 when
    // missing or 0), written back.
    void SetUp()
    {
        float saved = 0.0f;
        main_local_saved_data().get_float("ShadowMapSize", saved);
        if (saved == 0.0f)
            saved = 4096.0f;
        main_local_saved_data().set_float("ShadowMapSize", saved);
        size = static_cast<int>(saved);
        set_up = true;
    }
    void Release() { set_up = false; }
    bool set_up = false;
};
