#include "FigureRenderer.h"

#include <limits>

#include <glm/gtx/quaternion.hpp>

#include "DrawList.h"
#include "RenderWorld.h"
#include "platform/core/Engine.h"
#include "platform/core/Object.h"

namespace eng {
namespace {

std::shared_ptr<Mesh> Placed(const char* name, const Mesh& source, const Matrix4& m) {
    auto mesh = std::make_shared<Mesh>(name);
    mesh->SetData({}, {});
    mesh->Append(source, m);
    return mesh;
}

enum class PartShape { Limb, Head, Block };

PartShape ShapeOf(HumanBone b) {
    switch (b) {
        case HumanBone::Head: return PartShape::Head;
        case HumanBone::LeftHand:
        case HumanBone::RightHand:
        case HumanBone::LeftFoot:
        case HumanBone::RightFoot: return PartShape::Block;
        default: return PartShape::Limb;
    }
}

}  // namespace

const Mesh& FigureRenderer::LimbMesh() {
    static const std::shared_ptr<Mesh> m =
        Placed("FigureLimb", *Mesh::Capsule(5, 1),
               glm::scale(glm::translate(Matrix4(1.0f), Vector3(0, 0.5f, 0)), Vector3(1, 0.5f, 1)));
    return *m;
}
const Mesh& FigureRenderer::HeadMesh() {
    static const std::shared_ptr<Mesh> m =
        Placed("FigureHead", *Mesh::Sphere(6, 4), glm::translate(Matrix4(1.0f), Vector3(0, 0.5f, 0)));
    return *m;
}
const Mesh& FigureRenderer::BlockMesh() {
    static const std::shared_ptr<Mesh> m =
        Placed("FigureBlock", *Mesh::Box(), glm::translate(Matrix4(1.0f), Vector3(0, 0.5f, 0)));
    return *m;
}

const Skeleton& FigureRenderer::skeleton() {
    // Bind once, and again when a bone of a complete rig has been destroyed
    // (a rebuilt rig); a rig that was partial from the start is not searched
    // again every frame.
    if (!m_TriedBind || (m_WasBound && !m_Skeleton.IsBound())) {
        m_TriedBind = true;
        m_WasBound = m_Skeleton.Bind(transform(), m_Height, false);
    }
    return m_Skeleton;
}

float FigureRenderer::ScreenHeight(const DrawList& list) const {
    const CameraView& cam = list.camera();
    if (!cam.valid) return 0;
    const float dist = glm::distance(cam.position, transform().position());
    // projection[1][1] is 1 / tan(half the vertical field of view).
    return dist > 1e-3f ? m_Height * cam.projection[1][1] * static_cast<float>(list.screenHeight()) / (2 * dist)
                        : std::numeric_limits<float>::max();
}

void FigureRenderer::AddTo(DrawList& list) {
    if (!m_Enabled || !m_Material) return;
    const Skeleton& s = skeleton();
    const Material* body = m_Material.get();
    const Material* head = m_HeadMaterial ? m_HeadMaterial.get() : body;
    // A figure a few dozen pixels tall shows no roundness: boxes draw it in
    // a third of the triangles, and its hands and feet are below a pixel or
    // two. The crowd camera sees every bot this way, hundreds at a time.
    const bool far = ScreenHeight(list) < kFarPixels;
    for (int32_t i = 0; i < kHumanBoneCount; ++i) {
        const HumanBone b = static_cast<HumanBone>(i);
        const PartShape shape = ShapeOf(b);
        if (far && shape == PartShape::Block) continue;
        const BoneInfo info = s.Info(b);
        if (!info.transform || info.length <= 1e-6f) continue;
        const Vector3 dir = info.localTip / info.length;
        const float d = 2 * info.radius;
        Matrix4 m = info.transform->localToWorldMatrix() * glm::mat4_cast(glm::rotation(Vector3(0, 1, 0), dir));
        if (shape == PartShape::Head) {
            const float size = std::max(info.length, d);
            list.AddInstance(far ? &BlockMesh() : &HeadMesh(), head, glm::scale(m, Vector3(size)));
        } else {
            list.AddInstance(shape == PartShape::Limb && !far ? &LimbMesh() : &BlockMesh(), body,
                             glm::scale(m, Vector3(d, info.length, d)));
        }
    }
    if (m_BlobShadow > 0 && m_BlobShadowShown) list.AddShadow(transform().position(), m_BlobShadow);
}

void FigureRenderer::OnEnable() { RenderWorld::Of(gameObject().engine()).Add(*this); }
void FigureRenderer::OnDisable() { RenderWorld::Of(gameObject().engine()).Remove(*this); }

}  // namespace eng
