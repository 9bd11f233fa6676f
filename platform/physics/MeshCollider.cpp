/*
 * Turns one list of local triangles into two forms: a Bullet tree with the scale baked in, and
 * world-space triangles for queries. Both are derived from the same index list, so triangle number
 * t means the same in each. A box search refreshes the world form first, then walks the tree, or
 * tests each world triangle when there is no Bullet mesh.
 */
#include "MeshCollider.h"

#include <btBulletDynamicsCommon.h>

#include "BulletMath.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {

MeshCollider::MeshCollider() = default;
MeshCollider::~MeshCollider() = default;

void MeshCollider::SetTriangles(std::vector<Vector3> vertices, std::vector<int32_t> indices) {
    // With 4 vertices, indices 0 to 3 pass and a 4 empties the mesh. An empty index list passes
    // too, as 0 % 3 is 0.
    bool ok = indices.size() % 3 == 0;
    for (int32_t i : indices)
        if (i < 0 || static_cast<size_t>(i) >= vertices.size()) ok = false;
    if (!ok) {
        Log::Error("MeshCollider on '" + gameObject().name() +
                   "': triangle indices must come in threes and name existing vertices; the mesh is left empty");
        vertices.clear();
        indices.clear();
    }
    m_Vertices = std::move(vertices);
    m_Indices = std::move(indices);
    ShapeChanged();
}

std::unique_ptr<btCollisionShape> MeshCollider::CreateShape(const Vector3& scale) const {
    if (m_Indices.empty()) return nullptr;
    // Scale is baked into the vertices so that the tree needs no rescaling.
    m_ScaledVertices.resize(m_Vertices.size() * 3);
    // Packed without gaps, to match the 12-byte vertex stride below: vertex 2 fills floats 6, 7
    // and 8.
    for (size_t i = 0; i < m_Vertices.size(); ++i) {
        const Vector3 v = m_Vertices[i] * scale;
        m_ScaledVertices[i * 3] = v.x;
        m_ScaledVertices[i * 3 + 1] = v.y;
        m_ScaledVertices[i * 3 + 2] = v.z;
    }
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(m_Indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m_Indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int32_t);
    part.m_numVertices = static_cast<int>(m_Vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(m_ScaledVertices.data());
    part.m_vertexStride = 3 * sizeof(float);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    // Bullet copies neither vertices nor indices: the shape points at this array, and the array at
    // m_Indices and m_ScaledVertices. All three must stay in place for as long as the shape is
    // used.
    m_Array = std::make_unique<btTriangleIndexVertexArray>();
    m_Array->addIndexedMesh(part, PHY_INTEGER);
    return std::make_unique<btBvhTriangleMeshShape>(m_Array.get(), true);
}

void MeshCollider::BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                   QueryShape& out) {
    out.kind = QueryKind::Mesh;
    // The pose is kept so that VisitTrianglesIn can take a world box back into the tree's frame.
    m_Position = position;
    m_Rotation = rotation;
    m_WorldTris.resize(m_Indices.size() / 3);
    // Starts inside out, so the first corner sets both ends.
    Vector3 lo(3.4e38f), hi(-3.4e38f);
    for (size_t t = 0; t < m_WorldTris.size(); ++t) {
        Vector3* corners[3] = {&m_WorldTris[t].a, &m_WorldTris[t].b, &m_WorldTris[t].c};
        for (int k = 0; k < 3; ++k) {
            const Vector3 w = position + rotation * (scale * m_Vertices[static_cast<size_t>(m_Indices[t * 3 + k])]);
            *corners[k] = w;
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
        }
    }
    // Without triangles the box would stay inside out; it shrinks to a point instead.
    if (m_WorldTris.empty()) lo = hi = position;
    out.bounds.min = lo;
    out.bounds.max = hi;
}

void MeshCollider::VisitTrianglesIn(const Vector3& worldMin, const Vector3& worldMax, TriangleVisitor visit,
                                    void* ctx) {
    queryShape();  // world triangles and pose up to date
    auto* mesh = dynamic_cast<btBvhTriangleMeshShape*>(bulletShape());
    if (!mesh) {
        // Not in a world (or left out of a body): test every triangle's box.
        for (size_t t = 0; t < m_WorldTris.size(); ++t) {
            const geom::Triangle& tri = m_WorldTris[t];
            const Vector3 lo = glm::min(glm::min(tri.a, tri.b), tri.c), hi = glm::max(glm::max(tri.a, tri.b), tri.c);
            // Boxes that only touch count as meeting.
            if (lo.x <= worldMax.x && hi.x >= worldMin.x && lo.y <= worldMax.y && hi.y >= worldMin.y &&
                lo.z <= worldMax.z && hi.z >= worldMin.z)
                visit(ctx, static_cast<int32_t>(t));
        }
        return;
    }
    // The tree is in the object's frame (scale baked in): take the query box there.
    const Quaternion inv = glm::inverse(m_Rotation);
    Vector3 lo(3.4e38f), hi(-3.4e38f);
    // The bits of k pick the corner: k = 5 takes max x, min y and max z. All eight are needed,
    // since after a rotation any of them may be the outermost. The local box can be larger than
    // the query (a unit square turned by 45 degrees needs a side of about 1.41), so a visited
    // triangle is a candidate, not a hit.
    for (int k = 0; k < 8; ++k) {
        const Vector3 corner((k & 1) ? worldMax.x : worldMin.x, (k & 2) ? worldMax.y : worldMin.y,
                             (k & 4) ? worldMax.z : worldMin.z);
        const Vector3 local = inv * (corner - m_Position);
        lo = glm::min(lo, local);
        hi = glm::max(hi, local);
    }
    // The part number is dropped because CreateShape adds a single part; the triangle index alone
    // then names the entry in m_WorldTris.
    struct Callback final : btTriangleCallback {
        TriangleVisitor visit;
        void* ctx;
        void processTriangle(btVector3*, int, int triangleIndex) override { visit(ctx, triangleIndex); }
    } cb;
    cb.visit = visit;
    cb.ctx = ctx;
    mesh->processAllTriangles(&cb, bt::ToBt(lo), bt::ToBt(hi));
}

}  // namespace eng
