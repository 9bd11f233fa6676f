#include "CharacterController.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "BulletMath.h"
#include "ControllerScratch.h"
#include "MeshCollider.h"
#include "PhysicsWorld.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {
namespace {

// A move takes as many substeps as its length needs: each takes up to half
// the radius off what is left, and push-outs only shorten the rest. This
// bound is only for a move no level could ask for (a controller flung
// thousands of units in a frame), which would hold the frame for seconds; it
// stops there with an error.
constexpr int kMaxSubsteps = 100000;
constexpr int kResolveRounds = 4;
constexpr float kSeparation = 1e-4f;  // left between the capsule and a surface after a push-out

uint64_t Key(Handle h) { return (uint64_t(h.index) << 32) | h.generation; }


bool Overlap(const MovePrim& p, const Vector3& a, const Vector3& b, float r, const Vector3& hint, geom::Contact& out) {
    switch (p.kind) {
        case MovePrim::Box: return geom::CapsuleVsObb(a, b, r, p.box, out);
        case MovePrim::Sphere: return geom::CapsuleVsSphere(a, b, r, p.p, p.radius, out);
        case MovePrim::Capsule: return geom::CapsuleVsCapsule(a, b, r, p.p, p.q, p.radius, out);
        case MovePrim::Triangle: return geom::CapsuleVsTriangle(a, b, r, p.tri, hint, out);
    }
    return false;
}

}  // namespace

struct CharacterController::Shape {
    float radius = 0;      // the capsule's own radius, scaled
    float reach = 0;       // radius plus skin: how far solid surfaces are kept
    float halfSegment = 0; // half the distance between the two sphere centres
    Vector3 offset{0, 0, 0};  // from the object's position to the capsule centre
    float cosSlope = 0;
    float maxStep = 0;     // longest substep: half the radius, so nothing thin is skipped
};

CharacterController::CharacterController() { m_Triggers.reserve(8); }

// Only a real change rebuilds the capsule in Bullet: game code sets the size
// it already has (every bot landing off the tower), and a rebuild would
// allocate at the next move.
void CharacterController::SetRadius(float r) {
    r = std::max(0.0f, r);
    if (r == m_Radius) return;
    m_Radius = r;
    m_ShapeDirty = true;
    m_QueryDirty = true;
}
void CharacterController::SetHeight(float h) {
    h = std::max(0.0f, h);
    if (h == m_Height) return;
    m_Height = h;
    m_ShapeDirty = true;
    m_QueryDirty = true;
}
void CharacterController::SetCenter(const Vector3& c) {
    if (c == m_Center) return;
    m_Center = c;
    m_ShapeDirty = true;
    m_QueryDirty = true;
}
void CharacterController::SetSlopeLimit(float degrees) { m_SlopeLimit = std::clamp(degrees, 0.0f, 180.0f); }
void CharacterController::SetStepOffset(float h) { m_StepOffset = std::max(0.0f, h); }
void CharacterController::SetSkinWidth(float w) { m_SkinWidth = std::max(0.0f, w); }
void CharacterController::SetDetectCollisions(bool on) {
    m_DetectCollisions = on;
    if (m_World && m_Slot >= 0) {
        Vector3 a, b;
        float r;
        WorldCapsule(a, b, r);
        m_World->UpdateControllerSlot(*this, a, b, r);
    }
}

void CharacterController::MakeShape(Shape& s) {
    Transform& t = transform();
    const Vector3 scale = t.lossyScale();
    const Vector3 sc = glm::abs(scale);
    s.radius = std::max(1e-4f, m_Radius * std::max(sc.x, sc.z));
    s.reach = s.radius + m_SkinWidth;
    s.halfSegment = std::max(0.0f, m_Height * sc.y * 0.5f - s.radius);
    s.offset = t.rotation() * (scale * m_Center);
    if (m_SlopeLimit != m_CosSlopeFor) {
        m_CosSlope = std::cos(m_SlopeLimit * math::kDeg2Rad);
        m_CosSlopeFor = m_SlopeLimit;
    }
    s.cosSlope = m_CosSlope;
    s.maxStep = std::max(0.5f * s.radius, 0.01f);
}

