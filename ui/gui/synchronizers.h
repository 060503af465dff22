// How bound controls read the game: the interface's update hands both to
// every control at each step. What they read of the local player's selection
// and groups is not built yet; until then they answer nothing.
#pragma once

class CGeneric_Syncronizer {
public:
    virtual ~CGeneric_Syncronizer() = default;
};

class CPortrait_Syncronizer {
public:
    virtual ~CPortrait_Syncronizer() = default;
};
