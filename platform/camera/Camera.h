#pragma once
// A perspective camera looking along its object's forward (+z). The view it
// gives is what the renderer draws; screen positions are pixels with the origin
// at the bottom left of eng::Screen.
//
// Camera::main(): the enabled camera on an active object tagged "MainCamera",
// else the first enabled camera in hierarchy order of the loaded scenes; null
// when there is none.
#include "Ray.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace eng {

class Camera : public Behaviour {
    SR_COMPONENT(Camera, Behaviour)
public:
    float fieldOfView = 60.0f;     // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    int32_t depth = 0;             // cameras draw in ascending depth

    Camera();
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    static Camera* main();
    // The answer main() gives, by walking every loaded object in hierarchy
    // order: what it falls back to when several cameras compete.
    static Camera* FirstInHierarchy(Engine& engine);

    // World to eye space: the camera at the origin looking down -z, x right,
    // y up (the OpenGL convention; our world's +z forward becomes -z). Scale of
    // the camera's object is ignored.
    Matrix4 ViewMatrix() const;
    // OpenGL clip space (depth -1..1) for the given width/height ratio.
    Matrix4 ProjectionMatrix(float aspect) const;
    // Width over height of the screen.
    static float ScreenAspect();

    // A ray from the near plane through the pixel (z of a Vector3 is ignored).
    Ray ScreenPointToRay(Vector2 screenPos) const;
    Ray ScreenPointToRay(const Vector3& screenPos) const { return ScreenPointToRay(Vector2(screenPos)); }
    // Pixel position of a world point; z is its distance in front of the camera
    // along the view direction (negative behind the camera).
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    // The world point at pixel (x, y) and distance z in front of the camera.
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;

    void VisitFields(FieldVisitor& v) override;
};

}  // namespace eng
