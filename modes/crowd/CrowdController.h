#pragma once
// The crowd of the crowd stacking mode: the leader placed in the scene, the
// bots it spawns, the pool of formation offsets, the books of the tower built
// on the leader while a finger is held, and the end of the level.
//
// Deaths are only recorded when they happen (in triggers during the physics
// step, or in a bot's Update) and are processed together in LateUpdate, after
// every bot's Update of the frame, so that a death in one bot's update cannot
// change the lists another bot is reading. Processing order: the dead leader,
// then dead tower members from the bottom slot up, then the other dead bots in
// the order they died (see DeathQueue).
//
// Moments:
//   Awake     fills the offset pool from the children of m_RandomOffsetParent
//             and finds the marker.
//   OnEnable  joins the touch service's finger down and up (OnDisable leaves).
//   Start     binds the leader to the marker, spawns the level's bots.
//   LateUpdate processes the deaths of the frame (returns at once when none).
//
// Read-outs for the run report and the autopilot (names kept stable):
//   AliveBotCount()   bots alive now, the leader included
//   MaxTowerCount()   highest tower-book count since the level was built
//   CoinsCollected()  coins collected by this crowd during the current level
//   LeaderPosition()  the live leader's world position, if there is one
//   ShouldStackUp(), BotCountInStack(), IsGameOver()  the stacking state and the end
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modes/crowd/DeathQueue.h"
#include "modes/crowd/OffsetPool.h"
#include "platform/core/Transform.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Delegate.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace eng {
class Object;
class Template;
class Transform;
struct Finger;
}  // namespace eng

class FollowerBot;
class Collectible;
class TestMarker;

class CrowdController : public eng::Behaviour {
    SR_COMPONENT(CrowdController, eng::Behaviour)
public:
    using OnBotDeadDelegate = eng::Delegate<void(FollowerBot*)>;

    // A tower slot: local position under the anchor and slot number.
    struct StackDetails {
        eng::Vector3 pos{0, 0, 0};
        int32_t index = 0;
    };

    // ---- read-only properties
    bool ShouldStackUp() const { return m_IsFingerDown; }
    eng::Transform* MarkerTarget() const { return m_MarkerTarget.Get(); }
    float StackUpWhenDistanceIs() const { return m_StackUpWhenDistanceIs; }
    float JumpPower() const { return m_JumpPower; }
    float ForwardPushOnLeaderDeath() const { return m_ForwardPushOnLeaderDeath; }
    // The current leader; null once it is destroyed with no successor.
    FollowerBot* LeaderBot() const;
    eng::Transform* StackParent() const;
    int32_t BotCountInStack() const { return static_cast<int32_t>(m_BotsInStack.size()); }
    // (x of the marker at start, y and z of the marker now): the crowd follows
    // the marker along the track but keeps its starting sideways position.
    eng::Vector3 NormalizedTargetPosition() const;
    ::TestMarker* TestMarker() const;

    // Live bots (the leader joins when the run starts) and the tower's books.
    const std::vector<eng::Ref<FollowerBot>>& Bots() const { return m_Bots; }
    const std::vector<eng::Ref<FollowerBot>>& BotsInStack() const { return m_BotsInStack; }
    const OffsetPool& UnUsedRandomOffsets() const { return m_UnUsedRandomOffsets; }
    int32_t OriginalLeaderIndexInStack() const { return m_OriginalLeaderIndexInStack; }
    size_t PendingDeaths() const { return m_BotsCollectedForDeath.Size(); }
    // Bots alive now, the leader included (before the run starts the leader is
    // not yet in Bots(), but it is counted).
    int32_t AliveBotCount() const;
    // The highest tower-book count since the level was built (the leader counts).
    int32_t MaxTowerCount() const { return m_MaxTower; }
    // Coins collected by this crowd since the level was built.
    int32_t CoinsCollected() const { return m_CoinsCollected; }
    // Called by a coin when it is collected.
    void NoteCoinCollected() { ++m_CoinsCollected; }
    // The live leader's world position, or nothing once every bot is gone.
    std::optional<eng::Vector3> LeaderPosition() const;
    // Success has been announced (a bot reached the finish line).
    bool IsGameOver() const { return m_IsGameOver; }

