#pragma once
// One physics world per scene: scene.services().Get<PhysicsWorld>(scene), or
// PhysicsWorld::Of(scene). Components join it by themselves; game code only
// needs it for gravity and queries (or goes through eng::Physics).
//
// Step(dt), run by the physics system inside each fixed step (after
// FixedUpdate):
//   1. sync: colliders and kinematic bodies follow their transforms; dynamic
//      bodies moved by hand are teleported; joints waiting for bodies are made
//   2. Bullet simulates dt
//   3. dynamic bodies write their pose back to their transforms
//   4. controllers that did not Move since the last step refresh their
//      trigger overlaps
//   5. contact moments: this step's pairs (recorded as handles) are compared
//      with the last step's: OnTriggerEnter/Stay/Exit and OnCollisionEnter go
//      to the live behaviours of both objects. Every call first checks that
//      both sides still exist; a pair whose side was destroyed sends nothing.
#include <memory>
#include <vector>

#include "PhysicsTypes.h"
#include "platform/core/Math.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionObject;

namespace eng {

class Scene;
class Collider;
class Rigidbody;
class Joint;
class CharacterController;
class Object;

class PhysicsWorld {
public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The scene's world, made (and the physics system installed) on first use.
    static PhysicsWorld& Of(Scene& scene);
    // The scene's world if it has one.
    static PhysicsWorld* Find(Scene& scene);

    Scene& scene() const { return m_Scene; }
    Vector3 gravity() const { return m_Gravity; }
    void SetGravity(const Vector3& g);

    void Step(float dt);
    uint64_t stepCount() const { return m_StepCount; }

    // First hit along the ray within maxDistance on the given layers.
    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                 int32_t layerMask, QueryTriggerInteraction triggers);

    // Sizes, for reports and tests.
    size_t colliderCount() const { return m_Colliders.size(); }
    size_t bodyCount() const { return m_Bodies.size(); }
    size_t pairCount() const { return m_Previous.size(); }

    // ---- used by the physics components
    void Add(Collider& c);
    void Remove(Collider& c);
    void Add(Rigidbody& b);
    void Remove(Rigidbody& b);
    void Add(Joint& j);
    void Remove(Joint& j);
    // A collider's shape or trigger flag changed; a body's set of colliders changed.
    void Rebuild(Collider& c);
    void Rebuild(Rigidbody& b);
    void BodyFlagsChanged(Rigidbody& b);
    // Candidate colliders whose broadphase boxes meet [min, max] (rigid bodies
    // expand to their colliders). `out` is cleared first.
    void Query(const Vector3& min, const Vector3& max, std::vector<Collider*>& out);
    // Candidates of a controller's move, into the scratch: static colliders,
    // triggers and bodies' colliders from the world's own tree (candidates),
    // other controllers from its grid whose capsules' boxes meet the box
    // (controllerHits, as slots). Without `controllers`, the grid is not
    // looked at and controllerHits is left empty.
    void QueryForMove(const Vector3& min, const Vector3& max, bool controllers = true);
    // Scratch storage shared by controllers' moves (one Move runs at a time).
    struct MoveScratch;
    MoveScratch& moveScratch() { return *m_Scratch; }
    void SetControllerBounds(CharacterController& c, const Vector3& min, const Vector3& max);
    // The controller's capsule and settings as other moves see them.
    void UpdateControllerSlot(CharacterController& c, const Vector3& a, const Vector3& b, float radius);
    btDiscreteDynamicsWorld& bullet() { return *m_Dynamics; }
    // Sends the hit to the live behaviours of the moving controller's object
    // (`mover`, live when called).
    static void SendControllerHit(CharacterController& mover, const ControllerColliderHit& hit);

private:
    struct Pair {
        Handle a, b;  // ordered: a < b by (index, generation)
        bool trigger;
        Vector3 point, normal;  // normal points from b towards a
        Vector3 velocityA, velocityB;
        float impulse;
        bool told = true;  // its enter went out: it is owed a stay or an exit
    };
    void Sync();
    void Attach(Collider& c);   // choose a role and enter Bullet
    void Detach(Collider& c);   // leave Bullet
    // Makes the body of `b` from the solid colliders of its object that are in
    // this world, but `leaving` (one on its way out, still counted as in).
    void BuildBody(Rigidbody& b, const Collider* leaving = nullptr);
    void FreeBody(Rigidbody& b);
    void MakeJoint(Joint& j);
    void FreeJoint(Joint& j);
    void FreeJointsOf(Rigidbody& b);
    void WriteBack();
    void GatherPairs();
    static bool PairLess(const Pair& l, const Pair& r);  // by (a, b)
    // The pair of x and y among the first `count` (sorted) of `pairs`, or null.
    static const Pair* FindPair(const std::vector<Pair>& pairs, size_t count, Handle x, Handle y);
    static btCollisionObject* BulletObjectOf(Collider& c);
    // Whether the two solids of a pair that touched in the last step still do.
    bool StillTouching(const Pair& p);
    void SendContacts();
    void AddPair(Collider& x, Collider& y, bool trigger, const Vector3& point, const Vector3& normalTowardsX,
                 const Vector3& vx, const Vector3& vy, float impulse);

    Scene& m_Scene;
    Vector3 m_Gravity{0, -9.81f, 0};
    std::unique_ptr<btDefaultCollisionConfiguration> m_Config;
    std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
    std::unique_ptr<btDbvtBroadphase> m_Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_Solver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_Dynamics;
    std::unique_ptr<MoveScratch> m_Scratch;

    std::vector<Collider*> m_Colliders;
    std::vector<Rigidbody*> m_Bodies;
    std::vector<Joint*> m_Joints;
    std::vector<CharacterController*> m_Controllers;
    std::vector<Collider*> m_Migrants;
    std::vector<Pair> m_Current, m_Previous;
    struct BodyWrite {
        int32_t depth;  // objects above the body's own
        int32_t index;  // in m_Bodies
        Rigidbody* body;
    };
    std::vector<BodyWrite> m_WriteOrder;  // WriteBack's, kept for its storage
    uint64_t m_StepCount = 0;
    float m_LastDt = 0.02f;
};

}  // namespace eng