void CharacterController::WorldCapsule(Vector3& a, Vector3& b, float& r) {
    Shape s;
    MakeShape(s);
    const Vector3 c = transform().position() + s.offset;
    a = c - Vector3(0, s.halfSegment, 0);
    b = c + Vector3(0, s.halfSegment, 0);
    r = s.radius;
}

std::unique_ptr<btCollisionShape> CharacterController::CreateShape(const Vector3& scale) const {
    const Vector3 sc = glm::abs(scale);
    const float r = std::max(1e-4f, m_Radius * std::max(sc.x, sc.z));
    const float hs = std::max(0.0f, m_Height * sc.y * 0.5f - r);
    return std::make_unique<btCapsuleShape>(r, 2 * hs);
}

void CharacterController::BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                          QueryShape& out) {
    const Vector3 sc = glm::abs(scale);
    const float r = std::max(1e-4f, m_Radius * std::max(sc.x, sc.z));
    const float hs = std::max(0.0f, m_Height * sc.y * 0.5f - r);
    const Vector3 c = position + rotation * (scale * m_Center);
    out.kind = QueryKind::Capsule;
    out.p = c - Vector3(0, hs, 0);
    out.q = c + Vector3(0, hs, 0);
    out.radius = r;
}

void CharacterController::OnDisable() {
    Collider::OnDisable();
    m_Triggers.clear();
    m_HasFat = false;
}

void CharacterController::MoveBounds(const Shape& s, const Vector3& from, const Vector3& to, Vector3& lo,
                                     Vector3& hi) const {
    const Vector3 ext(s.reach, s.halfSegment + s.reach, s.reach);
    lo = glm::min(from, to) - ext - Vector3(0.01f);
    hi = glm::max(from, to) + ext + Vector3(0.01f, 0.01f + m_StepOffset, 0.01f);
}

// The triggers around a controller standing at `c`: all that a step needs of
// a controller that did not move itself (one carried, one placed by hand).
// Its neighbours and solid surfaces matter only to a move, which gathers them
// itself; a tower's bots, which all stand in one cell of the grid, would
// otherwise each walk the whole tower.
void CharacterController::GatherTriggers(const Shape& s, const Vector3& c) {
    PhysicsWorld::MoveScratch& w = m_World->moveScratch();
    Vector3 lo, hi;
    MoveBounds(s, c, c, lo, hi);
    m_World->QueryForMove(lo, hi, false);
    w.capsules.clear();
    w.prims.clear();
    w.triggers.clear();
    Transform& self = transform();
    for (Collider* other : w.candidates) {
        if (other == this || other->role() != Role::Trigger) continue;
        Transform& ct = other->transform();
        if (&ct == &self || ct.IsChildOf(self)) continue;  // the controller's own parts
        w.triggers.push_back(other);
    }
}

