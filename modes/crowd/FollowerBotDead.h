#pragma once
// DEAD: reports the death to the crowd (processed after all updates of the
// frame) and falls at three times the normal gravity.
#include "framework/state/IStateHandler.h"

class FollowerBot;

class FollowerBotDead : public Velta::Tech::IStateHandler<FollowerBot> {
public:
    void OnStateEnter() override;
    void OnUpdate() override;
};
