#pragma once
// STACK_UP: runs to the leader at three times its speed; within
// StackUpWhenDistanceIs it claims the next tower slot under the anchor and
// climbs into it with a local-move tween.
#include "framework/state/IStateHandler.h"
#include "platform/tween/Tween.h"

class FollowerBot;

class FollowerBotStackUp : public Velta::Tech::IStateHandler<FollowerBot> {
public:
    void OnStateEnter() override;
    void OnUpdate() override;
    void OnStateExit() override;

    bool StackUpInitiated() const { return m_StackUpInitiated; }
    const eng::tween::Tween& StackUpTween() const { return m_StackUpTween; }

private:
    void OnStackTweenComplete();

    bool m_StackUpInitiated = false;
    eng::tween::Tween m_StackUpTween;
};