// Candidates of the whole move from one box query, turned into primitives.
void CharacterController::Gather(const Shape& s, const Vector3& from, const Vector3& to) {
    PhysicsWorld::MoveScratch& w = m_World->moveScratch();
    Vector3 lo, hi;
    MoveBounds(s, from, to, lo, hi);
    m_World->QueryForMove(lo, hi);
    w.capsules.clear();
    w.prims.clear();
    w.triggers.clear();
    Transform& self = transform();
    // The path of the capsule's axis across the ground: two upright capsules
    // can only meet during the move if the other's axis comes within both
    // radii of it. In a packed crowd this leaves out the diagonal neighbours
    // that a box around the move still takes in.
    const float pathX = to.x - from.x, pathZ = to.z - from.z;
    const float pathLen2 = pathX * pathX + pathZ * pathZ;
    // Other controllers, from their slots.
    const bool meetsControllers = m_DetectCollisions && !m_PassesThroughControllers;
    if (!meetsControllers) w.controllerHits.clear();
    for (const int32_t si : w.controllerHits) {
        // The query gave only capsules whose boxes meet the move's.
        const ControllerSlot& o = w.slots[static_cast<size_t>(si)];
        if (o.controller == this || !o.detectCollisions || o.transform == &self) continue;
        {
            const float ox = o.a.x - from.x, oz = o.a.z - from.z;
            const float t = pathLen2 > 0 ? std::clamp((ox * pathX + oz * pathZ) / pathLen2, 0.0f, 1.0f) : 0.0f;
            const float dx = ox - t * pathX, dz = oz - t * pathZ;
            const float meet = s.reach + o.radius + 0.01f;
            if (dx * dx + dz * dz >= meet * meet) continue;  // beside the box's corner, never in the path
        }
        if (o.parent && o.parent != self.parent() && o.controller->transform().IsChildOf(self))
            continue;  // one of this object's parts
        w.capsules.push_back(MoveCapsule{o.a, o.b(), o.radius, o.controller, o.handle});
    }
    for (Collider* c : w.candidates) {
        if (c == this) continue;
        Transform& ct = c->transform();
        if (&ct == &self || ct.IsChildOf(self)) continue;  // the controller's own parts
        if (c->role() == Role::Trigger) {
            w.triggers.push_back(c);
            continue;
        }
        const bool isController = c->role() == Role::Controller;
        if (isController && (!meetsControllers || !static_cast<CharacterController*>(c)->m_DetectCollisions))
            continue;
        const QueryShape& q = c->queryShape();
        if (q.bounds.max.x < lo.x || q.bounds.min.x > hi.x || q.bounds.max.y < lo.y || q.bounds.min.y > hi.y ||
            q.bounds.max.z < lo.z || q.bounds.min.z > hi.z)
            continue;  // a fat broadphase box, but the shape itself is elsewhere
        MovePrim p{};
        p.collider = c;
        p.handle = c->handle();
        p.isController = isController;
        switch (q.kind) {
            case QueryKind::Box:
                p.kind = MovePrim::Box;
                p.box = q.box;
                w.prims.push_back(p);
                break;
            case QueryKind::Sphere:
                p.kind = MovePrim::Sphere;
                p.p = q.p;
                p.radius = q.radius;
                w.prims.push_back(p);
                break;
            case QueryKind::Capsule:
                p.kind = MovePrim::Capsule;
                p.p = q.p;
                p.q = q.q;
                p.radius = q.radius;
                w.prims.push_back(p);
                break;
            case QueryKind::Mesh: {
                auto* mesh = static_cast<MeshCollider*>(c);
                p.kind = MovePrim::Triangle;
                mesh->ForTrianglesIn(lo, hi, [&](int32_t tri) {
                    p.tri = mesh->worldTriangles()[static_cast<size_t>(tri)];
                    w.prims.push_back(p);
                });
                break;
            }
            case QueryKind::None: break;
        }
    }
}

void CharacterController::RecordHit(Collider* c, Handle h, const Vector3& point, const Vector3& normal, bool ground) {
    PhysicsWorld::MoveScratch& w = m_World->moveScratch();
    for (int32_t i = 0; i < w.hitCount; ++i)
        if (w.hits[static_cast<size_t>(i)].collider == c) return;
    if (w.hitCount >= static_cast<int32_t>(w.hits.size())) return;
    w.hits[static_cast<size_t>(w.hitCount++)] = MoveHit{c, h, point, normal, ground};
}

