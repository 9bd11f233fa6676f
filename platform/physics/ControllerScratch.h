#pragma once
// Working storage of CharacterController::Move, kept by the world so that
// moves allocate nothing once the vectors have grown. Internal.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <cmath>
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
    Handle handle;  // of the collider, taken without visiting it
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
    // Its transform's parent (compared, never read): a controller standing
    // beside another under the same parent cannot lie below it, which is
    // known without visiting its transform (the common case in a crowd).
    const Transform* parent = nullptr;
    Handle handle;  // of the controller, for the hits of moves that meet it
    int32_t bucket = -1;     // in the grid; the others of its bucket are a list through the slots
    int32_t prevInBucket = -1, nextInBucket = -1;
    CharacterController* controller = nullptr;
    const Transform* transform = nullptr;  // compared, never read
};

// Controllers by where they stand: a hashed grid of square cells across the
// ground (x and z), each controller in the one cell of its centre. A crowd
// packs its boxes so tightly that a tree of them costs more to walk than a
// handful of cells.
//
// A cell is at least as wide as the widest controller, so that a move meets
// its neighbours in about three cells a side whatever the scale of the
// content; the grid is rebuilt when a wider controller arrives (rare: at spawn).
struct ControllerGrid {
    static constexpr float kMinCell = 2.0f;
    static constexpr uint32_t kBuckets = 8192;  // a power of two, a few times the cells a crowd covers
    std::vector<int32_t> heads = std::vector<int32_t>(kBuckets, -1);  // first slot of each bucket
    float maxRadius = 0;  // of any controller so far: how far a query looks past its box
    float cell = kMinCell;
    float invCell = 1.0f / kMinCell;

    int32_t Cell(float v) const { return static_cast<int32_t>(std::floor(v * invCell)); }
    int32_t BucketOf(const ControllerSlot& s) const {
        const Vector3 mid = (s.a + s.b) * 0.5f;
        return Bucket(Cell(mid.x), Cell(mid.z));
    }
    // Widens the cells to `width` and files every linked slot again.
    void Rebuild(std::vector<ControllerSlot>& slots, float width) {
        cell = width;
        invCell = 1.0f / width;
        std::fill(heads.begin(), heads.end(), -1);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].bucket < 0) continue;
            Link(slots, static_cast<int32_t>(i), BucketOf(slots[i]));
        }
    }
    static int32_t Bucket(int32_t ix, int32_t iz) {
        return static_cast<int32_t>((static_cast<uint32_t>(ix) * 73856093u ^ static_cast<uint32_t>(iz) * 19349663u) &
                                    (kBuckets - 1));
    }
    void Link(std::vector<ControllerSlot>& slots, int32_t i, int32_t bucket) {
        ControllerSlot& s = slots[static_cast<size_t>(i)];
        s.bucket = bucket;
        s.prevInBucket = -1;
        s.nextInBucket = heads[static_cast<size_t>(bucket)];
        if (s.nextInBucket >= 0) slots[static_cast<size_t>(s.nextInBucket)].prevInBucket = i;
        heads[static_cast<size_t>(bucket)] = i;
    }
    void Unlink(std::vector<ControllerSlot>& slots, int32_t i) {
        ControllerSlot& s = slots[static_cast<size_t>(i)];
        if (s.bucket < 0) return;
        if (s.prevInBucket >= 0)
            slots[static_cast<size_t>(s.prevInBucket)].nextInBucket = s.nextInBucket;
        else
            heads[static_cast<size_t>(s.bucket)] = s.nextInBucket;
        if (s.nextInBucket >= 0) slots[static_cast<size_t>(s.nextInBucket)].prevInBucket = s.prevInBucket;
        s.bucket = s.prevInBucket = s.nextInBucket = -1;
    }
};

struct PhysicsWorld::MoveScratch {
    // Static and trigger colliders and rigid bodies, by their Bullet objects:
    // what a move meets apart from controllers.
    btDbvt tree;
    bool treeChanged = false;  // leaves came or went since the tree was last balanced
    ControllerGrid grid;

    MoveScratch() {
        // Room for a crowded move from the start, so that the first crowded
        // frames do not allocate either.
        candidates.reserve(64);
        controllerHits.reserve(64);
        prims.reserve(128);
        triggers.reserve(16);
    }
    std::vector<Collider*> candidates;    // of one move's box query, controllers apart
    std::vector<int32_t> controllerHits;  // slots met by the same query
    std::vector<MovePrim> prims;
    std::vector<Collider*> triggers;
    std::vector<ControllerSlot> slots;  // one per controller in the world
};

}  // namespace eng
