#include "PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "BulletMath.h"
#include "CharacterController.h"
#include "Collider.h"
#include "ControllerScratch.h"
#include "Joint.h"
#include "MeshCollider.h"
#include "Physics.h"
#include "Rigidbody.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Scene.h"

namespace eng {
namespace {

// Broadphase groups. Static colliders and triggers never pair with each other
// or with controllers: controllers find what they touch themselves, and two
// unmoving things have nothing to report.
constexpr int kDynamicGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;
constexpr int kKinematicGroup = btBroadphaseProxy::KinematicFilter;
constexpr int kTriggerGroup = btBroadphaseProxy::SensorTrigger;
constexpr int kControllerGroup = btBroadphaseProxy::CharacterFilter;
constexpr int kAllGroups = -1;

constexpr int kBodyTag = 1;  // userIndex of a Rigidbody's Bullet body

uint64_t Key(Handle h) { return (uint64_t(h.index) << 32) | h.generation; }

Collider* ResolveCollider(Handle h) {
    return static_cast<Collider*>(static_cast<Component*>(Registry::Resolve(h)));
}

Vector3 AbsScale(const Transform& t) { return glm::abs(t.lossyScale()); }

btTransform ColliderPose(Collider& c, const Vector3& localCenter, bool upright) {
    Transform& t = c.transform();
    const Quaternion rot = t.rotation();
    const Vector3 centre = t.position() + rot * (t.lossyScale() * localCenter);
    return bt::Pose(centre, upright ? math::Identity() : rot);
}

Collider* ColliderOf(const btCollisionObject* o, int childIndex) {
    if (!o) return nullptr;
    if (o->getUserIndex() == kBodyTag)
        return static_cast<Rigidbody*>(o->getUserPointer())->ColliderOfChild(childIndex);
    return static_cast<Collider*>(o->getUserPointer());
}

// How fast the object came into the contact: a dynamic body's velocity from
// before the solver stopped it, a kinematic body's from its last move.
Vector3 VelocityOf(const btCollisionObject* o) {
    if (o->getUserIndex() != kBodyTag) return {0, 0, 0};
    auto* rb = static_cast<Rigidbody*>(o->getUserPointer());
    return rb->isKinematic() ? rb->velocity() : rb->preStepVelocity();
}

// Calls f on every live behaviour of `o`. Handles are taken first and looked up
// again before each call, so callbacks may add, remove or destroy anything.
// `start`: the first component to look at.
template <class F>
void ForEachBehaviour(Object& o, F&& f, size_t start = 0) {
    constexpr size_t kMax = 32;
    // Plain pairs, not Handles: this runs for every hit of every move, and a
    // Handle array would be cleared in full each time.
    struct Found {
        uint32_t index, generation;
    } found[kMax];
    const TypeInfo& behaviour = Behaviour::StaticType();
    const auto& comps = o.components();
    while (start < comps.size()) {
        size_t n = 0, i = start;
        for (; i < comps.size() && n < kMax; ++i)
            if (comps[i]->Type().IsA(behaviour)) {  // cheaper than a dynamic_cast per hit
                const Handle h = static_cast<Behaviour*>(comps[i].get())->handle();
                found[n++] = {h.index, h.generation};
            }
        start = i;
        for (size_t k = 0; k < n; ++k) {
            const Handle h{found[k].index, found[k].generation};
            auto* b = static_cast<Behaviour*>(static_cast<Component*>(Registry::Resolve(h)));
            if (b && b->isActiveAndEnabled()) {
                if (!f(*b)) return;
            }
        }
        if (!Registry::Resolve(o.handle())) return;
    }
}

}  // namespace

namespace {
// Boxes reaching farther than this from the origin are kept out of the tree
// that moves search. Balancing the tree multiplies and adds box sizes, and a
// box of astronomical size (content with a coordinate of 1e38, a body flung
// away) overflows them into infinities that corrupt its nodes. No level comes
// within a thousandth of it.
constexpr float kFarthest = 1e7f;

bool WithinReach(const btVector3& lo, const btVector3& hi) {
    for (int k = 0; k < 3; ++k)
        if (!(lo[k] >= -kFarthest && hi[k] <= kFarthest)) return false;  // NaN fails too
    return true;
}

void Untrack(PhysicsWorld::MoveScratch& w, btDbvtNode*& leaf);

// Keeps a Bullet object's box in the tree that controller moves search.
void Track(PhysicsWorld::MoveScratch& w, btCollisionObject* o, btDbvtNode*& leaf, bool& outOfReach) {
    if (!o || !o->getCollisionShape()) return;
    btVector3 lo, hi;
    o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
    if (!WithinReach(lo, hi)) {
        Untrack(w, leaf);
        if (!outOfReach) {
            outOfReach = true;
            const Component* owner = o->getUserIndex() == kBodyTag
                                         ? static_cast<const Component*>(static_cast<Rigidbody*>(o->getUserPointer()))
                                         : static_cast<Collider*>(o->getUserPointer());
            Log::Error("physics: '" + owner->gameObject().name() + "' reaches farther than " +
                       std::to_string(static_cast<int64_t>(kFarthest)) +
                       " units from the origin (or is not a number); characters pass through it");
        }
        return;
    }
    outOfReach = false;
    const btVector3 pad(0.01f, 0.01f, 0.01f);
    btDbvtVolume box = btDbvtVolume::FromMM(lo - pad, hi + pad);
    if (leaf) {
        w.tree.update(leaf, box);
    } else {
        leaf = w.tree.insert(box, o);
        w.treeChanged = true;
    }
}
void Untrack(PhysicsWorld::MoveScratch& w, btDbvtNode*& leaf) {
    if (!leaf) return;
    w.tree.remove(leaf);
    leaf = nullptr;
    w.treeChanged = true;
}
}  // namespace

// ---------------------------------------------------------------- lifetime

struct PhysicsSystemState {
    int32_t system = 0;
};

PhysicsWorld::PhysicsWorld(Scene& scene) : m_Scene(scene) {
    m_Config = std::make_unique<btDefaultCollisionConfiguration>();
    m_Dispatcher = std::make_unique<btCollisionDispatcher>(m_Config.get());
    m_Broadphase = std::make_unique<btDbvtBroadphase>();
    // Pairs of moved boxes are found once per step for all of them, not at
    // every controller move that outgrows its fat box.
    m_Broadphase->m_deferedcollide = true;
    m_Solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    m_Dynamics = std::make_unique<btDiscreteDynamicsWorld>(m_Dispatcher.get(), m_Broadphase.get(), m_Solver.get(),
                                                           m_Config.get());
    // Only moving bodies get their boxes recomputed by Bullet; the world updates
    // static colliders and controllers itself when their transforms change.
    m_Dynamics->setForceUpdateAllAabbs(false);
    m_Gravity = Physics::gravity();
    m_Dynamics->setGravity(bt::ToBt(m_Gravity));
    m_Scratch = std::make_unique<MoveScratch>();
    m_Colliders.reserve(64);
    m_Current.reserve(64);
    m_Previous.reserve(64);
    Physics::Install(scene.engine());
}

PhysicsWorld::~PhysicsWorld() {
    // What is still here when the scene goes was kept across the load before
    // a step of this world could hand it on: it goes on in its new scene's
    // world, colliders first so that bodies take them in, joints last.
    const auto kept = [this](const Component& c) { return &c.gameObject().scene() != &m_Scene; };
    std::vector<Collider*> keptColliders;
    std::vector<Rigidbody*> keptBodies;
    std::vector<Joint*> keptJoints;
    for (Joint* j : m_Joints) {
        FreeJoint(*j);
        j->m_World = nullptr;
        j->m_WorldIndex = -1;
        if (kept(*j) && j->IsLive()) keptJoints.push_back(j);
    }
    for (Rigidbody* b : m_Bodies) {
        FreeBody(*b);
        b->m_World = nullptr;
        b->m_WorldIndex = -1;
        b->m_Colliders.clear();
        b->m_MoveLeaf = nullptr;  // the tree goes with the world
        if (kept(*b) && b->IsLive()) keptBodies.push_back(b);
    }
    for (Collider* c : m_Colliders) {
        if (c->m_Object) m_Dynamics->removeCollisionObject(c->m_Object.get());
        c->m_Object.reset();
        c->m_Shape.reset();
        c->m_Body = nullptr;
        c->m_MoveLeaf = nullptr;
        if (c->m_Role == Collider::Role::Controller) static_cast<CharacterController*>(c)->m_Slot = -1;
        c->m_Role = Collider::Role::None;
        c->m_World = nullptr;
        c->m_WorldIndex = -1;
        if (kept(*c) && c->IsLive() && c->enabled()) keptColliders.push_back(c);
    }
    for (Collider* c : keptColliders) Of(c->gameObject().scene()).Add(*c);
    for (Rigidbody* b : keptBodies) Of(b->gameObject().scene()).Add(*b);
    for (Joint* j : keptJoints) Of(j->gameObject().scene()).Add(*j);
}

PhysicsWorld& PhysicsWorld::Of(Scene& scene) { return scene.services().Get<PhysicsWorld>(scene); }
PhysicsWorld* PhysicsWorld::Find(Scene& scene) { return scene.services().Find<PhysicsWorld>(); }

void PhysicsWorld::SetGravity(const Vector3& g) {
    m_Gravity = g;
    m_Dynamics->setGravity(bt::ToBt(g));
}

// ---------------------------------------------------------------- membership

void PhysicsWorld::Add(Collider& c) {
    if (c.m_World) return;
    c.m_World = this;
    c.m_WorldIndex = static_cast<int32_t>(m_Colliders.size());
    m_Colliders.push_back(&c);
    if (auto* cc = dynamic_cast<CharacterController*>(&c)) m_Controllers.push_back(cc);
    Attach(c);
}

void PhysicsWorld::Remove(Collider& c) {
    if (c.m_World != this) return;
    Detach(c);
    const int32_t i = c.m_WorldIndex;
    m_Colliders[static_cast<size_t>(i)] = m_Colliders.back();
    m_Colliders[static_cast<size_t>(i)]->m_WorldIndex = i;
    m_Colliders.pop_back();
    if (c.m_Role == Collider::Role::Controller || dynamic_cast<CharacterController*>(&c)) {
        auto it = std::find(m_Controllers.begin(), m_Controllers.end(), &c);
        if (it != m_Controllers.end()) m_Controllers.erase(it);
    }
    c.m_World = nullptr;
    c.m_WorldIndex = -1;
    c.m_Role = Collider::Role::None;
}

void PhysicsWorld::Attach(Collider& c) {
    Rigidbody* rb = c.gameObject().GetComponent<Rigidbody>();
    const bool controller = dynamic_cast<CharacterController*>(&c) != nullptr;
    if (controller)
        c.m_Role = Collider::Role::Controller;
    else if (c.isTrigger())
        c.m_Role = Collider::Role::Trigger;
    else if (rb && rb->m_World == this)
        c.m_Role = Collider::Role::Attached;
    else
        c.m_Role = Collider::Role::Static;

    if (c.m_Role == Collider::Role::Attached) {
        BuildBody(*rb);
        return;
    }
    Transform& t = c.transform();
    c.m_ShapeScale = AbsScale(t);
    c.m_Shape = c.CreateShape(c.m_ShapeScale);
    c.m_ShapeDirty = false;
    c.m_SyncedVersion = t.version();
    c.m_QueryDirty = true;
    if (!c.m_Shape) return;  // nothing to collide with (an empty mesh)
    c.m_Object = std::make_unique<btCollisionObject>();
    c.m_Object->setCollisionShape(c.m_Shape.get());
    c.m_Object->setUserPointer(&c);
    c.m_Object->setUserIndex(0);
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    int group = kStaticGroup, mask = kDynamicGroup;
    if (c.m_Role == Collider::Role::Trigger) {
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        group = kTriggerGroup;
        mask = kDynamicGroup | kKinematicGroup;
    } else if (controller) {
        group = kControllerGroup;
    }
    c.m_Object->setCollisionFlags(flags);
    c.m_Object->setWorldTransform(ColliderPose(c, c.LocalCenter(), controller));
    // Asleep: Bullet leaves its box alone; Sync moves it when the transform moves.
    c.m_Object->forceActivationState(ISLAND_SLEEPING);
    m_Dynamics->addCollisionObject(c.m_Object.get(), group, mask);
    if (!controller) Track(*m_Scratch, c.m_Object.get(), c.m_MoveLeaf, c.m_OutOfReach);
    if (controller) {
        auto& cc = static_cast<CharacterController&>(c);
        auto& slots = m_Scratch->slots;
        cc.m_Slot = static_cast<int32_t>(slots.size());
        slots.emplace_back();
        c.m_Object->setUserIndex2(cc.m_Slot);
        cc.m_HasFat = false;
        Vector3 a, b;
        float r;
        cc.WorldCapsule(a, b, r);
        cc.UpdateFatBounds(a, b, r);
        UpdateControllerSlot(cc, a, b, r);
    }
}

void PhysicsWorld::UpdateControllerSlot(CharacterController& c, const Vector3& a, const Vector3& b, float radius) {
    if (c.m_Slot < 0) return;
    ControllerSlot& s = m_Scratch->slots[static_cast<size_t>(c.m_Slot)];
    s.a = a;
    s.top = b.y;  // upright: b is straight above a
    s.radius = radius;
    s.detectCollisions = c.m_DetectCollisions;
    s.controller = &c;
    s.transform = &c.transform();
    s.parent = c.transform().parent();
    s.handle = c.handle();
    ControllerGrid& g = m_Scratch->grid;
    g.maxRadius = std::max(g.maxRadius, radius);
    if (2 * g.maxRadius > g.cell) g.Rebuild(m_Scratch->slots, 2 * g.maxRadius);
    const int32_t bucket = g.BucketOf(s);
    if (bucket != s.bucket) {
        g.Unlink(m_Scratch->slots, c.m_Slot);
        g.Link(m_Scratch->slots, c.m_Slot, bucket);
    }
}

void PhysicsWorld::Detach(Collider& c) {
    Untrack(*m_Scratch, c.m_MoveLeaf);
    if (c.m_Role == Collider::Role::Controller) {
        auto& cc = static_cast<CharacterController&>(c);
        auto& slots = m_Scratch->slots;
        const int32_t i = cc.m_Slot;
        cc.m_Slot = -1;
        if (i >= 0 && static_cast<size_t>(i) < slots.size()) {
            ControllerGrid& g = m_Scratch->grid;
            g.Unlink(slots, i);
            const int32_t last = static_cast<int32_t>(slots.size()) - 1;
            if (i < last) {
                // The last slot takes the free place, in the same bucket.
                const int32_t bucket = slots.back().bucket;
                g.Unlink(slots, last);
                slots[static_cast<size_t>(i)] = slots.back();
                if (bucket >= 0) g.Link(slots, i, bucket);
                CharacterController* moved = slots[static_cast<size_t>(i)].controller;
                moved->m_Slot = i;
                if (moved->m_Object) moved->m_Object->setUserIndex2(i);
            }
            slots.pop_back();
        }
    }
    if (c.m_Object) {
        m_Dynamics->removeCollisionObject(c.m_Object.get());
        c.m_Object.reset();
    }
    if (c.m_Role == Collider::Role::Attached && c.m_Body) {
        Rigidbody& rb = *c.m_Body;
        auto& list = rb.m_Colliders;
        list.erase(std::remove(list.begin(), list.end(), &c), list.end());
        c.m_Body = nullptr;
        c.m_Role = Collider::Role::None;
        c.m_Shape.reset();
        // It is still in this world until Remove is done with it; the body
        // must not take it back (it may be freed right after). A body that
        // has left the world is not made again.
        if (rb.m_World == this) BuildBody(rb, &c);
        return;
    }
    c.m_Shape.reset();
    c.m_Body = nullptr;
}

void PhysicsWorld::Rebuild(Collider& c) {
    if (c.m_World != this) return;
    Detach(c);
    Attach(c);
}

void PhysicsWorld::Add(Rigidbody& b) {
    if (b.m_World) return;
    b.m_World = this;
    b.m_WorldIndex = static_cast<int32_t>(m_Bodies.size());
    m_Bodies.push_back(&b);
    BuildBody(b);
}

void PhysicsWorld::Remove(Rigidbody& b) {
    if (b.m_World != this) return;
    FreeBody(b);
    const int32_t i = b.m_WorldIndex;
    m_Bodies[static_cast<size_t>(i)] = m_Bodies.back();
    m_Bodies[static_cast<size_t>(i)]->m_WorldIndex = i;
    m_Bodies.pop_back();
    b.m_World = nullptr;
    b.m_WorldIndex = -1;
    // Its colliders stay in the world as static ones, those it left out too
    // (a triangle mesh on a moving body), which still name it as their body.
    std::vector<Collider*> parts;
    parts.swap(b.m_Colliders);
    for (const auto& comp : b.gameObject().components())
        if (auto* c = dynamic_cast<Collider*>(comp.get());
            c && c->m_Body == &b && std::find(parts.begin(), parts.end(), c) == parts.end())
            parts.push_back(c);
    for (Collider* c : parts) {
        c->m_Body = nullptr;
        c->m_Role = Collider::Role::None;
        c->m_Shape.reset();
        if (c->m_World == this) Attach(*c);
    }
}

void PhysicsWorld::Rebuild(Rigidbody& b) {
    if (b.m_World == this) BuildBody(b);
}

void PhysicsWorld::BuildBody(Rigidbody& rb, const Collider* leaving) {
    FreeBody(rb);
    Object& o = rb.gameObject();
    Transform& t = rb.transform();
    const Vector3 scale = AbsScale(t);
    // Solid colliders of the object become the body's parts.
    rb.m_Colliders.clear();
    for (const auto& comp : o.components()) {
        auto* c = dynamic_cast<Collider*>(comp.get());
        if (!c || c == leaving || c->m_World != this || c->isTrigger() || dynamic_cast<CharacterController*>(c))
            continue;
        if (c->m_Role != Collider::Role::Attached) {
            // Out of the controllers' tree too, whose leaf names the object freed here.
            Untrack(*m_Scratch, c->m_MoveLeaf);
            if (c->m_Object) m_Dynamics->removeCollisionObject(c->m_Object.get());
            c->m_Object.reset();
            c->m_Role = Collider::Role::Attached;
        }
        if (dynamic_cast<MeshCollider*>(c) && !rb.isKinematic()) {
            Log::Error("MeshCollider on '" + o.name() +
                       "' is left out of its Rigidbody: triangle meshes only work on static or kinematic bodies");
            c->m_Shape.reset();
            c->m_Body = &rb;
            c->m_ChildIndex = -1;
            continue;
        }
        rb.m_Colliders.push_back(c);
    }
    rb.m_Compound = std::make_unique<btCompoundShape>();
    for (size_t i = 0; i < rb.m_Colliders.size(); ++i) {
        Collider* c = rb.m_Colliders[i];
        c->m_ShapeScale = scale;
        c->m_Shape = c->CreateShape(scale);
        c->m_ShapeDirty = false;
        c->m_Body = &rb;
        c->m_ChildIndex = static_cast<int32_t>(i);
        c->m_SyncedVersion = t.version();
        c->m_QueryDirty = true;
        btTransform local(btQuaternion::getIdentity(), bt::ToBt(t.lossyScale() * c->LocalCenter()));
        if (c->m_Shape)
            rb.m_Compound->addChildShape(local, c->m_Shape.get());
    }
    const bool empty = rb.m_Compound->getNumChildShapes() == 0;
    if (empty) {
        // A body without colliders still moves and carries joints; it touches nothing.
        static btSphereShape placeholder(0.05f);
        rb.m_Compound->addChildShape(btTransform::getIdentity(), &placeholder);
    }
    btVector3 inertia(0, 0, 0);
    const float mass = rb.isKinematic() ? 0.0f : rb.m_Mass;
    if (mass > 0) rb.m_Compound->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, rb.m_Compound.get(), inertia);
    info.m_startWorldTransform = bt::Pose(t.position(), t.rotation());
    rb.m_Body = std::make_unique<btRigidBody>(info);
    rb.m_Body->setUserPointer(&rb);
    rb.m_Body->setUserIndex(kBodyTag);
    rb.m_Body->setActivationState(DISABLE_DEACTIVATION);
    rb.m_SyncedVersion = t.version();
    int group = kDynamicGroup, mask = kAllGroups;
    if (rb.isKinematic()) {
        rb.m_Body->setCollisionFlags(rb.m_Body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        group = kKinematicGroup;
        mask = kDynamicGroup | kTriggerGroup;
    }
    if (empty) mask = 0;
    if (!rb.m_UseGravity) rb.m_Body->setFlags(rb.m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    m_Dynamics->addRigidBody(rb.m_Body.get(), group, mask);
    Track(*m_Scratch, rb.m_Body.get(), rb.m_MoveLeaf, rb.m_OutOfReach);
    rb.ApplyFlags();
    if (!rb.isKinematic()) {
        rb.m_Body->setLinearVelocity(bt::ToBt(rb.m_Velocity));
        rb.m_Body->setAngularVelocity(bt::ToBt(rb.m_AngularVelocity));
    }
    rb.m_DampingStep = -1;
    rb.m_CompoundDirty = false;
}

void PhysicsWorld::FreeBody(Rigidbody& rb) {
    if (!rb.m_Body) return;
    FreeJointsOf(rb);
    if (!rb.isKinematic()) {
        rb.m_Velocity = bt::FromBt(rb.m_Body->getLinearVelocity());
        rb.m_AngularVelocity = bt::FromBt(rb.m_Body->getAngularVelocity());
    }
    m_Dynamics->removeRigidBody(rb.m_Body.get());
    Untrack(*m_Scratch, rb.m_MoveLeaf);
    rb.m_Body.reset();
    rb.m_Compound.reset();
}

void PhysicsWorld::BodyFlagsChanged(Rigidbody& rb) {
    // Kinematic and dynamic bodies sit in different broadphase groups and have
    // different masses: make the body again.
    if (rb.m_World == this) BuildBody(rb);
}

void PhysicsWorld::Add(Joint& j) {
    if (j.m_World) return;
    j.m_World = this;
    j.m_WorldIndex = static_cast<int32_t>(m_Joints.size());
    m_Joints.push_back(&j);
    j.m_Dirty = true;
}

void PhysicsWorld::Remove(Joint& j) {
    if (j.m_World != this) return;
    FreeJoint(j);
    const int32_t i = j.m_WorldIndex;
    m_Joints[static_cast<size_t>(i)] = m_Joints.back();
    m_Joints[static_cast<size_t>(i)]->m_WorldIndex = i;
    m_Joints.pop_back();
    j.m_World = nullptr;
    j.m_WorldIndex = -1;
}

void PhysicsWorld::FreeJoint(Joint& j) {
    if (!j.m_Constraint) return;
    m_Dynamics->removeConstraint(j.m_Constraint.get());
    j.m_Constraint.reset();
    j.m_MadeWithA = j.m_MadeWithB = nullptr;
}

void PhysicsWorld::FreeJointsOf(Rigidbody& rb) {
    btRigidBody* body = rb.m_Body.get();
    for (Joint* j : m_Joints)
        if (j->m_Constraint && (j->m_MadeWithA == body || j->m_MadeWithB == body)) {
            FreeJoint(*j);
            j->m_Dirty = true;
        }
}

void PhysicsWorld::MakeJoint(Joint& j) {
    FreeJoint(j);
    Rigidbody* own = j.gameObject().GetComponent<Rigidbody>();
    if (!own || own->m_World != this || !own->m_Body) return;  // waits for its body
    Rigidbody* other = j.connectedBody();
    if (other && (other->m_World != this || !other->m_Body)) return;
    if (other == own) {
        Log::Error("Joint on '" + j.gameObject().name() + "' is connected to its own body; ignored");
        j.m_Dirty = false;
        return;
    }
    const Transform& t = j.transform();
    Vector3 x = j.axis();
    if (glm::dot(x, x) < 1e-8f) x = math::Right();
    x = glm::normalize(x);
    Vector3 y = j.SecondaryAxis();
    y -= x * glm::dot(x, y);
    if (glm::dot(y, y) < 1e-8f) y = std::fabs(x.y) < 0.9f ? math::Up() : math::Right();
    y = glm::normalize(y - x * glm::dot(x, y));
    const Vector3 z = glm::cross(x, y);
    btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
    btTransform frameA(basis, bt::ToBt(t.lossyScale() * j.anchor()));
    const btTransform world = own->m_Body->getWorldTransform() * frameA;
    btRigidBody* b = other ? other->m_Body.get() : nullptr;
    const btTransform frameB = b ? b->getWorldTransform().inverse() * world : world;
    j.m_Constraint = j.Create(*own->m_Body, b, frameA, frameB);
    j.m_Dirty = false;
    if (!j.m_Constraint) return;
    m_Dynamics->addConstraint(j.m_Constraint.get(), !j.enableCollision());
    j.m_MadeWithA = own->m_Body.get();
    j.m_MadeWithB = b;
}

// ---------------------------------------------------------------- queries

void PhysicsWorld::Query(const Vector3& min, const Vector3& max, std::vector<Collider*>& out) {
    struct Callback final : btBroadphaseAabbCallback {
        std::vector<Collider*>* out;
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o->getUserIndex() == kBodyTag) {
                for (Collider* c : static_cast<Rigidbody*>(o->getUserPointer())->colliders()) out->push_back(c);
            } else {
                out->push_back(static_cast<Collider*>(o->getUserPointer()));
            }
            return true;
        }
    } cb;
    out.clear();
    cb.out = &out;
    m_Broadphase->aabbTest(bt::ToBt(min), bt::ToBt(max), cb);
}