// Collide and slide: advance in substeps, push out of whatever the capsule
// entered (each primitive in turn), and take the pushed-against direction out of the
// rest of the motion. Walkable ground is left by lifting straight up, so
// standing on a slope does not creep downhill.
CharacterController::SlideResult CharacterController::Slide(const Shape& s, Vector3& c, const Vector3& motion) {
    SlideResult res;
    const PhysicsWorld::MoveScratch& w = m_World->moveScratch();
    const auto& capsules = w.capsules;
    const auto& prims = w.prims;
    Vector3 planes[4];
    int planeCount = 0;
    Vector3 rem = motion;
    const Vector3 up(0, 1, 0);
    // One push-out: lift off walkable ground, or move out along the normal and
    // take the pushed-against direction out of the rest of the motion.
    const auto pushOut = [&](const geom::Contact& contact, bool isController, Collider* collider, Handle handle) {
        const Vector3 n = contact.normal;
        const bool bottom = s.halfSegment < 1e-5f || contact.segmentParam <= 1e-3f;
        const bool top = s.halfSegment < 1e-5f || contact.segmentParam >= 1 - 1e-3f;
        CollisionFlags kind = CollisionFlags::Sides;
        if (bottom && n.y > 1e-3f)
            kind = CollisionFlags::Below;
        else if (top && n.y < -1e-3f)
            kind = CollisionFlags::Above;
        res.flags |= kind;
        const bool ground = kind == CollisionFlags::Below;
        const bool walkable = ground && n.y >= s.cosSlope - 1e-4f;
        if (walkable) res.walkableGround = true;
        if (kind == CollisionFlags::Sides && !isController) {
            const float foot = c.y - s.halfSegment - s.reach;
            if (contact.pointOnShape.y - foot <= m_StepOffset + 1e-4f) res.lowSideHit = true;
        }
        if (walkable && n.y > 0.2f)
            c.y += contact.depth / n.y + kSeparation;
        else
            c += n * (contact.depth + kSeparation);
        RecordHit(collider, handle, contact.pointOnShape, n, ground);

        if (walkable) {
            // Ground carries the capsule: drop what was still going down.
            rem.y = std::max(rem.y, 0.0f);
            return;
        }
        Vector3 pn = n;
        if (ground) {
            // Too steep to walk: it blocks like a wall, and the capsule slides down it.
            const Vector3 flat(n.x, 0, n.z);
            if (glm::dot(flat, flat) > 1e-8f) pn = glm::normalize(flat);
        }
        const float into = glm::dot(rem, pn);
        if (into < 0) {
            rem -= pn * into;
            for (int k = 0; k < planeCount; ++k) {
                if (glm::dot(rem, planes[k]) >= -1e-6f) continue;
                // Pressed into two surfaces: only their crease is free.
                Vector3 crease = glm::cross(planes[k], pn);
                const float cl = glm::length(crease);
                rem = cl < 1e-4f ? Vector3(0) : crease * (glm::dot(rem, crease) / (cl * cl));
                break;
            }
            if (planeCount < 4) planes[planeCount++] = pn;
        }
    };
    // Read once: the push-outs record hits, which the compiler cannot tell apart from the list.
    const MovePrim* const primData = prims.data();
    const size_t primCount = prims.size();
    for (int iter = 0; glm::dot(rem, rem) > 1e-12f; ++iter) {
        const float len = glm::length(rem);
        if (iter == kMaxSubsteps) {
            Log::Error("CharacterController.Move of '" + gameObject().name() + "' stopped after " +
                       std::to_string(kMaxSubsteps) + " substeps of " + std::to_string(s.maxStep) + " units, " +
                       std::to_string(len) + " units short of the move's end");
            break;
        }
        const Vector3 step = len > s.maxStep ? rem * (s.maxStep / len) : rem;
        const Vector3 before = c;
        c += step;
        rem -= step;
        // Every round pushes out of each primitive in turn (other controllers
        // first), so a capsule pressed by several neighbours at once still
        // settles on the ground beneath it.
        for (int round = 0; round < kResolveRounds; ++round) {
            bool pushed = false;
            for (const MoveCapsule& o : capsules) {
                // Most neighbours of a packed crowd are found apart by their
                // distance across the ground alone.
                const float dx = c.x - o.p.x, dz = c.z - o.p.z, rr = s.reach + o.radius;
                if (dx * dx + dz * dz >= rr * rr) continue;
                const Vector3 a = c - up * s.halfSegment, b = c + up * s.halfSegment;
                geom::Contact contact;
                if (!geom::UprightCapsules(a, b, s.reach, o.p, o.q, o.radius, contact) || contact.depth <= 1e-6f)
                    continue;
                pushed = true;
                pushOut(contact, true, o.collider, o.handle);
            }
            // Walkable ground first: a push-out that would block (a wall, an
            // edge, ground too steep) waits until the round's ground has lifted
            // the capsule, and is tested again then. Where two slabs of a ramp
            // meet, a capsule dipping into the one it stands on (a long step,
            // a landing) meets the next one's end edge from below the surface;
            // lifted first, it clears that edge instead of being stopped by it.
            std::array<uint32_t, 8> waiting;
            size_t waitingCount = 0;
            for (size_t j = 0; j < primCount + waitingCount; ++j) {
                const bool again = j >= primCount;
                const size_t i = again ? waiting[j - primCount] : j;
                const MovePrim& prim = primData[i];
                const Vector3 a = c - up * s.halfSegment, b = c + up * s.halfSegment;
                geom::Contact contact;
                if (!Overlap(prim, a, b, s.reach, before, contact) || contact.depth <= 1e-6f) continue;
                if (!again && i + 1 < primCount && waitingCount < waiting.size()) {
                    const bool bottom = s.halfSegment < 1e-5f || contact.segmentParam <= 1e-3f;
                    if (!(bottom && contact.normal.y > 1e-3f && contact.normal.y >= s.cosSlope - 1e-4f)) {
                        waiting[waitingCount++] = static_cast<uint32_t>(i);
                        continue;
                    }
                }
                pushed = true;
                pushOut(contact, prim.isController, prim.collider, prim.handle);
            }
            if (!pushed) break;
        }
    }
    return res;
}

