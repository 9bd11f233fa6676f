// Contact moments after the step: trigger enter/stay/exit for each kind of
// mover, collision enter, and callbacks that destroy or deactivate objects.
#include <algorithm>

#include "PhysicsFixture.h"
#include "platform/physics/Joint.h"

namespace physics_test {
namespace {

using eng::Vector3;

class Counter : public eng::Behaviour {
    SR_COMPONENT_NAMED(Counter, eng::Behaviour, "PhysicsTestCounter")
public:
    int enter = 0, stay = 0, exit = 0, collisions = 0;
    std::string lastOther;
    eng::Collision lastCollision;
    // Optional reactions, for the destruction cases.
    bool destroySelfOnEnter = false;
    bool deactivateOtherOnEnter = false;
    bool destroyOtherOnEnter = false;
    // Optional: every moment, as "Self moment Other", and "Self reacts" after a reaction.
    std::vector<std::string>* trace = nullptr;
    void OnTriggerEnter(eng::Collider& other) override {
        ++enter;
        lastOther = other.name();
        Note("enter", other.name());
        const bool reacts = destroySelfOnEnter || deactivateOtherOnEnter || destroyOtherOnEnter;
        if (destroySelfOnEnter) eng::Destroy(&gameObject());
        if (deactivateOtherOnEnter) other.gameObject().SetActive(false);
        if (destroyOtherOnEnter) eng::Destroy(&other.gameObject());
        if (reacts) Note("reacts", "");
    }
    void OnTriggerStay(eng::Collider& other) override {
        ++stay;
        lastOther = other.name();
        Note("stay", other.name());
    }
    void OnTriggerExit(eng::Collider& other) override {
        ++exit;
        lastOther = other.name();
        Note("exit", other.name());
    }
    void OnCollisionEnter(const eng::Collision& c) override {
        ++collisions;
        lastCollision = c;
        lastOther = c.gameObject() ? c.gameObject()->name() : "";
        Note("collision", lastOther);
    }

private:
    void Note(const std::string& moment, const std::string& other) {
        if (trace) trace->push_back(name() + " " + moment + (other.empty() ? "" : " " + other));
    }
};

class Contacts : public PhysicsFixture {
protected:
    // A trigger box 2 units deep along z, centred at z = 5.
    Counter* Zone() {
        eng::Object* zone = Box("Zone", {0, 1, 5}, {6, 2, 2}, "Jumper", true);
        return zone->AddComponent<Counter>();
    }
};

// Each mover (radius 0.5) crosses the 2-unit zone once at 5 units per second:
// 3 units, 0.6 s or 30 steps, with part of it inside, then it leaves.
TEST_F(Contacts, TriggerSendsEnterOnceStayWhileInsideAndExitOnceToBothSides) {
    enum class Mover { Controller, DynamicBody, KinematicBody };
    const struct {
        const char* name;
        Mover mover;
    } cases[] = {{"character controller", Mover::Controller},
                 {"dynamic rigid body", Mover::DynamicBody},
                 {"kinematic rigid body", Mover::KinematicBody}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine e;
        eng::Object* zoneObj = e.CreateObject("Zone");
        zoneObj->transform().SetPosition({0, 1, 5});
        auto* zb = zoneObj->AddComponent<eng::BoxCollider>();
        zb->SetSize({6, 2, 2});
        zb->SetIsTrigger(true);
        auto* zone = zoneObj->AddComponent<Counter>();

        eng::Object* mover = e.CreateObject("Mover");
        mover->transform().SetPosition({0, 0, 0});
        auto* self = mover->AddComponent<Counter>();
        eng::CharacterController* cc = nullptr;
        eng::Rigidbody* rb = nullptr;
        if (c.mover == Mover::Controller) {
            cc = mover->AddComponent<eng::CharacterController>();
            cc->SetCenter({0, 1, 0});
        } else {
            mover->transform().SetPosition({0, 1, 0});
            mover->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
            rb = mover->AddComponent<eng::Rigidbody>();
            rb->SetUseGravity(false);
            rb->SetIsKinematic(c.mover == Mover::KinematicBody);
            if (c.mover == Mover::DynamicBody) rb->SetVelocity({0, 0, 5});
        }
        for (int i = 0; i < 100; ++i) {
            if (cc) cc->Move(Vector3(0, 0, 5) * kDt);
            if (c.mover == Mover::KinematicBody) rb->MovePosition(mover->transform().position() + Vector3(0, 0, 5) * kDt);
            e.Step(kDt);
        }
        ASSERT_GT(mover->transform().position().z, 8.0f);
        for (Counter* side : {zone, self}) {
            EXPECT_EQ(side->enter, 1);
            EXPECT_EQ(side->exit, 1);
            EXPECT_NEAR(side->stay, 29, 1);
        }
        EXPECT_EQ(zone->lastOther, "Mover");
        EXPECT_EQ(self->lastOther, "Zone");
    }
}

TEST_F(Contacts, AControllerStandingStillInAMovingTriggerStillGetsItsMoments) {
    Floor();
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    auto* self = cc->gameObject().AddComponent<Counter>();
    eng::Object* zone = Box("Sweeper", {0, 1, -5}, {4, 2, 1}, "Barrier", true);
    zone->AddComponent<eng::Rigidbody>()->SetIsKinematic(true);
    for (int i = 0; i < 50; ++i) {
        zone->transform().SetPosition(zone->transform().position() + Vector3(0, 0, 10) * kDt);
        engine.Step(kDt);
    }
    EXPECT_EQ(self->enter, 1);
    EXPECT_EQ(self->exit, 1);
}

// A tower: controllers stacked on a carrier that moves them (none moves
// itself), all in one cell of the controller grid. Each still meets the
// trigger it is carried through, once in and once out.
TEST_F(Contacts, ControllersCarriedInATowerThroughATriggerEachGetTheirMoments) {
    Box("Gate", {0, 6, 5}, {6, 14, 2}, "Barrier", true);
    eng::Object* carrier = engine.CreateObject("Carrier");
    std::vector<Counter*> stacked;
    for (int i = 0; i < 6; ++i) {
        auto* cc = Controller("Stacked" + std::to_string(i), {0, 2.0f * static_cast<float>(i), 0});
        cc->transform().SetParent(&carrier->transform());
        stacked.push_back(cc->gameObject().AddComponent<Counter>());
    }
    for (int i = 0; i < 100; ++i) {
        carrier->transform().SetPosition(carrier->transform().position() + Vector3(0, 0, 5) * kDt);
        engine.Step(kDt);
    }
    for (size_t i = 0; i < stacked.size(); ++i) {
        EXPECT_EQ(stacked[i]->enter, 1) << "bot " << i;
        EXPECT_EQ(stacked[i]->exit, 1) << "bot " << i;
        EXPECT_EQ(stacked[i]->lastOther, "Gate") << "bot " << i;
    }
}

TEST_F(Contacts, StaticCollidersNeverTriggerEachOther) {
    Counter* zone = Zone();
    Box("Crate", {0, 1, 5}, {1, 1, 1});
    Frames(5);
    EXPECT_EQ(zone->enter, 0);
}

TEST_F(Contacts, DestroyingTheMoverInsideItsEnterIsSafeAndSendsNothingMore) {
    Counter* zone = Zone();
    auto* cc = Controller("Bot", {0, 0, 0});
    auto* self = cc->gameObject().AddComponent<Counter>();
    self->destroySelfOnEnter = true;
    eng::Ref<eng::CharacterController> bot(cc);
    for (int i = 0; i < 60 && bot; ++i) {
        bot->Move(Vector3(0, 0, 5) * kDt);
        engine.Step(kDt);
    }
    EXPECT_FALSE(bot) << "the bot was not destroyed";
    Frames(5);
    EXPECT_EQ(zone->enter, 1);
    EXPECT_EQ(zone->exit, 0) << "exit with a destroyed collider";
}

TEST_F(Contacts, TriggerDestroyingWhatEntersIsSafeForBothSides) {
    Counter* zone = Zone();
    zone->destroyOtherOnEnter = true;
    std::vector<eng::Ref<eng::CharacterController>> bots;
    for (int i = 0; i < 4; ++i) bots.emplace_back(Controller("Bot" + std::to_string(i), {i - 1.5f, 0, 0}));
    for (int f = 0; f < 60; ++f) {
        for (auto& b : bots)
            if (b) b->Move(Vector3(0, 0, 5) * kDt);
        engine.Step(kDt);
    }
    for (auto& b : bots) EXPECT_FALSE(b);
    EXPECT_EQ(zone->enter, 4);
    EXPECT_EQ(zone->exit, 0);
}

TEST_F(Contacts, DeactivatingTheMoverSendsExitToTheTriggerOnly) {
    Counter* zone = Zone();
    zone->deactivateOtherOnEnter = true;
    auto* cc = Controller("Bot", {0, 0, 0});
    auto* self = cc->gameObject().AddComponent<Counter>();
    for (int i = 0; i < 60; ++i) {
        if (cc->gameObject().activeInHierarchy()) cc->Move(Vector3(0, 0, 5) * kDt);
        engine.Step(kDt);
    }
    EXPECT_FALSE(cc->gameObject().activeInHierarchy());
    EXPECT_EQ(zone->enter, 1);
    EXPECT_EQ(zone->exit, 1);
    EXPECT_EQ(self->exit, 0) << "a behaviour on an inactive object was called";
}

// Two triggers in one place, so the mover enters both in the same step, and a
// reaction to the first enter. A destroyed object lives on until the end of
// the frame, but after the reaction nothing goes out for it but the rest of
// the enter under way (the pair met: its other side hears of it, whichever
// side was called first): no other pair in the same step, nothing in the
// frame's later steps. A deactivated one owes an exit to each trigger it had
// been told it entered, and nothing else.
TEST_F(Contacts, NothingFollowsAReactionToAnEnterButTheExitsADeactivatedMoverOwes) {
    enum class Reaction { DestroySelf, DestroyOther, DeactivateOther };
    const struct {
        const char* name;
        Reaction reaction;
    } reactions[] = {{"the mover destroys itself", Reaction::DestroySelf},
                     {"the trigger destroys the mover", Reaction::DestroyOther},
                     {"the trigger deactivates the mover", Reaction::DeactivateOther}};
    for (const auto& r : reactions)
        for (int steps : {1, 5})
            for (bool controller : {true, false}) {
                SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(steps) + " steps a frame, " +
                             (controller ? "controller" : "dynamic body"));
                eng::Engine e;
                std::vector<std::string> trace;
                std::vector<Counter*> zones;
                for (const char* name : {"Zone1", "Zone2"}) {
                    eng::Object* z = e.CreateObject(name);
                    z->transform().SetPosition({0, 1, 5});
                    auto* box = z->AddComponent<eng::BoxCollider>();
                    box->SetSize({6, 2, 2});
                    box->SetIsTrigger(true);
                    zones.push_back(z->AddComponent<Counter>());
                    zones.back()->trace = &trace;
                }
                zones[0]->destroyOtherOnEnter = r.reaction == Reaction::DestroyOther;
                zones[0]->deactivateOtherOnEnter = r.reaction == Reaction::DeactivateOther;

                eng::Object* mover = e.CreateObject("Mover");
                auto* self = mover->AddComponent<Counter>();
                self->trace = &trace;
                self->destroySelfOnEnter = r.reaction == Reaction::DestroySelf;
                eng::CharacterController* cc = nullptr;
                if (controller) {
                    cc = mover->AddComponent<eng::CharacterController>();
                    cc->SetCenter({0, 1, 0});
                } else {
                    mover->transform().SetPosition({0, 1, 0});
                    mover->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
                    auto* rb = mover->AddComponent<eng::Rigidbody>();
                    rb->SetUseGravity(false);
                    rb->SetVelocity({0, 0, 5});
                }
                eng::Ref<eng::Object> alive(mover);
                const float frame = static_cast<float>(steps) * kDt;
                for (int i = 0; i < 150 / steps; ++i) {
                    if (cc && alive && alive->activeInHierarchy()) cc->Move(Vector3(0, 0, 5) * frame);
                    e.Step(frame);
                }

                const auto reaction = std::find_if(trace.begin(), trace.end(), [](const std::string& t) {
                    return t.ends_with(" reacts");
                });
                ASSERT_NE(reaction, trace.end()) << "no reaction";
                std::vector<std::string> owed;
                if (r.reaction == Reaction::DeactivateOther)
                    for (auto it = trace.begin(); it != reaction; ++it)
                        if (it->ends_with(" enter Mover")) owed.push_back(it->substr(0, it->find(' ')) + " exit Mover");
                ASSERT_NE(reaction, trace.begin());
                if (r.reaction != Reaction::DeactivateOther) {
                    // "A enter B" just before "A reacts": B's side of that enter, unless it came first.
                    const std::string& met = *(reaction - 1);
                    const std::string a = met.substr(0, met.find(' ')), b = met.substr(met.rfind(' ') + 1);
                    const std::string otherSide = b + " enter " + a;
                    if (std::find(trace.begin(), reaction, otherSide) == reaction) owed.push_back(otherSide);
                }
                std::vector<std::string> after(reaction + 1, trace.end());
                std::sort(owed.begin(), owed.end());
                std::sort(after.begin(), after.end());
                EXPECT_EQ(after, owed);
                EXPECT_NE(std::find(owed.begin(), owed.end(), "Zone1 exit Mover") == owed.end(),
                          r.reaction == Reaction::DeactivateOther)
                    << "the trigger that deactivated the mover is owed its exit";
            }
}

TEST_F(Contacts, CollisionEnterReachesBothSidesOnceWithTheContactPoint) {
    eng::Object* floor = Floor("Ground");
    auto* floorCounter = floor->AddComponent<Counter>();
    eng::Object* ball = engine.CreateObject("Ball");
    ball->transform().SetPosition({1, 3, 2});
    ball->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
    ball->AddComponent<eng::Rigidbody>();
    auto* ballCounter = ball->AddComponent<Counter>();
    Frames(150);
    EXPECT_EQ(ballCounter->collisions, 1);
    EXPECT_EQ(floorCounter->collisions, 1);
    EXPECT_EQ(ballCounter->lastOther, "Floor");
    EXPECT_EQ(floorCounter->lastOther, "Ball");
    const eng::Collision& hit = ballCounter->lastCollision;
    EXPECT_NEAR(hit.point.y, 0.0f, 0.05f);
    EXPECT_NEAR(hit.point.x, 1.0f, 0.05f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f) << "normal should point at the receiver";
    EXPECT_NEAR(floorCounter->lastCollision.normal.y, -1.0f, 1e-3f);
    EXPECT_GT(hit.relativeVelocity.y, 1.0f) << "the floor rises towards the falling ball";
    EXPECT_EQ(floorCounter->lastCollision.rigidbody(), ball->GetComponent<eng::Rigidbody>());
    // At rest on the floor afterwards.
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.05f);
}

