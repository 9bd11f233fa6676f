/*
 * Gathers what one camera sees in a frame and groups mesh instances into batches that share a mesh
 * and a material. Begin resets the lists and derives the culling planes, the Add functions filter
 * and stage items, and Finish lays the matrices out so that each batch owns one contiguous range.
 * Finish must follow the last AddInstance, since it fixes the batch offsets. Estimate derives its
 * statistics from the collected lists.
 */
#include "DrawList.h"

#include <algorithm>
#include <cmath>

#include "Material.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "RenderWorld.h"
#include "platform/core/Object.h"

namespace eng {

void DrawList::Begin(const CameraView& camera, int32_t screenWidth, int32_t screenHeight) {
    m_Camera = camera;
    m_Width = screenWidth;
    m_Height = screenHeight;
    m_Staged.clear();
    m_StagedModels.clear();
    m_Sorted.clear();
    m_Batches.clear();
    m_Shadows.clear();
    m_Billboards.clear();
    m_Ui.clear();
    m_Culled = 0;
    // Frustum planes of the combined matrix (Gribb and Hartmann): a point is
    // inside when dot(plane, (p, 1)) >= 0 for all six.
    const Matrix4 m = camera.projection * camera.view;
    // glm indexes by column first, so these gather the rows of the matrix.
    const Vector4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vector4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vector4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vector4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    m_Planes[0] = r3 + r0;
    m_Planes[1] = r3 - r0;
    m_Planes[2] = r3 + r1;
    m_Planes[3] = r3 - r1;
    // Taking r3 + r2 as the near plane fits a clip depth that runs from -w to w.
    m_Planes[4] = r3 + r2;
    m_Planes[5] = r3 - r2;
    for (Vector4& p : m_Planes) {
        const float len = glm::length(Vector3(p));
        // With unit normals the dot product in Visible is a distance in world units and can be
        // compared with a radius.
        if (len > 0) p /= len;
    }
}

bool DrawList::Visible(const Vector3& centre, float radius) const {
    // A sphere is dropped only when it lies wholly behind one plane. One just outside a frustum
    // corner may still pass, which costs a draw but loses nothing visible.
    for (const Vector4& p : m_Planes)
        if (glm::dot(Vector3(p), centre) + p.w < -radius) return false;
    return true;
}

bool DrawList::AddInstance(const Mesh* mesh, const Material* material, const Matrix4& model) {
    if (!mesh || !material || !m_Camera.valid) return false;
    // The column lengths are the axis scales. Using the largest keeps the bounding sphere big
    // enough: scales of 1, 3 and 2 give 3.
    const float scale = std::max({glm::length(Vector3(model[0])), glm::length(Vector3(model[1])),
                                  glm::length(Vector3(model[2]))});
    if (!Visible(Vector3(model[3]), mesh->boundingRadius() * scale)) {
        ++m_Culled;
        return false;
    }
    // Find the instance's group; consecutive instances usually share one, so
    // check the last group first.
    uint32_t group = static_cast<uint32_t>(m_Batches.size());
    if (!m_Staged.empty()) {
        const Staged& last = m_Staged.back();
        if (last.mesh == mesh && last.material == material) group = last.group;
    }
    // A group equal to the batch count means not found yet, so the slower search runs only when
    // the last group did not match.
    if (group == m_Batches.size()) {
        for (uint32_t g = 0; g < m_Batches.size(); ++g)
            if (m_Batches[g].mesh == mesh && m_Batches[g].material == material) {
                group = g;
                break;
            }
    }
    // The new batch lands at the index group already holds. Only raw pointers are stored, so the
    // mesh and material must outlive the use of this list.
    if (group == m_Batches.size()) m_Batches.push_back({mesh, material, 0, 0});
    ++m_Batches[group].instanceCount;
    // m_Staged and m_StagedModels grow together; Finish pairs them by index.
    m_Staged.push_back({mesh, material, group});
    m_StagedModels.push_back(model);
    return true;
}

void DrawList::AddShadow(const Vector3& groundPoint, float radius) {
    if (!m_Camera.valid || radius <= 0 || !Visible(groundPoint, radius)) return;
    m_Shadows.push_back({groundPoint, radius});
}

void DrawList::AddBillboard(const Billboard& b) {
    if (!m_Camera.valid || b.size <= 0 || b.color.a <= 0 || !Visible(b.position, b.size)) return;
    m_Billboards.push_back(b);
}

void DrawList::AddUi(const UiItem& item) {
    // UI items are not tested against the frustum and need no valid camera. Their order is kept.
    if (item.color.a <= 0 || item.width < 0 || item.height < 0) return;
    m_Ui.push_back(item);
}

void DrawList::Finish() {
    // Counting sort by group: linear in the number of instances.
    uint32_t offset = 0;
    // Counts of 2, 3 and 1 give first instances 0, 2 and 5 and a total of 6. Each cursor starts at
    // its batch's first slot and moves on with every matrix copied, so instances keep their order
    // within a batch.
    m_Cursor.resize(m_Batches.size());
    for (size_t g = 0; g < m_Batches.size(); ++g) {
        m_Batches[g].firstInstance = offset;
        m_Cursor[g] = offset;
        offset += m_Batches[g].instanceCount;
    }
    m_Sorted.resize(offset);
    for (size_t i = 0; i < m_Staged.size(); ++i) m_Sorted[m_Cursor[m_Staged[i].group]++] = m_StagedModels[i];
}

RenderStats DrawList::Estimate() const {
    RenderStats s;
    for (const DrawBatch& b : m_Batches) {
        // Widened before the multiplication, so large instance counts do not overflow 32 bits.
        s.triangles += static_cast<int64_t>(b.mesh->TriangleCount()) * b.instanceCount;
        s.instances += static_cast<int32_t>(b.instanceCount);
    }
    s.batches = static_cast<int32_t>(m_Batches.size());
    s.drawCalls = s.batches;
    s.culled = m_Culled;
    s.shadows = static_cast<int32_t>(m_Shadows.size());
    s.billboards = static_cast<int32_t>(m_Billboards.size());
    s.uiItems = static_cast<int32_t>(m_Ui.size());
    if (!m_Shadows.empty()) {
        s.drawCalls += 1;
        s.triangles += static_cast<int64_t>(BlobShadowMesh().TriangleCount()) *
                       static_cast<int64_t>(m_Shadows.size());
    }
    if (!m_Billboards.empty()) {
        s.drawCalls += 1;
        s.triangles += 2 * static_cast<int64_t>(m_Billboards.size());
    }
    // UI: one call per run of items that use the same texture (text and
    // plain rectangles share the font atlas, whose last rows are solid).
    const void* runKey = nullptr;
    bool inRun = false;
    for (const UiItem& u : m_Ui) {
        // Anything but a textured image gets the null key. Text, rectangle, image A, image A, text
        // makes three runs.
        const void* key = u.kind == UiKind::Image && u.texture ? static_cast<const void*>(u.texture) : nullptr;
        // inRun is needed because the first item's key may be null, which equals the initial
        // runKey.
        if (!inRun || key != runKey) {
            ++s.drawCalls;
            runKey = key;
            inRun = true;
        }
        if (u.kind == UiKind::Text) {
            for (char c : u.text)
                if (c != ' ') s.triangles += 2;
        } else {
            s.triangles += 2;
        }
    }
    return s;
}

const Mesh& BlobShadowMesh() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::shared_ptr<Mesh> square = [] {
        const Vector3 up(0, 1, 0);
        std::vector<MeshVertex> v = {{{-0.5f, 0, -0.5f}, up, {0, 0}},
                                     {{0.5f, 0, -0.5f}, up, {1, 0}},
                                     {{0.5f, 0, 0.5f}, up, {1, 1}},
                                     {{-0.5f, 0, 0.5f}, up, {0, 1}}};
        auto m = std::make_shared<Mesh>("BlobShadow");
        m->SetData(std::move(v), {0, 2, 1, 0, 3, 2});  // facing up, as a disc's top
        return m;
    }();
    return *square;
}

void AddRenderers(const RenderWorld& world, DrawList& list) {
    for (const MeshRenderer* r : world.renderers()) {
        if (!r->enabled() || !r->mesh() || !r->sharedMaterial()) continue;
        const Matrix4 model = r->ModelMatrix();
        list.AddInstance(r->mesh().get(), r->sharedMaterial().get(), model);
        // The shadow is culled on its own, so it can be drawn even when the mesh instance was
        // rejected.
        if (r->m_BlobShadow > 0) {
            const Vector3 p = r->transform().position();
            list.AddShadow(p, r->m_BlobShadow);
        }
    }
}

}  // namespace eng
