/*
 * Tests a capsule against boxes, spheres, capsules and triangles and says how to push it out. Each
 * test treats the capsule as a segment, finds the nearest pair of points between segment and
 * primitive with the closest-point helpers, and compares their squared distance with the squared
 * reach. On a hit it fills the contact; on a miss it returns false and leaves the contact as it
 * was. Where the two points coincide no direction can be taken from them, so each test has its own
 * fallback normal.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>

namespace eng::geom {
namespace {

// Compared with squared lengths, so a segment shorter than about 0.0003 counts as a point.
constexpr float kEps = 1e-7f;

// Normalizes v, or returns the fallback when v is shorter than about 1e-6 and dividing would blow
// up rounding noise.
Vector3 SafeNormal(const Vector3& v, const Vector3& fallback) {
    const float l2 = glm::dot(v, v);
    return l2 > 1e-12f ? v / std::sqrt(l2) : fallback;
}

// A horizontal direction perpendicular to the capsule axis, for the rare case
// where two axes cross exactly.
Vector3 AnyPerpendicular(const Vector3& axis) {
    Vector3 c = glm::cross(axis, Vector3(0, 1, 0));
    // An axis that is almost vertical gives a cross product near zero with up, so x is used
    // instead: (0, 1, 0) then yields (0, 0, -1).
    if (glm::dot(c, c) < 1e-8f) c = glm::cross(axis, Vector3(1, 0, 0));
    return glm::normalize(c);
}

}  // namespace

float ClosestParamOnSegment(const Vector3& p, const Vector3& q, const Vector3& x) {
    const Vector3 d = q - p;
    const float l2 = glm::dot(d, d);
    if (l2 < kEps) return 0;
    // Projects x onto the line and clamps to the ends: for p = (0, 0, 0), q = (0, 2, 0), x = (5,
    // 3, 0) this is 6 / 4 = 1.5, clamped to 1.
    return std::clamp(glm::dot(x - p, d) / l2, 0.0f, 1.0f);
}

float ClosestSegmentSegment(const Vector3& p1, const Vector3& q1, const Vector3& p2, const Vector3& q2, float& s,
                            float& t, Vector3& c1, Vector3& c2) {
    const Vector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
    if (a <= kEps && e <= kEps) {
        s = t = 0;
        c1 = p1;
        c2 = p2;
        return glm::dot(c1 - c2, c1 - c2);
    }
    if (a <= kEps) {
        s = 0;
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = glm::dot(d1, r);
        if (e <= kEps) {
            t = 0;
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = glm::dot(d1, d2);
            const float denom = a * e - b * b;
            // The nearest point between the infinite lines, clamped to the first segment. A denom
            // near zero means the segments are almost parallel; s = 0 is then a usable start, as t
            // and if need be s are worked out from it below.
            s = denom > kEps ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // When t falls off the second segment it is pinned to that end and s is solved again
            // for the end point; keeping the old s would pair points that are not the nearest.
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
    return glm::dot(c1 - c2, c1 - c2);
}

// Clamps the offset from the centre along each box axis, so a point inside comes back unchanged.
// Needs unit, mutually perpendicular axes and half extents that are not negative.
Vector3 ClosestPointOnObb(const Obb& box, const Vector3& x) {
    const Vector3 d = x - box.center;
    Vector3 out = box.center;
    for (int i = 0; i < 3; ++i) {
        const float dist = std::clamp(glm::dot(d, box.axis[i]), -box.half[i], box.half[i]);
        out += box.axis[i] * dist;
    }
    return out;
}

Vector3 ClosestPointOnTriangle(const Triangle& tri, const Vector3& p) {
    // Voronoi regions of the triangle (Ericson, Real-Time Collision Detection 5.1.5).
    const Vector3 ab = tri.b - tri.a, ac = tri.c - tri.a, ap = p - tri.a;
    const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    // Corners and edges are ruled out in turn, and the face case at the end relies on all of them
    // having failed.
    if (d1 <= 0 && d2 <= 0) return tri.a;
    const Vector3 bp = p - tri.b;
    const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return tri.b;
    const float vc = d1 * d4 - d3 * d2;
    // d1 - d3 equals the squared length of ab, so the quotient is the projection of p along that
    // edge.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return tri.a + ab * (d1 / (d1 - d3));
    const Vector3 cp = p - tri.c;
    const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return tri.c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return tri.a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return tri.b + (tri.c - tri.b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    // The weights of b and c. With a = (0, 0, 0), b = (4, 0, 0), c = (0, 4, 0) and p = (1, 1, 3),
    // va = 128 and vb = vc = 64, so both weights are 1/4 and the result is (1, 1, 0).
    return tri.a + ab * (vb * denom) + ac * (vc * denom);
}

bool CapsuleVsObb(const Vector3& a, const Vector3& b, float r, const Obb& box, Contact& out) {
    // The squared distance from a point of the segment to the box is convex along
    // the segment, so alternating between "closest box point to the segment
    // point" and "closest segment point to the box point" converges; a few
    // rounds are exact for the face and edge contacts a walking capsule makes.
    float t = ClosestParamOnSegment(a, b, box.center);
    Vector3 onSeg = a + (b - a) * t;
    Vector3 onBox = ClosestPointOnObb(box, onSeg);
    for (int i = 0; i < 4; ++i) {
        const float t2 = ClosestParamOnSegment(a, b, onBox);
        if (std::fabs(t2 - t) < 1e-5f) break;
        t = t2;
        onSeg = a + (b - a) * t;
        onBox = ClosestPointOnObb(box, onSeg);
    }
    const Vector3 d = onSeg - onBox;
    const float d2 = glm::dot(d, d);
    // Exact touching is not a hit, so a capsule pushed out by the full depth does not report the
    // same contact again, rounding aside.
    if (d2 >= r * r) return false;
    out.segmentParam = t;
    if (d2 > 1e-10f) {
        const float dist = std::sqrt(d2);
        out.normal = d / dist;
        out.depth = r - dist;
        out.pointOnShape = onBox;
        return true;
    }
    // The segment point is inside the box: leave through the nearest face.
    const Vector3 local = onSeg - box.center;
    int best = 0;
    float bestGap = 1e30f;
    for (int i = 0; i < 3; ++i) {
        // Distance from the segment point to the nearer face on this axis. For half extents of 0.5
        // and a point 0.3 along x, the gaps are 0.2, 0.5 and 0.5, so x wins; with r = 0.5 the
        // depth is 0.2 + 0.5 = 0.7.
        const float gap = box.half[i] - std::fabs(glm::dot(local, box.axis[i]));
        if (gap < bestGap) {
            bestGap = gap;
            best = i;
        }
    }
    const float side = glm::dot(local, box.axis[best]) >= 0 ? 1.0f : -1.0f;
    out.normal = box.axis[best] * side;
    out.depth = bestGap + r;
    out.pointOnShape = onSeg + out.normal * bestGap;
    return true;
}

bool CapsuleVsSphere(const Vector3& a, const Vector3& b, float r, const Vector3& center, float radius, Contact& out) {
    const float t = ClosestParamOnSegment(a, b, center);
    const Vector3 onSeg = a + (b - a) * t;
    const Vector3 d = onSeg - center;
    const float rr = r + radius;
    const float d2 = glm::dot(d, d);
    if (d2 >= rr * rr) return false;
    const float dist = std::sqrt(d2);
    // A sphere centre lying on the segment gives no direction, so the capsule is pushed up.
    out.normal = SafeNormal(d, Vector3(0, 1, 0));
    out.depth = rr - dist;
    out.pointOnShape = center + out.normal * radius;
    out.segmentParam = t;
    return true;
}

bool CapsuleVsCapsule(const Vector3& a, const Vector3& b, float r, const Vector3& p, const Vector3& q, float radius,
                      Contact& out) {
    float s = 0, t = 0;
    Vector3 c1, c2;
    const float d2 = ClosestSegmentSegment(a, b, p, q, s, t, c1, c2);
    const float rr = r + radius;
    if (d2 >= rr * rr) return false;
    const float dist = std::sqrt(d2);
    // For axes that cross, the fallback is sideways to the first capsule: along its own axis, a
    // push of rr need not part the two. The inner fallback covers a capsule whose segment has no
    // length.
    out.normal = SafeNormal(c1 - c2, AnyPerpendicular(SafeNormal(b - a, Vector3(0, 1, 0))));
    out.depth = rr - dist;
    out.pointOnShape = c2 + out.normal * radius;
    out.segmentParam = s;
    return true;
}

// Takes the nearest of several candidate pairs, then chooses between their direction and the face
// normal. The hint decides which side of the triangle counts as outside, and thus which way a
// crossing capsule is pushed.
bool CapsuleVsTriangle(const Vector3& a, const Vector3& b, float r, const Triangle& tri, const Vector3& hint,
                       Contact& out) {
    Vector3 n = glm::cross(tri.b - tri.a, tri.c - tri.a);
    const float nl = glm::length(n);
    if (nl < 1e-12f) return false;  // degenerate triangles carry no surface
    n /= nl;
    // Two-sided: the face normal points to the side the capsule came from.
    if (glm::dot(hint - tri.a, n) < 0) n = -n;

    // Candidates: both segment ends, the segment against each edge, and the
    // point where the segment crosses the triangle's plane.
    float bestD2 = 1e30f, bestS = 0;
    Vector3 bestSeg, bestTri;
    auto consider = [&](float s, const Vector3& onSeg, const Vector3& onTri) {
        const float d2 = glm::dot(onSeg - onTri, onSeg - onTri);
        // Strictly less, so on a tie the earlier candidate stays.
        if (d2 < bestD2) {
            bestD2 = d2;
            bestS = s;
            bestSeg = onSeg;
            bestTri = onTri;
        }
    };
    consider(0, a, ClosestPointOnTriangle(tri, a));
    consider(1, b, ClosestPointOnTriangle(tri, b));
    const Vector3* verts[3] = {&tri.a, &tri.b, &tri.c};
    for (int i = 0; i < 3; ++i) {
        float s, t;
        Vector3 c1, c2;
        ClosestSegmentSegment(a, b, *verts[i], *verts[(i + 1) % 3], s, t, c1, c2);
        consider(s, c1, c2);
    }
    const float da = glm::dot(a - tri.a, n), db = glm::dot(b - tri.a, n);
    // The ends lie on opposite sides of the plane; the second test keeps the division below from a
    // vanishing divisor. Heights of 0.6 and -0.2 give s = 0.6 / 0.8 = 0.75.
    if ((da > 0) != (db > 0) && std::fabs(da - db) > 1e-12f) {
        const float s = da / (da - db);
        const Vector3 x = a + (b - a) * s;
        const Vector3 onTri = ClosestPointOnTriangle(tri, x);
        // The crossing counts only if it lies within the triangle, where its nearest triangle
        // point is itself; the pair then has distance zero.
        if (glm::dot(onTri - x, onTri - x) < 1e-10f) consider(s, x, x);
    }
    if (bestD2 >= r * r) return false;
    const float dist = std::sqrt(bestD2);
    out.segmentParam = bestS;
    out.pointOnShape = bestTri;
    const Vector3 d = bestSeg - bestTri;
    // The direction between the points is used only if it is long enough to be reliable and points
    // to the hint's side; otherwise it could push the capsule on through the face.
    if (dist > 1e-5f && glm::dot(d, n) > 0) {
        out.normal = d / dist;
        out.depth = r - dist;
    } else {
        // The segment touches or crosses the face: push out along the face normal
        // far enough to clear the deeper end.
        const float deepest = std::min(glm::dot(a - tri.a, n), glm::dot(b - tri.a, n));
        out.normal = n;
        // With ends 0.6 and -0.2 from the plane and r = 0.5, the depth is 0.7, which lifts the
        // lower end to 0.5 above it.
        out.depth = r - deepest;
    }
    return true;
}

}  // namespace eng::geom