namespace {
// Calls f(object) for every leaf of the move tree whose box meets `box`.
template <class F>
void VisitLeaves(const btDbvtNode* root, const btDbvtVolume& box, F& f) {
    if (!root) return;
    constexpr int kStack = 96;
    const btDbvtNode* stack[kStack];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
        const btDbvtNode* n = stack[--top];
        if (!Intersect(n->volume, box)) continue;
        if (n->isleaf()) {
            f(static_cast<const btCollisionObject*>(n->data));
        } else if (top + 2 <= kStack) {
            stack[top++] = n->childs[0];
            stack[top++] = n->childs[1];
        } else {
            VisitLeaves(n->childs[0], box, f);  // a tree this deep is rare: go on by recursion
            VisitLeaves(n->childs[1], box, f);
        }
    }
}
}  // namespace

void PhysicsWorld::QueryForMove(const Vector3& min, const Vector3& max, bool controllers) {
    MoveScratch& w = *m_Scratch;
    w.candidates.clear();
    w.controllerHits.clear();
    auto visit = [&w](const btCollisionObject* o) {
        if (o->getUserIndex() == kBodyTag) {
            for (Collider* c : static_cast<Rigidbody*>(o->getUserPointer())->colliders()) w.candidates.push_back(c);
        } else {
            w.candidates.push_back(static_cast<Collider*>(o->getUserPointer()));
        }
    };
    if (w.treeChanged) {
        // Leaves added one by one make a lopsided tree: balance it once they are in.
        w.tree.optimizeTopDown();
        w.treeChanged = false;
    }
    const btDbvtVolume box = btDbvtVolume::FromMM(bt::ToBt(min), bt::ToBt(max));
    VisitLeaves(w.tree.m_root, box, visit);
    if (!controllers) return;

    // Controllers: the cells their centres may lie in to reach the box.
    const ControllerGrid& g = w.grid;
    const float reach = g.maxRadius + 1e-3f;
    const int32_t x0 = g.Cell(min.x - reach), x1 = g.Cell(max.x + reach);
    const int32_t z0 = g.Cell(min.z - reach), z1 = g.Cell(max.z + reach);
    constexpr int32_t kMaxCells = 64;
    if (static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1) > kMaxCells) {
        // A move longer than the grid is worth: every controller is a candidate.
        for (size_t i = 0; i < w.slots.size(); ++i)
            if (w.slots[i].BoxMeets(min, max)) w.controllerHits.push_back(static_cast<int32_t>(i));
        return;
    }
    int32_t seen[kMaxCells];
    int32_t seenCount = 0;
    // Buckets seen, by their low six bits: a bucket whose bit is still clear
    // is new without looking through those seen (a move's dozen or so cells
    // rarely share one).
    uint64_t seenBits = 0;
    for (int32_t ix = x0; ix <= x1; ++ix)
        for (int32_t iz = z0; iz <= z1; ++iz) {
            const int32_t b = ControllerGrid::Bucket(ix, iz);
            const uint64_t bit = uint64_t(1) << (static_cast<uint32_t>(b) & 63u);
            if (seenBits & bit) {
                bool again = false;
                for (int32_t k = 0; k < seenCount && !again; ++k) again = seen[k] == b;
                if (again) continue;  // two cells of one bucket
            }
            seenBits |= bit;
            seen[seenCount++] = b;
            // Only the capsules whose boxes meet the query's: the slot's line
            // is being read for the list anyway.
            for (int32_t slot = g.heads[static_cast<size_t>(b)]; slot >= 0;) {
                const ControllerSlot& s = w.slots[static_cast<size_t>(slot)];
                if (s.BoxMeets(min, max)) w.controllerHits.push_back(slot);
                slot = s.nextInBucket;
            }
        }
}

