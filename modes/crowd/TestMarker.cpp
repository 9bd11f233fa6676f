/*
 * Paces the crowd by steering a spline follower. Start puts the follower on the first spline, and
 * each Update compares the track length between marker and leader with the wanted gap to slow down
 * or speed up. Finger events only record state, which Update turns into a sideways offset.
 * Reaching a spline's end likewise only raises a flag, and Update makes the change. The spline
 * list belongs to the game manager, so the level must be built before Start runs.
 */
#include "modes/crowd/TestMarker.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/SGameController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/input/Touch.h"
#include "platform/spline/SplineFollower.h"

using eng::spline::SplineComputer;
using eng::spline::SplineFollower;

void TestMarker::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_CrowdController", m_CrowdController);
    v("m_LengthToMaintain", m_LengthToMaintain);
    v("m_MinMoveSpeed", m_MinMoveSpeed);
    v("m_MaxMoveSpeed", m_MaxMoveSpeed);
    v("m_Acceleration", m_Acceleration);
    v("m_Decceleration", m_Decceleration);
}

// Null when there is no manager. The pointer leads to the manager's own list, which is cleared and
// refilled on scene load, so fetch it afresh instead of keeping it.
const std::vector<eng::Ref<SplineComputer>>* TestMarker::Splines() const {
    SGameController* gm = SGameController::Existing();
    return gm ? &gm->Splines() : nullptr;
}

void TestMarker::Awake() { m_Follower = gameObject().GetComponent<SplineFollower>(); }

void TestMarker::OnEnable() {
    eng::Touch& touch = eng::Touch::Get();
    touch.OnFingerDown.Add(eng::Bind<&TestMarker::OnFingerDown>(this));
    touch.OnFingerUp.Add(eng::Bind<&TestMarker::OnFingerUp>(this));
    touch.OnFingerUpdate.Add(eng::Bind<&TestMarker::OnFingerUpdate>(this));
}

void TestMarker::OnDisable() {
    if (eng::Touch* touch = eng::Touch::Find(gameObject().engine())) {
        touch->OnFingerDown.Remove(eng::Bind<&TestMarker::OnFingerDown>(this));
        touch->OnFingerUp.Remove(eng::Bind<&TestMarker::OnFingerUp>(this));
        touch->OnFingerUpdate.Remove(eng::Bind<&TestMarker::OnFingerUpdate>(this));
    }
}

void TestMarker::Start() {
    if (!m_CrowdController)
        eng::Log::Error("TestMarker on " + gameObject().name() + ": m_CrowdController is not set; the marker does not pace");
    SplineFollower* follower = m_Follower.Get();
    if (!follower) {
        eng::Log::Error("TestMarker: no SplineFollower on " + gameObject().name());
        return;
    }
    const auto* splines = Splines();
    if (!splines || splines->empty()) {
        eng::Log::Error("TestMarker: the level has no splines; the marker stays where it is");
        return;
    }
    const auto idx = static_cast<size_t>(m_PlatformIndex);
    follower->SetSpline(idx < splines->size() ? (*splines)[idx].Get() : nullptr);
    // Read back from the follower, so that projections use the spline it really follows.
    m_Spline = follower->spline();
    follower->onEndReached.Add(eng::Bind<&TestMarker::OnPlatformEndReached>(this));
    follower->SetEnabled(true);
}

