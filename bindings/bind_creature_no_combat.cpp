// The creature family without its combat names: the weapon combat's own
// definition of this function takes this file's place.
#include "bindings/bind_creature.h"

void RegisterCreatureCombatMethods(LuaInterfacePropertyManager<GUnitCreatureTemplate>&,
                                   LuaInterfacePropertyManager<GUnitCreature>&)
{
}
