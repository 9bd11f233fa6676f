// Meshes: primitives face outwards, bad data is dropped with an error, the
// content forms (JSON and fields) compose parts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/render/Mesh.h"

namespace {

using namespace eng;

// Holds meshes to what drawing and content depend on: outward winding, known sizes, indices within
// range and errors that name the bad field. Ready-made shapes come from Mesh::Primitive or from
// makers such as Mesh::Box, others are built through SetData, Append, FromJson or the content
// fields, and the tests read back the vertices, indices and bounds. Facing is judged from the
// corners' order, by the cross product of two edges against a direction known to point outwards.
// Where an error is expected, a LogCapture is set up before the call that should report it.
struct ClosedCase {
    const char* name;
    Vector3 centre;  // a point inside the shape
};

// Every triangle of a closed primitive must face away from its inside, or
// back-face culling would show the inside of the shape.
TEST(MeshTest, ClosedPrimitivesFaceOutwards) {
    const ClosedCase cases[] = {{"Box", {0, 0, 0}}, {"Sphere", {0, 0, 0}}, {"Capsule", {0, 0, 0}}, {"Cylinder", {0, 0, 0}}};
    for (const ClosedCase& c : cases) {
        std::shared_ptr<Mesh> m = Mesh::Primitive(c.name);
        ASSERT_TRUE(m) << c.name;
        ASSERT_GT(m->TriangleCount(), 0u) << c.name;
        const auto& v = m->vertices();
        const auto& idx = m->indices();
        for (size_t t = 0; t < idx.size(); t += 3) {
            const Vector3 a = v[idx[t]].position, b = v[idx[t + 1]].position, d = v[idx[t + 2]].position;
            // The order of the corners gives this vector its direction and twice the triangle's
            // area gives its length. It is left unnormalised because only the signs of the dot
            // products below matter.
            const Vector3 n = glm::cross(b - a, d - a);
            // A triangle without area has no facing, and its dot product of about 0 would fail the
            // strict comparisons below.
            if (glm::length(n) < 1e-7f) continue;  // degenerate at a pole
            const Vector3 mid = (a + b + d) / 3.0f;
            // These shapes are convex, so the line from an inside point to a triangle's middle
            // leans the same way as that triangle's outward normal, and a positive sign is proof
            // enough.
            EXPECT_GT(glm::dot(n, mid - c.centre), 0) << c.name << " triangle " << t / 3 << " faces inwards";
            // Stored normals agree with the winding.
            EXPECT_GT(glm::dot(n, v[idx[t]].normal), 0) << c.name << " triangle " << t / 3;
        }
    }
}

TEST(MeshTest, PrimitivesHaveTheUnitSizesContentExpects) {
    struct Case {
        const char* name;
        Vector3 min, max;
    };
    // Content scales multiply these sizes: a Plane scaled by 3 is 30 units across, while a Capsule
    // or Cylinder scaled by 1 is already 2 high.
    const Case cases[] = {{"Box", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
                          {"Sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
                          {"Capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
                          {"Cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
                          {"Plane", {-5, 0, -5}, {5, 0, 5}}};
    for (const Case& c : cases) {
        std::shared_ptr<Mesh> m = Mesh::Primitive(c.name);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m->boundsMin()[k], c.min[k], 1e-4f) << c.name << " axis " << k;
            EXPECT_NEAR(m->boundsMax()[k], c.max[k], 1e-4f) << c.name << " axis " << k;
        }
    }
    // Plane and disc face up, the billboard quad faces -z (the camera's way).
    for (const char* up : {"Plane", "Disc"})
        for (const MeshVertex& v : Mesh::Primitive(up)->vertices()) EXPECT_EQ(v.normal, Vector3(0, 1, 0)) << up;
    const auto& q = *Mesh::Primitive("Quad");
    // This takes the facing from the winding of the first triangle, not from the stored normals
    // that the loop above checks.
    const Vector3 n = glm::cross(q.vertices()[q.indices()[1]].position - q.vertices()[q.indices()[0]].position,
                                 q.vertices()[q.indices()[2]].position - q.vertices()[q.indices()[0]].position);
    EXPECT_LT(n.z, 0);
}

TEST(MeshTest, PrimitiveLookupIsSharedAndCaseInsensitive) {
    // Comparing the pointers asks for the very same mesh object, not merely an equal one, whatever
    // the case of the name.
    EXPECT_EQ(Mesh::Primitive("capsule"), Mesh::Primitive("Capsule"));
    EXPECT_EQ(Mesh::Primitive("Cube"), Mesh::Primitive("Cube"));
    EXPECT_EQ(Mesh::Primitive("Teapot"), nullptr);
}

TEST(MeshTest, TrianglesWithIndicesOutOfRangeAreDroppedWithAnError) {
    LogCapture log;
    Mesh m("Broken");
    std::vector<MeshVertex> v(3);
    v[1].position = {1, 0, 0};
    v[2].position = {0, 1, 0};
    // The first three indices form a good triangle, the next three name vertex 7 where only 0 to 2
    // exist, and the last index has no partners. One triangle is left.
    m.SetData(v, {0, 1, 2, 0, 1, 7, 2});
    EXPECT_EQ(m.TriangleCount(), 1u);
    EXPECT_TRUE(log.Contains("mesh 'Broken'"));
    const uint32_t before = m.version();
    m.SetData(v, {0, 1, 2});
    // The corners are the same as before and the triangle count is still 1, so the version is what
    // tells a holder of an older copy that the data was set again.
    EXPECT_GT(m.version(), before) << "the GPU copy would not refresh";
}

TEST(MeshTest, AppendPlacesPartsAndKeepsMirroredPartsFacingOut) {
    Mesh m("Pair");
    m.Append(*Mesh::Box(), glm::translate(Matrix4(1.0f), Vector3(2, 0, 0)));
    // A negative scale on one axis reverses the turn of every triangle, so Append has to swap
    // corners back or the box would face inwards.
    m.Append(*Mesh::Box(), glm::scale(Matrix4(1.0f), Vector3(-1, 1, 1)));
    EXPECT_EQ(m.TriangleCount(), 24u);
    EXPECT_NEAR(m.boundsMax().x, 2.5f, 1e-5f);
    // The mirrored box (second half) still faces outwards.
    const auto& v = m.vertices();
    const auto& idx = m.indices();
    // A box has 12 triangles, 36 indices, so the second box starts at 36. It is centred on the
    // origin, which lets a triangle's middle serve as its outward direction.
    for (size_t t = 36; t < idx.size(); t += 3) {
        const Vector3 a = v[idx[t]].position, b = v[idx[t + 1]].position, d = v[idx[t + 2]].position;
        EXPECT_GT(glm::dot(glm::cross(b - a, d - a), (a + b + d) / 3.0f), 0) << "triangle " << t / 3;
    }
}

TEST(MeshTest, JsonComposesPartsAndNamesTheBadField) {
    LogCapture log;
    auto j = nlohmann::json::parse(R"({"name": "Barrier", "parts": [
        {"primitive": "Box", "position": [0, 1, 0], "scale": [4, 2, 0.5]},
        {"primitive": "Cylinder", "position": [-2, 1, 0], "scale": [0.3, 1, 0.3]},
        {"primitive": "Teapot"},
        {"primitive": "Box", "scale": [1, 2]}]})");
    std::shared_ptr<Mesh> m = Mesh::FromJson(j, "barrier.json");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name(), "Barrier");
    // Bad parts are left out one by one while the good ones stay: the unknown primitive and the
    // scale with two numbers add no triangles.
    EXPECT_EQ(m->TriangleCount(), Mesh::Box()->TriangleCount() + Mesh::Cylinder()->TriangleCount());
    // Both good parts end at the same height: the box at 1 + 0.5 * 2 = 2, the cylinder at 1 + 1 *
    // 1 = 2.
    EXPECT_NEAR(m->boundsMax().y, 2, 1e-5f);
    EXPECT_TRUE(log.Contains("barrier.json: parts[2].primitive names no primitive"));
    EXPECT_TRUE(log.Contains("barrier.json: parts[3].scale"));