void CharacterController::UpdateFatBounds(const Vector3& a, const Vector3& b, float r) {
    const Vector3 lo = glm::min(a, b) - Vector3(r), hi = glm::max(a, b) + Vector3(r);
    if (m_HasFat && glm::all(glm::greaterThanEqual(lo, m_FatMin)) && glm::all(glm::lessThanEqual(hi, m_FatMax)))
        return;
    // Fat boxes: a walking controller touches the broadphase only every few frames.
    const float margin = std::max(0.25f, r);
    m_FatMin = lo - Vector3(margin);
    m_FatMax = hi + Vector3(margin);
    m_HasFat = true;
    if (m_World) m_World->SetControllerBounds(*this, m_FatMin, m_FatMax);
}

void CharacterController::Place(const Shape& s, const Vector3& c) {
    Transform& t = transform();
    t.SetPosition(c - s.offset);
    m_PlacedVersion = t.version();
    if (m_Object) m_Object->getWorldTransform().setOrigin(bt::ToBt(c));
    const Vector3 half(0, s.halfSegment, 0);
    UpdateFatBounds(c - half, c + half, s.radius);
    if (m_World) m_World->UpdateControllerSlot(*this, c - half, c + half, s.radius);
}

void CharacterController::RefreshTriggers(const Shape& s, const Vector3& c) {
    m_Triggers.clear();
    const auto& triggers = m_World->moveScratch().triggers;
    const Vector3 a = c - Vector3(0, s.halfSegment, 0), b = c + Vector3(0, s.halfSegment, 0);
    for (Collider* t : triggers) {
        const QueryShape& q = t->queryShape();
        geom::Contact ct;
        bool inside = false;
        switch (q.kind) {
            case QueryKind::Box: inside = geom::CapsuleVsObb(a, b, s.radius, q.box, ct); break;
            case QueryKind::Sphere: inside = geom::CapsuleVsSphere(a, b, s.radius, q.p, q.radius, ct); break;
            case QueryKind::Capsule: inside = geom::CapsuleVsCapsule(a, b, s.radius, q.p, q.q, q.radius, ct); break;
            case QueryKind::Mesh: {
                auto* mesh = static_cast<MeshCollider*>(t);
                const Vector3 ext(s.radius, s.halfSegment + s.radius, s.radius);
                mesh->ForTrianglesIn(c - ext, c + ext, [&](int32_t i) {
                    if (!inside)
                        inside = geom::CapsuleVsTriangle(a, b, s.radius, mesh->worldTriangles()[static_cast<size_t>(i)],
                                                         c, ct);
                });
                break;
            }
            case QueryKind::None: break;
        }
        if (inside) m_Triggers.push_back(t->handle());
    }
    std::sort(m_Triggers.begin(), m_Triggers.end(), [](Handle l, Handle r) { return Key(l) < Key(r); });
}

