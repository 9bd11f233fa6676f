#pragma once
// REACHED_FINISH: stops, plays the victory animation and stays (no gravity).
#include "framework/state/IStateHandler.h"

class FollowerBot;

class FollowerReachedFinish : public Velta::Tech::IStateHandler<FollowerBot> {
public:
    void OnStateEnter() override;
};
