/*
 * Converts between Euler degrees, quaternions and directions, and moves or blends values by
 * bounded steps. Angles come in and go out in degrees, while glm gets radians. Vectors too short
 * to have a direction are caught by length tests before a division.
 */
#include "Math.h"

#include <algorithm>
#include <cmath>

namespace eng::math {

Quaternion Euler(const Vector3& d) {
    const Quaternion qx = glm::angleAxis(d.x * kDeg2Rad, Vector3(1, 0, 0));
    const Quaternion qy = glm::angleAxis(d.y * kDeg2Rad, Vector3(0, 1, 0));
    const Quaternion qz = glm::angleAxis(d.z * kDeg2Rad, Vector3(0, 0, 1));
    // The rightmost factor acts first. EulerAngles takes its matrix terms from this same order, so
    // the two must change together.
    return qy * qx * qz;
}

static float Wrap360(float deg) {
    // fmod keeps the sign: -90 stays -90 and then becomes 270. A tiny negative such as -1e-9
    // rounds to exactly 360 when 360 is added, which the last test turns into 0.
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vector3 EulerAngles(const Quaternion& q) {
    // For R = Ry * Rx * Rz: m12 = -sin(x), m02/m22 give y, m10/m11 give z
    // (row, column indices).
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    auto at = [&](int row, int col) { return m[col][row]; };
    const float sx = std::clamp(-at(1, 2), -1.0f, 1.0f);
    float x = std::asin(sx), y, z;
    if (std::fabs(sx) < 0.9999f) {
        y = std::atan2(at(0, 2), at(2, 2));
        z = std::atan2(at(1, 0), at(1, 1));
    } else {
        // With x near 90 or -90 degrees, y and z turn about the same axis and can't be told apart,
        // so the whole turn goes to y.
        y = std::atan2(-at(2, 0), at(0, 0));
        z = 0;
    }
    return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quaternion AngleAxis(float degrees, const Vector3& axis) {
    const float len = glm::length(axis);
    if (len < 1e-12f) return Identity();
    return glm::angleAxis(degrees * kDeg2Rad, axis / len);
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
    const float len = glm::length(forward);
    if (len < 1e-12f) return Identity();
    const Vector3 f = forward / len;
    Vector3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // Looking straight along `up`: any perpendicular right will do.
        r = glm::cross(std::fabs(f.y) < 0.99f ? Vector3(0, 1, 0) : Vector3(0, 0, -1), f);
    }
    r = glm::normalize(r);
    const Vector3 u = glm::cross(f, r);
    glm::mat3 m;
    m[0] = r;
    m[1] = u;
    m[2] = f;
    return glm::normalize(glm::quat_cast(m));
}

float Angle(const Vector3& a, const Vector3& b) {
    const float la = glm::length(a), lb = glm::length(b);
    if (la < 1e-12f || lb < 1e-12f) return 0;
    // Rounding can push the quotient just past 1, where acos gives NaN.
    return std::acos(std::clamp(glm::dot(a, b) / (la * lb), -1.0f, 1.0f)) * kRad2Deg;
}

float Distance(const Vector3& a, const Vector3& b) { return glm::length(a - b); }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
    const Vector3 d = target - current;
    const float dist = glm::length(d);
    // The second test keeps a zero distance out of the division below, even when a negative
    // maxDelta lets it past the first.
    if (dist <= maxDelta || dist < 1e-12f) return target;
    return current + d / dist * maxDelta;
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) { return glm::slerp(a, b, Clamp01(t)); }

bool Approximately(float a, float b, float eps) { return std::fabs(a - b) <= eps; }

}  // namespace eng::math