void PhysicsWorld::SetControllerBounds(CharacterController& c, const Vector3& min, const Vector3& max) {
    if (!c.m_Object || !c.m_Object->getBroadphaseHandle()) return;
    // Controllers are in Bullet only so that moving bodies bounce off them and
    // rays hit them; they find what they touch themselves, and every pair of
    // two controllers is refused. So they are kept in the broadphase's tree of
    // resting boxes, which Bullet pairs with the moving boxes but never with
    // itself: a packed crowd no longer costs a walk over its own overlapping
    // boxes every step. Bullet moves any box given to setAabb back into its
    // moving tree (and out again two steps later, freeing and allocating tree
    // nodes), so a resting controller's box is updated in place instead:
    // taken out of the resting tree and put back, which reuses the nodes.
    auto* proxy = static_cast<btDbvtProxy*>(c.m_Object->getBroadphaseHandle());
    if (proxy->stage == btDbvtBroadphase::STAGECOUNT && proxy->leaf) {
        btDbvtVolume box = btDbvtVolume::FromMM(bt::ToBt(min), bt::ToBt(max));
        m_Broadphase->m_sets[btDbvtBroadphase::FIXED_SET].update(proxy->leaf, box);
        proxy->m_aabbMin = bt::ToBt(min);
        proxy->m_aabbMax = bt::ToBt(max);
        return;
    }
    // New, not yet resting (Bullet rests a box two steps after it last moved).
    m_Broadphase->setAabb(proxy, bt::ToBt(min), bt::ToBt(max), m_Dispatcher.get());
}

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                           int32_t layerMask, QueryTriggerInteraction triggers) {
    const float len = glm::length(direction);
    if (!(len > 1e-12f) || !(maxDistance > 0)) return false;
    const Vector3 dir = direction / len;
    // Bullet works on a segment; far enough for any level, small enough for floats.
    const float reach = std::min(maxDistance, 1.0e6f);
    const bool hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                             (triggers == QueryTriggerInteraction::UseGlobal && Physics::queriesHitTriggers());
    struct Callback final : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        int32_t layers = 0;
        bool triggers = true;
        int child = -1;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            Object* owner = nullptr;
            if (o->getUserIndex() == kBodyTag) {
                auto* rb = static_cast<Rigidbody*>(o->getUserPointer());
                if (rb->colliders().empty()) return false;
                owner = &rb->gameObject();
            } else {
                auto* c = static_cast<Collider*>(o->getUserPointer());
                if (!triggers && c->role() == Collider::Role::Trigger) return false;
                owner = &c->gameObject();
            }
            const int32_t layer = owner->layer();
            return layer >= 0 && layer < 32 && (layers & (1 << layer)) != 0;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        }
    };
    const btVector3 from = bt::ToBt(origin), to = bt::ToBt(origin + dir * reach);
    Callback cb(from, to);
    cb.layers = layerMask;
    cb.triggers = hitTriggers;
    m_Dynamics->rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    Collider* c = ColliderOf(cb.m_collisionObject, cb.m_collisionObject->getUserIndex() == kBodyTag ? cb.child : 0);
    if (!c) return false;
    hit.point = bt::FromBt(cb.m_hitPointWorld);
    hit.normal = glm::normalize(bt::FromBt(cb.m_hitNormalWorld));
    hit.distance = cb.m_closestHitFraction * reach;
    hit.colliderRef = c;
    hit.rigidbodyRef = c->attachedRigidbody();
    return true;
}

