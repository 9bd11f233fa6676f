#pragma once
// Working storage of CharacterController::Move, kept by the world so that
// moves allocate nothing once the vectors have grown. Internal.
#include <cstdint>
#include <vector>

#include "Geometry.h"
#include "PhysicsWorld.h"

namespace eng {

class Collider;

// One solid primitive the capsule may meet during a move.
struct MovePrim {
    enum Kind : uint8_t { Box, Sphere, Capsule, Triangle };
    Kind kind;
    bool isController;  // another character controller: never a step to climb
    Collider* collider;
    geom::Obb box;
    geom::Triangle tri;
    Vector3 p, q;
    float radius;
};

struct PhysicsWorld::MoveScratch {
    std::vector<Collider*> candidates;
    std::vector<MovePrim> prims;
    std::vector<Collider*> triggers;
};

}  // namespace eng