    // ---- operations
    // The level flow's start: every bot starts running, then the leader.
    void StartRunning();
    // Spawns the level's starting bots beside the leader and hands out offsets.
    void SpawnBots(int32_t botCount);
    // A new bot with a formation offset, not yet placed or started (bot collectible).
    FollowerBot* SwawnBot();
    // Reshuffles the formation: every non-leader gives back its offset and draws one.
    void UpdateBotWithRandomOffsets();
    // Claims the next tower slot for `bot`.
    StackDetails GetMovePositionForBot(FollowerBot* bot);
    // Records a death for processing after all updates; the bot leaves the live list.
    void MarkBotDead(FollowerBot* bot);
    // The bot leaves the tower's books.
    void DestackInitiatedForBot(FollowerBot* bot);
    // Whether a bot may claim a collectible: the finger is up and it lies ahead.
    bool CanBotCanCollectCollectible(FollowerBot* bot, Collectible* collectible);
    // The first call announces success on the bus.
    void HandleBotReachedFinishLine();
    void OnFingerDown(const eng::Finger& finger);
    void OnFingerUp(const eng::Finger& finger);

    // Code-built scenes (tests, benchmarks) make bots with a function instead
    // of the bot template: it returns a new object carrying a FollowerBot.
    using BotFactory = std::function<eng::Object*(eng::Transform* parent)>;
    void SetBotFactory(BotFactory f) { m_BotFactory = std::move(f); }

    OnBotDeadDelegate OnBotDead;
    bool m_IsGameOver = false;

    void VisitFields(eng::FieldVisitor& v) override;
    static void ExposeOps(eng::OpTable<CrowdController>& ops);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void LateUpdate() override;

private:
    FollowerBot* MakeBot(const std::string& name);
    void ProcessDeaths();
    void PromoteLeader(FollowerBot* dead, FollowerBot* successor);
    static bool Contains(const std::vector<eng::Ref<FollowerBot>>& list, const FollowerBot* bot);
    static void RemoveFrom(std::vector<eng::Ref<FollowerBot>>& list, const FollowerBot* bot);
    void NoteTower();

    eng::Ref<FollowerBot> m_LeaderBot;
    eng::Ref<eng::Transform> m_MarkerTarget;
    eng::Ref<eng::Object> m_RandomOffsetParent;
    std::shared_ptr<eng::Template> m_BotTemplate;
    eng::Ref<eng::Object> m_StackParent;
    std::vector<eng::Vector3> m_StackSpawnOverrideOffsets;
    float m_StackYStep = 10.0f;
    float m_StackUpWhenDistanceIs = 30.0f;
    int32_t m_BotsToSpawn = 10;
    float m_JumpPower = 100.0f;
    float m_ForwardPushOnLeaderDeath = 100.0f;
    OffsetPool m_UnUsedRandomOffsets;
    std::vector<eng::Ref<FollowerBot>> m_Bots;
    std::vector<eng::Ref<FollowerBot>> m_BotsInStack;
    // Held while a tower slot is handed out, so that two climbers can never
    // be given the same slot. Slots are handed out on the main thread only
    // today, so it is never contended.
    std::mutex syncLock;
    bool m_IsFingerDown = false;
    eng::Ref<::TestMarker> m_TestMarker;
    DeathQueue<FollowerBot> m_BotsCollectedForDeath;
    std::vector<DeathQueue<FollowerBot>::Entry> m_DeathsBeingProcessed;
    int32_t m_OriginalLeaderIndexInStack = 0;
    eng::Vector3 m_StartingMarkerPosition{0, 0, 0};
    int32_t m_CurrentLevelNumber = 1;
    int32_t m_MaxTower = 0;
    int32_t m_CoinsCollected = 0;
    BotFactory m_BotFactory;
};
