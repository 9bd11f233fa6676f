#pragma once
// The brain sits on the object of the main camera. Each frame it takes the live
// virtual camera (see VirtualCamera.h) and places the camera from it: position,
// rotation and field of view. With no live virtual camera the camera is left
// where it is (a plain camera can then be moved by game code).
//
// The brains run in eng::Phase::Render, after LateUpdate, so that rigs moved in
// LateUpdate (the crowd camera) are seen in the same frame; Cameras::Install
// must come before the renderer's install so the brain runs before drawing.
//
// A change of live camera blends over m_DefaultBlend seconds of scaled time
// (ease in and out; 0 cuts at once). The first live camera of a brain cuts.
// When the incoming camera frames a point (its LookAt, or its Follow target
// through a FramingTransposer), the blend swings around that point instead of
// running straight between the two places, so the subject stays in view.
#include <optional>

#include "VirtualCamera.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"

namespace eng {

class Camera;
class Engine;

class CameraBrain : public Behaviour {
    SR_COMPONENT(CameraBrain, Behaviour)
public:
    float m_DefaultBlend = 1.0f;  // seconds; 0 cuts

    // The virtual camera shown now (the target of a running blend), or null.
    VirtualCamera* ActiveVirtualCamera() const { return m_Live.Get(); }
    bool IsBlending() const { return m_BlendDuration > 0 && m_BlendTime < m_BlendDuration; }

    // Places the camera for this frame; the installed system calls it.
    void ManualUpdate(float deltaTime);

    void VisitFields(FieldVisitor& v) override {
        Behaviour::VisitFields(v);
        v("m_DefaultBlend", m_DefaultBlend);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;

    // The point `v` keeps in view, if it frames one.
    static std::optional<Vector3> FramedPoint(const VirtualCamera& v);
    // The camera `w` of the way (0..1, eased) from `from` to `to`; with a
    // framed point, swinging around it.
    static CameraState Blend(const CameraState& from, const CameraState& to, float w,
                             std::optional<Vector3> framed);

private:
    void Apply(const CameraState& s);

    Ref<VirtualCamera> m_Live;
    CameraState m_BlendFrom;
    float m_BlendTime = 0;
    float m_BlendDuration = 0;
    bool m_HasShown = false;
};

// The camera service: virtual cameras in activation order and the brains.
class Cameras {
public:
    // Adds the Render-phase system that runs the brains; once per engine.
    static Cameras& Install(Engine& engine);
    static Cameras* Find(Engine& engine);

    explicit Cameras(Engine& engine);
    ~Cameras();
    Cameras(const Cameras&) = delete;
    Cameras& operator=(const Cameras&) = delete;

    VirtualCamera* Live() const;
    void Register(VirtualCamera& v);
    void Unregister(VirtualCamera& v);
    void RegisterBrain(CameraBrain& b);
    void UnregisterBrain(CameraBrain& b);
    void UpdateBrains();
    uint64_t NextStamp() { return ++m_Stamp; }

private:
    Engine& m_Engine;
    int32_t m_SystemId = 0;
    std::vector<Ref<VirtualCamera>> m_Cameras;
    std::vector<Ref<CameraBrain>> m_Brains;
    uint64_t m_Stamp = 0;
};

}  // namespace eng
