#pragma once
// The crowd's pace-maker: an invisible object carried along the level's
// splines by a spline follower. Each frame it eases its follow speed to stay
// about m_LengthToMaintain units of track ahead of the leader, shifts sideways
// with the held finger, and after a spline's end takes up the next spline.
//
// Moments:
//   Awake    finds the follower on the same object.
//   OnEnable joins the touch service's finger down, up and update.
//   Start    takes spline 0 of the game manager's list and enables the follower
//            (it stays disabled in the scene until the level is built).
//   Update   paces, shifts, changes spline (nothing while there is no leader).
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/spline/SplineComputer.h"
#include "platform/spline/SplineFollower.h"

namespace eng {
struct Finger;
namespace spline {
class SplineFollower;
}
}  // namespace eng

class CrowdController;

class TestMarker : public eng::Behaviour {
    SR_COMPONENT(TestMarker, eng::Behaviour)
public:
    eng::spline::SplineComputer* CurrentSpline() const { return m_Spline.Get(); }
    // Percent of the nearest point of the current spline to `pos` (0 without one).
    double GetPercentInSpline(const eng::Vector3& pos) const;
    void Accelerate();
    void Decelerate();
    void OnPlatformEndReached(double percent);
    void OnFingerDown(const eng::Finger& finger);
    void OnFingerUp(const eng::Finger& finger);
    void OnFingerUpdate(const eng::Finger& finger);

    int32_t PlatformIndex() const { return m_PlatformIndex; }
    eng::spline::SplineFollower* Follower() const { return m_Follower.Get(); }
    void SetCrowdController(CrowdController* c) { m_CrowdController = c; }

    void VisitFields(eng::FieldVisitor& v) override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;

private:
    // The speed kept within [m_MinMoveSpeed, m_MaxMoveSpeed].
    float KeepToSpeedRange(float speed) const;
    const std::vector<eng::Ref<eng::spline::SplineComputer>>* Splines() const;

    eng::Ref<CrowdController> m_CrowdController;
    float m_LengthToMaintain = 50.0f;
    float m_MinMoveSpeed = 0.0f;
    float m_MaxMoveSpeed = 200.0f;
    float m_Acceleration = 50.0f;
    float m_Decceleration = 50.0f;
    float m_SwipeScaledX = 0.0f;
    bool m_IsFingerDown = false;
    eng::Ref<eng::spline::SplineFollower> m_Follower;
    eng::Ref<eng::spline::SplineComputer> m_Spline;
    int32_t m_PlatformIndex = 0;
    bool m_ShouldChangeMarker = false;
    // Projection hints for the marker and the leader: both move a little each
    // frame, so their nearest points are found from the last answer.
    eng::spline::ProjectHint m_MarkerHint, m_LeaderHint;
};
