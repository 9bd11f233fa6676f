#pragma once
// Triangle meshes: vertex and index arrays in the object's local space.
//
// Content names meshes by primitive ("Box", "BoxOpenEnds", "Sphere", "Capsule",
// "Cylinder", "Plane", "Quad", "Disc") or describes a composed shape, either as the
// asset's fields (m_Primitive, or m_Parts) or in a small JSON file:
//     {"name": "Barrier", "parts": [
//         {"primitive": "Box", "position": [0, 1, 0], "scale": [4, 2, 0.5]},
//         {"primitive": "Cylinder", "position": [-2, 1, 0], "rotation": [0, 0, 90], "scale": [0.3, 2, 0.3]}]}
// Every primitive is one unit across (a box from -0.5 to 0.5, a sphere of
// radius 0.5, a capsule and a cylinder 2 high and 1 across centred on the
// origin, a plane of 10 by 10 on y = 0 facing +y).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Asset.h"
#include "platform/core/Math.h"

namespace eng {

struct MeshVertex {
    Vector3 position{0, 0, 0};
    Vector3 normal{0, 1, 0};
    Vector2 uv{0, 0};
};

// One placed primitive of a composed mesh. Rotation in Euler degrees.
struct MeshPart {
    std::string m_Primitive;
    Vector3 m_Position{0, 0, 0};
    Vector3 m_Rotation{0, 0, 0};
    Vector3 m_Scale{1, 1, 1};
    void VisitFields(FieldVisitor& v) {
        v("m_Primitive", m_Primitive);
        v("m_Position", m_Position);
        v("m_Rotation", m_Rotation);
        v("m_Scale", m_Scale);
    }
};

class Mesh : public Asset {
    SR_ASSET(Mesh, Asset)
public:
    Mesh();
    explicit Mesh(std::string name);
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Process-unique id; the GPU cache keys on it so a freed mesh's address
    // being reused by a new mesh never shows the old geometry.
    uint64_t id() const { return m_Id; }
    // Bumped by every change of the arrays; the GPU copy is refreshed when it moves.
    uint32_t version() const { return m_Version; }

    // The arrays. A mesh described by fields (content) builds them on first use.
    const std::vector<MeshVertex>& vertices() const;
    const std::vector<uint32_t>& indices() const;
    // Replaces the arrays. Triangles with an index out of range are dropped
    // (with an error), so a bad mesh draws what it can instead of crashing.
    void SetData(std::vector<MeshVertex> vertices, std::vector<uint32_t> indices);
    // Appends another mesh placed by `m` (normals follow the rotation and scale).
    void Append(const Mesh& part, const Matrix4& m);

    size_t TriangleCount() const { return indices().size() / 3; }
    Vector3 boundsMin() const;
    Vector3 boundsMax() const;
    // Radius of a sphere around the local origin that holds every vertex.
    float boundingRadius() const;

    // ---- primitives (detail counts are clamped to sane minimums)
    static std::shared_ptr<Mesh> Box();
    // A box without its two ends (the faces at z = -0.5 and z = 0.5): for
    // slabs laid end into end, whose ends lie inside the neighbour slab, right
    // under its top, where the depth buffer cannot tell which is in front and
    // an end would show through the top in specks.
    static std::shared_ptr<Mesh> BoxOpenEnds();
    static std::shared_ptr<Mesh> Sphere(int longitudes = 16, int latitudes = 10);
    static std::shared_ptr<Mesh> Capsule(int longitudes = 12, int capRings = 3);
    static std::shared_ptr<Mesh> Cylinder(int sides = 16);
    static std::shared_ptr<Mesh> Plane(int cells = 1);
    // A unit quad on z = 0 facing -z (towards a camera looking along +z); billboards.
    static std::shared_ptr<Mesh> Quad();
    // A flat disc of radius 0.5 on y = 0 facing +y; blob shadows.
    static std::shared_ptr<Mesh> Disc(int sides = 16);

    // The shared primitive of that name (case-insensitive), built once per
    // process; null for an unknown name.
    static std::shared_ptr<Mesh> Primitive(std::string_view name);
    // A mesh from the JSON form above (or a bare primitive name string). Bad
    // parts are skipped with an error naming `source` and the field; null when
    // nothing usable is left.
    static std::shared_ptr<Mesh> FromJson(const nlohmann::json& j, std::string_view source);
    // Reads a file in the JSON form; null (after an error naming the file) on failure.
    static std::shared_ptr<Mesh> Load(const std::string& path);

    // Content fields: a primitive name, or parts. Read once, on first use of the arrays.
    std::string m_Primitive;
    std::vector<MeshPart> m_Parts;
    void VisitFields(FieldVisitor& v) override {
        v("m_Primitive", m_Primitive);
        v("m_Parts", m_Parts);
    }

private:
    void EnsureBuilt() const;
    void BuildFromFields();
    void RecomputeBounds();

    uint64_t m_Id;
    uint32_t m_Version = 1;
    bool m_Built = false;
    std::vector<MeshVertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    Vector3 m_Min{0, 0, 0}, m_Max{0, 0, 0};
    float m_Radius = 0;
};

// A flat-faced mesh (every triangle's corners share its face normal, as a
// box's do) welded into one vertex per corner position, with the face's
// normal on each triangle's last vertex (the one a `flat` shader input takes)
// and the winding kept. A box is then 8 vertices instead of 24, a third of
// the vertex work for the crowd's thousands of box parts. Uvs are dropped.
// False for a mesh with smooth normals, which shading flat would facet.
bool WeldFlatFaces(const Mesh& mesh, std::vector<MeshVertex>& vertices, std::vector<uint32_t>& indices);

}  // namespace eng
