/*
 * Start measures the rig's offset from the marker once, and LateUpdate rebuilds a goal from it
 * each frame. Position and zoom approach their goals at limited speeds, while rotation is taken
 * over at once.
 */
#include "modes/crowd/CameraTarget.h"

#include <algorithm>

#include "modes/crowd/CrowdController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//camera/VirtualCamera.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

using eng::Vector3;

void CameraTarget::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_CrowdController", m_CrowdController);
    v("m_RotationOffset", m_RotationOffset);
    v("m_MoveSpeed", m_MoveSpeed);
    v("m_VirtualCamera", m_VirtualCamera);
    v("m_MinCameraDistance", m_MinCameraDistance);
    v("m_MaxCameraDistance", m_MaxCameraDistance);
    v("m_ZoomStepSize", m_ZoomStepSize);
    v("m_ZoomSpeed", m_ZoomSpeed);
}

void CameraTarget::Start() {
    CrowdController* crowd = m_CrowdController.Get();
    m_TargetTransform = crowd ? crowd->MarkerTarget() : nullptr;
    eng::Transform* marker = m_TargetTransform.Get();
    // The early return leaves the marker handle empty, which LateUpdate checks before moving
    // anything.
    if (!marker) {
        eng::Log::Error("CameraTarget on " + gameObject().name() + ": no crowd or marker target; the rig stays put");
        return;
    }
    m_Offset = transform().position() - marker->position();
    m_StartingMarkerX = marker->position().x;
    // Starting from 0 instead would make the zoom creep up at m_ZoomSpeed.
    m_CurrentCameraDistance = m_MinCameraDistance;
    eng::VirtualCamera* cam = m_VirtualCamera.Get();
    m_Framing = cam ? cam->Framing() : nullptr;
    m_TargetX = m_StartingMarkerX;
}

void CameraTarget::LateUpdate() {
    CrowdController* crowd = m_CrowdController.Get();
    eng::Transform* marker = m_TargetTransform.Get();
    if (!crowd || !crowd->LeaderBot() || !marker) return;
    const float dt = eng::Time::deltaTime();
    m_TargetX = m_StartingMarkerX;
    // Only z follows the marker. With the rig starting at x 3 and the marker at x 1, the offset is
    // 2 and the goal x stays 1 + 2 = 3.
    const Vector3 goal(m_TargetX + m_Offset.x, m_Offset.y, marker->position().z + m_Offset.z);
    transform().SetPosition(eng::math::MoveTowards(transform().position(), goal, m_MoveSpeed * dt));
    transform().SetRotation(marker->rotation() * eng::math::Euler(m_RotationOffset));
    // With the defaults, 5 entries give 600 + 50 = 650, and 25 give 850, cut to 800. std::clamp
    // requires the minimum not to exceed the maximum.
    m_TargetCameraDistance = std::clamp(m_MinCameraDistance + m_ZoomStepSize * static_cast<float>(crowd->BotCountInStack()),
                                        m_MinCameraDistance, m_MaxCameraDistance);
    // At the default speed of 10 per second, going from 600 to 650 takes five seconds.
    m_CurrentCameraDistance = eng::math::MoveTowards(m_CurrentCameraDistance, m_TargetCameraDistance, m_ZoomSpeed * dt);
    if (eng::FramingTransposer* f = m_Framing.Get()) f->m_CameraDistance = m_CurrentCameraDistance;
}
