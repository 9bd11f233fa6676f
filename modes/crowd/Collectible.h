#pragma once
// Track objects the bots pick up: free, then claimed by one bot running to it,
// then collected (its effect runs exactly once). An outer trigger tagged
// "Collectible" makes a passing bot claim it; an inner child trigger tagged
// "CollectibleNearField" collects it on contact.
#include <cstdint>
#include <mutex>

#include "platform/core/Behaviour.h"

class FollowerBot;
class CrowdController;

class Collectible : public eng::Behaviour {
    SR_COMPONENT(Collectible, eng::Behaviour)
public:
    enum class State : int32_t { AVAILABLE = 0, TARGETED = 1, COLLECTED = 2 };

    bool IsFreeForCollection() const { return m_CurrentState == State::AVAILABLE; }
    State CurrentState() const { return m_CurrentState; }
    // From AVAILABLE only: becomes TARGETED and runs HandleTarget.
    void Target(FollowerBot* bot);
    // Unless already collected: becomes COLLECTED, light haptic, HandleCollect.
    void Collect(FollowerBot* bot);

protected:
    virtual void HandleTarget(FollowerBot*) {}
    virtual void HandleCollect(FollowerBot*) {}

private:
    State m_CurrentState = State::AVAILABLE;
    // Held while the collectible is collected, around the check-and-set that
    // makes its effect run once. Recursive because the effect runs game code
    // (a spawn, a destroy) that may touch this collectible again. Collection
    // happens on the main thread only today, so it is never contended.
    std::recursive_mutex syncLock1;
};

// Adds one bot to the crowd where the collecting bot stands.
class BotCollectible final : public Collectible {
    SR_COMPONENT(BotCollectible, Collectible)
protected:
    void Start() override;
    void HandleCollect(FollowerBot* bot) override;

private:
    eng::Ref<CrowdController> m_CrowdController;
};

// Adds one coin to the game manager's count.
class CoinCollectible final : public Collectible {
    SR_COMPONENT(CoinCollectible, Collectible)
protected:
    void HandleCollect(FollowerBot* bot) override;
};
