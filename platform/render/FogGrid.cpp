#include "FogGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace eng {
namespace {

// Where a point of a face lies in the face's own two axes, 0..1 across it.
Vector2 OnFace(const Vector3& p, int b, int c, const Vector3& lo, const Vector3& hi) {
    return {(p[b] - lo[b]) / (hi[b] - lo[b]), (p[c] - lo[c]) / (hi[c] - lo[c])};
}

float Cross2(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }

bool Inside(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c) {
    const float d0 = Cross2(b - a, p - a), d1 = Cross2(c - b, p - b), d2 = Cross2(a - c, p - c);
    return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
}

// Nearest and farthest distance from `e` to the axis-aligned box [lo, hi].
float DistanceToBox(const Vector3& e, const Vector3& lo, const Vector3& hi) {
    return glm::distance(e, glm::clamp(e, lo, hi));
}
float FarthestInBox(const Vector3& e, const Vector3& lo, const Vector3& hi) {
    return glm::length(glm::max(glm::abs(e - lo), glm::abs(e - hi)));
}

// The cut positions along one axis: at most 17, as AppendFogCut gives up a
// cut that would need more; kept in place so a frame's cuts allocate nothing.
class AxisCuts {
public:
    void push_back(float v) { m_At[m_Size++] = v; }
    size_t size() const { return m_Size; }
    const float* begin() const { return m_At.data(); }
    const float* end() const { return m_At.data() + m_Size; }

private:
    std::array<float, 17> m_At{};
    size_t m_Size = 0;
};

}  // namespace

bool FindBoxFaces(const Mesh& m, BoxFaces& out) {
    const std::vector<MeshVertex>& vs = m.vertices();
    const std::vector<uint32_t>& is = m.indices();
    out.faces.clear();
    if (is.empty() || is.size() % 3 != 0 || vs.size() > 64) return false;
    const Vector3 lo = m.boundsMin(), hi = m.boundsMax();
    out.min = lo;
    out.max = hi;
    struct Seen {
        bool used = false;
        Vector3 normal{0};
        bool along = true;
        int hits[4] = {0, 0, 0, 0};
    };
    Seen seen[3][2];
    // Four points of a face, each inside exactly one of the two halves of
    // any cut of the face along a diagonal, and inside both or neither of
    // two halves that overlap.
    const Vector2 probes[4] = {{0.5f, 0.25f}, {0.75f, 0.5f}, {0.5f, 0.75f}, {0.25f, 0.5f}};
    for (size_t t = 0; t < is.size(); t += 3) {
        const MeshVertex* v[3] = {&vs[is[t]], &vs[is[t + 1]], &vs[is[t + 2]]};
        for (const MeshVertex* p : v)
            for (int k = 0; k < 3; ++k)
                if (p->position[k] != lo[k] && p->position[k] != hi[k]) return false;
        const Vector3 n = v[0]->normal;
        for (const MeshVertex* p : v)
            if (glm::any(glm::greaterThan(glm::abs(p->normal - n), Vector3(1e-4f)))) return false;
        int axis = -1;
        for (int k = 0; k < 3; ++k)
            if (v[0]->position[k] == v[1]->position[k] && v[1]->position[k] == v[2]->position[k]) {
                if (axis >= 0) return false;  // a line or a point
                axis = k;
            }
        if (axis < 0) return false;
        const bool flat = lo[axis] == hi[axis];
        const bool atMax = flat ? n[axis] > 0 : v[0]->position[axis] == hi[axis];
        if (std::abs(n[axis]) < 0.9999f || (!flat && (n[axis] > 0) != atMax)) return false;
        const int b = (axis + 1) % 3, c = (axis + 2) % 3;
        if (lo[b] == hi[b] || lo[c] == hi[c]) return false;
        const Vector3 cr = glm::cross(v[1]->position - v[0]->position, v[2]->position - v[0]->position);
        Seen& s = seen[axis][atMax ? 1 : 0];
        const bool along = cr[axis] > 0;
        if (s.used && (s.normal != n || s.along != along)) return false;
        s.used = true;
        s.normal = n;
        s.along = along;
        const Vector2 a2 = OnFace(v[0]->position, b, c, lo, hi), b2 = OnFace(v[1]->position, b, c, lo, hi),
                      c2 = OnFace(v[2]->position, b, c, lo, hi);
        for (int k = 0; k < 4; ++k)
            if (Inside(probes[k], a2, b2, c2)) ++s.hits[k];
    }
    for (int k = 0; k < 3; ++k)
        for (int side = 0; side < 2; ++side) {
            const Seen& s = seen[k][side];
            if (!s.used) continue;
            for (int h : s.hits)
                if (h != 1) return false;
            out.faces.push_back({k, side == 1, s.normal, s.along});
        }
    return !out.faces.empty();
}

