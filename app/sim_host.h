// The engine's host of the simulation: what a scenario reads and writes of
// the engine comes from the engine records, the settings, the script random
// engine, InterfaceData, the template registry, the text queue and the
// interface. One host serves every scenario of the process.
//
// Threads: as the scenario calls it; the records it reads follow their own
// rules (the step thread owns the main script state while a step runs).
#pragma once

#include "scenario/sim_host.h"

// The one host of the engine's scenarios.
GSimHost& engine_sim_host();