// ---------------------------------------------------------------- the step

void PhysicsWorld::Sync() {
    m_Migrants.clear();
    for (Collider* c : m_Colliders) {
        if (&c->gameObject().scene() != &m_Scene) {
            m_Migrants.push_back(c);  // kept across loads: belongs to another world now
            continue;
        }
        if (c->m_Role == Collider::Role::Controller) continue;  // after the bodies, below
        Transform& t = c->transform();
        const uint32_t v = t.version();
        if (v != c->m_SyncedVersion || c->m_ShapeDirty) {
            c->m_SyncedVersion = v;
            if (c->ShapeStale()) {
                c->m_ShapeDirty = false;
                if (c->m_Role == Collider::Role::Attached && c->m_Body)
                    c->m_Body->m_CompoundDirty = true;
                else
                    m_Migrants.push_back(c);  // rebuilt after the walk
                continue;
            }
            if (c->m_Object) {
                c->m_Object->setWorldTransform(ColliderPose(*c, c->LocalCenter(), false));
                m_Dynamics->updateSingleAabb(c->m_Object.get());
                Track(*m_Scratch, c->m_Object.get(), c->m_MoveLeaf, c->m_OutOfReach);
            }
        }
    }
    for (Collider* c : m_Migrants) {
        if (&c->gameObject().scene() != &m_Scene) {
            Remove(*c);
            if (c->IsLive() && c->enabled()) Of(c->gameObject().scene()).Add(*c);
        } else {
            Rebuild(*c);
        }
    }
    const float dt = m_LastDt;
    for (size_t i = 0; i < m_Bodies.size(); ++i) {
        Rigidbody& rb = *m_Bodies[i];
        if (&rb.gameObject().scene() != &m_Scene) {
            Remove(rb);
            if (rb.IsLive()) Of(rb.gameObject().scene()).Add(rb);
            --i;
            continue;
        }
        if (rb.m_CompoundDirty) BuildBody(rb);
        Transform& t = rb.transform();
        const uint32_t v = t.version();
        btRigidBody& body = *rb.m_Body;
        if (v != rb.m_SyncedVersion || rb.m_HasMovePosition || rb.m_HasMoveRotation) {
            const Vector3 p = rb.m_HasMovePosition ? rb.m_MovePosition : t.position();
            const Quaternion q = rb.m_HasMoveRotation ? rb.m_MoveRotation : t.rotation();
            body.setWorldTransform(bt::Pose(p, q));
            if (!rb.isKinematic()) {
                // A dynamic body moved by hand is placed there (a teleport).
                body.setInterpolationWorldTransform(body.getWorldTransform());
                rb.m_HasMovePosition = rb.m_HasMoveRotation = false;
            }
            rb.m_SyncedVersion = v;
        }
        rb.m_PreStepVelocity = bt::FromBt(body.getLinearVelocity());
        if (rb.m_DampingStep != dt) {
            // Bullet damps by (1 - d)^dt; this matches 1 / (1 + drag * dt) per step.
            auto damping = [dt](float drag) {
                if (drag <= 0 || dt <= 0) return 0.0f;
                return std::clamp(1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt), 0.0f, 1.0f);
            };
            body.setDamping(damping(rb.m_Drag), damping(rb.m_AngularDrag));
            rb.m_DampingStep = dt;
        }
    }
    for (size_t i = 0; i < m_Joints.size(); ++i) {
        Joint* j = m_Joints[i];
        if (&j->gameObject().scene() != &m_Scene) {
            Remove(*j);  // kept across loads: made again in its new world, with its bodies
            if (j->IsLive()) Of(j->gameObject().scene()).Add(*j);
            --i;
            continue;
        }
        Rigidbody* own = j->gameObject().GetComponent<Rigidbody>();
        Rigidbody* other = j->connectedBody();
        btRigidBody* a = own && own->m_World == this ? own->m_Body.get() : nullptr;
        btRigidBody* b = other && other->m_World == this ? other->m_Body.get() : nullptr;
        if (j->m_Dirty || (j->m_Constraint && (a != j->m_MadeWithA || b != j->m_MadeWithB)) ||
            (!j->m_Constraint && other && b && a))
            MakeJoint(*j);
    }
    for (CharacterController* cc : m_Controllers) cc->SyncForStep();
}

