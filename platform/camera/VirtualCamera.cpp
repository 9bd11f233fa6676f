/*
 * Works out the view a virtual camera asks for and ties its enabled time to the Cameras service.
 * Enabling takes a fresh stamp and registers the camera; disabling zeroes the stamp and
 * unregisters it. ComputeState settles the position before the rotation, because LookAt aims from
 * the final position.
 */
#include "VirtualCamera.h"

#include "CameraBrain.h"
#include "platform/core/Engine.h"

namespace eng {

FramingTransposer* VirtualCamera::Framing() const { return GetComponent<FramingTransposer>(); }

CameraState VirtualCamera::ComputeState() const {
    const Transform& self = transform();
    CameraState s;
    s.position = self.position();
    s.rotation = self.rotation();
    s.fieldOfView = m_Lens.FieldOfView;
    const FramingTransposer* framing = Framing();
    if (Transform* follow = Follow(); follow && framing && framing->enabled()) {
        // Forward comes from the object's own rotation, before LookAt turns the view.
        const Vector3 forward = s.rotation * math::Forward();
        s.position = follow->position() + framing->m_TrackedObjectOffset - forward * framing->m_CameraDistance;
    }
    if (Transform* look = LookAt()) {
        const Vector3 d = look->position() - s.position;
        // This is a squared length, so a target within 0.00001 units is ignored: normalizing a
        // near-zero vector gives no usable direction.
        if (glm::dot(d, d) > 1e-10f) {
            // Keep the world up unless the view is straight up or down.
            const Vector3 dir = glm::normalize(d);
            // A dot product of 0.9999 is about 0.8 degrees from vertical.
            const bool vertical = std::abs(glm::dot(dir, math::Up())) > 0.9999f;
            s.rotation = math::LookRotation(dir, vertical ? s.rotation * math::Up() : math::Up());
        }
    }
    return s;
}

bool VirtualCamera::IsShown() const { return Live(gameObject().engine()) == this; }

VirtualCamera* VirtualCamera::Live(Engine& engine) {
    Cameras* c = Cameras::Find(engine);
    return c ? c->Live() : nullptr;
}

void VirtualCamera::OnEnable() {
    Cameras& c = Cameras::Install(gameObject().engine());
    m_Stamp = c.NextStamp();
    c.Register(*this);
}

void VirtualCamera::OnDisable() {
    m_Stamp = 0;
    if (Cameras* c = Cameras::Find(gameObject().engine())) c->Unregister(*this);
}

void VirtualCamera::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_Priority", m_Priority);
    v("m_Lens", m_Lens);
    v("m_Follow", m_Follow);
    v("m_LookAt", m_LookAt);
}

}  // namespace eng
