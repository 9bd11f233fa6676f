/*
 * Runs a crowd from spawning to the end of the level, around two lists of handles: the live bots
 * and the tower's books. A press puts the leader into the books, climbers are appended through
 * GetMovePositionForBot, and the release empties the books and reshuffles the offsets. MarkBotDead
 * takes a bot off the live list at once but leaves the books to ProcessDeaths, which reads the
 * successor from them. New bots come from MakeBot with target and controller set, and the caller
 * then adds them to the live list.
 */
#include "modes/crowd/CrowdController.h"

#include <algorithm>
#include <string>

#include "framework/events/EventManager.h"
#include "modes/crowd/Collectible.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/LevelObject.h"
#include "modes/crowd/SGameController.h"
#include "modes/crowd/TestMarker.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"

using eng::Vector3;
using Velta::Settings::Events;
using Velta::Tech::EventManager;

void CrowdController::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_LeaderBot", m_LeaderBot);
    v("m_MarkerTarget", m_MarkerTarget);
    v("m_RandomOffsetParent", m_RandomOffsetParent);
    v("m_BotTemplate", m_BotTemplate);
    v("m_StackParent", m_StackParent);
    v("m_StackSpawnOverrideOffsets", m_StackSpawnOverrideOffsets);
    v("m_StackYStep", m_StackYStep);
    v("m_StackUpWhenDistanceIs", m_StackUpWhenDistanceIs);
    v.Range(0, 10000);
    v("m_BotsToSpawn", m_BotsToSpawn);
    v("m_JumpPower", m_JumpPower);
    v("m_ForwardPushOnLeaderDeath", m_ForwardPushOnLeaderDeath);
}

void CrowdController::ExposeOps(eng::OpTable<CrowdController>& ops) { ops.Add<&CrowdController::StartRunning>("StartRunning"); }

FollowerBot* CrowdController::LeaderBot() const { return m_LeaderBot.Get(); }
::TestMarker* CrowdController::TestMarker() const { return m_TestMarker.Get(); }

// Counts the leader exactly once: ten spawned bots give 11 before the run, when the leader is
// outside m_Bots, and still 11 after StartRunning has added it. The DEAD check keeps out a leader
// that has died and left the list.
int32_t CrowdController::AliveBotCount() const {
    int32_t n = 0;
    for (const auto& b : m_Bots)
        if (b) ++n;
    FollowerBot* leader = m_LeaderBot.Get();
    if (leader && leader->CurrentState != FollowerBot::State::DEAD && !Contains(m_Bots, leader)) ++n;
    return n;
}

std::optional<Vector3> CrowdController::LeaderPosition() const {
    FollowerBot* leader = m_LeaderBot.Get();
    if (!leader) return std::nullopt;
    return leader->transform().position();
}

eng::Transform* CrowdController::StackParent() const {
    eng::Object* o = m_StackParent.Get();
    return o ? &o->transform() : nullptr;
}

Vector3 CrowdController::NormalizedTargetPosition() const {
    eng::Transform* marker = m_MarkerTarget.Get();
    if (!marker) return m_StartingMarkerPosition;
    const Vector3 m = marker->position();
    return Vector3(m_StartingMarkerPosition.x, m.y, m.z);
}

// ---- moments

