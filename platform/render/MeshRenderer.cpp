#include "MeshRenderer.h"

#include "RenderWorld.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {

RenderWorld& RenderWorld::Of(Engine& engine) { return engine.services().Get<RenderWorld>(); }

void RenderWorld::Add(MeshRenderer& r) {
    if (r.m_WorldIndex >= 0) return;
    r.m_WorldIndex = static_cast<int32_t>(m_Renderers.size());
    m_Renderers.push_back(&r);
}

void RenderWorld::Remove(MeshRenderer& r) {
    const int32_t i = r.m_WorldIndex;
    if (i < 0 || static_cast<size_t>(i) >= m_Renderers.size() || m_Renderers[static_cast<size_t>(i)] != &r) return;
    MeshRenderer* last = m_Renderers.back();
    m_Renderers[static_cast<size_t>(i)] = last;
    last->m_WorldIndex = i;
    m_Renderers.pop_back();
    r.m_WorldIndex = -1;
}

Material* MeshRenderer::material() {
    if (!m_Material) return nullptr;
    if (!m_OwnsMaterial) {
        m_Material = m_Material->Clone();
        m_OwnsMaterial = true;
    }
    return m_Material.get();
}

Matrix4 MeshRenderer::ModelMatrix() const {
    Matrix4 m = transform().localToWorldMatrix();
    if (m_LocalOffset != Vector3(0)) m = glm::translate(m, m_LocalOffset);
    if (m_LocalEuler != Vector3(0)) m = m * glm::mat4_cast(math::Euler(m_LocalEuler));
    if (m_LocalScale != Vector3(1)) m = glm::scale(m, m_LocalScale);
    return m;
}

void MeshRenderer::Awake() {
    if (!m_Mesh && !m_MeshName.empty()) {
        m_Mesh = Mesh::Primitive(m_MeshName);
        if (!m_Mesh)
            Log::Error("MeshRenderer on '" + gameObject().name() + "': m_MeshName names no primitive: '" +
                       m_MeshName + "'");
    }
}

void MeshRenderer::OnEnable() { RenderWorld::Of(gameObject().engine()).Add(*this); }

void MeshRenderer::OnDisable() { RenderWorld::Of(gameObject().engine()).Remove(*this); }

}  // namespace eng
