#include "scenario/ai_map.h"

#include "view/map_scene.h"

GAIMap::GAIMap()
{
    for (int buffer = 0; buffer < 2; ++buffer) {
        scenes_[buffer] = std::make_unique<GFXMapScene>();
        scenes_[buffer]->buffer = buffer;
    }
}

GAIMap::~GAIMap() = default;
