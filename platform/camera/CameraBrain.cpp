#include "CameraBrain.h"

#include <algorithm>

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
        target.position = glm::mix(m_BlendFrom.position, target.position, w);
        target.rotation = math::Slerp(m_BlendFrom.rotation, target.rotation, w);
        target.fieldOfView = math::Lerp(m_BlendFrom.fieldOfView, target.fieldOfView, w);
    }
    Apply(target);
}

}  // namespace eng