std::array<Vector3, 8> FrustumCorners(const Matrix4& viewProj) {
    const glm::dmat4 inv = glm::inverse(glm::dmat4(viewProj));
    std::array<Vector3, 8> out;
    for (int i = 0; i < 8; ++i) {
        const glm::dvec4 p = inv * glm::dvec4(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1, 1);
        out[static_cast<size_t>(i)] = Vector3(glm::dvec3(p) / p.w);
    }
    return out;
}

bool AppendFogCut(const BoxFaces& faces, const Matrix4& model, uint32_t copy, const Vector3& eye,
                  const std::array<Vector3, 8>& frustum, float clear, float full, size_t maxVertices, FogCut& cut,
                  uint32_t hiddenFaces) {
    if (faces.faces.empty()) return false;
    // Work in the mesh's axes scaled to world lengths, where distances are
    // the world's: the matrix may turn and scale each axis, not shear.
    const Vector3 c0(model[0]), c1(model[1]), c2(model[2]);
    const Vector3 scale(glm::length(c0), glm::length(c1), glm::length(c2));
    if (!(scale.x > 0 && scale.y > 0 && scale.z > 0)) return false;
    const float skew = 1e-4f;
    if (std::abs(glm::dot(c0, c1)) > skew * scale.x * scale.y || std::abs(glm::dot(c1, c2)) > skew * scale.y * scale.z ||
        std::abs(glm::dot(c0, c2)) > skew * scale.x * scale.z)
        return false;
    const Matrix4 inv = glm::inverse(model);
    const Vector3 e = Vector3(inv * Vector4(eye, 1)) * scale;
    // Where the fog is none, or whole, all over a box of the scaled space.
    auto none = [&](const Vector3& boxMin, const Vector3& boxMax) { return FarthestInBox(e, boxMin, boxMax) <= clear; };
    auto whole = [&](const Vector3& boxMin, const Vector3& boxMax) { return DistanceToBox(e, boxMin, boxMax) >= full; };
    auto saturated = [&](const Vector3& boxMin, const Vector3& boxMax) {
        return none(boxMin, boxMax) || whole(boxMin, boxMax);
    };

    // The part of the bounds that can be on screen, a unit (of the world)
    // wider than the frustum's box for the rounding of its corners.
    Vector3 fmin(std::numeric_limits<float>::max()), fmax(std::numeric_limits<float>::lowest());
    for (const Vector3& corner : frustum) {
        const Vector3 p = Vector3(inv * Vector4(corner, 1)) * scale;
        fmin = glm::min(fmin, p);
        fmax = glm::max(fmax, p);
    }
    const Vector3 lo = faces.min * scale, hi = faces.max * scale;
    const Vector3 rlo = glm::max(lo, fmin - 1.0f), rhi = glm::min(hi, fmax + 1.0f);
    for (int k = 0; k < 3; ++k)
        if (rlo[k] > rhi[k]) return true;  // off screen: nothing to draw

    // The cuts along each axis, in the mesh's own units (the bounds' own
    // coordinates where a cut reaches them, so the corners stay exact): where
    // the region's slabs across the axis go from saturated to not or back.
    std::array<AxisCuts, 3> cuts;
    for (int a = 0; a < 3; ++a) {
        AxisCuts& out = cuts[static_cast<size_t>(a)];
        out.push_back(rlo[a] == lo[a] ? faces.min[a] : rlo[a] / scale[a]);
        if (rhi[a] == rlo[a]) continue;
        auto slabSaturated = [&](float t0, float t1) {
            Vector3 l = rlo, h = rhi;
            l[a] = t0;
            h[a] = t1;
            return saturated(l, h);
        };
        // Narrows [in, out] down to where `holds` (true at `in`, false at
        // `out`) changes.
        auto bisect = [&](float in, float out, auto&& holds) {
            for (int k = 0; k < 24; ++k) {
                const float mid = 0.5f * (in + out);
                (holds(mid) ? in : out) = mid;
            }
            return in;
        };
        constexpr int kProbes = 32;
        const float shortest = 1e-3f * (rhi[a] - rlo[a]);
        for (float t = rlo[a]; t < rhi[a];) {
            float next = t;
            // The longest slab from t that is saturated all over.
            if (slabSaturated(t, rhi[a]))
                next = rhi[a];
            else if (slabSaturated(t, t))
                next = bisect(t, rhi[a], [&](float x) { return slabSaturated(t, x); });
            // (A saturated stretch that just ended leaves t on its edge.)
            if (next - t < shortest) {
                next = rhi[a];
                // The first cross-section after t that is saturated, found
                // among a few probes and then bisected.
                float before = t;
                for (int k = 1; k <= kProbes; ++k) {
                    const float at = k == kProbes ? rhi[a] : t + (rhi[a] - t) * static_cast<float>(k) / kProbes;
                    if (slabSaturated(at, at)) {
                        next = bisect(at, before, [&](float x) { return slabSaturated(x, x); });
                        break;
                    }
                    before = at;
                }
            }
            // A stretch too short to matter, or too many of them: no cut.
            if (next - t < shortest || out.size() > 16) return false;
            t = next;
            out.push_back(t == hi[a] ? faces.max[a] : t / scale[a]);
        }
    }

    // A face is drawn unless another box hides it or it lies outside what
    // the frustum's box holds.
    const auto drawn = [&](size_t k) {
        const BoxFaces::Face& f = faces.faces[k];
        if (k < 32 && (hiddenFaces >> k & 1u)) return false;
        const float at = f.atMax ? faces.max[f.axis] : faces.min[f.axis];
        return !(at * scale[f.axis] < rlo[f.axis] || at * scale[f.axis] > rhi[f.axis]);
    };
    size_t added = 0;
    for (size_t k = 0; k < faces.faces.size(); ++k) {
        const BoxFaces::Face& f = faces.faces[k];
        if (drawn(k))
            added += cuts[static_cast<size_t>((f.axis + 1) % 3)].size() * cuts[static_cast<size_t>((f.axis + 2) % 3)].size();
    }
    if (cut.vertices.size() + added > maxVertices) return false;

    for (size_t k = 0; k < faces.faces.size(); ++k) {
        if (!drawn(k)) continue;
        const BoxFaces::Face& f = faces.faces[k];
        const float at = f.atMax ? faces.max[f.axis] : faces.min[f.axis];
        const int b = (f.axis + 1) % 3, c = (f.axis + 2) % 3;
        const AxisCuts& cb = cuts[static_cast<size_t>(b)];
        const AxisCuts& cc = cuts[static_cast<size_t>(c)];
        const uint32_t base = static_cast<uint32_t>(cut.vertices.size());
        for (float vc : cc)
            for (float vb : cb) {
                Vector3 p;
                p[f.axis] = at;
                p[b] = vb;
                p[c] = vc;
                cut.vertices.push_back({{p, f.normal, Vector2(0)}, static_cast<float>(copy)});
            }
        const uint32_t row = static_cast<uint32_t>(cb.size());
        for (uint32_t j = 0; j + 1 < cc.size(); ++j)
            for (uint32_t i = 0; i + 1 < row; ++i) {
                const uint32_t p00 = base + j * row + i, p10 = p00 + 1, p01 = p00 + row, p11 = p01 + 1;
                const Vector3 q00 = cut.vertices[p00].v.position * scale, q11 = cut.vertices[p11].v.position * scale;
                const Vector3 cellMin = glm::min(q00, q11), cellMax = glm::max(q00, q11);
                std::vector<uint32_t>& to = none(cellMin, cellMax)    ? cut.none
                                            : whole(cellMin, cellMax) ? cut.whole
                                                                      : cut.rest;
                // (b, c) turn as (x, y) do seen from +axis.
                if (f.alongAxis)
                    to.insert(to.end(), {p00, p10, p11, p00, p11, p01});
                else
                    to.insert(to.end(), {p00, p11, p10, p00, p01, p11});
            }
    }
    return true;
}

