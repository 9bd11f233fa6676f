#pragma once
// Virtual cameras: placements the main camera can take. A CameraBrain on the
// main camera picks the live one each frame and copies its view.
//
// Switching is done by activating and deactivating the virtual cameras'
// objects (or enabling the components). The live camera is the one with the
// highest Priority among the active ones; on a tie, the one activated most
// recently. When the live camera is deactivated the choice falls back to the
// best of the rest.
//
// Where a virtual camera puts the view:
//   position: with a FramingTransposer on the same object and a Follow target,
//             the Follow target's position + m_TrackedObjectOffset, moved back
//             m_CameraDistance along the virtual camera object's forward.
//             Otherwise the virtual camera object's own position.
//   rotation: looking at the LookAt target's position when there is one (and it
//             is not at the camera's own position), else the object's rotation.
//   field of view: m_Lens.FieldOfView.
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Transform.h"

namespace eng {

class FramingTransposer;
class Engine;

struct LensSettings {
    float FieldOfView = 60.0f;
    float NearClipPlane = 0.3f;
    float FarClipPlane = 1000.0f;
    void VisitFields(FieldVisitor& v) {
        v.Range(1, 179);  // the main camera takes it over (see Camera)
        v("FieldOfView", FieldOfView);
        v.Range(0.01, FieldVisitor::kNoMax);
        v("NearClipPlane", NearClipPlane);
        v("FarClipPlane", FarClipPlane);
    }
};

// The view a virtual camera asks for.
struct CameraState {
    Vector3 position{0, 0, 0};
    Quaternion rotation = math::Identity();
    float fieldOfView = 60.0f;
};

class VirtualCamera : public Behaviour {
    SR_COMPONENT(VirtualCamera, Behaviour)
public:
    int32_t m_Priority = 10;
    LensSettings m_Lens;
    Ref<Transform> m_Follow;
    Ref<Transform> m_LookAt;

    int32_t Priority() const { return m_Priority; }
    void SetPriority(int32_t p) { m_Priority = p; }
    // Absent (null) when not set or destroyed.
    Transform* Follow() const { return m_Follow.Get(); }
    void SetFollow(Transform* t) { m_Follow = t; }
    Transform* LookAt() const { return m_LookAt.Get(); }
    void SetLookAt(Transform* t) { m_LookAt = t; }

    // The framing component on the same object, or null.
    FramingTransposer* Framing() const;
    template <class T>
    T* GetCinemachineComponent() const { return GetComponent<T>(); }

    // Where this camera would put the view now.
    CameraState ComputeState() const;
    // Position in the order of activation (higher = more recent); 0 while inactive.
    uint64_t ActivationStamp() const { return m_Stamp; }
    // Whether this is the live virtual camera of its engine.
    bool IsShown() const;

    // The live virtual camera of the engine (see above), or null.
    static VirtualCamera* Live(Engine& engine);

    void VisitFields(FieldVisitor& v) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    uint64_t m_Stamp = 0;
};

// The body of a virtual camera that keeps a fixed distance from its Follow target.
class FramingTransposer : public Behaviour {
    SR_COMPONENT(FramingTransposer, Behaviour)
public:
    float m_CameraDistance = 10.0f;
    Vector3 m_TrackedObjectOffset{0, 0, 0};

    void VisitFields(FieldVisitor& v) override {
        Behaviour::VisitFields(v);
        v("m_CameraDistance", m_CameraDistance);
        v("m_TrackedObjectOffset", m_TrackedObjectOffset);
    }
};

}  // namespace eng
