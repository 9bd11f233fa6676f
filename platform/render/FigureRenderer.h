#pragma once
// Draws a humanoid figure from its bones: a rounded body part per bone, placed
// from the bone's origin to its tip, so whatever poses the bones (animator, IK,
// ragdoll) shows the same frame. The bones are found by name below this
// component's object (see platform/animation/Skeleton.h); bones that are
// missing are not drawn.
//
// Parts are few-sided shapes on purpose, and far figures are boxes: two
// hundred bots on screen must stay well under a hundred thousand triangles,
// and a software rasteriser pays for every small triangle.
#include <memory>

#include "Material.h"
#include "Mesh.h"
#include "platform/animation/Skeleton.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace eng {

class DrawList;

class FigureRenderer : public Component {
    SR_COMPONENT(FigureRenderer, Component)
public:
    bool enabled() const override { return m_Enabled; }
    void SetEnabled(bool e) { m_Enabled = e; }

    const std::shared_ptr<Material>& sharedMaterial() const { return m_Material; }
    void SetSharedMaterial(std::shared_ptr<Material> m) { m_Material = std::move(m); }
    // The skeleton, bound on first use (and again after a bone was destroyed).
    const Skeleton& skeleton();

    // Adds one instance per present bone (and the blob shadow) to the list.
    // Figures less than kFarPixels tall on the list's screen are drawn with
    // boxes and without hands and feet.
    void AddTo(DrawList& list);
    static constexpr float kFarPixels = 64;
    // The figure's height in pixels on the list's screen (0 without a camera).
    float ScreenHeight(const DrawList& list) const;
    // Whether the blob shadow (when m_BlobShadow gives it a size) is drawn: a
    // figure standing on another's head has no ground under it for one.
    void SetBlobShadowShown(bool shown) { m_BlobShadowShown = shown; }
    bool blobShadowShown() const { return m_BlobShadowShown; }

    // ---- editor-set
    std::shared_ptr<Material> m_Material;
    // Optional material for the head (a face colour); the body's when absent.
    std::shared_ptr<Material> m_HeadMaterial;
    float m_Height = 1;       // body height the bones were laid out for
    float m_BlobShadow = 0;   // radius of the shadow on the ground; 0 for none
    bool m_Enabled = true;

    void VisitFields(FieldVisitor& v) override {
        Component::VisitFields(v);
        v("m_Material", m_Material);
        v("m_HeadMaterial", m_HeadMaterial);
        v("m_Height", m_Height);
        v("m_BlobShadow", m_BlobShadow);
        v("m_Enabled", m_Enabled);
    }

    // The part shapes, shared by every figure (so all figures of one material
    // are a handful of instanced draws).
    static const Mesh& LimbMesh();   // a capsule, 1 long and 1 across, from y = 0 to y = 1
    static const Mesh& HeadMesh();   // a sphere of radius 0.5 centred on y = 0.5
    static const Mesh& BlockMesh();  // a box of 1, from y = 0 to y = 1

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RenderWorld;
    Skeleton m_Skeleton;
    bool m_TriedBind = false;
    bool m_WasBound = false;
    bool m_BlobShadowShown = true;
    int32_t m_WorldIndex = -1;
};

}  // namespace eng
