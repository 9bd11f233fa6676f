// Random changes made from inside contact moments (trigger enter, stay and
// exit, collision enter, controller hits) and fixed updates: objects and
// their colliders (triangle meshes and strips along splines too) and bodies
// destroyed, switched off, turned into triggers, given new triangles or
// curves, moved, resized, scaled, reparented, put on other layers, destroyed
// at once; bodies pushed, reweighed, added and taken away; controllers
// reshaped and moved from inside a hit; joints added, reconnected and taken
// away. After each frame every body must be made of live solid colliders of
// its own object that are in the world. Run under AddressSanitizer, anything
// the physics keeps past its component fails.
#include <gtest/gtest.h>

#include <vector>

#include "PhysicsFixture.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/SplineCollider.h"
#include "platform/spline/SplineComputer.h"
#include "tests/support/Chaos.h"

namespace {

using chaos::Pick;
using chaos::Range;

// Holds what MakeSomething made, as Refs because changes destroy the objects while the list still
// names them: readers check for null and the test prunes it after each step. The floor is not in
// it, so RandomChanges reaches the floor only as the other side of a contact.
std::vector<eng::Ref<eng::Object>> g_Objects;
eng::Object* RandomObject() { return chaos::RandomOf(g_Objects); }
eng::Vector3 RandomPoint() { return {Range(-6, 6), Range(0, 6), Range(-6, 6)}; }

// Declared ahead because the calls form a ring: RandomChanges makes new objects, and each new
// object carries a Reactor that calls RandomChanges.
void MakeSomething();

// Gives the curve zero to four points, so empty and single-point curves occur as well as usable
// ones.
void RandomSpline(eng::spline::SplineComputer& s) {
    std::vector<eng::Vector3> p;
    for (int i = Pick(5); i-- > 0;) p.push_back({Range(-5, 5), Range(0, 2), Range(-5, 5)});
    s.SetPoints(p);
}

// A few random triangles near the object, some of them degenerate, and now
// and then an index out of range.
void RandomTriangles(eng::MeshCollider& m) {
    std::vector<eng::Vector3> v;
    std::vector<int32_t> idx;
    for (int i = Pick(12); i-- > 0;) v.push_back({Range(-2, 2), Range(-1, 1), Range(-2, 2)});
    // The index count is a multiple of three, from 0 to 27. Each index normally stays below the
    // vertex count; one draw in twenty raises the bound by two, so with 5 vertices the values 5
    // and 6 can turn up.
    for (int i = Pick(10) * 3; i-- > 0;) idx.push_back(Pick(static_cast<int>(v.size()) + (Pick(20) == 0 ? 2 : 0)));
    m.SetTriangles(std::move(v), std::move(idx));
}

// Two calls in three change nothing; the rest make one to three changes, each on a freshly chosen
// object. This keeps chains short, since a change such as a controller move can raise another
// moment that lands here again. otherNow may be null.
void RandomChanges(eng::Object& self, eng::Object* otherNow) {
    const eng::Ref<eng::Object> other(otherNow);  // a change below may destroy it at once
    // Lives until the function returns, so it also covers moments nested inside this one. Case 16
    // asks the same class before it destroys anything at once.
    const chaos::RunningMoment running(self);
    const int n = Pick(3) == 0 ? Pick(3) + 1 : 0;
    for (int i = 0; i < n; ++i) {
        // Tests other again on every pass, because an earlier change may have destroyed it. If the
        // random choice gives nothing either, the object whose moment this is gets the change.
        eng::Object* o = Pick(2) && other ? other.Get() : RandomObject();
        if (!o) o = &self;
        // There is no default: the bound must match the cases, 0 to 19, or a new one is never
        // drawn.
        switch (Pick(20)) {
            case 0: eng::Destroy(o); break;
            case 1:
                if (auto* c = o->GetComponent<eng::Collider>()) eng::Destroy(c);
                break;
            case 2:
                if (auto* c = o->GetComponent<eng::Collider>()) c->SetEnabled(Pick(2));
                break;
            case 3:
                if (auto* c = o->GetComponent<eng::Collider>()) c->SetIsTrigger(Pick(2));
                break;
            case 4: o->SetActive(Pick(2)); break;
            case 5: o->transform().SetPosition(RandomPoint()); break;
            case 6:
                if (auto* cc = o->GetComponent<eng::CharacterController>()) cc->Move(eng::Vector3(Range(-1, 1), Range(-1, 1), Range(-1, 1)));
                break;
            case 7:
                if (auto* rb = o->GetComponent<eng::Rigidbody>()) {
                    if (Pick(2)) eng::Destroy(rb); else rb->SetIsKinematic(Pick(2));
                } else if (!o->GetComponent<eng::CharacterController>()) {
                    // Only objects without a controller are given a body, the same rule
                    // MakeSomething follows, so no object here is set up with both.
                    o->AddComponent<eng::Rigidbody>();
                }
                break;
            case 8:
                if (auto* s = o->GetComponent<eng::SphereCollider>()) s->SetRadius(Range(0.1f, 2));
                if (auto* b = o->GetComponent<eng::BoxCollider>()) b->SetSize({Range(0.1f, 3), Range(0.1f, 3), Range(0.1f, 3)});
                if (auto* cc = o->GetComponent<eng::CharacterController>()) cc->SetRadius(Range(0.2f, 1));
                break;
            case 9: {
                // The parent is drawn without comparing it to o, so SetParent can be asked to hang
                // an object under itself or under its own child.
                eng::Object* p = RandomObject();
                o->transform().SetParent(p && Pick(3) ? &p->transform() : nullptr, Pick(2));
                break;
            }
            case 10: {
                // Where the ray lands does not matter. The query runs in the middle of a moment,
                // perhaps right after another change, and reading the collider follows whatever
                // the hit refers to.
                eng::RaycastHit hit;
                eng::Physics::Raycast(RandomPoint(), {0, -1, 0}, hit, 20);
                (void)hit.collider();
                break;
            }
            case 11: if (Pick(3) == 0) MakeSomething(); break;
            case 12:
                if (auto* rb = o->GetComponent<eng::Rigidbody>()) rb->SetVelocity({Range(-10, 10), Range(-10, 10), Range(-10, 10)});
                break;
            case 13: o->transform().SetLocalScale(eng::Vector3(Range(0.2f, 2))); break;
            case 14:
                if (o->GetComponent<eng::Rigidbody>()) {
                    eng::Joint* j = Pick(2) ? static_cast<eng::Joint*>(o->AddComponent<eng::HingeJoint>())
                                            : static_cast<eng::Joint*>(o->AddComponent<eng::FixedJoint>());
                    eng::Object* p = RandomObject();
                    // A null body is a valid draw here: the chosen object may be gone or have
                    // none. It may also be o itself.
                    j->SetConnectedBody(p ? p->GetComponent<eng::Rigidbody>() : nullptr);
                }
                break;
            case 16:
                // Skipped while a moment runs under o, since its handler would return into a
                // deleted object. Nothing reads o after this: the next pass chooses anew.
                if (Pick(3) == 0 && chaos::RunningMoment::NoneRunsUnder(*o)) eng::Engine::Current()->DestroyImmediate(o);
                break;
            case 17:
                if (auto* m = o->GetComponent<eng::MeshCollider>()) RandomTriangles(*m);
                break;
            case 18:
                if (auto* sc = o->GetComponent<eng::SplineCollider>()) {
                    if (auto* s = o->GetComponent<eng::spline::SplineComputer>(); s && Pick(2)) RandomSpline(*s);
                    if (Pick(3) == 0) {
                        eng::Object* p = RandomObject();
                        // The curve may belong to another object, which can be destroyed later
                        // while this collider still refers to it. The fields are set first, so
                        // Rebuild works from the new curve and width.
                        sc->m_Spline = p ? p->GetComponent<eng::spline::SplineComputer>() : nullptr;
                    }
                    sc->m_Width = Range(0, 6);
                    sc->Rebuild();
                }
                break;
            case 19:
                o->SetLayer(Pick(4) == 0 ? Pick(32) : 0);
                if (auto* cc = o->GetComponent<eng::CharacterController>()) {
                    cc->SetDetectCollisions(Pick(3) != 0);
                    cc->SetPassesThroughControllers(Pick(2));
                    // Drawn independently of the radius, so a height of 0.5 can meet a radius of 1
                    // from case 8, less than the two round ends need.
                    cc->SetHeight(Range(0.5f, 3));
                    cc->SetCenter({0, Range(0, 2), 0});
                    cc->SetStepOffset(Range(0, 1));
                    cc->SetSlopeLimit(Range(0, 90));
                }
                if (auto* rb = o->GetComponent<eng::Rigidbody>()) {
                    rb->SetMass(Range(0.01f, 10));
                    rb->SetUseGravity(Pick(2));
                    rb->SetFreezeRotation(Pick(2));
                    constexpr eng::ForceMode kModes[] = {eng::ForceMode::Force, eng::ForceMode::Acceleration,
                                                         eng::ForceMode::Impulse, eng::ForceMode::VelocityChange};
                    rb->AddForce({Range(-50, 50), Range(-50, 50), Range(-50, 50)}, kModes[Pick(4)]);
                }
                break;
            case 15:
                if (auto* j = o->GetComponent<eng::Joint>()) {
                    eng::Object* p = RandomObject();
                    if (Pick(3) == 0) eng::Destroy(j);
                    else j->SetConnectedBody(p ? p->GetComponent<eng::Rigidbody>() : nullptr);
                }
                break;
        }
    }
}

// Turns each physics moment into a call of RandomChanges on its own object, with the object it
// touched as the other one.
class Reactor : public eng::Behaviour {
    SR_COMPONENT_NAMED(Reactor, eng::Behaviour, "PhysicsChaosReactor")
public:
    void OnTriggerEnter(eng::Collider& c) override { RandomChanges(gameObject(), &c.gameObject()); }
    void OnTriggerStay(eng::Collider& c) override { RandomChanges(gameObject(), &c.gameObject()); }
    void OnTriggerExit(eng::Collider& c) override { RandomChanges(gameObject(), &c.gameObject()); }
    void OnCollisionEnter(const eng::Collision& c) override {
        // A collision can come without a collider, hence the null check; the trigger moments get a
        // reference and need none.
        eng::Collider* col = c.collider();
        RandomChanges(gameObject(), col ? &col->gameObject() : nullptr);
    }
    void OnControllerColliderHit(const eng::ControllerColliderHit& h) override {
        eng::Collider* col = h.collider();
        RandomChanges(gameObject(), col ? &col->gameObject() : nullptr);
    }
    void FixedUpdate() override {
        // The steady downward part presses the controller towards the floor, so hits keep coming
        // even when the sideways part is small.
        if (auto* cc = GetComponent<eng::CharacterController>(); cc && cc->enabled())
            cc->Move(eng::Vector3(Range(-0.3f, 0.3f), -0.2f, Range(-0.3f, 0.3f)));
        // With no other object given, the change goes to a random one, so things that touch
        // nothing are changed too.
        if (Pick(30) == 0) RandomChanges(gameObject(), nullptr);
    }
};

void MakeSomething() {
    // Checked before adding, so the list can reach 81 entries and no more. Destroyed objects count
    // until they are pruned.
    if (g_Objects.size() > 80) return;
    eng::Object* o = eng::NewObject("thing");
    o->transform().SetPosition(RandomPoint());
    switch (Pick(6)) {
        case 5:
            // The curve and its points go on first, so the collider is added to an object that
            // already has them.
            RandomSpline(*o->AddComponent<eng::spline::SplineComputer>());
            o->AddComponent<eng::SplineCollider>();
            break;
        case 4: RandomTriangles(*o->AddComponent<eng::MeshCollider>()); break;
        case 0: o->AddComponent<eng::SphereCollider>()->SetRadius(Range(0.2f, 1)); break;
        case 1: o->AddComponent<eng::BoxCollider>()->SetSize({Range(0.2f, 2), Range(0.2f, 2), Range(0.2f, 2)}); break;
        case 2: o->AddComponent<eng::CapsuleCollider>(); break;
        case 3: {
            auto* cc = o->AddComponent<eng::CharacterController>();
            cc->SetRadius(0.5f);
            cc->SetHeight(2);
            break;
        }
    }
    if (auto* c = o->GetComponent<eng::Collider>(); c && Pick(3) == 0) c->SetIsTrigger(true);
    if (!o->GetComponent<eng::CharacterController>() && Pick(2)) o->AddComponent<eng::Rigidbody>();
    o->AddComponent<Reactor>();
    g_Objects.push_back(eng::Ref<eng::Object>(o));
}

// Checks each body that is in the world against its collider list. A collider of a child object
// counts as a failure, even under a parent with a body.
void CheckBodies() {
    for (const auto& r : g_Objects) {
        eng::Object* o = r.Get();
        auto* rb = o ? o->GetComponent<eng::Rigidbody>() : nullptr;
        if (!rb || !rb->IsInWorld()) continue;
        for (eng::Collider* c : rb->colliders()) {
            // Leaves only this function on failure, before the null pointer is used; the test's
            // loops then stop through HasFailure.
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(&c->gameObject(), o);
            EXPECT_TRUE(c->IsInWorld());
            EXPECT_FALSE(c->isTrigger());
        }
    }
}

TEST(PhysicsChaos, RandomChangesFromContactMomentsKeepBodiesMadeOfLiveColliders) {
    eng::Log::SetEcho(false);
    for (int seed = 1; seed <= 100 && !HasFailure(); ++seed) {
        // Seeding per round makes a failure repeatable from the seed number alone.
        chaos::Seed(static_cast<unsigned>(seed));
        g_Objects.clear();
        {
            eng::Engine e;
            e.time().fixedDeltaTime = 0.02f;
            eng::Object* floor = e.CreateObject("floor");
            floor->transform().SetPosition({0, -0.5f, 0});
            floor->AddComponent<eng::BoxCollider>()->SetSize({20, 1, 20});
            for (int i = 0; i < 25; ++i) MakeSomething();
            for (int f = 0; f < 200 && !HasFailure(); ++f) {
                e.Step(0.02f);
                chaos::ForgetDestroyed(g_Objects);
                CheckBodies();
                // Runs at most once, as both loops end after a failure, and names the round and
                // frame to replay.
                if (HasFailure()) ADD_FAILURE() << "seed " << seed << ", frame " << f;
                // Ten additions over the 200 frames make up for what the changes destroy.
                if (f % 20 == 0) MakeSomething();
            }
        }
    }
    // The list outlives each round's engine, so the last round's Refs are dropped here; earlier
    // ones go at the start of the next round.
    g_Objects.clear();
    eng::Log::SetEcho(true);
}

}  // namespace
