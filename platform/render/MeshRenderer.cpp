/*
 * Keeps the lists of live renderers in RenderWorld and ties a MeshRenderer's life cycle to them.
 * Awake turns a primitive name into a mesh, OnEnable enters the renderer in the list and OnDisable
 * takes it out. Each listed object stores its own position, so leaving needs no search.
 */
#include "MeshRenderer.h"

#include "FigureRenderer.h"
#include "RenderWorld.h"
#include "platform/core/Engine.h"
#include "platform/core/Object.h"

namespace eng {

RenderWorld& RenderWorld::Of(Engine& engine) { return engine.services().Get<RenderWorld>(); }

namespace {
template <class T>
void ListAdd(std::vector<T*>& list, T& r, int32_t& index) {
    if (index >= 0) return;
    index = static_cast<int32_t>(list.size());
    list.push_back(&r);
}
template <class T>
void ListRemove(std::vector<T*>& list, T& r, int32_t& index, int32_t T::*member) {
    // A renderer that is not listed, or whose stored index no longer matches, is left alone, so
    // removing twice does nothing.
    const int32_t i = index;
    if (i < 0 || static_cast<size_t>(i) >= list.size() || list[static_cast<size_t>(i)] != &r) return;
    T* last = list.back();
    list[static_cast<size_t>(i)] = last;
    // The last entry fills the gap: removing A from A, B, C leaves C, B, so list order is not
    // stable. When r itself is last, this writes its old index, which is why the reset to -1 must
    // come afterwards.
    last->*member = i;
    list.pop_back();
    index = -1;
}
}  // namespace

void RenderWorld::Add(MeshRenderer& r) { ListAdd(m_Renderers, r, r.m_WorldIndex); }
void RenderWorld::Remove(MeshRenderer& r) { ListRemove(m_Renderers, r, r.m_WorldIndex, &MeshRenderer::m_WorldIndex); }
void RenderWorld::Add(FigureRenderer& f) { ListAdd(m_Figures, f, f.m_WorldIndex); }
void RenderWorld::Remove(FigureRenderer& f) { ListRemove(m_Figures, f, f.m_WorldIndex, &FigureRenderer::m_WorldIndex); }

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
    // Each step multiplies on the right, so a vertex gets the local scale first, then rotation,
    // offset and finally the transform.
    if (m_LocalOffset != Vector3(0)) m = glm::translate(m, m_LocalOffset);
    if (m_LocalEuler != Vector3(0)) m = m * glm::mat4_cast(math::Euler(m_LocalEuler));
    if (m_LocalScale != Vector3(1)) m = glm::scale(m, m_LocalScale);
    return m;
}

void MeshRenderer::CheckContent(ContentFaults& faults) const {
    if (!m_Mesh && !m_MeshName.empty() && !Mesh::Primitive(m_MeshName))
        faults.Add("/m_MeshName", "\"" + m_MeshName + "\" names no primitive; the renderer draws nothing");
}

void MeshRenderer::Awake() {
    // A name that names no primitive leaves the renderer without a mesh; it
    // was told with its file when the content was read (CheckContent), once
    // for a template rather than with every copy.
    if (!m_Mesh && !m_MeshName.empty()) m_Mesh = Mesh::Primitive(m_MeshName);
}

void MeshRenderer::OnEnable() { RenderWorld::Of(gameObject().engine()).Add(*this); }

void MeshRenderer::OnDisable() { RenderWorld::Of(gameObject().engine()).Remove(*this); }

}  // namespace eng
