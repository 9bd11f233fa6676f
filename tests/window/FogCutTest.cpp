// Cutting boxes and planes where a linear fog is none or whole (FogGrid.h):
// which meshes qualify, that the cut leaves no holes and faces the same way,
// that every triangle marked as nearer than the fog's start or past its end is so
// all over, interpolated from its corners or not, and that nothing on screen is
// left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "platform/render/FogGrid.h"
#include "platform/render/Mesh.h"

namespace {

using namespace eng;

std::shared_ptr<Mesh> Copy(const Mesh& m, std::vector<uint32_t> indices) {
    auto out = std::make_shared<Mesh>("copy");
    out->SetData(m.vertices(), std::move(indices));
    return out;
}

TEST(FogCutTest, OnlyBoxesAndOneCellPlanesCoveredWholeAreCut) {
    const Mesh& box = *Mesh::Primitive("Box");
    std::vector<uint32_t> lessOne(box.indices().begin(), box.indices().end() - 3);
    std::vector<uint32_t> doubled = box.indices();
    doubled.insert(doubled.end(), box.indices().begin(), box.indices().begin() + 3);
    // The +x face's halves (0 1 2, 0 2 3, along the 0-2 diagonal) made 0 1 2
    // and 1 2 3: they overlap and leave a quarter of the face open.
    std::vector<uint32_t> overlapping = box.indices();
    overlapping[3] = box.indices()[1];
    overlapping[4] = box.indices()[2];
    overlapping[5] = box.indices()[5];
    const struct {
        const char* what;
        std::shared_ptr<Mesh> mesh;
        size_t faces;  // 0: not cut
    } cases[] = {
        {"box", Mesh::Primitive("Box"), 6},
        {"box without its ends (a track slab)", Mesh::Primitive("BoxOpenEnds"), 4},
        {"plane of one cell", Mesh::Plane(1), 1},
        {"plane of four cells", Mesh::Plane(2), 0},
        {"sphere", Mesh::Primitive("Sphere"), 0},
        {"box missing a triangle", Copy(box, lessOne), 0},
        {"box with a triangle twice", Copy(box, doubled), 0},
        {"box with overlapping halves of a face", Copy(box, overlapping), 0},
    };
    for (const auto& c : cases) {
        BoxFaces f;
        const bool cut = FindBoxFaces(*c.mesh, f);
        EXPECT_EQ(cut, c.faces > 0) << c.what;
        if (cut) {
            EXPECT_EQ(f.faces.size(), c.faces) << c.what;
        }
    }
}

struct View {
    Vector3 eye;
    Matrix4 viewProj;
};

View LookFrom(const Vector3& eye, const Vector3& at, float fovDegrees, float farPlane) {
    const Matrix4 view = glm::lookAt(eye, at, Vector3(0, 1, 0));
    return {eye, glm::perspective(glm::radians(fovDegrees), 720.0f / 1280.0f, 1.0f, farPlane) * view};
}

Matrix4 Place(const Vector3& at, const Vector3& size, float turnDegrees = 0) {
    Matrix4 m = glm::translate(Matrix4(1), at);
    m = glm::rotate(m, glm::radians(turnDegrees), Vector3(0, 1, 0));
    return glm::scale(m, size);
}

// A long slab seen from above and behind, wholly on screen, whose near end
// is nearer than the fog's start and whose far end is past its end.
TEST(FogCutTest, ABoxCutAcrossTheFogIsClosedFacesOutAndExactWhereMarked) {
    const View v = LookFrom({0, 200, -600}, {0, 0, 0}, 60, 3000);
    const float clear = 600, full = 700;
    for (float turn : {0.0f, 30.0f}) {
        SCOPED_TRACE(turn);
        const Matrix4 model = Place({0, 0, 0}, {100, 10, 400}, turn);
        BoxFaces faces;
        ASSERT_TRUE(FindBoxFaces(*Mesh::Primitive("Box"), faces));
        FogCut cut;
        ASSERT_TRUE(AppendFogCut(faces, model, 3, v.eye, FrustumCorners(v.viewProj), clear, full, 4096, cut));
        ASSERT_FALSE(cut.none.empty());
        ASSERT_FALSE(cut.whole.empty());
        ASSERT_FALSE(cut.rest.empty());

        std::vector<uint32_t> all = cut.none;
        for (const std::vector<uint32_t>* part : {&cut.whole, &cut.rest}) all.insert(all.end(), part->begin(), part->end());
        // Closed, with no vertex inside another triangle's edge: every edge
        // is met once the other way round.
        std::map<std::tuple<float, float, float, float, float, float>, int> edges;
        float area = 0;
        for (size_t t = 0; t < all.size(); t += 3) {
            const Vector3 p[3] = {cut.vertices[all[t]].v.position, cut.vertices[all[t + 1]].v.position,
                                  cut.vertices[all[t + 2]].v.position};
            for (int k = 0; k < 3; ++k) {
                const Vector3 a = p[k], b = p[(k + 1) % 3];
                ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
            }
            const Vector3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
            EXPECT_GT(glm::dot(n, cut.vertices[all[t]].v.normal), 0) << "triangle " << t / 3 << " faces in";
            for (uint32_t i : {all[t], all[t + 1], all[t + 2]}) EXPECT_EQ(cut.vertices[i].copy, 3.0f);
            area += 0.5f * glm::length(glm::cross(Vector3(model * Vector4(p[1] - p[0], 0)),
                                                  Vector3(model * Vector4(p[2] - p[0], 0))));
        }
        for (const auto& [e, n] : edges) {
            const auto& [ax, ay, az, bx, by, bz] = e;
            const auto back = edges.find({bx, by, bz, ax, ay, az});
            EXPECT_TRUE(n == 1 && back != edges.end() && back->second == 1)
                << "edge " << ax << "," << ay << "," << az << " to " << bx << "," << by << "," << bz;
        }
        EXPECT_NEAR(area, 2 * (100 * 10 + 100 * 400 + 10 * 400), 1.0f);

        // Across a triangle marked as under the fog's start (past its end),
        // the true distance and the one interpolated from its corners are
        // both under the start (past the end).
        for (const bool whole : {false, true}) {
            const std::vector<uint32_t>& is = whole ? cut.whole : cut.none;
            for (size_t t = 0; t < is.size(); t += 3) {
                Vector3 w[3];
                float d[3];
                for (int k = 0; k < 3; ++k) {
                    w[k] = Vector3(model * Vector4(cut.vertices[is[t + k]].v.position, 1));
                    d[k] = glm::distance(w[k], v.eye);
                }
                for (int i = 0; i <= 10; ++i)
                    for (int j = 0; i + j <= 10; ++j) {
                        const float a = i / 10.0f, b = j / 10.0f, c = 1 - a - b;
                        const float truth = glm::distance(a * w[0] + b * w[1] + c * w[2], v.eye);
                        const float lerp = a * d[0] + b * d[1] + c * d[2];
                        if (whole)
                            EXPECT_TRUE(truth >= full - 1e-2f && lerp >= full - 1e-2f)
                                << "triangle " << t / 3 << ": " << truth << " interpolated " << lerp;
                        else
                            EXPECT_TRUE(truth <= clear + 1e-2f && lerp <= clear + 1e-2f)
                                << "triangle " << t / 3 << ": " << truth << " interpolated " << lerp;
                    }
            }
        }
    }
}

// Two slabs end into end, cut together: within each part, every triangle of
// an up-facing face comes after all the others (so a tie along a slab's top
// goes to the top), and no triangle is lost, added or turned.
TEST(FogCutTest, TopsComeLastInEachPartAndEveryTriangleStays) {
    const View v = LookFrom({0, 200, -600}, {0, 0, 0}, 60, 3000);
    BoxFaces faces;
    ASSERT_TRUE(FindBoxFaces(*Mesh::Primitive("Box"), faces));
    FogCut cut;
    for (uint32_t k = 0; k < 2; ++k)
        ASSERT_TRUE(AppendFogCut(faces, Place({0, 0, 400.0f * static_cast<float>(k) - 200}, {100, 10, 402}, 0), k,
                                 v.eye, FrustumCorners(v.viewProj), 600, 700, 4096, cut));
    using Triangle = std::array<uint32_t, 3>;
    auto triangles = [](const std::vector<uint32_t>& is) {
        std::vector<Triangle> out;
        for (size_t t = 0; t + 2 < is.size(); t += 3) out.push_back({is[t], is[t + 1], is[t + 2]});
        return out;
    };
    const std::vector<uint32_t>* parts[] = {&cut.none, &cut.whole, &cut.rest};
    std::vector<std::vector<Triangle>> before;
    for (const std::vector<uint32_t>* part : parts) before.push_back(triangles(*part));
    cut.PutTopsLast();
    int tops = 0;
    for (size_t p = 0; p < 3; ++p) {
        std::vector<Triangle> after = triangles(*parts[p]);
        bool seenTop = false;
        for (const Triangle& t : after) {
            const bool top = cut.vertices[t[0]].v.normal.y > 0.5f;
            EXPECT_FALSE(seenTop && !top) << "part " << p << ": a side or end after a top";
            seenTop = seenTop || top;
            tops += top;
        }
        std::sort(after.begin(), after.end());
        std::sort(before[p].begin(), before[p].end());
        EXPECT_EQ(after, before[p]) << "part " << p;
    }
    EXPECT_GE(tops, 2) << "both tops were cut and moved";
}

// Which faces of boxes cut together are left out: only those wholly inside
// another closed box and not on its surface. Slabs run along z, 10 thick.
TEST(FogCutTest, OnlyFacesWhollyInsideAnotherClosedBoxAreHidden) {
    BoxFaces box, open;
    ASSERT_TRUE(FindBoxFaces(*Mesh::Primitive("Box"), box));
    ASSERT_TRUE(FindBoxFaces(*Mesh::Primitive("BoxOpenEnds"), open));
    auto bit = [](const BoxFaces& f, int axis, bool atMax) {
        for (size_t k = 0; k < f.faces.size(); ++k)
            if (f.faces[k].axis == axis && f.faces[k].atMax == atMax) return 1u << k;
        return 0u;
    };
    const uint32_t aEnd = bit(box, 2, true), bStart = bit(box, 2, false);
    // A slab from z = 0 to 100; the other from z = 98 (reaching 2 back into it).
    const Matrix4 a = Place({0, -5, 50}, {100, 10, 100}, 0);
    const struct {
        const char* name;
        const BoxFaces* bFaces;
        Matrix4 b;
        uint32_t hiddenA, hiddenB;
    } cases[] = {
        {"same width, end into end", &box, Place({0, -5, 148}, {100, 10, 100}, 0), aEnd, bStart},
        // The wider slab's start sticks out at the sides: it shows there.
        {"a wider one after it", &box, Place({0, -5, 148}, {120, 10, 100}, 0), aEnd, 0},
        {"the next one turned", &box, glm::rotate(Place({0, -5, 148}, {100, 10, 100}, 0), glm::radians(2.0f),
                                                  Vector3(0, 1, 0)), 0, 0},
        // Every face of each lies on the same face of the other.
        {"the same box twice", &box, a, 0, 0},
        {"the next one without ends", &open, Place({0, -5, 148}, {100, 10, 100}, 0), 0, 0},
        {"apart", &box, Place({0, -5, 300}, {100, 10, 100}, 0), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CutInstance in[] = {{&box, a}, {c.bFaces, c.b}};
        std::vector<uint32_t> hidden;
        FindHiddenFaces(in, 2, hidden);
        ASSERT_EQ(hidden.size(), 2u);
        EXPECT_EQ(hidden[0], c.hiddenA);
        // The open slab's faces are numbered by its own list.
        EXPECT_EQ(hidden[1], c.bFaces == &open ? 0u : c.hiddenB);
    }
}

// The water of the crowd mode's camera: a huge plane of which the frustum
// sees a corner. Every point of it that a pixel's ray meets within the view
// lies in a triangle of the cut.
TEST(FogCutTest, EveryPointOfAHugePlaneOnScreenIsInTheCut) {
    const View v = LookFrom({0, 360, -500}, {0, -40, 100}, 40, 1500);
    const Matrix4 model = Place({0, -40, 2500}, {800, 1, 800});
    BoxFaces faces;
    ASSERT_TRUE(FindBoxFaces(*Mesh::Plane(1), faces));
    FogCut cut;
    ASSERT_TRUE(AppendFogCut(faces, model, 0, v.eye, FrustumCorners(v.viewProj), 750, 1500, 4096, cut));
    ASSERT_FALSE(cut.none.empty());
    std::vector<uint32_t> all = cut.none;
    for (const std::vector<uint32_t>* part : {&cut.whole, &cut.rest}) all.insert(all.end(), part->begin(), part->end());
    const Matrix4 inv = glm::inverse(v.viewProj);
    int seen = 0;
    for (int y = 0; y <= 40; ++y)
        for (int x = 0; x <= 20; ++x) {
            const float nx = -1 + x / 10.0f, ny = -1 + y / 20.0f;
            const Vector4 a = inv * Vector4(nx, ny, -1, 1), b = inv * Vector4(nx, ny, 1, 1);
            const Vector3 from = Vector3(a) / a.w, to = Vector3(b) / b.w;
            if ((from.y + 40) * (to.y + 40) > 0) continue;  // the ray ends before the water
            const Vector3 hit = from + (to - from) * ((-40 - from.y) / (to.y - from.y));
            const Vector2 q((hit.x - 0) / 800, (hit.z - 2500) / 800);  // in the plane's own units
            bool inside = false;
            for (size_t t = 0; t < all.size() && !inside; t += 3) {
                Vector2 p[3];
                for (int k = 0; k < 3; ++k) {
                    const Vector3 l = cut.vertices[all[t + k]].v.position;
                    p[k] = {l.x, l.z};
                }
                auto side = [&](Vector2 s, Vector2 e) { return (e.x - s.x) * (q.y - s.y) - (e.y - s.y) * (q.x - s.x); };
                const float s0 = side(p[0], p[1]), s1 = side(p[1], p[2]), s2 = side(p[2], p[0]);
                inside = (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
            }
            ++seen;
            EXPECT_TRUE(inside) << "pixel ray " << nx << "," << ny << " meets the water at " << hit.x << "," << hit.z;
        }
    EXPECT_GT(seen, 400);
}

TEST(FogCutTest, ShearedOrUnseenInstancesAreLeftWhole) {
    const View v = LookFrom({0, 200, -600}, {0, 0, 0}, 60, 3000);
    BoxFaces faces;
    ASSERT_TRUE(FindBoxFaces(*Mesh::Primitive("Box"), faces));
    FogCut cut;
    Matrix4 sheared = Place({0, 0, 0}, {100, 10, 400});
    sheared[1][0] = 5;  // y leans into x
    EXPECT_FALSE(AppendFogCut(faces, sheared, 0, v.eye, FrustumCorners(v.viewProj), 600, 700, 4096, cut));
    EXPECT_TRUE(cut.vertices.empty());
    // Behind the eye: nothing to draw, and nothing appended.
    EXPECT_TRUE(AppendFogCut(faces, Place({0, 0, -2000}, {100, 10, 100}), 0, v.eye, FrustumCorners(v.viewProj), 600,
                             700, 4096, cut));
    EXPECT_TRUE(cut.vertices.empty() && cut.none.empty() && cut.whole.empty() && cut.rest.empty());
    // Too many vertices for the room left.
    EXPECT_FALSE(AppendFogCut(faces, Place({0, 0, 0}, {100, 10, 400}), 0, v.eye, FrustumCorners(v.viewProj), 600,
                              700, 8, cut));
    EXPECT_TRUE(cut.vertices.empty());
}

}  // namespace