// A contact that never ends is entered once. A body rolling or sliding on the
// floor hovers a hair above it for a step now and then; that is not a new
// touch. One thrown up off the floor lands on it anew.
TEST_F(Contacts, ABodyThatStaysOnTheFloorEntersItOnce) {
    const struct {
        const char* name;
        bool box;
        Vector3 velocity;
        bool thrownUp;  // at step 100
        int enters;
    } cases[] = {{"resting box", true, {0, 0, 0}, false, 1},
                 {"sliding box", true, {8, 0, 3}, false, 1},
                 {"rolling ball", false, {6, 0, 0}, false, 1},
                 {"resting ball", false, {0, 0, 0}, false, 1},
                 {"ball thrown up", false, {0, 0, 0}, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine e;
        eng::Object* floor = e.CreateObject("Floor");
        floor->transform().SetPosition({0, -0.5f, 0});
        floor->AddComponent<eng::BoxCollider>()->SetSize({400, 1, 400});
        auto* floorCounter = floor->AddComponent<Counter>();
        eng::Object* body = e.CreateObject("Body");
        body->transform().SetPosition({0, 0.6f, 0});
        if (c.box)
            body->AddComponent<eng::BoxCollider>()->SetSize({1, 1, 1});
        else
            body->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
        auto* rb = body->AddComponent<eng::Rigidbody>();
        rb->SetVelocity(c.velocity);
        auto* bodyCounter = body->AddComponent<Counter>();
        for (int i = 0; i < 300; ++i) {
            if (c.thrownUp && i == 100) rb->SetVelocity({0, 5, 0});
            e.Step(kDt);
        }
        EXPECT_NEAR(body->transform().position().y, 0.5f, 0.05f) << "left the floor";
        EXPECT_EQ(bodyCounter->collisions, c.enters);
        EXPECT_EQ(floorCounter->collisions, c.enters);
    }
}

TEST_F(Contacts, ObjectsKeptAcrossLoadsCarryTheirColliderIntoTheirNewScene) {
    Counter* zone = Zone();
    eng::Object* ball = engine.CreateObject("Kept");
    ball->transform().SetPosition({0, 1, 5});
    ball->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
    ball->AddComponent<eng::Rigidbody>()->SetUseGravity(false);
    Frames(2);
    EXPECT_EQ(zone->enter, 1);
    engine.DontDestroyOnLoad(ball);
    Frames(2);
    // It now lives in another world: the zone no longer sees it, and the
    // collider is found there.
    EXPECT_EQ(zone->exit, 1);
    eng::PhysicsWorld* kept = eng::PhysicsWorld::Find(engine.dontDestroyScene());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->colliderCount(), 1u);
}

