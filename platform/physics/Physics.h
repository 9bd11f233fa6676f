#pragma once
// Scene queries and settings of the physics layer, over the current engine's
// active scene (and the scene kept across loads).
//
// The physics system steps every scene's world inside each fixed step, after
// FixedUpdate. It is installed by the first collider or rigid body that joins
// a world; Install() does it up front (idempotent).
#include "PhysicsTypes.h"

namespace eng {

class Engine;

namespace Physics {

void Install(Engine& engine);

// Defaults for new worlds and the current ones.
Vector3 gravity();
void SetGravity(const Vector3& g);
// Whether ray casts with QueryTriggerInteraction::UseGlobal see triggers (true by default).
bool queriesHitTriggers();
void SetQueriesHitTriggers(bool hit);

// First collider along the ray, within maxDistance (infinite by default). A zero
// direction hits nothing. Objects on layers outside layerMask are skipped.
bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
             float maxDistance = kInfinity, int32_t layerMask = Layers::DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
             int32_t layerMask = Layers::DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
             int32_t layerMask = Layers::DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// Without a hit record.
bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = kInfinity,
             int32_t layerMask = Layers::DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

}  // namespace Physics
}  // namespace eng