    struct Bad {
        const char* json;
        const char* message;
    };
    // Unlike the barrier above, none of these has a single usable part, so the result is null
    // rather than a smaller mesh.
    const Bad bad[] = {{R"(42)", "a mesh is a primitive name"},
                       {R"({"parts": 3})", "parts must be an array"},
                       {R"({"parts": [{"primitive": 1}]})", "parts[0].primitive must be text"},
                       {R"("Teapot")", "no primitive named 'Teapot'"}};
    for (const Bad& b : bad) {
        // Without this, a message left by an earlier case could satisfy the check for this one.
        log.Clear();
        EXPECT_EQ(Mesh::FromJson(nlohmann::json::parse(b.json), "x.json"), nullptr) << b.json;
        EXPECT_TRUE(log.Contains(b.message)) << b.json;
    }
}

TEST(MeshTest, ContentFieldsBuildTheArraysOnFirstUse) {
    LogCapture log;
    Mesh single;
    single.m_Primitive = "Sphere";
    EXPECT_EQ(single.TriangleCount(), Mesh::Primitive("Sphere")->TriangleCount());

    Mesh composed;
    composed.SetName("Gate");
    composed.m_Parts.push_back({"Box", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}});
    composed.m_Parts.push_back({"Box", {3, 0, 0}, {0, 45, 0}, {1, 1, 1}});
    composed.m_Parts.push_back({"Nope", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}});
    // Filling the fields builds nothing by itself; this read does, so the error about the third
    // part can be looked for only afterwards. The two known boxes give 2 * 12 triangles.
    EXPECT_EQ(composed.TriangleCount(), 24u);
    EXPECT_TRUE(log.Contains("mesh 'Gate': m_Parts[2].m_Primitive names no primitive"));
}

