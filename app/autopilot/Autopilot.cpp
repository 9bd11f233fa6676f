#include "Autopilot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "FingerDriver.h"
#include "ScreenButtons.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/SGameController.h"
#include "modes/crowd/TestMarker.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/spline/SplineComputer.h"
#include "platform/spline/SplineFollower.h"
#include "platform/ui/EventSystem.h"

namespace app {
namespace {

using Kind = Autopilot::Span::Kind;

// Shape of a bot as the track reading assumes it: the character controller's
// radius, and how tall a bot on the ground stands (what an overhead barrier
// must clear).
constexpr float kBotRadius = 5.0f;
constexpr float kBotHeight = 12.0f;
// How finely the track is read, along it and across it.
constexpr float kAlongStep = 2.0f;
// At most this many readings a spline: a piece whose content makes it
// absurdly long (a point a billion units away) is read more coarsely instead
// of for hours. A shipped piece takes a few hundred.
constexpr int32_t kMaxAlongSteps = 1 << 16;
constexpr float kAcrossStep = 1.0f;
// The widest formation the reading allows for: wider than any track (the
// widest piece is 120), so only an offset point placed far off by content
// reaches it, and the reading across stays a few hundred steps instead of
// never ending (a step of 1 added to 1e38 moves nothing).
constexpr float kMaxFormationHalf = 200.0f;
// The ground after a jumper zone that may be missing: the jump carries the crowd over it.
constexpr double kJumpCarry = 160.0;
// A hold lasts at least this long, so the crowd is not jerked up and down.
constexpr double kMinHold = 0.4;

bool InBox(const eng::Bounds& b, const eng::Vector3& p, float grow) {
    return p.x >= b.min.x - grow && p.x <= b.max.x + grow && p.z >= b.min.z - grow && p.z <= b.max.z + grow;
}

void Collect(eng::Engine& engine, const char* tag, std::vector<eng::Bounds>& out) {
    std::vector<eng::Object*> objects;
    engine.FindGameObjectsWithTag(tag, objects);
    std::vector<eng::Collider*> colliders;
    for (eng::Object* o : objects) {
        colliders.clear();
        o->GetComponents(colliders);
        for (eng::Collider* c : colliders)
            if (c->enabled()) out.push_back(c->bounds());
    }
}

// Appends a span, merging it into the previous one of its kind when they touch.
void AddSpan(std::vector<Autopilot::Span>& spans, Autopilot::Span s) {
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->kind != s.kind) continue;
        if (s.from - it->to <= kAlongStep * 1.5 &&
            (s.kind != Kind::Ground || std::abs(s.gapLateral - it->gapLateral) < 2 * kBotRadius)) {
            it->to = std::max(it->to, s.to);
            return;
        }
        break;
    }
    spans.push_back(s);
}

}  // namespace

