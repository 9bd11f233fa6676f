#include "SplineFollower.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"

namespace eng::spline {

namespace {
constexpr EnumEntry kWrapModeNames[] = {{"Stop", 1}, {"Loop", 2}, {"PingPong", 3}};
}

std::span<const EnumEntry> EnumEntries(WrapMode) { return kWrapModeNames; }

void SplineFollower::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_Spline", m_Spline);
    v("m_FollowSpeed", m_FollowSpeed);
    v("m_Follow", m_Follow);
    v("m_MotionOffset", m_MotionOffset);
    v("m_WrapMode", m_WrapMode);
    v("m_StartPercent", m_StartPercent);
    v("m_ApplyRotation", m_ApplyRotation);
}

void SplineFollower::SetSpline(SplineComputer* s) {
    m_Spline = s;
    m_Direction = Direction::Forward;
    m_AtEnd = false;
    m_Percent = std::clamp(std::isfinite(m_StartPercent) ? m_StartPercent : 0.0, 0.0, 1.0);
    Place();
}

void SplineFollower::SetMotionOffset(const Vector2& offset) {
    m_MotionOffset = offset;
    Place();
}

void SplineFollower::SetPercent(double percent, bool, bool) {
    m_Percent = std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 1.0);
    m_AtEnd = false;
    Place();
}

void SplineFollower::RebuildImmediate() {
    if (SplineComputer* s = spline()) s->RebuildImmediate();
    Place();
}

void SplineFollower::Start() {
    // A spline given by content places the follower before its first move.
    if (spline()) SetSpline(spline());
}

void SplineFollower::Update() {
    if (!m_Follow || !spline()) return;
    Move(m_FollowSpeed * Time::deltaTime());
}

void SplineFollower::Move(float distance) {
    SplineComputer* s = spline();
    if (!s || !std::isfinite(distance)) return;
    const float length = s->CalculateLength();
    // A spline of no length (one point, or all at one place) has its start at
    // its end: any move along it arrives at once at the end it heads for.
    const bool noLength = !(length > 0);
    if (noLength && distance == 0) {
        Place();
        return;
    }
    float at = s->PercentToDistance(m_Percent);
    float along = static_cast<float>(m_Direction) * distance;  // towards the end when positive
    // A loop or ping-pong shorter than one frame's travel turns at most this
    // often in a frame.
    for (int turns = 0; turns < 4; ++turns) {
        const float target = at + along;
        const bool hitEnd = along > 0 && (noLength || target >= length);
        const bool hitStart = along < 0 && (noLength || target <= 0);
        if (!hitEnd && !hitStart) {
            m_Percent = s->DistanceToPercent(std::clamp(target, 0.0f, length));
            if (along != 0) m_AtEnd = false;
            break;
        }
        const double reached = hitEnd ? 1.0 : 0.0;
        const float rest = hitEnd ? target - length : -target;  // travel left past the end
        // Resting at this end: the event was raised on arrival. (Resting at
        // the other end, the whole spline was crossed: a new arrival.)
        const bool resting = m_AtEnd && m_Percent == reached;
        m_Percent = reached;
        if (m_WrapMode == WrapMode::Stop) {
            if (resting) break;
            m_AtEnd = true;
            Place();
            if (hitEnd)
                onEndReached(reached);
            else
                onBeginningReached(reached);
            return;
        }
        Ref<SplineFollower> self(this);
        Place();
        if (hitEnd)
            onEndReached(reached);
        else
            onBeginningReached(reached);
        if (!self || spline() != s || m_Percent != reached) return;  // a receiver took over
        if (noLength) {
            // Nothing to travel along: one arrival a move. A loop stands at
            // the other end, a ping-pong turns round where it is.
            if (m_WrapMode == WrapMode::Loop)
                m_Percent = 1.0 - reached;
            else
                m_Direction = m_Direction == Direction::Forward ? Direction::Backward : Direction::Forward;
            break;
        }
        if (m_WrapMode == WrapMode::Loop) {
            at = hitEnd ? 0.0f : length;
            along = hitEnd ? rest : -rest;
        } else {
            m_Direction = m_Direction == Direction::Forward ? Direction::Backward : Direction::Forward;
            at = hitEnd ? length : 0.0f;
            along = hitEnd ? -rest : rest;
        }
        m_Percent = s->DistanceToPercent(at);
        if (!(rest > 0)) break;
    }
    Place();
}

void SplineFollower::Place() {
    SplineComputer* s = spline();
    if (!s) return;
    s->Evaluate(m_Percent, m_Result);
    Transform& t = transform();
    const Vector3 p = m_Result.position + m_Result.right * m_MotionOffset.x + m_Result.up * m_MotionOffset.y;
    if (m_ApplyRotation) {
        // Facing the way it moves.
        const Vector3 f = m_Direction == Direction::Forward ? m_Result.forward : -m_Result.forward;
        t.SetPositionAndRotation(p, math::LookRotation(f, m_Result.up));
    } else {
        t.SetPosition(p);
    }
}

}  // namespace eng::spline