// Objects kept across loads keep their physics in their new scene: colliders,
// bodies and joints alike, whether or not a physics step came between
// DontDestroyOnLoad and the load (the old scene's world goes with the load).
TEST_F(Contacts, ObjectsKeptAcrossLoadsKeepTheirCollidersBodiesAndJoints) {
    enum class When { LoadInTheSameFrame, LoadAfterSomeSteps, NoLoad };
    const struct {
        const char* name;
        When when;
    } cases[] = {{"loaded in the frame they were kept", When::LoadInTheSameFrame},
                 {"loaded a few steps after", When::LoadAfterSomeSteps},
                 {"kept, no load", When::NoLoad}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine e;
        e.RegisterSceneBuilder("A", [](eng::Scene&) {});
        e.RegisterSceneBuilder("B", [](eng::Scene&) {});
        e.SetBuildList({{"A", ""}, {"B", ""}});
        e.LoadSceneNow(0);
        eng::Object* wall = e.CreateObject("KeptWall");
        wall->transform().SetPosition({3, 1, 5});
        wall->AddComponent<eng::BoxCollider>();
        // A weight held up by a joint to the world: it falls if the joint is lost.
        eng::Object* weight = e.CreateObject("KeptWeight");
        weight->transform().SetPosition({0, 1, 5});
        weight->AddComponent<eng::BoxCollider>();
        weight->AddComponent<eng::Rigidbody>();
        auto* joint = weight->AddComponent<eng::FixedJoint>();
        e.DontDestroyOnLoad(wall);
        e.DontDestroyOnLoad(weight);
        if (c.when == When::LoadAfterSomeSteps)
            for (int i = 0; i < 3; ++i) e.Step(kDt);
        if (c.when != When::NoLoad) e.LoadScene(1);
        e.Step(0.001f);  // shorter than a physics step: none comes before the load
        for (int i = 0; i < 30; ++i) e.Step(kDt);

        EXPECT_TRUE(joint->IsActive());
        EXPECT_NEAR(weight->transform().position().y, 1.0f, 0.05f) << "the joint no longer holds it";
        for (eng::Object* kept : {wall, weight}) {
            eng::RaycastHit hit;
            const Vector3 from = kept->transform().position() - Vector3(0, 0, 10);
            EXPECT_TRUE(eng::Physics::Raycast(from, {0, 0, 1}, hit, 20.0f) && hit.gameObject() == kept)
                << kept->name() << " is not seen";
        }
    }
}

}  // namespace
}  // namespace physics_test
