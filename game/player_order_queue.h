// Placeholder until the players' orders are built: the queue the scenario
// holds, with its back reference; it holds no orders yet.
#pragma once

class GScenario;

class GPlayerOrderQueue {
public:
    explicit GPlayerOrderQueue(GScenario* scenario) : Scenario(scenario) {}

    // Runs the queued orders of a step (within MaxTaskedPerStep).
    void Execute() {}

    GScenario* Scenario;
};