void FindHiddenFaces(const CutInstance* instances, size_t n, std::vector<uint32_t>& hidden, float tolerance) {
    hidden.assign(n, 0);
    if (n < 2) return;
    // Each box's ball: its middle and half its diagonal, in the world.
    auto ball = [](const CutInstance& c, Vector3& centre) {
        const Vector3 half = 0.5f * (c.faces->max - c.faces->min);
        centre = Vector3(c.model * Vector4(0.5f * (c.faces->min + c.faces->max), 1));
        return glm::length(Vector3(glm::length(Vector3(c.model[0])) * half.x, glm::length(Vector3(c.model[1])) * half.y,
                                   glm::length(Vector3(c.model[2])) * half.z));
    };
    for (size_t i = 0; i < n; ++i) {
        const CutInstance& a = instances[i];
        Vector3 ca;
        const float ra = ball(a, ca);
        for (size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const CutInstance& b = instances[j];
            // Only a closed box hides what lies inside it (a box without its
            // ends may be seen into).
            if (b.faces->faces.size() != 6) continue;
            Vector3 cb;
            const float rb = ball(b, cb);
            if (glm::distance(ca, cb) > ra + rb + tolerance) continue;
            const Matrix4 inv = glm::inverse(b.model);
            // The tolerance in b's own units along each of its axes.
            const Vector3 scale(glm::length(Vector3(b.model[0])), glm::length(Vector3(b.model[1])),
                                glm::length(Vector3(b.model[2])));
            if (!(scale.x > 0 && scale.y > 0 && scale.z > 0)) continue;
            const Vector3 tol = tolerance / scale;
            const Vector3 bAxes[3] = {Vector3(b.model[0]) / scale.x, Vector3(b.model[1]) / scale.y,
                                      Vector3(b.model[2]) / scale.z};
            for (size_t k = 0; k < a.faces->faces.size() && k < 32; ++k) {
                const BoxFaces::Face& f = a.faces->faces[k];
                const int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
                bool inside = true, onSameFace = false;
                for (int corner = 0; corner < 4 && inside; ++corner) {
                    Vector3 p;
                    p[f.axis] = f.atMax ? a.faces->max[f.axis] : a.faces->min[f.axis];
                    p[u] = corner & 1 ? a.faces->max[u] : a.faces->min[u];
                    p[v] = corner & 2 ? a.faces->max[v] : a.faces->min[v];
                    const Vector3 local(inv * (a.model * Vector4(p, 1)));
                    for (int axis = 0; axis < 3; ++axis)
                        if (local[axis] < b.faces->min[axis] - tol[axis] || local[axis] > b.faces->max[axis] + tol[axis])
                            inside = false;
                    if (corner == 0 && inside) {
                        // On one of b's faces that turns the same way: then it
                        // is (part of) the surface, and b may not have that face.
                        const Vector3 normal = glm::normalize(Vector3(a.model * Vector4(f.normal, 0)));
                        for (int axis = 0; axis < 3; ++axis) {
                            const float along = glm::dot(normal, bAxes[axis]);
                            if (along > 0.999f && local[axis] >= b.faces->max[axis] - tol[axis]) onSameFace = true;
                            if (along < -0.999f && local[axis] <= b.faces->min[axis] + tol[axis]) onSameFace = true;
                        }
                    }
                }
                if (inside && !onSameFace) hidden[i] |= 1u << k;
            }
        }
    }
}

void FogCut::PutTopsLast() {
    for (std::vector<uint32_t>* part : {&none, &whole, &rest}) {
        std::vector<uint32_t>& tris = *part;
        m_Scratch.clear();
        size_t kept = 0;
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            const auto first = tris.begin() + static_cast<std::ptrdiff_t>(t);
            if (vertices[tris[t]].v.normal.y > 0.5f) {
                m_Scratch.insert(m_Scratch.end(), first, first + 3);
            } else {
                std::copy_n(first, 3, tris.begin() + static_cast<std::ptrdiff_t>(kept));
                kept += 3;
            }
        }
        std::copy(m_Scratch.begin(), m_Scratch.end(), tris.begin() + static_cast<std::ptrdiff_t>(kept));
    }
}

}  // namespace eng
