#include "Camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Every camera alive, of every engine, in no particular order. The frame asks
// for the main camera every frame; looking through the few cameras rather than
// every object of the scene keeps that independent of the crowd's size.
std::vector<Camera*>& LiveCameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}

}  // namespace

Camera::Camera() { LiveCameras().push_back(this); }

Camera::~Camera() {
    auto& live = LiveCameras();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

Camera* Camera::main() {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    // The cameras the walk below would consider: enabled, the first camera of
    // an active object in one of the engine's loaded scenes. When at most one
    // of them is tagged and the answer does not hang on hierarchy order, it is
    // found from them alone.
    Camera* onlyTagged = nullptr;
    Camera* onlyCandidate = nullptr;
    int tagged = 0, candidates = 0;
    for (Camera* c : LiveCameras()) {
        Object& o = c->gameObject();
        // The engine's two loaded scenes: other engines' cameras are not in them.
        if (&o.scene() != &e->activeScene() && &o.scene() != &e->dontDestroyScene()) continue;
        if (!o.activeInHierarchy() || !c->enabled()) continue;
        if (o.GetComponent<Camera>() != c) continue;
        ++candidates;
        onlyCandidate = c;
        if (o.CompareTag("MainCamera")) {
            ++tagged;
            onlyTagged = c;
        }
    }
    if (tagged == 1) return onlyTagged;
    if (candidates == 0) return nullptr;
    if (tagged == 0 && candidates == 1) return onlyCandidate;
    return FirstInHierarchy(*e);
}

Camera* Camera::FirstInHierarchy(Engine& engine) {
    Camera* tagged = nullptr;
    Camera* first = nullptr;
    engine.WalkLoaded([&](Object& o) {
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
    // A lens of 0 or 180 degrees and a near plane at the eye give no projection.
    v.Range(1, 179);
    v("fieldOfView", fieldOfView);
    v.Range(0.01, FieldVisitor::kNoMax);
    v("nearClipPlane", nearClipPlane);
    v("farClipPlane", farClipPlane);
    v("backgroundColor", backgroundColor);
    v("depth", depth);
}

}  // namespace eng
