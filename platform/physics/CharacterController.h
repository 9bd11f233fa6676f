#pragma once
// An upright capsule moved only by Move(). It slides along solid colliders,
// climbs ledges up to stepOffset, stays out of surfaces by skinWidth, and is
// never pushed by rigid bodies (they bounce off it instead). Triggers do not
// stop it, but it counts as inside them: its overlaps send the same
// OnTriggerEnter/Stay/Exit as a rigid body's, after the next physics step.
//
// The capsule is `height` tall (caps included) and `radius` wide around
// `center` (local units; the object's rotation turns the centre, never the
// capsule). Scale: x/z scale the radius, y the height.
//
// Move gathers its candidates with one box query for the whole move (a tree
// of the world's static colliders, triggers and bodies, and a grid of all
// controllers' capsules kept by the world), then tests the capsule against
// boxes, spheres, capsules and triangles directly, in small substeps so it
// cannot pass through thin walls; the same inputs give the same result on
// every run, and a move allocates nothing once the world's arrays have grown.
#include <array>
#include <vector>

#include "Collider.h"

namespace eng {

class CharacterController final : public Collider {
    SR_COMPONENT(CharacterController, Collider)
public:
    CharacterController();

    // Moves by `motion` (world units, this frame's displacement), sliding along
    // what it meets. Calls OnControllerColliderHit on the behaviours of this
    // object for each collider touched, before returning (side and top hits
    // first, then ground hits). Refused with an error on a controller that is
    // not live. Returns what the capsule touched.
    CollisionFlags Move(const Vector3& motion);
    // Move with a velocity: gravity applied, over the step of the moment
    // running (the frame's, or the physics step's inside the fixed phase).
    bool SimpleMove(const Vector3& speed);

    // True when the last Move touched ground below and the controller has not
    // been lifted since. One raised by more than its skin by anything but its
    // own moves (carried up a tower by its parent, set down higher up) has left
    // that ground: it is in the air until a move touches ground again. Slid
    // along the ground or pressed into it by hand, it keeps it.
    bool isGrounded() const;
    CollisionFlags collisionFlags() const { return m_Flags; }
    // Displacement of the last Move divided by the time of the step it was
    // made in (the frame's, or the physics step's inside the fixed phase).
    const Vector3& velocity() const { return m_Velocity; }

    // A new size takes effect at the next Move or physics step; the size it
    // already has changes nothing.
    float radius() const { return m_Radius; }
    void SetRadius(float r);
    float height() const { return m_Height; }
    void SetHeight(float h);
    const Vector3& center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    // Steepest ground, in degrees, that the capsule walks up.
    float slopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float stepOffset() const { return m_StepOffset; }
    void SetStepOffset(float h);
    float skinWidth() const { return m_SkinWidth; }
    void SetSkinWidth(float w);
    // Other controllers and colliders on this object and below are never hit.
    bool detectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool on);
    // Its own moves go through other controllers as if they were not there.
    // The others still meet it in their moves, and one it ends up inside
    // steps out of it there: it shoulders its way through a crowd of them.
    bool passesThroughControllers() const { return m_PassesThroughControllers; }
    void SetPassesThroughControllers(bool on) { m_PassesThroughControllers = on; }

    void VisitFields(FieldVisitor& v) override {
        Collider::VisitFields(v);
        v.Range(0, kContentMaxLength);
        v("m_Radius", m_Radius);
        v.Range(0, kContentMaxLength);
        v("m_Height", m_Height);
        v("m_Center", m_Center);
        v.Range(0, 180);  // degrees
        v("m_SlopeLimit", m_SlopeLimit);
        v.Range(0, kContentMaxLength);
        v("m_StepOffset", m_StepOffset);
        v.Range(kContentMinSkin, kContentMaxLength);
        v("m_SkinWidth", m_SkinWidth);
    }

    // ---- used by the physics layer
    // The capsule in world space: segment a (bottom sphere centre) to b, radius r.
    void WorldCapsule(Vector3& a, Vector3& b, float& r);
    // Triggers the capsule overlaps, sorted; refreshed by Move and by the step.
    const std::vector<Handle>& triggers() const { return m_Triggers; }
    // At the physics step: follow a transform moved by hand and refresh overlaps.
    void SyncForStep();

protected:
    std::unique_ptr<btCollisionShape> CreateShape(const Vector3& scale) const override;
    void BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                         QueryShape& out) override;
    Vector3 LocalCenter() const override { return m_Center; }
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    struct Shape;  // the capsule's scaled measures for one Move
    struct SlideResult {
        CollisionFlags flags = CollisionFlags::None;
        bool lowSideHit = false;     // blocked by something low enough to step onto
        bool walkableGround = false;  // touched ground no steeper than slopeLimit
    };
    SlideResult Slide(const Shape& s, Vector3& c, const Vector3& motion);
    void RecordHit(Collider* c, Handle h, const Vector3& point, const Vector3& normal, bool ground);
    void MoveBounds(const Shape& s, const Vector3& from, const Vector3& to, Vector3& lo, Vector3& hi) const;
    void Gather(const Shape& s, const Vector3& from, const Vector3& to);
    void GatherTriggers(const Shape& s, const Vector3& c);
    void RefreshTriggers(const Shape& s, const Vector3& c);
    // Whether the last move touched ground and the object, now at world height
    // y, has not been lifted off it since.
    bool OnGroundItLastTouched(float y) const;
    void Place(const Shape& s, const Vector3& c);
    void MakeShape(Shape& s);
    void UpdateFatBounds(const Vector3& a, const Vector3& b, float r);

    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    Vector3 m_Center{0, 0, 0};
    float m_SlopeLimit = 45;
    float m_StepOffset = 0.3f;
    float m_SkinWidth = 0.08f;
    bool m_DetectCollisions = true;
    bool m_PassesThroughControllers = false;

    bool m_IsGrounded = false;
    float m_MoveEndY = 0;  // world height of the object where the last move left it
    CollisionFlags m_Flags = CollisionFlags::None;
    Vector3 m_Velocity{0, 0, 0};
    std::vector<Handle> m_Triggers;
    uint32_t m_PlacedVersion = 0;  // transform version after the last Move or sync
    bool m_MovedSinceStep = false;
    Vector3 m_FatMin{0, 0, 0}, m_FatMax{0, 0, 0};
    bool m_HasFat = false;
    float m_FallSpeed = 0;  // SimpleMove's own vertical speed
    // The cosine of the slope limit, worked out again only when the limit
    // changes (content writes the field directly, so it is checked per move).
    float m_CosSlopeFor = -1;
    float m_CosSlope = 0;
    int32_t m_Slot = -1;    // in the world's array of controller capsules
    // Which of this object's components are behaviours, as last found by a
    // hit: the handle of every component, so that the next hit knows the list
    // unchanged by comparing handles (never reused) instead of asking each
    // component for its type.
    struct HitReceivers {
        static constexpr size_t kMax = 8;  // objects with more components look at each at every hit
        size_t count = kMax + 1;           // of components; none found yet
        uint32_t behaviours = 0;           // bit i: component i is a behaviour
        std::array<Handle, kMax> components{};
    };
    HitReceivers m_HitReceivers;
};

inline CharacterController* ControllerColliderHit::controller() const { return controllerRef.Get(); }

}  // namespace eng
