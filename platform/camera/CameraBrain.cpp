#include "CameraBrain.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Camera.h"
#include "platform/core/Engine.h"

namespace eng {

// ---------------------------------------------------------------- service

Cameras& Cameras::Install(Engine& engine) {
    if (Cameras* c = engine.services().Find<Cameras>()) return *c;
    return engine.services().Get<Cameras>(engine);
}

Cameras* Cameras::Find(Engine& engine) { return engine.services().Find<Cameras>(); }

Cameras::Cameras(Engine& engine) : m_Engine(engine) {
    m_SystemId = engine.AddSystem(Phase::Render, [this] { UpdateBrains(); });
}

Cameras::~Cameras() { m_Engine.RemoveSystem(m_SystemId); }

VirtualCamera* Cameras::Live() const {
    VirtualCamera* best = nullptr;
    for (const Ref<VirtualCamera>& r : m_Cameras) {
        VirtualCamera* v = r.Get();
        if (!v || !v->isActiveAndEnabled()) continue;
        if (!best || v->Priority() > best->Priority() ||
            (v->Priority() == best->Priority() && v->ActivationStamp() > best->ActivationStamp()))
            best = v;
    }
    return best;
}

void Cameras::Register(VirtualCamera& v) {
    std::erase_if(m_Cameras, [](const Ref<VirtualCamera>& r) { return !r; });
    m_Cameras.emplace_back(&v);
}

void Cameras::Unregister(VirtualCamera& v) {
    std::erase_if(m_Cameras, [&](const Ref<VirtualCamera>& r) { return !r || r.Get() == &v; });
}

void Cameras::RegisterBrain(CameraBrain& b) {
    std::erase_if(m_Brains, [](const Ref<CameraBrain>& r) { return !r; });
    m_Brains.emplace_back(&b);
}

void Cameras::UnregisterBrain(CameraBrain& b) {
    std::erase_if(m_Brains, [&](const Ref<CameraBrain>& r) { return !r || r.Get() == &b; });
}

void Cameras::UpdateBrains() {
    const float dt = m_Engine.time().deltaTime;
    for (size_t i = 0; i < m_Brains.size(); ++i)
        if (CameraBrain* b = m_Brains[i].Get(); b && b->isActiveAndEnabled()) b->ManualUpdate(dt);
}

// ---------------------------------------------------------------- brain

void CameraBrain::OnEnable() { Cameras::Install(gameObject().engine()).RegisterBrain(*this); }

void CameraBrain::OnDisable() {
    if (Cameras* c = Cameras::Find(gameObject().engine())) c->UnregisterBrain(*this);
}

void CameraBrain::Apply(const CameraState& s) {
    transform().SetPositionAndRotation(s.position, s.rotation);
    if (Camera* cam = GetComponent<Camera>()) cam->fieldOfView = s.fieldOfView;
}

void CameraBrain::ManualUpdate(float deltaTime) {
    Cameras* service = Cameras::Find(gameObject().engine());
    VirtualCamera* live = service ? service->Live() : nullptr;
    if (!live) {
        // Nothing to show: the camera stays where it was; the next camera cuts in.
        m_Live.Reset();
        m_HasShown = false;
        m_BlendDuration = 0;
        return;
    }
    if (live != m_Live.Get()) {
        if (m_HasShown && m_DefaultBlend > 0) {
            // Blend from where the camera is now, so a change during a blend stays smooth.
            m_BlendFrom.position = transform().position();
            m_BlendFrom.rotation = transform().rotation();
            const Camera* cam = GetComponent<Camera>();
            m_BlendFrom.fieldOfView = cam ? cam->fieldOfView : live->m_Lens.FieldOfView;
            m_BlendTime = 0;
            m_BlendDuration = m_DefaultBlend;
        } else {
            m_BlendDuration = 0;
        }
        m_Live = live;
        m_HasShown = true;
    } else if (IsBlending()) {
        m_BlendTime = std::min(m_BlendDuration, m_BlendTime + std::max(0.0f, deltaTime));
    }
    CameraState target = live->ComputeState();
    if (IsBlending()) {
        const float x = m_BlendTime / m_BlendDuration;
        const float w = x * x * (3.0f - 2.0f * x);  // ease in and out
        target = Blend(m_BlendFrom, target, w, FramedPoint(*live));
    }
    Apply(target);
}

std::optional<Vector3> CameraBrain::FramedPoint(const VirtualCamera& v) {
    if (Transform* look = v.LookAt()) return look->position();
    const FramingTransposer* framing = v.Framing();
    if (Transform* follow = v.Follow(); follow && framing && framing->enabled())
        return follow->position() + framing->m_TrackedObjectOffset;
    return std::nullopt;
}

CameraState CameraBrain::Blend(const CameraState& from, const CameraState& to, float w,
                               std::optional<Vector3> framed) {
    CameraState s;
    s.rotation = math::Slerp(from.rotation, to.rotation, w);
    s.fieldOfView = math::Lerp(from.fieldOfView, to.fieldOfView, w);
    s.position = glm::mix(from.position, to.position, w);
    if (!framed) return s;
    // A camera that frames something swings around it: each end looks at the
    // point on its own line of sight nearest the framed point, and the blend
    // moves that pivot and the distance to it while the view turns. A straight
    // line between the two places with the view turning on its own would look
    // away from the subject midway (a half turn from behind the crowd to in
    // front of it looks sideways at the water).
    const Vector3 fromForward = from.rotation * math::Forward();
    const Vector3 toForward = to.rotation * math::Forward();
    const float fromDistance = glm::dot(*framed - from.position, fromForward);
    const float toDistance = glm::dot(*framed - to.position, toForward);
    if (fromDistance <= 0 || toDistance <= 0) return s;  // behind one of the two: nothing to swing around
    const Vector3 pivot = glm::mix(from.position + fromForward * fromDistance, to.position + toForward * toDistance, w);
    const Vector3 forward = s.rotation * math::Forward();
    s.position = pivot - forward * math::Lerp(fromDistance, toDistance, w);
    // Turning between two level views through a third of a turn or more, the
    // shortest turn also rolls the picture; two level ends keep it level.
    const auto level = [](const Quaternion& q) { return std::abs((q * math::Right()).y) < 1e-3f; };
    if (level(from.rotation) && level(to.rotation) && std::abs(forward.y) < 0.999f)
        s.rotation = math::LookRotation(forward, math::Up());
    return s;
}

}  // namespace eng
