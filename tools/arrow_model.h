// The arrow of the sample data, "Models/Arrow": a static mesh pointing along
// +x (the projectile's forward axis) and centred on its flight point. It is
// drawn about three times an arrow's length beside the battle's 16-unit
// soldiers, so that it still shows from a camera that frames a whole battle.
#pragma once

#include "tools/asset_writer.h"

namespace assets {

inline constexpr float arrow_length = 30.0f;

mesh_spec arrow_model();

} // namespace assets