void CrowdController::Awake() {
    m_UnUsedRandomOffsets.Clear();
    m_BotsInStack.clear();
    m_Bots.clear();
    // Without this component CanBotCanCollectCollectible refuses every claim, since it has no
    // track to measure along.
    if (eng::Transform* marker = m_MarkerTarget.Get()) m_TestMarker = marker->gameObject().GetComponent<::TestMarker>();
    if (FollowerBot* leader = m_LeaderBot.Get()) {
        // Offsets made beyond the scene's points keep bots a fifth of a width apart.
        if (auto* cc = leader->gameObject().GetComponent<eng::CharacterController>()) {
            const eng::Vector3 scale = glm::abs(cc->transform().lossyScale());
            // The spacing is between centres, and the larger horizontal scale covers the wider
            // side. A radius of 0.5 at scale 2 gives 2.4 for a bot 2 wide, which leaves a gap of
            // 0.4.
            m_UnUsedRandomOffsets.SetMinSpacing(2.4f * cc->radius() * std::max(scale.x, scale.z));
        }
    }
    if (eng::Object* parent = m_RandomOffsetParent.Get()) {
        m_UnUsedRandomOffsets.Reserve(parent->transform().childCount() + 8);
        for (eng::Transform* child : parent->transform().children()) m_UnUsedRandomOffsets.Add(child->localPosition());
    } else {
        eng::Log::Warning("CrowdController: m_RandomOffsetParent is not set; the crowd runs without formation offsets");
    }
    m_Bots.reserve(64);
    m_BotsInStack.reserve(64);
    m_BotsCollectedForDeath.Reserve(64);
    m_DeathsBeingProcessed.reserve(64);
}

void CrowdController::OnEnable() {
    eng::Touch& touch = eng::Touch::Get();
    touch.OnFingerDown.Add(eng::Bind<&CrowdController::OnFingerDown>(this));
    touch.OnFingerUp.Add(eng::Bind<&CrowdController::OnFingerUp>(this));
}

void CrowdController::OnDisable() {
    if (eng::Touch* touch = eng::Touch::Find(gameObject().engine())) {
        touch->OnFingerDown.Remove(eng::Bind<&CrowdController::OnFingerDown>(this));
        touch->OnFingerUp.Remove(eng::Bind<&CrowdController::OnFingerUp>(this));
    }
}

void CrowdController::Start() {
    FollowerBot* leader = m_LeaderBot.Get();
    if (leader) {
        leader->SetTargetTransform(m_MarkerTarget.Get());
        leader->SetCrowdController(this);
    } else {
        eng::Log::Error("CrowdController: m_LeaderBot is not set; the crowd has no leader");
    }
    if (eng::Transform* marker = m_MarkerTarget.Get()) {
        m_StartingMarkerPosition = marker->position();
    } else {
        eng::Log::Error("CrowdController: m_MarkerTarget is not set");
    }
    SGameController* gm = SGameController::Existing();
    const LevelObject* level = gm ? gm->CurrentLevelObject() : nullptr;
    // Without a game controller or a current level no bots are spawned, and the leader starts
    // alone.
    if (level && level->canSpawnMultipleBots) SpawnBots(m_BotsToSpawn);
    m_CurrentLevelNumber = gm ? gm->CurrentLevelNumber() : 1;
}

void CrowdController::LateUpdate() {
    if (m_BotsCollectedForDeath.Empty()) return;
    ProcessDeaths();
}

// ---- spawning and formation

FollowerBot* CrowdController::MakeBot(const std::string& name) {
    eng::Object* o = nullptr;
    // A factory takes precedence over the template, even when both are set.
    if (m_BotFactory) {
        o = m_BotFactory(&transform());
    } else if (m_BotTemplate) {
        o = eng::Instantiate(*m_BotTemplate, &transform());
    } else {
        eng::Log::Error("CrowdController: m_BotTemplate is not set; no bot spawned");
        return nullptr;
    }
    if (!o) return nullptr;
    FollowerBot* bot = o->GetComponent<FollowerBot>();
    if (!bot) {
        eng::Log::Error("CrowdController: the bot template has no FollowerBot on its root; no bot spawned");
        // The object already exists at this point, so it is destroyed here rather than left under
        // the crowd without a bot component.
        eng::Destroy(o);
        return nullptr;
    }
    o->SetName(name);
    // A factory may have put its object elsewhere. SpawnBots places bots by local position, which
    // has to mean a position under the crowd.
    if (o->transform().parent() != &transform()) o->transform().SetParent(&transform(), true);
    bot->SetTargetTransform(m_MarkerTarget.Get());
    bot->SetCrowdController(this);
    return bot;
}

