#pragma once
// Closest-point queries between a capsule (a segment swept by a radius) and the
// primitives the character controller meets: oriented boxes, spheres, other
// capsules and triangles. Everything is in world space and allocation free.
#include <algorithm>
#include <cmath>

#include "platform/core/Math.h"

namespace eng::geom {

struct Obb {
    Vector3 center{0, 0, 0};
    Vector3 axis[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // unit axes
    Vector3 half{0.5f, 0.5f, 0.5f};                     // half extents along the axes
};

struct Triangle {
    Vector3 a, b, c;
};

// Where a capsule touches or overlaps a primitive.
struct Contact {
    Vector3 normal{0, 1, 0};     // unit, from the primitive towards the capsule
    Vector3 pointOnShape{0, 0, 0};
    float segmentParam = 0;      // 0 at the capsule's bottom sphere centre, 1 at the top
    float depth = 0;             // radius minus distance; positive means overlap
};

// Closest point of segment [p, q] to point x; returns the parameter t in [0, 1].
float ClosestParamOnSegment(const Vector3& p, const Vector3& q, const Vector3& x);

// Closest points of segments [p1, q1] and [p2, q2]; returns the squared distance.
float ClosestSegmentSegment(const Vector3& p1, const Vector3& q1, const Vector3& p2, const Vector3& q2, float& s,
                            float& t, Vector3& c1, Vector3& c2);

Vector3 ClosestPointOnObb(const Obb& box, const Vector3& x);
Vector3 ClosestPointOnTriangle(const Triangle& tri, const Vector3& x);

// Capsule [a, b] of radius r against each primitive. True when they are closer
// than r (the contact then says how deep and along which normal to push out).
// `hint` orients the normal when the segment touches the primitive's surface
// exactly (the capsule's position before the move is a good hint).
bool CapsuleVsObb(const Vector3& a, const Vector3& b, float r, const Obb& box, Contact& out);
bool CapsuleVsSphere(const Vector3& a, const Vector3& b, float r, const Vector3& center, float radius, Contact& out);
bool CapsuleVsCapsule(const Vector3& a, const Vector3& b, float r, const Vector3& p, const Vector3& q, float radius,
                      Contact& out);
// The same as CapsuleVsCapsule when both segments are vertical (a.xz == b.xz,
// p.xz == q.xz, a and p below b and q), the common case of a crowd, in a few
// operations: the closest heights come straight from the two spans. Inline:
// a packed crowd's moves call it several times a round.
inline bool UprightCapsules(const Vector3& a, const Vector3& b, float r, const Vector3& p, const Vector3& q,
                            float radius, Contact& out);
bool CapsuleVsTriangle(const Vector3& a, const Vector3& b, float r, const Triangle& tri, const Vector3& hint,
                       Contact& out);

inline bool UprightCapsules(const Vector3& a, const Vector3& b, float r, const Vector3& p, const Vector3& q,
                            float radius, Contact& out) {
    const float dx = a.x - p.x, dz = a.z - p.z;
    const float rr = r + radius;
    if (dx * dx + dz * dz >= rr * rr) return false;
    // Height on each segment: the middle of their shared span, else the nearest ends.
    float ys, yo;
    if (b.y < p.y) {
        ys = b.y;
        yo = p.y;
    } else if (a.y > q.y) {
        ys = a.y;
        yo = q.y;
    } else {
        ys = yo = 0.5f * (std::max(a.y, p.y) + std::min(b.y, q.y));
    }
    const Vector3 d(dx, ys - yo, dz);
    const float d2 = glm::dot(d, d);
    if (d2 >= rr * rr) return false;
    if (d2 < 1e-12f) return CapsuleVsCapsule(a, b, r, p, q, radius, out);  // on one axis: any side will do
    const float dist = std::sqrt(d2);
    out.normal = d / dist;
    out.depth = rr - dist;
    out.pointOnShape = Vector3(p.x, yo, p.z) + out.normal * radius;
    const float len = b.y - a.y;
    out.segmentParam = len > 1e-6f ? (ys - a.y) / len : 0.0f;
    return true;
}

}  // namespace eng::geom
