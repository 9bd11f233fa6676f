#pragma once
// A half-line in world space, as cameras make them for picking and the
// physics ray cast takes them (origin, unit direction).
#include "platform/core/Math.h"

namespace eng {

struct Ray {
    Vector3 origin{0, 0, 0};
    Vector3 direction{0, 0, 1};  // unit length
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace eng