void CrowdController::SpawnBots(int32_t botCount) {
    FollowerBot* leader = m_LeaderBot.Get();
    const Vector3 base = leader ? leader->transform().localPosition() : Vector3(0);
    if (botCount > static_cast<int32_t>(m_StackSpawnOverrideOffsets.size())) {
        eng::Log::Warning("CrowdController: m_StackSpawnOverrideOffsets has " +
                          std::to_string(m_StackSpawnOverrideOffsets.size()) + " entries for " +
                          std::to_string(botCount) + " bots; the rest spawn on the leader");
    }
    for (int32_t i = 0; i < botCount; ++i) {
        FollowerBot* bot = MakeBot("Bot-" + std::to_string(i));
        if (!bot) return;
        const size_t k = static_cast<size_t>(i);
        const Vector3 off = k < m_StackSpawnOverrideOffsets.size() ? m_StackSpawnOverrideOffsets[k] : Vector3(0);
        bot->transform().SetLocalPosition(base + off);
        m_Bots.push_back(eng::Ref<FollowerBot>(bot));
    }
    UpdateBotWithRandomOffsets();
}

FollowerBot* CrowdController::SwawnBot() {
    // The number is the length of the live list before the bot joins, so three live bots give
    // "Bot-3". A name can come back after deaths; the lists tell bots apart by handle.
    FollowerBot* bot = MakeBot("Bot-" + std::to_string(m_Bots.size()));
    if (!bot) return nullptr;
    m_Bots.push_back(eng::Ref<FollowerBot>(bot));
    bot->SetRandomOffset(m_UnUsedRandomOffsets.Draw(bot->name().c_str()));
    return bot;
}

void CrowdController::UpdateBotWithRandomOffsets() {
    for (const eng::Ref<FollowerBot>& ref : m_Bots) {
        FollowerBot* bot = ref.Get();
        if (!bot || bot->IsLeader()) continue;
        // Giving back before drawing keeps the pool level: each bot adds one offset and takes one.
        m_UnUsedRandomOffsets.Return(bot->LastRandomOffset());
        bot->SetRandomOffset(m_UnUsedRandomOffsets.Draw(bot->name().c_str()));
    }
}

void CrowdController::StartRunning() {
    for (size_t i = 0; i < m_Bots.size(); ++i)
        if (FollowerBot* bot = m_Bots[i].Get()) bot->StartMoving(bot->DefaultRadomMoveSpeed());
    FollowerBot* leader = m_LeaderBot.Get();
    if (!leader) return;
    // On the first start the leader joins after the loop, so the loop does not start it as well.
    // The check prevents a second entry when the run is started again.
    if (!Contains(m_Bots, leader)) m_Bots.push_back(eng::Ref<FollowerBot>(leader));
    leader->StartMoving(leader->DefaultRadomMoveSpeed());
}

// ---- the tower

CrowdController::StackDetails CrowdController::GetMovePositionForBot(FollowerBot* bot) {
    const std::lock_guard<std::mutex> guard(syncLock);
    const int32_t k = static_cast<int32_t>(m_BotsInStack.size());
    StackDetails d;
    // The books are counted before the bot is added. With just the leader in them and a step of
    // 10, the first climber gets slot 1 at height 10. If the leader then dies under two climbers,
    // the books hold two bots and the shift is 1, so the next climber gets slot 3 at height 30,
    // above the one still in slot 2.
    d.pos = Vector3(0, static_cast<float>(k + m_OriginalLeaderIndexInStack) * m_StackYStep, 0);
    m_BotsInStack.push_back(eng::Ref<FollowerBot>(bot));
    // The slot number is the height in slots above the anchor, as it is for
    // every bot that climbed before a leader died under the tower. Numbered by
    // the books alone (k), a bot climbing after such a death shared the top
    // bot's number: when that one died, the bot above it was not told to come
    // down, and the next climber was sent to its place.
    d.index = k + m_OriginalLeaderIndexInStack;
    NoteTower();
    return d;
}

