#pragma once
// Vector and rotation types of the engine layer and the helpers game code uses.
// Axes: x right, y up, z forward. A positive yaw turns +z towards +x. Euler
// angles are degrees, applied about z, then x, then y.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

namespace math {

inline constexpr float kDeg2Rad = 0.017453292519943295f;
inline constexpr float kRad2Deg = 57.29577951308232f;

inline Vector3 Forward() { return {0, 0, 1}; }
inline Vector3 Right() { return {1, 0, 0}; }
inline Vector3 Up() { return {0, 1, 0}; }
inline Quaternion Identity() { return Quaternion(1, 0, 0, 0); }

// Rotation from Euler degrees (z first, then x, then y).
Quaternion Euler(const Vector3& degrees);
inline Quaternion Euler(float x, float y, float z) { return Euler(Vector3(x, y, z)); }
// Euler degrees of a rotation, each in [0, 360).
Vector3 EulerAngles(const Quaternion& q);
Quaternion AngleAxis(float degrees, const Vector3& axis);
// Rotation whose forward is `forward` and whose up is as close to `up` as possible.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Up());
// Angle in degrees between two directions, 0 to 180.
float Angle(const Vector3& a, const Vector3& b);
float Distance(const Vector3& a, const Vector3& b);
float Clamp01(float v);
float Lerp(float a, float b, float t);
float MoveTowards(float current, float target, float maxDelta);
Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta);
// Spherical interpolation with t clamped to [0, 1].
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
bool Approximately(float a, float b, float eps = 1e-5f);

}  // namespace math
}  // namespace eng
