#pragma once
// One evaluated point of a spline, in world space.
#include "platform/core/Math.h"

namespace eng::spline {

struct SplineSample {
    Vector3 position{0, 0, 0};
    Vector3 forward{0, 0, 1};  // unit tangent, in the direction of growing percent
    Vector3 up{0, 1, 0};       // unit, at right angles to forward, as close to the object's up as possible
    Vector3 right{1, 0, 0};    // unit, cross(up, forward): x across the track
    double percent = 0;        // 0 at the start, 1 at the end

    // The rotation whose forward and up are the sample's.
    Quaternion rotation() const { return math::LookRotation(forward, up); }
};

}  // namespace eng::spline
