#pragma once
// Working storage of CharacterController::Move, kept by the world so that
// moves allocate nothing once the vectors have grown. Internal.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Geometry.h"
#include "PhysicsWorld.h"

namespace eng {

class Collider;
class CharacterController;
class Transform;

// One solid primitive the capsule may meet during a move, apart from other
// controllers (MoveCapsule).
struct MovePrim {
    enum Kind : uint8_t { Box, Sphere, Capsule, Triangle };
    Kind kind;
    bool isController;  // another character controller: never a step to climb
    Collider* collider;
    Handle handle;  // of the collider, taken without visiting it
    geom::Obb box;
    geom::Triangle tri;
    Vector3 p, q;
    float radius;
};

// Another controller met by a move: an upright capsule, its segment the column
// from p up to q. Kept apart from the other primitives and small, because a
// packed crowd's moves test several of them at every push-out round.
struct MoveCapsule {
    Vector3 p, q;
    float radius;
    Collider* collider;
    Handle handle;  // of the controller, taken from its slot
};

// A collider touched by a move, reported to the mover's behaviours once the
// move is complete.
struct MoveHit {
    Collider* collider;
    Handle handle;
    Vector3 point, normal;
    bool ground;
};

// A controller's capsule as the others' moves see it: kept by the world in
// one array, so that a move meets its neighbours without visiting their
// objects, transforms and components (a crowd's moves are bound by memory).
// Everything a move's query and gather read of a neighbour is in one cache
// line: the grid's lists run through the slots, so a move walks a line per
// neighbour and finds the capsule, the parent and the handle already there.
struct alignas(64) ControllerSlot {
    Vector3 a{0, 0, 0};  // bottom sphere centre, world space
    float top = 0;       // height of the top sphere centre: the segment rises from a to (a.x, top, a.z)
    float radius = 0;
    int32_t prevInBucket = -1, nextInBucket = -1;  // the others of its bucket are a list through the slots
    int16_t bucket = -1;                           // in the grid
    bool detectCollisions = true;
    Handle handle;  // of the controller, for the hits of moves that meet it
    // Its transform's parent (compared, never read): a controller standing
    // beside another under the same parent cannot lie below it, which is
    // known without visiting its transform (the common case in a crowd).
    const Transform* parent = nullptr;
    CharacterController* controller = nullptr;
    const Transform* transform = nullptr;  // compared, never read

    Vector3 b() const { return {a.x, top, a.z}; }
    // Whether the capsule's box meets [lo, hi]. Upright, so its box is the
    // column's ends widened by the radius.
    bool BoxMeets(const Vector3& lo, const Vector3& hi) const {
        return !(a.x + radius < lo.x || a.x - radius > hi.x || top + radius < lo.y || a.y - radius > hi.y ||
                 a.z + radius < lo.z || a.z - radius > hi.z);
    }
};
static_assert(sizeof(ControllerSlot) == 64, "a slot is one cache line");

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
    static_assert(kBuckets - 1 <= INT16_MAX, "a slot keeps its bucket in an int16_t");
    std::vector<int32_t> heads = std::vector<int32_t>(kBuckets, -1);  // first slot of each bucket
    float maxRadius = 0;  // of any controller so far: how far a query looks past its box
    float cell = kMinCell;
    float invCell = 1.0f / kMinCell;

    // Saturated, so that a position beyond any level (or not a number) names
    // an edge cell instead of converting out of range.
    int32_t Cell(float v) const {
        const float c = std::floor(v * invCell);
        if (c >= -1e9f && c <= 1e9f) return static_cast<int32_t>(c);
        return c > 0 ? 1000000000 : -1000000000;
    }
    int32_t BucketOf(const ControllerSlot& s) const {
        const Vector3 mid = (s.a + s.b()) * 0.5f;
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
        s.bucket = static_cast<int16_t>(bucket);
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
        capsules.reserve(64);
        triggers.reserve(16);
    }
    std::vector<Collider*> candidates;    // of one move's box query, controllers apart
    std::vector<int32_t> controllerHits;  // slots met by the same query
    std::vector<MoveCapsule> capsules;  // met before the prims, in the order the grid gave them
    std::vector<MovePrim> prims;
    std::vector<Collider*> triggers;
    std::vector<ControllerSlot> slots;  // one per controller in the world
    // Hits of the move under way: kept here rather than in each controller,
    // where they made every controller larger by 16 hits and every move
    // write to lines of its own that no other move shares.
    std::array<MoveHit, 16> hits;
    int32_t hitCount = 0;
};

}  // namespace eng
