/*
 * Solves a two-bone limb with the law of cosines. One overload works on plain points and yields
 * the new joint and end positions; the other blends its goal, calls the first, and turns the
 * result into world rotations. It turns the upper bone first and re-reads the positions before
 * turning the lower one. No state is kept between calls.
 */
#include "TwoBoneIK.h"

#include <algorithm>
#include <cmath>

#include <glm/gtx/quaternion.hpp>

#include "platform/core/Transform.h"

namespace eng {
namespace {
constexpr float kTiny = 1e-6f;

Vector3 AcrossOf(const Vector3& v, const Vector3& axis) { return v - axis * glm::dot(v, axis); }

Vector3 AnyPerpendicular(const Vector3& axis) {
    // An axis close to Y would make the cross product with Y nearly zero, so X takes over there.
    const Vector3 other = std::abs(axis.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
    return glm::normalize(glm::cross(axis, other));
}
}  // namespace

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
    const float lf = glm::length(from), lt = glm::length(to);
    if (lf < kTiny || lt < kTiny) return math::Identity();
    return glm::rotation(from / lf, to / lt);
}

TwoBoneSolution SolveTwoBone(const Vector3& root, const Vector3& mid, const Vector3& end, const Vector3& target,
                             const Vector3& bendHint) {
    TwoBoneSolution s;
    const float l1 = glm::length(mid - root), l2 = glm::length(end - mid);
    // A bone without length has no direction to turn, so the limb comes back unchanged with
    // reached false.
    if (l1 < kTiny || l2 < kTiny) {
        s.mid = mid;
        s.end = end;
        return s;
    }
    Vector3 toTarget = target - root;
    float d = glm::length(toTarget);
    Vector3 dir = d > kTiny ? toTarget / d : glm::normalize(end - root + Vector3(0, 0, kTiny));
    // With bones of 3 and 2 the end can lie 1 to 5 from the root; a target at distance 7 is solved
    // at 5 and reported as not reached.
    const float maxReach = l1 + l2, minReach = std::abs(l1 - l2);
    s.reached = d <= maxReach * (1 + 1e-5f) && d >= minReach * (1 - 1e-5f);
    d = std::clamp(d, minReach, maxReach);

    // The bend direction: across the root-target line, from the hint, else the
    // current bend, else any.
    Vector3 bend = AcrossOf(bendHint, dir);
    if (glm::length(bend) < 1e-4f * (1 + glm::length(bendHint))) bend = AcrossOf(mid - root, dir);
    bend = glm::length(bend) < 1e-4f * l1 ? AnyPerpendicular(dir) : glm::normalize(bend);

    // Cosine of the angle at the root: bones of 1 and 1 with d = 1 give 0.5, so the joint sits 0.5
    // along the line and about 0.866 to the side.
    const float cosA = std::clamp((l1 * l1 + d * d - l2 * l2) / (2 * l1 * std::max(d, kTiny)), -1.0f, 1.0f);
    const float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
    s.mid = root + dir * (l1 * cosA) + bend * (l1 * sinA);
    s.end = root + dir * d;
    return s;
}

bool SolveTwoBone(Transform& upper, Transform& lower, Transform& end, const Vector3& target, float weight,
                  const Vector3& bendHint) {
    weight = std::clamp(std::isfinite(weight) ? weight : 0.0f, 0.0f, 1.0f);
    if (weight <= 0) return false;
    const Vector3 a = upper.position(), b = lower.position(), c = end.position();
    // The solve sees this blended goal, so clamping and the reach result refer to it.
    const Vector3 goal = glm::mix(c, target, weight);
    const TwoBoneSolution s = SolveTwoBone(a, b, c, goal, bendHint);
    upper.SetRotation(FromToRotation(b - a, s.mid - a) * upper.rotation());
    // The upper bone's turn can move both points, so the earlier b and c no longer serve here.
    const Vector3 b2 = lower.position(), c2 = end.position();
    lower.SetRotation(FromToRotation(c2 - b2, s.end - b2) * lower.rotation());
    return s.reached;
}

}  // namespace eng