void TestMarker::Update() {
    CrowdController* crowd = m_CrowdController.Get();
    FollowerBot* leader = crowd ? crowd->LeaderBot() : nullptr;
    // With no leader nothing below runs, so a pending spline change also waits until there is one.
    if (!leader) return;
    SplineFollower* follower = m_Follower.Get();
    SplineComputer* spline = m_Spline.Get();
    if (follower && spline) {
        // Only the percentages are needed, not the whole samples.
        const double pm = spline->ProjectPercent(transform().position(), &m_MarkerHint, 0.0, 1.0);
        const double pl = spline->ProjectPercent(leader->transform().position(), &m_LeaderHint, 0.0, 1.0);
        const float L = spline->CalculateLength(pm, pl);
        // With the default gap of 50, a length of 60 slows the marker so the leader can close up,
        // while 40 or exactly 50 speeds it up.
        if (L > m_LengthToMaintain) {
            Decelerate();
        } else {
            Accelerate();
        }
        if (m_IsFingerDown) {
            eng::Vector2 off = follower->motionOffset();
            // The last finger movement is added to the offset, but by at most 200 units a second.
            // In a frame of 0.02 s the limit is 4, so a movement of 10 shifts the marker by 4 and
            // one of -3 by the full -3.
            off.x = eng::math::MoveTowards(off.x, off.x + m_SwipeScaledX, 200.0f * eng::Time::deltaTime());
            follower->SetMotionOffset(off);
        }
    }
    if (m_ShouldChangeMarker && follower) {
        m_ShouldChangeMarker = false;
        // Following is off while the spline is swapped and rebuilt and the position goes back to
        // 0, so the follower does not advance from its old percent on the new spline.
        follower->SetFollow(false);
        const auto* splines = Splines();
        const auto idx = static_cast<size_t>(m_PlatformIndex);
        if (splines && idx < splines->size()) follower->SetSpline((*splines)[idx].Get());
        follower->RebuildImmediate();
        follower->SetPercent(0.0, false, false);
        follower->SetFollow(true);
        m_Spline = follower->spline();
        // The hints describe places on the spline just left; empty ones make the next projections
        // start anew.
        m_MarkerHint = {};
        m_LeaderHint = {};
    }
}

// Within [m_MinMoveSpeed, m_MaxMoveSpeed]; a scene that sets the minimum
// above the maximum gets the minimum (std::clamp would be undefined there).
float TestMarker::KeepToSpeedRange(float s) const { return std::max(m_MinMoveSpeed, std::min(s, m_MaxMoveSpeed)); }

void TestMarker::Decelerate() {
    SplineFollower* f = m_Follower.Get();
    if (!f) return;
    const float t = eng::math::Clamp01(eng::Time::deltaTime() * m_Acceleration);
    float s = eng::math::Lerp(f->followSpeed(), m_MinMoveSpeed, t);
    s = KeepToSpeedRange(s);
    f->SetFollowSpeed(s);
}

void TestMarker::Accelerate() {
    SplineFollower* f = m_Follower.Get();
    if (!f) return;
    const float t = eng::math::Clamp01(eng::Time::deltaTime() * m_Decceleration);
    float s = eng::math::Lerp(f->followSpeed(), m_MaxMoveSpeed, t);
    s = KeepToSpeedRange(s);
    f->SetFollowSpeed(s);
}

void TestMarker::OnPlatformEndReached(double) {
    ++m_PlatformIndex;
    const auto* splines = Splines();
    // Past the last spline the flag stays down, so the marker keeps the spline it has. With two
    // splines, the first end gives index 1 and a change, the second gives index 2 and none.
    if (splines && static_cast<size_t>(m_PlatformIndex) < splines->size()) m_ShouldChangeMarker = true;
}

double TestMarker::GetPercentInSpline(const eng::Vector3& pos) const {
    SplineComputer* spline = m_Spline.Get();
    if (!spline) return 0.0;
    // No hint: the points asked about (bots, collectibles, the marker) are
    // unrelated from one call to the next.
    return spline->ProjectPercent(pos, nullptr, 0.0, 1.0);
}

void TestMarker::OnFingerDown(const eng::Finger&) { m_IsFingerDown = true; }
void TestMarker::OnFingerUp(const eng::Finger&) { m_IsFingerDown = false; }
void TestMarker::OnFingerUpdate(const eng::Finger& finger) { m_SwipeScaledX = finger.ScreenDelta.x; }
