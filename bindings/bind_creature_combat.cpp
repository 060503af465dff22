// The combat names of the creature family come with the weapon combat; until
// then creatures have none of them.
#include "bindings/bind_creature.h"

void RegisterCreatureCombatMethods(LuaInterfacePropertyManager<GUnitCreatureTemplate>&,
                                   LuaInterfacePropertyManager<GUnitCreature>&)
{
}