void PhysicsWorld::WriteBack() {
    // Bodies above others first. Setting a body's pose moves every object
    // below its own, other bodies' included: a body written before the one
    // above it would be carried again by that one's move. The list's own order
    // changes as bodies leave it.
    m_WriteOrder.clear();
    for (Rigidbody* rb : m_Bodies) {
        if (!rb->m_Body) continue;
        Track(*m_Scratch, rb->m_Body.get(), rb->m_MoveLeaf, rb->m_OutOfReach);  // where the step left it
        int32_t depth = 0;
        for (const Transform* p = rb->transform().parent(); p; p = p->parent()) ++depth;
        m_WriteOrder.push_back({depth, rb->m_WorldIndex, rb});
    }
    std::sort(m_WriteOrder.begin(), m_WriteOrder.end(), [](const BodyWrite& l, const BodyWrite& r) {
        return l.depth != r.depth ? l.depth < r.depth : l.index < r.index;
    });
    for (const BodyWrite& entry : m_WriteOrder) {
        Rigidbody* rb = entry.body;
        Transform& t = rb->transform();
        if (rb->isKinematic()) {
            if (rb->m_HasMovePosition || rb->m_HasMoveRotation) {
                if (rb->m_HasMovePosition) t.SetPosition(rb->m_MovePosition);
                if (rb->m_HasMoveRotation) t.SetRotation(rb->m_MoveRotation);
                rb->m_HasMovePosition = rb->m_HasMoveRotation = false;
                rb->m_SyncedVersion = t.version();
            }
            continue;
        }
        const btTransform& w = rb->m_Body->getWorldTransform();
        t.SetPositionAndRotation(bt::FromBt(w.getOrigin()), bt::FromBt(w.getRotation()));
        rb->m_SyncedVersion = t.version();
    }
}