void CrowdController::DestackInitiatedForBot(FollowerBot* bot) { RemoveFrom(m_BotsInStack, bot); }

void CrowdController::NoteTower() { m_MaxTower = std::max(m_MaxTower, static_cast<int32_t>(m_BotsInStack.size())); }

void CrowdController::OnFingerDown(const eng::Finger& finger) {
    // The first level ignores presses until onboarding is done; later levels do not ask.
    if (m_CurrentLevelNumber == 1) {
        SGameController* gm = SGameController::Existing();
        if (gm && !gm->IsOnboardingDone()) return;
    }
    // Where the finger went down: in the frame of the press it may already
    // have moved on (a press and moves that came together).
    if (finger.StartedOverGui) {
        eng::Touch& touch = eng::Touch::Get();
        std::vector<eng::RaycastResult> hits;
        if (touch.RaycastGui(finger.StartScreenPosition, hits)) {
            // Just the front hit decides: a press over GUI whose front object lacks the tag still
            // starts stacking.
            eng::Object* first = hits.front().gameObject.Get();
            if (first && first->CompareTag("GUI")) return;
        }
    }
    if (eng::Transform* anchor = StackParent()) anchor->SetLocalPosition(Vector3(0));
    m_IsFingerDown = true;
    FollowerBot* leader = m_LeaderBot.Get();
    // The leader goes in ahead of the climbers, because slot numbers start from its entry and
    // ProcessDeaths takes entry 1 as the bot right above it. It may already be there from the last
    // ProcessDeaths, hence the check.
    if (leader && !Contains(m_BotsInStack, leader)) {
        m_BotsInStack.push_back(eng::Ref<FollowerBot>(leader));
        NoteTower();
    }
}

void CrowdController::OnFingerUp(const eng::Finger&) {
    m_OriginalLeaderIndexInStack = 0;
    m_IsFingerDown = false;
    // Deaths already reported keep the slot recorded with them, so emptying the books does not
    // change their processing order.
    m_BotsInStack.clear();
    UpdateBotWithRandomOffsets();
}

// ---- deaths

void CrowdController::MarkBotDead(FollowerBot* bot) {
    if (!bot) return;
    if (bot->IsLeader()) {
        m_BotsCollectedForDeath.Add(bot, DeathGroup::Leader);
    } else if (bot->StackIndex() != -1) {
        m_BotsCollectedForDeath.Add(bot, DeathGroup::Tower, bot->StackIndex());
    } else {
        m_BotsCollectedForDeath.Add(bot, DeathGroup::Other);
    }
    // Done at once, so a bot that has been reported dead cannot be drawn at random as the next
    // leader.
    RemoveFrom(m_Bots, bot);
}

void CrowdController::PromoteLeader(FollowerBot* dead, FollowerBot* s) {
    // The successor's formation offset goes back to the pool before the leader
    // flag clears it, so the crowd does not lose an offset with every promotion.
    m_UnUsedRandomOffsets.Return(s->LastRandomOffset());
    s->SetIsLeader(true);
    m_LeaderBot = s;
    s->transform().SetParent(dead->transform().parent(), true);
    // The anchor moves while the dead leader still exists, since ProcessDeaths destroys that one
    // right after. The successor's handler runs last and finds the flag, parent and anchor in
    // place.
    if (eng::Transform* anchor = StackParent()) anchor->SetParent(&s->transform(), true);
    s->HandleLeaderChangeFrom(dead);
}

