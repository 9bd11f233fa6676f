#pragma once
// STACK_DOWN: drops from the tower and walks on until it touches a platform,
// then runs again; it may stack again 0.3 s after landing.
#include "framework/state/IStateHandler.h"
#include "platform/core/Math.h"

class FollowerBot;

class FollowerBotStackDown : public Velta::Tech::IStateHandler<FollowerBot> {
public:
    void OnStateEnter() override;
    void OnUpdate() override;
    void OnStateExit() override;

private:
    eng::Vector3 m_GoToDirection{0, 0, 0};
};