void PhysicsWorld::AddPair(Collider& x, Collider& y, bool trigger, const Vector3& point, const Vector3& normalTowardsX,
                           const Vector3& vx, const Vector3& vy, float impulse) {
    Pair p;
    const bool swap = Key(y.handle()) < Key(x.handle());
    p.a = swap ? y.handle() : x.handle();
    p.b = swap ? x.handle() : y.handle();
    p.trigger = trigger;
    p.point = point;
    p.normal = swap ? -normalTowardsX : normalTowardsX;
    p.velocityA = swap ? vy : vx;
    p.velocityB = swap ? vx : vy;
    p.impulse = impulse;
    m_Current.push_back(p);
}

bool PhysicsWorld::PairLess(const Pair& l, const Pair& r) {
    return Key(l.a) != Key(r.a) ? Key(l.a) < Key(r.a) : Key(l.b) < Key(r.b);
}

const PhysicsWorld::Pair* PhysicsWorld::FindPair(const std::vector<Pair>& pairs, size_t count, Handle x,
                                                 Handle y) {
    Pair key;
    key.a = Key(x) < Key(y) ? x : y;
    key.b = Key(x) < Key(y) ? y : x;
    const auto end = pairs.begin() + static_cast<std::ptrdiff_t>(count);
    const auto it = std::lower_bound(pairs.begin(), end, key, PairLess);
    return it != end && it->a == key.a && it->b == key.b ? &*it : nullptr;
}