CollisionFlags CharacterController::Move(const Vector3& motion) {
    if (!m_World || !IsLive() || !enabled()) {
        Log::Error("CharacterController.Move called on the inactive controller of '" + gameObject().name() + "'");
        return CollisionFlags::None;
    }
    if (ShapeStale()) {
        m_ShapeDirty = false;
        m_World->Rebuild(*this);
    }
    Shape s;
    MakeShape(s);
    Transform& t = transform();
    const Vector3 start = t.position() + s.offset;
    const bool wasGrounded = OnGroundItLastTouched(start.y - s.offset.y);
    Gather(s, start, start + motion);
    PhysicsWorld::MoveScratch& w = m_World->moveScratch();
    w.hitCount = 0;

    Vector3 c = start;
    SlideResult res = Slide(s, c, motion);

    // Blocked low down while on the ground: try the step (up, across, down) and
    // keep it if it lands on walkable ground further along.
    const Vector3 across(motion.x, 0, motion.z);
    const float acrossLen = glm::length(across);
    if (res.lowSideHit && m_StepOffset > 0 && acrossLen > 1e-6f && (wasGrounded || res.walkableGround)) {
        const Vector3 dir = across / acrossLen;
        const int32_t hitsBefore = w.hitCount;
        Vector3 cs = start;
        const SlideResult upPass = Slide(s, cs, Vector3(0, m_StepOffset, 0));
        const float lifted = cs.y - start.y;
        const SlideResult acrossPass = Slide(s, cs, across);
        const SlideResult downPass = Slide(s, cs, Vector3(0, -(lifted + std::max(0.0f, -motion.y)), 0));
        if (downPass.walkableGround && glm::dot(cs - start, dir) > glm::dot(c - start, dir) + 1e-4f) {
            c = cs;
            res.flags = upPass.flags | acrossPass.flags | downPass.flags;
            res.walkableGround = true;
        } else {
            w.hitCount = hitsBefore;
        }
    }

    Place(s, c);
    const float dt = gameObject().engine().time().step();
    m_Velocity = dt > 0 ? (c - start) / dt : Vector3(0);
    m_Flags = res.flags;
    m_IsGrounded = HasFlag(res.flags, CollisionFlags::Below);
    m_MoveEndY = c.y - s.offset.y;
    RefreshTriggers(s, c);
    m_MovedSinceStep = true;

    // Hits go out after the move is complete, so callbacks see the final
    // position and cannot disturb the sweep. A copy: a callback may Move again.
    const int32_t count = w.hitCount;
    std::array<MoveHit, 16> hits;
    std::copy_n(w.hits.begin(), count, hits.begin());
    Ref<CharacterController> self(this);
    const float len = glm::length(motion);
    const Vector3 moveDir = len > 0 ? motion / len : Vector3(0);
    const CollisionFlags flags = res.flags;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < count; ++i) {
            const MoveHit& h = hits[static_cast<size_t>(i)];
            if (h.ground != (pass == 1)) continue;
            CharacterController* me = self.Get();
            if (!me) return flags;
            auto* col = static_cast<Collider*>(static_cast<Component*>(Registry::Resolve(h.handle)));
            if (!col) continue;
            ControllerColliderHit hit;
            hit.controllerRef = me;
            hit.colliderRef = col;
            hit.point = h.point;
            hit.normal = h.normal;
            hit.moveDirection = moveDir;
            hit.moveLength = len;
            PhysicsWorld::SendControllerHit(*me, hit);
        }
    }
    return flags;
}

bool CharacterController::isGrounded() const { return OnGroundItLastTouched(transform().position().y); }

bool CharacterController::OnGroundItLastTouched(float y) const {
    return m_IsGrounded && y - m_MoveEndY <= m_SkinWidth;
}

bool CharacterController::SimpleMove(const Vector3& speed) {
    const float dt = IsLive() ? gameObject().engine().time().step() : 0.0f;
    const float g = m_World ? m_World->gravity().y : -9.81f;
    m_FallSpeed = isGrounded() ? g * dt : m_FallSpeed + g * dt;
    Move(Vector3(speed.x * dt, m_FallSpeed * dt, speed.z * dt));
    return m_IsGrounded;
}

void CharacterController::SyncForStep() {
    if (!m_World) return;
    if (ShapeStale()) {
        m_ShapeDirty = false;
        m_World->Rebuild(*this);
    }
    Transform& t = transform();
    const bool movedByHand = t.version() != m_PlacedVersion;
    if (movedByHand || !m_MovedSinceStep) {
        Shape s;
        MakeShape(s);
        const Vector3 c = t.position() + s.offset;
        GatherTriggers(s, c);
        if (movedByHand) Place(s, c);
        RefreshTriggers(s, c);
    }
    m_MovedSinceStep = false;
}

}  // namespace eng
