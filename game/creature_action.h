// The action record of a creature: what it is doing, toward where and whom.
// A set TargetID holds one count of the target's TargetedCount.
#pragma once

#include <cstdint>

// Action types, one bit each.
enum : uint32_t {
    ACTION_IDLE = 1,
    ACTION_MOVE = 2,
    ACTION_MOVE_TO_TARGET = 4,
    ACTION_CHARGE = 8,
    ACTION_ATTACK = 16,
    ACTION_ATTACK_READY = 32,
    ACTION_PERFORM = 64,
    ACTION_REACT = 128,
    ACTION_REACT_RESTORED = 256,
    ACTION_STUCK = 512,
};
inline constexpr uint32_t action_moving = ACTION_MOVE | ACTION_MOVE_TO_TARGET | ACTION_CHARGE;
inline constexpr uint32_t action_fighting =
    ACTION_ATTACK | ACTION_ATTACK_READY | ACTION_REACT | ACTION_REACT_RESTORED | ACTION_STUCK;

struct GCreatureAction {
    static constexpr uint32_t Run = 0x1;
    static constexpr uint32_t Manual = 0x2;

    uint32_t Type = ACTION_IDLE;
    float Location[2] = {0.0f, 0.0f};
    int32_t Level = -1;
    uint32_t TargetID = 0;
    uint32_t TargetBattalionID = 0;
    float TargetLocation[2] = {0.0f, 0.0f};
    int32_t TargetLevel = -1;
    uint32_t Flags = 0;
    int32_t AutoAttackDelay = 0;
};