// Bullet's object for a collider: its own, or its body's.
btCollisionObject* PhysicsWorld::BulletObjectOf(Collider& c) {
    if (c.m_Role == Collider::Role::Attached) return c.m_Body ? c.m_Body->m_Body.get() : nullptr;
    return c.m_Object.get();
}

bool PhysicsWorld::StillTouching(const Pair& p) {
    Collider* a = ResolveCollider(p.a);
    Collider* b = ResolveCollider(p.b);
    if (!a || !b || a->m_World != this || b->m_World != this) return false;
    btCollisionObject* oa = BulletObjectOf(*a);
    btCollisionObject* ob = BulletObjectOf(*b);
    if (!oa || !ob || oa == ob) return false;
    struct Near final : btCollisionWorld::ContactResultCallback {
        const Collider* a = nullptr;
        const Collider* b = nullptr;
        float within = 0;
        bool found = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                 const btCollisionObjectWrapper* w1, int, int) override {
            const Collider* x = ColliderOf(w0->getCollisionObject(), w0->m_index);
            const Collider* y = ColliderOf(w1->getCollisionObject(), w1->m_index);
            if (cp.getDistance() <= within && ((x == a && y == b) || (x == b && y == a))) found = true;
            return 0;
        }
    } near;
    near.a = a;
    near.b = b;
    // As far apart as Bullet keeps the points of a manifold.
    near.within = std::min(oa->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                           ob->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold));
    near.m_closestDistanceThreshold = near.within;
    m_Dynamics->contactPairTest(oa, ob, near);
    return near.found;
}

void PhysicsWorld::GatherPairs() {
    m_Current.clear();
    const int n = m_Dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = m_Dispatcher->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        int best = -1;
        float deepest = 0;
        for (int k = 0; k < points; ++k) {
            const float d = m->getContactPoint(k).getDistance();
            if (best < 0 || d < deepest) {
                best = k;
                deepest = d;
            }
        }
        // Two solids begin to touch at a point at or below zero, and go on
        // touching while they are no farther apart than Bullet keeps the
        // points of a manifold: a ball rolling on the floor hovers a hair
        // above it for a step now and then, which is no new touch. Near but
        // never touching is nothing; a trigger is met by overlapping it.
        if (best < 0 || deepest > m->getContactBreakingThreshold()) continue;
        const btManifoldPoint& pt = m->getContactPoint(best);
        Collider* a = ColliderOf(m->getBody0(), pt.m_index0);
        Collider* b = ColliderOf(m->getBody1(), pt.m_index1);
        if (!a || !b || a == b) continue;
        const bool trigger = a->role() == Collider::Role::Trigger || b->role() == Collider::Role::Trigger;
        if (deepest > 0) {
            const Pair* before = FindPair(m_Previous, m_Previous.size(), a->handle(), b->handle());
            if (trigger || !before || before->trigger) continue;
        }
        AddPair(*a, *b, trigger, bt::FromBt(pt.getPositionWorldOnB()), bt::FromBt(pt.m_normalWorldOnB),
                VelocityOf(m->getBody0()), VelocityOf(m->getBody1()), pt.getAppliedImpulse());
    }
    for (CharacterController* cc : m_Controllers) {
        for (Handle h : cc->triggers()) {
            Collider* t = ResolveCollider(h);
            if (!t || t->m_World != this || t->role() != Collider::Role::Trigger) continue;
            const Vector3 p = cc->transform().position();
            AddPair(*t, *cc, true, p, {0, 0, 0}, {0, 0, 0}, cc->velocity(), 0);
        }
    }
    const auto same = [](const Pair& l, const Pair& r) { return l.a == r.a && l.b == r.b; };
    std::sort(m_Current.begin(), m_Current.end(), PairLess);
    m_Current.erase(std::unique(m_Current.begin(), m_Current.end(), same), m_Current.end());
    // A child shape of a body loses its manifold the moment its own box no
    // longer meets the other's, a hair above a floor included. Solids that
    // touched in the last step and have no point now are asked of Bullet
    // directly, and still touch within the same distance.
    const size_t found = m_Current.size();
    for (const Pair& p : m_Previous)
        if (!p.trigger && !FindPair(m_Current, found, p.a, p.b) && StillTouching(p)) m_Current.push_back(p);
    if (m_Current.size() > found) std::sort(m_Current.begin(), m_Current.end(), PairLess);
}