void Autopilot::ReadTrack(eng::Engine& engine) {
    m_Spans.clear();
    m_SplineStart.clear();
    SGameController* gm = SGameController::Existing();
    ::CrowdController* crowd = gm ? gm->CrowdController() : nullptr;
    if (!crowd) return;

    // How wide the formation is: the farthest offset any bot holds or may draw.
    float half = 0;
    for (const eng::Vector3& o : crowd->UnUsedRandomOffsets().Items()) half = std::max(half, std::abs(o.x));
    for (const auto& b : crowd->Bots())
        if (const FollowerBot* bot = b.Get()) half = std::max(half, std::abs(bot->LastRandomOffset().x));
    half = std::min(half, kMaxFormationHalf);
    const float formation = half + kBotRadius;
    // How wide the search for a way through a barrier goes.
    const float search = std::max(formation, 40.0f);

    std::vector<eng::Bounds> barriers, jumpers;
    Collect(engine, "Barrier", barriers);
    Collect(engine, "Jumper", jumpers);

    double start = 0;
    double lastJumper = -1e9;
    for (const auto& ref : gm->Splines()) {
        m_SplineStart.push_back(start);
        const eng::spline::SplineComputer* spline = ref.Get();
        if (!spline) continue;
        const float length = spline->CalculateLength();
        if (!std::isfinite(length)) continue;
        const int32_t steps =
            static_cast<int32_t>(std::clamp(std::ceil(length / kAlongStep), 1.0f, static_cast<float>(kMaxAlongSteps)));
        for (int32_t k = 0; k <= steps; ++k) {
            const double pct = static_cast<double>(k) / steps;
            const eng::spline::SplineSample at = spline->Evaluate(pct);
            const double s = start + length * pct;
            const auto lateralPoint = [&](float l) { return at.position + at.right * l; };

            bool jumper = false;
            for (const eng::Bounds& j : jumpers)
                jumper = jumper || (InBox(j, at.position, 0) && at.position.y <= j.max.y + kBotHeight);
            if (jumper) {
                AddSpan(m_Spans, {Kind::Jumper, s, s + kAlongStep, 0, 0});
                lastJumper = s;
            }

            // Barriers across the formation at ground height, and above the leader.
            bool blocksCrowd = false, overhead = false;
            for (const eng::Bounds& b : barriers) {
                const bool low = b.min.y < at.position.y + kBotHeight && b.max.y > at.position.y - 1;
                if (low) {
                    for (float l = -formation; l <= formation && !blocksCrowd; l += kAcrossStep)
                        blocksCrowd = InBox(b, lateralPoint(l), kBotRadius);
                } else if (b.min.y >= at.position.y + kBotHeight &&
                           (InBox(b, lateralPoint(-kBotRadius), 0) || InBox(b, lateralPoint(kBotRadius), 0) ||
                            InBox(b, at.position, kBotRadius))) {
                    overhead = true;
                }
            }
            if (overhead) AddSpan(m_Spans, {Kind::Overhead, s, s + kAlongStep, 0, 0});
            if (blocksCrowd) {
                // The way through: the free lateral nearest the centre where a
                // bot (and the tower above it) touches no low barrier.
                float best = std::numeric_limits<float>::quiet_NaN();
                for (float l = 0; l <= search && std::isnan(best); l += kAcrossStep) {
                    for (float side : {l, -l}) {
                        bool free = true;
                        for (const eng::Bounds& b : barriers) {
                            const bool low = b.min.y < at.position.y + kBotHeight && b.max.y > at.position.y - 1;
                            free = free && !(low && InBox(b, lateralPoint(side), kBotRadius + 1.0f));
                        }
                        if (free) {
                            best = side;
                            break;
                        }
                    }
                }
                if (std::isnan(best)) best = 0;  // no way through: keep the tower in the middle
                AddSpan(m_Spans, {Kind::Ground, s, s + kAlongStep, best, lateralPoint(best).x});
            }

            // Ground under the formation (a narrow track or water), except where
            // a jump carries the crowd.
            if (s - lastJumper > kJumpCarry) {
                bool missing = false;
                for (float l : {-half, 0.0f, half}) {
                    eng::RaycastHit hit;
                    const eng::Vector3 from = lateralPoint(l) + eng::Vector3(0, 20, 0);
                    const bool ground =
                        eng::Physics::Raycast(from, eng::Vector3(0, -1, 0), hit, 80.0f,
                                              eng::Layers::DefaultRaycastLayers, eng::QueryTriggerInteraction::Ignore);
                    missing = missing || !ground;
                }
                if (missing) AddSpan(m_Spans, {Kind::NoGround, s, s + kAlongStep, 0, at.position.x});
            }
        }
        start += length;
    }
    std::sort(m_Spans.begin(), m_Spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
}

double Autopilot::LeaderDistance() const {
    SGameController* gm = SGameController::Existing();
    ::CrowdController* crowd = gm ? gm->CrowdController() : nullptr;
    const ::TestMarker* marker = crowd ? crowd->TestMarker() : nullptr;
    const std::optional<eng::Vector3> leader = crowd ? crowd->LeaderPosition() : std::nullopt;
    if (!marker || !leader || m_SplineStart.empty()) return -1;
    const auto& splines = gm->Splines();
    const int32_t current = std::clamp<int32_t>(marker->PlatformIndex(), 0, static_cast<int32_t>(splines.size()) - 1);
    // The leader runs behind the marker: on its spline or the one before.
    double best = -1;
    float bestGap = std::numeric_limits<float>::max();
    for (int32_t i = std::max(0, current - 1); i <= current; ++i) {
        const eng::spline::SplineComputer* spline = splines[static_cast<size_t>(i)].Get();
        if (!spline) continue;
        const eng::spline::SplineSample p = spline->Project(*leader);
        const float gap = glm::length(p.position - *leader);
        if (gap < bestGap) {
            bestGap = gap;
            best = m_SplineStart[static_cast<size_t>(i)] + spline->PercentToDistance(p.percent);
        }
    }
    return best;
}

eng::Vector2 Autopilot::PressPoint(eng::Engine& engine) const {
    const float w = static_cast<float>(engine.screen().width), h = static_cast<float>(engine.screen().height);
    const eng::EventSystem* events = eng::EventSystem::Find(engine);
    std::vector<eng::RaycastResult>& hits = m_Hits;
    // The middle of the screen, a little low, where the thumb rests; higher up
    // if the interface covers it.
    for (float y : {0.35f, 0.5f, 0.25f, 0.65f, 0.15f}) {
        const eng::Vector2 p{w * 0.5f, h * y};
        hits.clear();
        if (events) events->RaycastAll(p, hits);
        if (hits.empty()) return p;
    }
    return {w * 0.5f, h * 0.35f};
}

void Autopilot::BeforeFrame(eng::Engine& engine, FingerDriver& finger, float dt) {
    SGameController* gm = SGameController::Existing();
    ::LevelController* flow = gm ? gm->LevelController() : nullptr;
    ::CrowdController* crowd = gm ? gm->CrowdController() : nullptr;
    if (!flow || !crowd) {
        if (finger.Held() && !finger.Tapping()) finger.Release();
        return;
    }
    if (flow != m_Flow.Get()) {
        // A new level: look at it for a moment before tapping, as a person would.
        m_Flow = flow;
        m_Clock = 0;
        m_StartAt = Uniform(0.4f, 0.9f);
        m_TrackRead = false;
        m_InFreeze = false;
        m_Spans.clear();
        if (finger.Held() && !finger.Tapping()) finger.Release();
    }
    m_Clock += dt;
    if (finger.Tapping()) return;
    if (flow->IsGameOverHandled()) {
        finger.Release();
        return;
    }
    if (!flow->IsGameStarted()) {
        if (m_Clock < m_StartAt) return;
        if (!m_TrackRead) {
            ReadTrack(engine);
            m_TrackRead = true;
        }
        const std::optional<eng::Vector2> start = FindButtonCalling(engine, "HandleGameStart");
        // Without a start button the prompt is a whole-screen tap.
        finger.Tap(start ? *start : PressPoint(engine));
        m_StartAt = m_Clock + 1.0;  // tap again a second later if the run did not start
        return;
    }
    if (!m_TrackRead) {
        ReadTrack(engine);
        m_TrackRead = true;
    }

    // The onboarding freeze waits for a press; the hint asks for a hold. A
    // finger already down when the freeze began (holding for a wall, which
    // at a low frame rate can last into it) is no press: lift it first.
    if (engine.time().timeScale == 0) {
        if (!m_InFreeze) {
            m_InFreeze = true;
            if (finger.Held()) {
                finger.Release();
                return;
            }
        }
        if (!finger.Held()) {
            finger.Press(PressPoint(engine));
            m_HeldSince = m_Clock;
        }
        return;
    }
    m_InFreeze = false;

    const FollowerBot* leader = crowd->LeaderBot();
    const double s = LeaderDistance();
    if (!leader || s < 0) {
        finger.Release();
        return;
    }
    const double v = std::max(1.0f, leader->DefaultRadomMoveSpeed());
    const int32_t bots = crowd->AliveBotCount();
    // Time for the crowd to reach the leader and climb: a second to gather,
    // then each slot climbs a tenth of a second higher.
    const double holdLead = v * (1.2 + 0.1 * bots) + 30.0;
    // Time for a tower to come down before something overhead.
    const double towerHeight = 10.0 * std::max(1, crowd->BotCountInStack());
    const double liftLead = v * (0.6 + std::sqrt(2.0 * towerHeight / 300.0)) + 30.0;
    const double tail = kBotRadius * 3;

    bool hold = false, lift = false, keep = false;
    float steerX = 0;
    bool steer = false;
    double nearestHold = 1e18, nearestLift = 1e18;
    for (const Span& sp : m_Spans) {
        if (sp.to + tail < s) continue;
        const double ahead = sp.from - s;
        switch (sp.kind) {
            case Kind::Ground:
            case Kind::NoGround:
                if (ahead < holdLead && ahead < nearestHold) {
                    hold = true;
                    nearestHold = ahead;
                    steer = true;
                    steerX = sp.gapWorldX;
                }
                break;
            case Kind::Overhead:
                if (ahead < liftLead) {
                    lift = true;
                    nearestLift = std::min(nearestLift, ahead);
                }
                break;
            case Kind::Jumper:
                if (ahead < 20.0 && sp.to + kJumpCarry > s) keep = true;
                break;
        }
    }
    if (hold && lift) {
        // The nearer danger decides.
        if (nearestHold < nearestLift)
            lift = false;
        else
            hold = false;
    }

    const ::TestMarker* marker = crowd->TestMarker();
    const eng::spline::SplineFollower* follower = marker ? marker->Follower() : nullptr;
    // How far the marker, and so the leader, is off the middle of the track.
    const float offset = follower ? follower->motionOffset().x : 0.0f;

    // Danger ahead is pressed for at once. Lifting waits until the crowd has
    // had a moment on the tower and the leader is back in the middle (the
    // finger steers only while it is down, and a leader left off the middle
    // runs off a curve), unless something overhead needs the tower down now.
    bool wantDown = finger.Held();
    if (!keep) wantDown = hold;
    if (wantDown && !finger.Held()) {
        finger.Press(PressPoint(engine));
        m_HeldSince = m_Clock;
    } else if (!wantDown && finger.Held() &&
               ((m_Clock - m_HeldSince >= kMinHold && std::abs(offset) < 0.5f) || lift)) {
        finger.Release();
    }

    // Steering: the finger's sideways movement moves the marker across the
    // track (at most 200 units a second), and the leader slides to the
    // marker's world x. To a gap, the marker's world x is aimed at the gap's;
    // otherwise the marker goes back to the middle.
    if (finger.Held() && follower) {
        const float maxStep = 200.0f * dt;
        float want = -offset;
        if (steer) {
            const eng::spline::SplineSample& at = follower->result();
            float rightX = at.right.x;
            if (std::abs(rightX) < 0.3f) rightX = rightX < 0 ? -0.3f : 0.3f;
            want = (steerX - marker->transform().position().x) / rightX;
        }
        want = std::clamp(want, -maxStep, maxStep);
        if (std::abs(want) > 0.01f) finger.MoveBy({want, 0});
    }
}

}  // namespace app