// Welding keeps every triangle where it was, facing the same way (its corners
// in the same turn), and puts the face normal on its last vertex, the one a
// flat-shaded pixel takes its light from; smooth meshes are refused.
TEST(MeshTest, WeldedFlatMeshesKeepEveryTriangleAndItsLight) {
    const struct {
        const char* name;
        std::shared_ptr<Mesh> mesh;
        bool flat;
        size_t maxVertices;
    } cases[] = {
        {"box", Mesh::Box(), true, 12},
        {"plane", Mesh::Plane(3), true, 16},
        {"disc", Mesh::Disc(10), true, 12},
        {"sphere", Mesh::Sphere(6, 4), false, 0},
        {"capsule", Mesh::Capsule(5, 1), false, 0},
    };
    for (const auto& c : cases) {
        std::vector<MeshVertex> v;
        std::vector<uint32_t> i;
        ASSERT_EQ(WeldFlatFaces(*c.mesh, v, i), c.flat) << c.name;
        if (!c.flat) continue;
        // The limits show that corners are shared: six separate box faces would need 6 * 4 = 24
        // vertices, and a plane of 3 by 3 cells has just 4 * 4 = 16 corners.
        EXPECT_LE(v.size(), c.maxVertices) << c.name;
        const std::vector<MeshVertex>& ov = c.mesh->vertices();
        const std::vector<uint32_t>& oi = c.mesh->indices();
        ASSERT_EQ(i.size(), oi.size()) << c.name;
        for (size_t t = 0; t < i.size(); t += 3) {
            const Vector3 a = ov[oi[t]].position, b = ov[oi[t + 1]].position, cc = ov[oi[t + 2]].position;
            const Vector3 p[3] = {v[i[t]].position, v[i[t + 1]].position, v[i[t + 2]].position};
            // Welding may start a triangle at another corner, to bring the one with the face
            // normal last. The three rotations allowed here keep its facing; swapping two corners
            // would reverse it.
            const bool sameTurn = (p[0] == a && p[1] == b && p[2] == cc) || (p[0] == b && p[1] == cc && p[2] == a) ||
                                  (p[0] == cc && p[1] == a && p[2] == b);
            EXPECT_TRUE(sameTurn) << c.name << " triangle " << t / 3;
            // The original's first corner will do for comparison, since the corners of a flat face
            // all carry the same normal.
            EXPECT_LT(glm::distance(v[i[t + 2]].normal, ov[oi[t]].normal), 1e-5f) << c.name << " triangle " << t / 3;
        }
    }
}

}  // namespace