namespace {

enum class Moment { Enter, Stay, Exit };

// Whether Destroy was asked for the collider or an object above it. It lives
// on until the end of the frame, and Bullet still finds it in the frame's
// later steps, but it takes part in no contact moment any more.
bool Doomed(const Collider& c) {
    if (c.IsDestroyQueued()) return true;
    for (const Transform* t = &c.transform(); t; t = t->parent())
        if (t->gameObject().IsDestroyQueued()) return true;
    return false;
}

// The collider of `h` while it may still hear a moment under way: not
// destroyed and, but for an exit, still in a world. One deactivated or
// switched off has left its world: it is owed the exits of the triggers it
// was in, and nothing else.
Collider* Present(Handle h, Moment m) {
    Collider* c = ResolveCollider(h);
    if (!c || (m != Moment::Exit && !c->IsInWorld())) return nullptr;
    return c;
}

// The collider of `h` while it takes part in a new moment: present, and not
// doomed. A moment that began goes on to both sides even when a callback asks
// for the destruction of either (as the pair met, both hear of it, whichever
// is called first); the doomed one takes part in no later moment.
Collider* Party(Handle h, Moment m) {
    Collider* c = Present(h, m);
    return c && !Doomed(*c) ? c : nullptr;
}

// Sends one trigger moment to both sides, each told about the other, for as
// long as both are there: a callback may destroy or deactivate either.
// Returns false when the pair was already over before the first call.
bool SendTrigger(Handle a, Handle b, Moment m) {
    if (!Party(a, m) || !Party(b, m)) return false;
    for (int side = 0; side < 2; ++side) {
        const Handle self = side == 0 ? a : b, other = side == 0 ? b : a;
        Collider* me = Present(self, m);
        if (!me || !Present(other, m)) break;
        ForEachBehaviour(me->gameObject(), [&](Behaviour& beh) {
            Collider* o = Present(other, m);
            if (!o || !Present(self, m)) return false;
            switch (m) {
                case Moment::Enter: beh.OnTriggerEnter(*o); break;
                case Moment::Stay: beh.OnTriggerStay(*o); break;
                case Moment::Exit: beh.OnTriggerExit(*o); break;
            }
            return true;
        });
    }
    return true;
}

bool SendCollision(Handle a, Handle b, const Vector3& point, const Vector3& normalTowardsA, const Vector3& va,
                   const Vector3& vb, float impulse) {
    if (!Party(a, Moment::Enter) || !Party(b, Moment::Enter)) return false;
    for (int side = 0; side < 2; ++side) {
        const Handle self = side == 0 ? a : b, other = side == 0 ? b : a;
        Collider* me = Present(self, Moment::Enter);
        Collider* o = Present(other, Moment::Enter);
        if (!me || !o) break;
        Collision c;
        c.colliderRef = o;
        c.rigidbodyRef = o->attachedRigidbody();
        c.point = point;
        c.normal = side == 0 ? normalTowardsA : -normalTowardsA;
        c.relativeVelocity = side == 0 ? vb - va : va - vb;
        c.impulse = impulse;
        ForEachBehaviour(me->gameObject(), [&](Behaviour& beh) {
            if (!Present(other, Moment::Enter) || !Present(self, Moment::Enter)) return false;
            beh.OnCollisionEnter(c);
            return true;
        });
    }
    return true;
}

}  // namespace

void PhysicsWorld::SendContacts() {
    // Both lists are sorted by pair; one merge walk finds what began, went on and ended.
    size_t i = 0, j = 0;
    const auto less = [](const Pair& l, const Pair& r) {
        return Key(l.a) != Key(r.a) ? Key(l.a) < Key(r.a) : Key(l.b) < Key(r.b);
    };
    // A pair whose enter did not go out (a side destroyed or deactivated by an
    // earlier callback) is not remembered: it owes no exit, and it begins
    // afresh if it is found again.
    while (i < m_Current.size() || j < m_Previous.size()) {
        if (j >= m_Previous.size() || (i < m_Current.size() && less(m_Current[i], m_Previous[j]))) {
            Pair& p = m_Current[i++];
            if (p.trigger)
                p.told = SendTrigger(p.a, p.b, Moment::Enter);
            else
                p.told = SendCollision(p.a, p.b, p.point, p.normal, p.velocityA, p.velocityB, p.impulse);
        } else if (i >= m_Current.size() || less(m_Previous[j], m_Current[i])) {
            const Pair& p = m_Previous[j++];
            if (p.trigger) SendTrigger(p.a, p.b, Moment::Exit);
        } else {
            Pair& now = m_Current[i++];
            const Pair& before = m_Previous[j++];
            if (now.trigger && before.trigger)
                SendTrigger(now.a, now.b, Moment::Stay);
            else if (now.trigger)
                now.told = SendTrigger(now.a, now.b, Moment::Enter);
            else if (before.trigger)
                now.told = SendCollision(now.a, now.b, now.point, now.normal, now.velocityA, now.velocityB,
                                         now.impulse);
        }
    }
    std::erase_if(m_Current, [](const Pair& p) { return !p.told; });
    m_Previous.swap(m_Current);
}

void PhysicsWorld::Step(float dt) {
    if (dt <= 0) return;
    m_LastDt = dt;
    Sync();
    m_Dynamics->stepSimulation(dt, 0, dt);
    WriteBack();
    m_Scratch->tree.optimizeIncremental(1);  // bodies moving every step wear the balance down
    // So do controllers' boxes updated in place in Bullet's resting tree.
    m_Broadphase->m_sets[btDbvtBroadphase::FIXED_SET].optimizeIncremental(1);
    ++m_StepCount;
    GatherPairs();
    SendContacts();
}

// ForEachBehaviour's walk, with the first look through the components taken
// from the mover's record when the list is as it was: a crowd's moves send
// several hits each, all to the same few components. As in ForEachBehaviour,
// the behaviours are looked up again before each call, components added by a
// callback are visited after those found, and a destroyed mover or object
// ends the hit.
void PhysicsWorld::SendControllerHit(CharacterController& mover, const ControllerColliderHit& hit) {
    Object& o = mover.gameObject();
    const Handle objectHandle = o.handle();
    const auto& comps = o.components();
    CharacterController::HitReceivers& r = mover.m_HitReceivers;
    using Receivers = CharacterController::HitReceivers;
    const auto send = [&hit](Behaviour& b) {
        if (!hit.controller()) return false;
        b.OnControllerColliderHit(hit);
        return true;
    };
    if (comps.size() > Receivers::kMax) {
        ForEachBehaviour(o, send);
        return;
    }
    bool same = comps.size() == r.count;
    for (size_t i = 0; same && i < comps.size(); ++i) same = comps[i]->handle() == r.components[i];
    if (!same) {
        const TypeInfo& behaviour = Behaviour::StaticType();
        r.count = comps.size();
        r.behaviours = 0;
        for (size_t i = 0; i < comps.size(); ++i) {
            r.components[i] = comps[i]->handle();
            if (comps[i]->Type().IsA(behaviour)) r.behaviours |= 1u << i;
        }
    }
    // Copied (plain pairs, left unset past n): a callback may destroy the
    // mover and its record.
    struct Found {
        uint32_t index, generation;
    } found[Receivers::kMax];
    size_t n = 0;
    for (size_t i = 0; i < r.count; ++i)
        if (r.behaviours & (1u << i)) found[n++] = {r.components[i].index, r.components[i].generation};
    const size_t scanned = r.count;
    for (size_t k = 0; k < n; ++k) {
        const Handle h{found[k].index, found[k].generation};
        auto* b = static_cast<Behaviour*>(static_cast<Component*>(Registry::Resolve(h)));
        if (b && b->isActiveAndEnabled() && !send(*b)) return;
    }
    // Components added by the callbacks take the hit too: the rest of the
    // walk, from where it was. The object's handle was taken before the
    // callbacks, as one of them may have destroyed the object, whose list is
    // then not read.
    if (Registry::Resolve(objectHandle) && comps.size() > scanned) ForEachBehaviour(o, send, scanned);
}

}  // namespace eng
