#pragma once
// Draws a mesh with a shared material at its object's transform.
//
// The mesh and material are shared assets: many renderers hold the same ones,
// and changing the material changes all of them. A renderer is drawn while
// its object is active in the hierarchy, the renderer is enabled, and it has
// both a mesh and a material; one that lacks either is skipped silently.
#include <memory>
#include <string>

#include "Material.h"
#include "Mesh.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace eng {

class MeshRenderer : public Component {
    SR_COMPONENT(MeshRenderer, Component)
public:
    const std::shared_ptr<Mesh>& mesh() const { return m_Mesh; }
    void SetMesh(std::shared_ptr<Mesh> m) { m_Mesh = std::move(m); }
    // The shared material: writing into it affects every user.
    const std::shared_ptr<Material>& sharedMaterial() const { return m_Material; }
    void SetSharedMaterial(std::shared_ptr<Material> m) {
        m_Material = std::move(m);
        m_OwnsMaterial = false;
    }
    // This renderer's own material: the first call replaces the shared one by a
    // copy, so later changes touch this renderer only. Null without a material.
    Material* material();

    bool enabled() const override { return m_Enabled; }
    void SetEnabled(bool e) { m_Enabled = e; }

    // The mesh's placement in the world: the transform times the local offset,
    // rotation and scale below.
    Matrix4 ModelMatrix() const;

    // ---- editor-set
    std::shared_ptr<Mesh> m_Mesh;
    std::shared_ptr<Material> m_Material;
    // Primitive name ("Box", "Capsule", ...) used when m_Mesh is not set.
    std::string m_MeshName;
    Vector3 m_LocalOffset{0, 0, 0};
    Vector3 m_LocalEuler{0, 0, 0};  // degrees
    Vector3 m_LocalScale{1, 1, 1};
    // Radius of the blob shadow drawn on the ground under the object; 0 for none.
    float m_BlobShadow = 0;
    bool m_Enabled = true;

    void VisitFields(FieldVisitor& v) override {
        Component::VisitFields(v);
        v("m_Mesh", m_Mesh);
        v("m_Material", m_Material);
        v("m_MeshName", m_MeshName);
        v("m_LocalOffset", m_LocalOffset);
        v("m_LocalEuler", m_LocalEuler);
        v("m_LocalScale", m_LocalScale);
        v("m_BlobShadow", m_BlobShadow);
        v("m_Enabled", m_Enabled);
    }
    // A primitive name that names none: the renderer would draw nothing.
    void CheckContent(ContentFaults& faults) const override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RenderWorld;
    bool m_OwnsMaterial = false;
    int32_t m_WorldIndex = -1;  // position in the RenderWorld while live
};

}  // namespace eng
