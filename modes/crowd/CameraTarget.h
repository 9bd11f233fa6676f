#pragma once
// Drives the crowd's camera rig: follows the marker along world z at a fixed
// sideways position and height, turns with it, and zooms out by a fixed step
// per entry in the tower books, at a limited rate. Runs in LateUpdate, after
// the marker and the bots have moved.
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace eng {
class VirtualCamera;
class FramingTransposer;
class Transform;
}  // namespace eng

class CrowdController;

class CameraTarget : public eng::Behaviour {
    SR_COMPONENT(CameraTarget, eng::Behaviour)
public:
    float CurrentCameraDistance() const { return m_CurrentCameraDistance; }
    float TargetCameraDistance() const { return m_TargetCameraDistance; }

    void VisitFields(eng::FieldVisitor& v) override;

protected:
    void Start() override;
    void LateUpdate() override;

private:
    eng::Ref<CrowdController> m_CrowdController;
    eng::Vector3 m_RotationOffset{0, 0, 0};
    float m_MoveSpeed = 100.0f;
    eng::Ref<eng::VirtualCamera> m_VirtualCamera;
    float m_MinCameraDistance = 600.0f;
    float m_MaxCameraDistance = 800.0f;
    float m_ZoomStepSize = 10.0f;
    float m_ZoomSpeed = 10.0f;
    eng::Vector3 m_Offset{0, 0, 0};
    float m_StartingMarkerX = 0;
    eng::Ref<eng::Transform> m_TargetTransform;
    float m_TargetCameraDistance = 0;
    float m_CurrentCameraDistance = 0;
    eng::Ref<eng::FramingTransposer> m_Framing;
    float m_TargetX = 0;
};
