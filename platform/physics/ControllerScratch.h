#pragma once
// Working storage of CharacterController::Move, kept by the world so that
// moves allocate nothing once the vectors have grown. Internal.
#include <cstdint>
#include <vector>

#include "Geometry.h"
#include "PhysicsWorld.h"

namespace eng {

class Collider;
class CharacterController;
class Transform;

// One solid primitive the capsule may meet during a move.
struct MovePrim {
    enum Kind : uint8_t { Box, Sphere, Capsule, Triangle };
    Kind kind;
    bool isController;  // another character controller: never a step to climb
    bool upright;       // a capsule whose segment is vertical (x and z of p and q equal)
    Collider* collider;
    geom::Obb box;
    geom::Triangle tri;
    Vector3 p, q;
    float radius;
};

// A controller's capsule as the others' moves see it: kept by the world in
// one array, so that a move meets its neighbours without visiting their
// objects, transforms and components (a crowd's moves are bound by memory).
struct ControllerSlot {
    Vector3 a{0, 0, 0}, b{0, 0, 0};  // segment of the capsule, world space
    float radius = 0;
    bool detectCollisions = true;
    bool hasParent = false;  // only then can it lie below another controller's object
    CharacterController* controller = nullptr;
    const Transform* transform = nullptr;  // compared, never read
};

struct PhysicsWorld::MoveScratch {
    std::vector<Collider*> candidates;    // of one move's box query, controllers apart
    std::vector<int32_t> controllerHits;  // slots met by the same query
    std::vector<MovePrim> prims;
    std::vector<Collider*> triggers;
    std::vector<ControllerSlot> slots;  // one per controller in the world
};

}  // namespace eng
