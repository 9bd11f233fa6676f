#pragma once
// Plain records of the physics layer: force modes, collision flags, rays, ray
// hits, and the payloads of the contact moments (Collision,
// ControllerColliderHit). They hold weak handles, never raw pointers, so a
// record kept past its frame reads as "absent" instead of dangling.
#include <cstdint>

#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace eng {

// Ray casts of unlimited length use this distance.
inline constexpr float kInfinity = 3.4e38f;

// Bounds of the physics fields in content (FieldVisitor::Range): a value
// outside them is refused with a message naming the file and field, and the
// field keeps its default. Lengths reach no farther than the world does; a
// body needs some mass, a controller some skin.
inline constexpr double kContentMaxLength = 1e7;
inline constexpr double kContentMinMass = 0.001, kContentMaxMass = 1e6;
inline constexpr double kContentMaxDrag = 1e6;
inline constexpr double kContentMinSkin = 0.001;

class Collider;
class Rigidbody;
class CharacterController;
class Object;
class Transform;

// How AddForce and AddTorque change a body.
//   Force           mass-dependent, spread over the next physics step
//   Acceleration    mass-independent, spread over the next physics step
//   Impulse         mass-dependent, at once
//   VelocityChange  mass-independent, at once
enum class ForceMode : int32_t { Force = 0, Acceleration = 5, Impulse = 1, VelocityChange = 2 };

// What CharacterController::Move touched, as bits.
enum class CollisionFlags : int32_t { None = 0, Sides = 1, Above = 2, Below = 4 };
inline CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
    return static_cast<CollisionFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
inline CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) { return a = a | b; }
inline bool HasFlag(CollisionFlags set, CollisionFlags f) {
    return (static_cast<int32_t>(set) & static_cast<int32_t>(f)) != 0;
}

// Whether a query sees trigger colliders. UseGlobal follows Physics::queriesHitTriggers.
enum class QueryTriggerInteraction : int32_t { UseGlobal = 0, Ignore = 1, Collide = 2 };

// Layer bits. Objects on layer 2 are skipped by ray casts with the default mask.
namespace Layers {
inline constexpr int32_t Default = 0;
inline constexpr int32_t IgnoreRaycast = 2;
inline constexpr int32_t AllLayers = ~0;
inline constexpr int32_t DefaultRaycastLayers = ~(1 << IgnoreRaycast);
}  // namespace Layers

// A half line. The direction is normalised on construction (zero stays zero).
struct Ray {
    Vector3 origin{0, 0, 0};
    Vector3 direction{0, 0, 1};
    Ray() = default;
    Ray(const Vector3& o, const Vector3& d);
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// World-space box from min to max.
struct Bounds {
    Vector3 min{0, 0, 0};
    Vector3 max{0, 0, 0};
    Vector3 center() const { return (min + max) * 0.5f; }
    Vector3 size() const { return max - min; }
    Vector3 extents() const { return (max - min) * 0.5f; }
    bool Contains(const Vector3& p) const;
    bool Intersects(const Bounds& o) const;
};

// The first thing a ray met.
struct RaycastHit {
    Vector3 point{0, 0, 0};
    Vector3 normal{0, 0, 0};
    float distance = 0;
    Ref<Collider> colliderRef;
    Ref<Rigidbody> rigidbodyRef;

    Collider* collider() const;
    Rigidbody* rigidbody() const;
    // Null when the collider is gone.
    Transform* transform() const;
    Object* gameObject() const;
};

// Payload of OnCollisionEnter: the other side of the contact as seen by the receiver.
struct Collision {
    Ref<Collider> colliderRef;    // the other collider
    Ref<Rigidbody> rigidbodyRef;  // its body, absent for static colliders
    Vector3 point{0, 0, 0};       // a contact point in world space
    Vector3 normal{0, 0, 0};      // contact normal, pointing from the other side towards the receiver
    Vector3 relativeVelocity{0, 0, 0};  // other's velocity minus the receiver's, at first contact
    float impulse = 0;

    Collider* collider() const;
    Rigidbody* rigidbody() const;
    Transform* transform() const;
    Object* gameObject() const;
};

// Payload of OnControllerColliderHit, sent to the moving controller's object.
struct ControllerColliderHit {
    Ref<CharacterController> controllerRef;
    Ref<Collider> colliderRef;
    Vector3 point{0, 0, 0};          // on the surface of the collider that was hit
    Vector3 normal{0, 0, 0};         // surface normal at that point, towards the controller
    Vector3 moveDirection{0, 0, 0};  // normalised displacement given to Move
    float moveLength = 0;            // length of that displacement

    // Inline (defined in CharacterController.h and Collider.h): a crowd's
    // moves send several hits each, and the receivers ask these of every one.
    inline CharacterController* controller() const;
    inline Collider* collider() const;
    Rigidbody* rigidbody() const;
    Transform* transform() const;
    inline Object* gameObject() const;
};

}  // namespace eng
