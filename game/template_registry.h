// Stand-in for the template registry until the game objects are built.
#pragma once

class GTemplateRegistry {
public:
    void Load() {}
};