void CrowdController::ProcessDeaths() {
    // Walk a copy: a callback that reports another death meanwhile (a bot's
    // OnBotDead reaction, or any other listener) records it for the next frame
    // instead of changing the list being walked.
    const auto& sorted = m_BotsCollectedForDeath.Sorted();
    m_DeathsBeingProcessed.assign(sorted.begin(), sorted.end());
    m_BotsCollectedForDeath.Clear();
    for (const auto& entry : m_DeathsBeingProcessed) {
        FollowerBot* d = entry.bot.Get();
        if (!d) continue;  // destroyed meanwhile (fell below -100 and removed itself)
        // Asks the bot, not the recorded group, because a dead bot can be promoted earlier in this
        // same loop. With books of L, A and B, if L and A die together, L's entry promotes A, then
        // A's own entry promotes B.
        if (d->IsLeader()) {
            if (m_BotsInStack.size() >= 2 && m_BotsInStack[1]) {
                PromoteLeader(d, m_BotsInStack[1].Get());
                // The books lose their bottom entry while the remaining climbers keep their slots,
                // so the shift grows by one to make up for it.
                ++m_OriginalLeaderIndexInStack;
            } else if (!m_Bots.empty()) {
                const int32_t j = eng::Random::Range(0, static_cast<int32_t>(m_Bots.size()));
                if (FollowerBot* s = m_Bots[static_cast<size_t>(j)].Get()) PromoteLeader(d, s);
            }
            // With no live bot left the dead leader stays the leader.
        } else {
            // Listeners are told before DestroySelf, while the bot and its offset are still
            // intact.
            if (!OnBotDead.Empty()) OnBotDead.Invoke(d);
            // A dead bot's offset is free again.
            m_UnUsedRandomOffsets.Return(d->LastRandomOffset());
            d->SetRandomOffset(Vector3(0));
        }
        // Must follow the promotion: with the dead leader already gone from entry 0, entry 1 would
        // be the second climber instead of the first.
        RemoveFrom(m_BotsInStack, d);
        d->DestroySelf(0);
    }
    m_DeathsBeingProcessed.clear();

    FollowerBot* leader = m_LeaderBot.Get();
    // A successor drawn at random may not be in the books yet, and it needs its entry before the
    // next climber asks for a slot.
    if (leader && !Contains(m_BotsInStack, leader)) {
        m_BotsInStack.push_back(eng::Ref<FollowerBot>(leader));
        NoteTower();
    }
    // With no climber left there are no old slots to stay in line with, so numbering starts again
    // and the next climber gets slot 1.
    if (m_BotsInStack.size() <= 1) {
        m_OriginalLeaderIndexInStack = 0;
        if (eng::Transform* anchor = StackParent()) anchor->SetLocalPosition(Vector3(0));
    }
    // The payload is a bool, false for a lost crowd and true from HandleBotReachedFinishLine.
    if (m_Bots.empty()) EventManager::TriggerEvent(Events::OnGameOver, std::any(false));
}

// ---- collectibles and the finish

bool CrowdController::CanBotCanCollectCollectible(FollowerBot* bot, Collectible* collectible) {
    if (m_IsFingerDown || !bot || !collectible) return false;
    ::TestMarker* marker = m_TestMarker.Get();
    if (!marker) return false;
    // Strictly less: a bot at 40 may claim a collectible at 45, but not one at 40 or behind it.
    return marker->GetPercentInSpline(bot->transform().position()) <
           marker->GetPercentInSpline(collectible->transform().position());
}

void CrowdController::HandleBotReachedFinishLine() {
    if (m_IsGameOver) return;
    // Set before the event goes out, so a listener that leads back here, or a second finisher,
    // announces nothing.
    m_IsGameOver = true;
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
}

// ---- list helpers

bool CrowdController::Contains(const std::vector<eng::Ref<FollowerBot>>& list, const FollowerBot* bot) {
    // Compares handles, so entries whose bot has been destroyed are never turned into pointers.
    const eng::Ref<FollowerBot> r(bot);
    for (const auto& e : list)
        if (e.handle() == r.handle()) return true;
    return false;
}

void CrowdController::RemoveFrom(std::vector<eng::Ref<FollowerBot>>& list, const FollowerBot* bot) {
    const eng::Ref<FollowerBot> r(bot);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].handle() == r.handle()) {
            // Erasing keeps the order of the rest, which the books depend on: L, A, B without A
            // leaves B in entry 1. A bot that is not listed changes nothing.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}
