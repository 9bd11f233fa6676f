#pragma once
// Moves its object along a spline at a speed in world units per second of
// scaled time, in its Update, and places the object on the curve: position
// plus the motion offset in the spline's frame (x along the sample's right,
// y along its up) and, unless turned off, the sample's rotation.
//
// End of the spline. Reaching the end moving forwards (or the start moving
// backwards, with a negative speed) raises onEndReached (onBeginningReached)
// once with the percent reached, then: Stop stays there (the event is not
// raised again until the follower has left that end), Loop carries on from the
// other end, PingPong turns round. A spline of no length (no points, one, or
// all at one place) has its start at its end: every move along it arrives at
// the end it heads for, with Loop and PingPong once a move; a move of no
// distance arrives nowhere.
//
// The follower only moves while it is enabled, its object is active and
// follow is on. Setting its spline places it at its start percent at once.
#include <cstdint>
#include <span>

#include "platform/core/Behaviour.h"
#include "platform/core/Delegate.h"
#include "platform/core/Fields.h"
#include "platform/spline/SplineComputer.h"

namespace eng::spline {

enum class WrapMode : int32_t { Stop = 1, Loop = 2, PingPong = 3 };
std::span<const EnumEntry> EnumEntries(WrapMode);

class SplineFollower final : public Behaviour {
    SR_COMPONENT(SplineFollower, Behaviour)
public:
    SplineFollower() = default;

    // The spline followed, or null (none set, or destroyed).
    SplineComputer* spline() const { return m_Spline.Get(); }
    // Sets the spline and places the follower at its start percent.
    void SetSpline(SplineComputer* s);

    float followSpeed() const { return m_FollowSpeed; }
    void SetFollowSpeed(float unitsPerSecond) { m_FollowSpeed = unitsPerSecond; }
    bool follow() const { return m_Follow; }
    void SetFollow(bool on) { m_Follow = on; }
    // x across the track, y up, in the spline's frame at the current percent.
    const Vector2& motionOffset() const { return m_MotionOffset; }
    void SetMotionOffset(const Vector2& offset);
    WrapMode wrapMode() const { return m_WrapMode; }
    void SetWrapMode(WrapMode m) { m_WrapMode = m; }
    double startPercent() const { return m_StartPercent; }
    void SetStartPercent(double p) { m_StartPercent = p; }
    bool applyRotation() const { return m_ApplyRotation; }
    void SetApplyRotation(bool on) { m_ApplyRotation = on; }
    // Forward, or Backward after a ping-pong turn.
    Direction direction() const { return m_Direction; }
    void SetDirection(Direction d) { m_Direction = d; }

    // The current percent, and the sample the object was last placed on.
    double GetPercent() const { return m_Percent; }
    const SplineSample& result() const { return m_Result; }
    // Moves to a percent at once and places the object there. This follower
    // has no triggers or junctions to fire, so the two flags change nothing;
    // they are kept so call sites say what they mean.
    void SetPercent(double percent, bool checkTriggers = false, bool handleJunctions = false);
    // Rebuilds the spline's samples now and places the object again.
    void RebuildImmediate();

    // Raised with the percent reached (1 moving forwards, 0 backwards).
    Delegate<void(double)> onEndReached;
    Delegate<void(double)> onBeginningReached;

    void VisitFields(FieldVisitor& v) override;

    // Advances by `distance` world units along the spline (signed: negative
    // goes back) and places the object; Update calls it with speed × dt.
    void Move(float distance);

protected:
    void Start() override;
    void Update() override;

private:
    void Place();

    Ref<SplineComputer> m_Spline;
    float m_FollowSpeed = 1.0f;
    bool m_Follow = true;
    Vector2 m_MotionOffset{0, 0};
    WrapMode m_WrapMode = WrapMode::Stop;
    double m_StartPercent = 0.0;
    bool m_ApplyRotation = true;

    Direction m_Direction = Direction::Forward;
    double m_Percent = 0.0;
    bool m_AtEnd = false;  // resting at an end after raising its event
    SplineSample m_Result;
};

}  // namespace eng::spline
