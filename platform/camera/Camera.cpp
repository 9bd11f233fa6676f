#include "Camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Engine.h"

namespace eng {
namespace {

float TanHalf(float fovDegrees) { return std::tan(fovDegrees * 0.5f * math::kDeg2Rad); }

// Pixel to normalised device coordinates (-1..1, y up).
Vector2 ToNdc(Vector2 screen) {
    const float w = static_cast<float>(std::max(1, Screen::width()));
    const float h = static_cast<float>(std::max(1, Screen::height()));
    return {screen.x / w * 2.0f - 1.0f, screen.y / h * 2.0f - 1.0f};
}

}  // namespace

Camera* Camera::main() {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    Camera* tagged = nullptr;
    Camera* first = nullptr;
    e->WalkLoaded([&](Object& o) {
        if (!o.activeInHierarchy()) return true;
        Camera* c = o.GetComponent<Camera>();
        if (!c || !c->enabled()) return true;
        if (!first) first = c;
        if (o.CompareTag("MainCamera")) {
            tagged = c;
            return false;
        }
        return true;
    });
    return tagged ? tagged : first;
}

float Camera::ScreenAspect() {
    const float h = static_cast<float>(std::max(1, Screen::height()));
    return static_cast<float>(std::max(1, Screen::width())) / h;
}

Matrix4 Camera::ViewMatrix() const {
    const Transform& t = transform();
    const Matrix4 rotInv = glm::mat4_cast(glm::inverse(t.rotation()));
    const Matrix4 flipZ = glm::scale(Matrix4(1.0f), Vector3(1, 1, -1));
    return flipZ * rotInv * glm::translate(Matrix4(1.0f), -t.position());
}

Matrix4 Camera::ProjectionMatrix(float aspect) const {
    const float a = aspect > 0 ? aspect : 1.0f;
    return glm::perspective(fieldOfView * math::kDeg2Rad, a, nearClipPlane, farClipPlane);
}

Ray Camera::ScreenPointToRay(Vector2 screenPos) const {
    const Vector2 ndc = ToNdc(screenPos);
    const float th = TanHalf(fieldOfView);
    const Vector3 local(ndc.x * th * ScreenAspect(), ndc.y * th, 1.0f);
    const Transform& t = transform();
    const Quaternion r = t.rotation();
    Ray ray;
    ray.origin = t.position() + r * (local * nearClipPlane);
    ray.direction = glm::normalize(r * local);
    return ray;
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    const Transform& t = transform();
    const Vector3 local = glm::inverse(t.rotation()) * (world - t.position());
    const float z = std::abs(local.z) < 1e-6f ? (local.z < 0 ? -1e-6f : 1e-6f) : local.z;
    const float th = TanHalf(fieldOfView);
    const float ndcX = local.x / (z * th * ScreenAspect());
    const float ndcY = local.y / (z * th);
    return {(ndcX + 1.0f) * 0.5f * static_cast<float>(Screen::width()),
            (ndcY + 1.0f) * 0.5f * static_cast<float>(Screen::height()), local.z};
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    const Vector2 ndc = ToNdc(Vector2(screen));
    const float th = TanHalf(fieldOfView);
    const Vector3 local(ndc.x * th * ScreenAspect() * screen.z, ndc.y * th * screen.z, screen.z);
    const Transform& t = transform();
    return t.position() + t.rotation() * local;
}

void Camera::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("fieldOfView", fieldOfView);
    v("nearClipPlane", nearClipPlane);
    v("farClipPlane", farClipPlane);
    v("backgroundColor", backgroundColor);
    v("depth", depth);
}

}  // namespace eng
