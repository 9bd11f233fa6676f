#pragma once
// RANDOM_MOVE: running in formation behind the marker, or to a claimed
// collectible; a bot that has fallen far behind the leader runs at double speed.
#include "framework/state/IStateHandler.h"

class FollowerBot;

class FollowerBotRandomMove : public Velta::Tech::IStateHandler<FollowerBot> {
public:
    void OnStateEnter() override;
    void OnUpdate() override;
};
