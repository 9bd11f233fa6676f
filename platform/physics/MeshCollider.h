#pragma once
// A collider made of triangles in the object's local units: track platforms,
// curved ones included. Only static and kinematic use: on an object with a
// non-kinematic Rigidbody it is left out of the body (with an error), since
// a moving concave shape has no reliable contacts.
#include <vector>

#include "Collider.h"

class btTriangleIndexVertexArray;

namespace eng {

class MeshCollider final : public Collider {
    SR_COMPONENT(MeshCollider, Collider)
public:
    MeshCollider();
    ~MeshCollider() override;

    // Replaces the triangles: `indices` holds three vertex indices per triangle.
    // Indices out of range or a count that is not a multiple of three are
    // refused with an error naming the object, leaving the mesh empty.
    void SetTriangles(std::vector<Vector3> vertices, std::vector<int32_t> indices);
    const std::vector<Vector3>& vertices() const { return m_Vertices; }
    const std::vector<int32_t>& indices() const { return m_Indices; }
    size_t triangleCount() const { return m_Indices.size() / 3; }

    // ---- used by the physics layer
    // World-space triangles; refreshed with queryShape().
    const std::vector<geom::Triangle>& worldTriangles() const { return m_WorldTris; }
    // Calls visit(triangleIndex) for every triangle whose box meets the world box.
    template <class F>
    void ForTrianglesIn(const Vector3& worldMin, const Vector3& worldMax, F&& visit);

protected:
    std::unique_ptr<btCollisionShape> CreateShape(const Vector3& scale) const override;
    void BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                         QueryShape& out) override;

private:
    using TriangleVisitor = void (*)(void* ctx, int32_t triangle);
    void VisitTrianglesIn(const Vector3& worldMin, const Vector3& worldMax, TriangleVisitor visit, void* ctx);

    std::vector<Vector3> m_Vertices;
    std::vector<int32_t> m_Indices;
    mutable std::vector<float> m_ScaledVertices;  // xyz, what the Bullet shape points at
    mutable std::unique_ptr<btTriangleIndexVertexArray> m_Array;
    std::vector<geom::Triangle> m_WorldTris;
    Vector3 m_Position{0, 0, 0};
    Quaternion m_Rotation{1, 0, 0, 0};
};

template <class F>
void MeshCollider::ForTrianglesIn(const Vector3& worldMin, const Vector3& worldMax, F&& visit) {
    VisitTrianglesIn(
        worldMin, worldMax, [](void* ctx, int32_t tri) { (*static_cast<F*>(ctx))(tri); }, &visit);
}

}  // namespace eng
