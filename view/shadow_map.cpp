#include "view/shadow_map.h"

#include "app/records/local_saved_data.h"

void GFXShadowMap::SetUp()
{
    float saved = 0.0f;
    main_local_saved_data().get_float("ShadowMapSize", saved);
    if (saved == 0.0f)
        saved = 4096.0f;
    main_local_saved_data().set_float("ShadowMapSize", saved);
    size = static_cast<int>(saved);
    set_up = true;
}
