// The character controller's move and slide: ground, walls, edges, ledges,
// slopes, other controllers, hits and repeatability.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include <LinearMath/btAlignedAllocator.h>

#include "PhysicsFixture.h"
#include "platform/physics/MeshCollider.h"

namespace physics_test {
namespace {

using eng::Vector3;

// Records the tag of every collider the controller reports, in order.
class HitRecorder : public eng::Behaviour {
    SR_COMPONENT_NAMED(HitRecorder, eng::Behaviour, "PhysicsTestHitRecorder")
public:
    std::vector<std::string> tags;
    std::vector<Vector3> normals;
    std::string lastTag;
    void OnControllerColliderHit(const eng::ControllerColliderHit& hit) override {
        ASSERT_NE(hit.gameObject(), nullptr);
        ASSERT_EQ(hit.controller(), GetComponent<eng::CharacterController>());
        tags.push_back(hit.gameObject()->tag());
        normals.push_back(hit.normal);
        lastTag = hit.gameObject()->tag();
    }
};

// Moves its controller 0.1 units along x in every physics step.
class StepsAlong : public eng::Behaviour {
    SR_COMPONENT_NAMED(StepsAlong, eng::Behaviour, "PhysicsTestStepsAlong")
public:
    void FixedUpdate() override { GetComponent<eng::CharacterController>()->Move({0.1f, 0, 0}); }
};

class ControllerMoves : public PhysicsFixture {
protected:
    // A heavy ball flying at 20 units a second along +z, without gravity.
    eng::Object* LaunchBall(const Vector3& from) {
        eng::Object* ball = engine.CreateObject("Ball");
        ball->transform().SetPosition(from);
        ball->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
        auto* rb = ball->AddComponent<eng::Rigidbody>();
        rb->SetMass(50);
        rb->SetUseGravity(false);
        rb->SetVelocity({0, 0, 20});
        return ball;
    }
};

TEST_F(ControllerMoves, LandsOnAFloorAndReportsGrounded) {
    Floor();
    auto* cc = Controller("Bot", {0, 3, 0});
    Walk(*cc, {0, 0, 0}, 60);
    EXPECT_TRUE(cc->isGrounded());
    EXPECT_TRUE(eng::HasFlag(cc->collisionFlags(), eng::CollisionFlags::Below));
    // Resting on the floor, kept off it by the skin only.
    EXPECT_NEAR(cc->transform().position().y, cc->skinWidth(), 0.01f);
    // Standing still keeps it there, frame after frame.
    Walk(*cc, {0, 0, 0}, 30);
    EXPECT_TRUE(cc->isGrounded());
    EXPECT_NEAR(cc->transform().position().y, cc->skinWidth(), 0.01f);
}

// A move made in a physics step is measured over that step, not the frame:
// its velocity was the displacement over the frame's time.
TEST_F(ControllerMoves, AMoveInAPhysicsStepHasTheVelocityOfThatStep) {
    auto* cc = Controller("Bot", {0, 10, 0});
    cc->gameObject().AddComponent<StepsAlong>();
    engine.Step(1.0f / 60.0f);
    engine.Step(0.05f);  // two physics steps of 0.02 s in a frame of 0.05 s
    EXPECT_NEAR(cc->velocity().x, 0.1f / 0.02f, 1e-3f);
}

TEST_F(ControllerMoves, IsNotGroundedInTheAir) {
    Floor();
    auto* cc = Controller("Bot", {0, 10, 0});
    Walk(*cc, {0, 0, 0}, 3);
    EXPECT_FALSE(cc->isGrounded());
    EXPECT_LT(cc->transform().position().y, 10.0f);
}

// Grounded tells of the ground the last move touched. A controller lifted off
// it by something else (its parent carrying it up, a placement by hand) is in
// the air until a move of its own lands again; one slid along the ground or
// pressed into it keeps the ground.
TEST_F(ControllerMoves, OneLiftedOffItsGroundByHandIsNoLongerGrounded) {
    struct Case {
        const char* name;
        Vector3 shift;  // applied by hand after landing
        bool byParent;
        bool grounded;
    };
    float x = 0;
    for (const Case& c : {Case{"carried up by its parent", {0, 10, 0}, true, false},
                          Case{"set 10 higher", {0, 10, 0}, false, false},
                          Case{"set a hair higher, within the skin", {0, 0.01f, 0}, false, true},
                          Case{"slid sideways", {3, 0, 3}, false, true},
                          Case{"carried sideways by its parent", {3, 0, 3}, true, true},
                          Case{"pressed into the floor", {0, -0.05f, 0}, false, true}}) {
        x += 100;  // each case on a floor of its own
        Floor("Platform", {40, 1, 40}, {x, -0.5f, 0});
        eng::Object* carrier = engine.CreateObject("Carrier");
        carrier->transform().SetPosition({x, 0, 0});
        auto* cc = Controller("Bot", {x, 3, 0});
        cc->transform().SetParent(&carrier->transform(), true);
        m_Fall = 0;
        Walk(*cc, {0, 0, 0}, 60);
        ASSERT_TRUE(cc->isGrounded()) << c.name;
        eng::Transform& moved = c.byParent ? carrier->transform() : cc->transform();
        moved.SetPosition(moved.position() + c.shift);
        Frames(1);
        EXPECT_EQ(cc->isGrounded(), c.grounded) << c.name;
        // A move of its own finds out again where the ground is.
        Walk(*cc, {0, 0, 0}, 60);
        EXPECT_TRUE(cc->isGrounded()) << c.name << ": landed again";
    }
}

TEST_F(ControllerMoves, SlidesAlongAWallInsteadOfStopping) {
    Floor();
    // A wall whose face is at x = 2, running along z.
    Box("Wall", {2.5f, 2, 0}, {1, 4, 40}, "Wall");
    auto* cc = Controller("Bot", {0, 0.05f, -10});
    Walk(*cc, {0, 0, 0}, 5);
    // Half into the wall, half along it: 10 units per second each way for 2 s.
    Walk(*cc, {10, 0, 10}, 100);
    const Vector3 p = cc->transform().position();
    EXPECT_LE(p.x, 2.0f - 0.5f + 1e-3f) << "went into the wall";
    EXPECT_GT(p.x, 1.3f) << "did not reach the wall";
    EXPECT_NEAR(p.z, -10 + 20.0f, 0.5f) << "the part along the wall was lost";
    EXPECT_TRUE(cc->isGrounded());
}

TEST_F(ControllerMoves, DoesNotPassThroughAThinWallAtSpeed) {
    Floor();
    Box("Wall", {0, 2, 5}, {10, 4, 0.05f}, "Wall");
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    Walk(*cc, {0, 0, 0}, 5);
    Walk(*cc, {0, 0, 150}, 20);  // 3 units per frame against a 5 cm wall
    EXPECT_LT(cc->transform().position().z, 5.0f);
}

TEST_F(ControllerMoves, FallsOffTheEdgeOfAPlatform) {
    // A platform ending at z = 5.
    Floor("Platform", {10, 1, 10}, {0, -0.5f, 0});
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    Walk(*cc, {0, 0, 0}, 5);
    ASSERT_TRUE(cc->isGrounded());
    Walk(*cc, {0, 0, 10}, 60);
    EXPECT_FALSE(cc->isGrounded());
    EXPECT_LT(cc->transform().position().y, -1.0f);
    EXPECT_GT(cc->transform().position().z, 5.5f);
}

TEST_F(ControllerMoves, ReportsTheTagOfTheColliderItHits) {
    Floor("Platform");
    Box("Barrier", {0, 1, 3}, {4, 2, 1}, "Barrier");
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    auto* rec = cc->gameObject().AddComponent<HitRecorder>();
    Walk(*cc, {0, 0, 0}, 3);
    EXPECT_EQ(rec->lastTag, "Platform");
    rec->tags.clear();
    Walk(*cc, {0, 0, 10}, 30);
    // Against the barrier while on the platform: the side hit comes first and
    // the ground hit last, every frame.
    ASSERT_FALSE(rec->tags.empty());
    EXPECT_NE(std::find(rec->tags.begin(), rec->tags.end(), "Barrier"), rec->tags.end());
    EXPECT_EQ(rec->lastTag, "Platform");
    EXPECT_LT(cc->transform().position().z, 2.5f - 0.5f + 1e-3f);
}

// On its first hit, moves another controller, whose own move meets other
// colliders: the hits of the first move must not be taken over by the second.
class MovesAnotherOnHit : public eng::Behaviour {
    SR_COMPONENT_NAMED(MovesAnotherOnHit, eng::Behaviour, "PhysicsTestMovesAnotherOnHit")
public:
    eng::CharacterController* other = nullptr;
    void OnControllerColliderHit(const eng::ControllerColliderHit&) override {
        if (eng::CharacterController* o = std::exchange(other, nullptr)) o->Move({0.5f, -0.1f, 0});
    }
};

TEST_F(ControllerMoves, HitsOfAMoveAllArriveWhenACallbackMovesAnotherController) {
    Floor("Platform");
    Box("Wall", {0, 1, 1.2f}, {4, 2, 0.2f}, "Wall");
    // The other controller stands far off, on a floor and beside a block of its own.
    Floor("OtherFloor", {4, 1, 4}, {40, -0.5f, 0});
    Box("Block", {40.9f, 1, 0}, {0.2f, 2, 2}, "Block");
    auto* other = Controller("Other", {40, 0.02f, 0});
    auto* otherRec = other->gameObject().AddComponent<HitRecorder>();
    auto* cc = Controller("Bot", {0, 0.02f, 0});
    Walk(*cc, {0, 0, 0}, 3);
    auto* rec = cc->gameObject().AddComponent<HitRecorder>();
    cc->gameObject().AddComponent<MovesAnotherOnHit>()->other = other;
    cc->Move({0, -0.1f, 1});  // into the wall, pressing on the floor
    EXPECT_EQ(rec->tags, (std::vector<std::string>{"Wall", "Platform"}));
    EXPECT_EQ(otherRec->tags, (std::vector<std::string>{"Block", "OtherFloor"}));
}

// On its first hit, adds a recorder to its own object.
class AddsARecorderOnHit : public eng::Behaviour {
    SR_COMPONENT_NAMED(AddsARecorderOnHit, eng::Behaviour, "PhysicsTestAddsARecorderOnHit")
public:
    HitRecorder* added = nullptr;
    void OnControllerColliderHit(const eng::ControllerColliderHit&) override {
        if (!added) added = gameObject().AddComponent<HitRecorder>();
    }
};

// The controller remembers which of its object's components take hits; the
// behaviours that take them must still be those of the object at each hit.
TEST_F(ControllerMoves, HitsReachTheBehavioursTheObjectHasAtEachHit) {
    Floor("Platform");
    Box("Wall", {0, 1, 1.2f}, {4, 2, 0.2f}, "Wall");
    auto* cc = Controller("Bot", {0, 0.02f, 0});
    Walk(*cc, {0, 0, 0}, 3);
    eng::Object& bot = cc->gameObject();
    auto* first = bot.AddComponent<HitRecorder>();
    auto* adder = bot.AddComponent<AddsARecorderOnHit>();
    const std::vector<std::string> both{"Wall", "Platform"};
    cc->Move({0, -0.1f, 1});  // into the wall, pressing on the floor
    EXPECT_EQ(first->tags, both);
    // Added during the first hit: it takes that hit too, after the others.
    ASSERT_NE(adder->added, nullptr);
    HitRecorder* second = adder->added;
    EXPECT_EQ(second->tags, both);

    // Between moves, one recorder leaves and another comes: as many
    // components as before, but not the same.
    engine.Destroy(first);
    engine.Step(kDt);
    auto* third = bot.AddComponent<HitRecorder>();
    second->tags.clear();
    cc->Move({0, -0.1f, 0.1f});
    EXPECT_EQ(third->tags, both);
    EXPECT_EQ(second->tags, both);

    // A disabled behaviour takes none, and takes them again once enabled.
    second->SetEnabled(false);
    second->tags.clear();
    third->tags.clear();
    cc->Move({0, -0.1f, 0.1f});
    EXPECT_TRUE(second->tags.empty());
    EXPECT_EQ(third->tags, both);
    second->SetEnabled(true);
    cc->Move({0, -0.1f, 0.1f});
    EXPECT_EQ(second->tags, both);
}

TEST_F(ControllerMoves, HitNormalsPointTowardsTheController) {
    Floor("Platform");
    auto* cc = Controller("Bot", {0, 1, 0});
    auto* rec = cc->gameObject().AddComponent<HitRecorder>();
    Walk(*cc, {0, 0, 0}, 20);
    ASSERT_FALSE(rec->normals.empty());
    EXPECT_NEAR(rec->normals.back().y, 1.0f, 1e-3f);
}

struct LedgeCase {
    const char* name;
    float height;
    bool climbs;
};

TEST_F(ControllerMoves, StepsOverLedgesUpToItsStepOffsetOnly) {
    const LedgeCase cases[] = {
        {"low kerb", 0.2f, true},
        {"at the step offset", 0.28f, true},
        {"knee-high wall", 0.6f, false},
    };
    for (const LedgeCase& c : cases) {
        eng::Engine fresh;
        eng::Object* floor = fresh.CreateObject("Floor");
        floor->transform().SetPosition({0, -0.5f, 0});
        floor->AddComponent<eng::BoxCollider>()->SetSize({40, 1, 40});
        eng::Object* ledge = fresh.CreateObject("Ledge");
        ledge->transform().SetPosition({0, c.height * 0.5f, 6});
        ledge->AddComponent<eng::BoxCollider>()->SetSize({10, c.height, 8});
        eng::Object* bot = fresh.CreateObject("Bot");
        auto* cc = bot->AddComponent<eng::CharacterController>();
        cc->SetCenter({0, 1, 0});
        cc->SetStepOffset(0.3f);
        cc->SetSkinWidth(0.02f);
        float fall = 0;
        for (int i = 0; i < 80; ++i) {
            fall = cc->isGrounded() ? -30 * kDt : fall - 30 * kDt;
            cc->Move(Vector3(0, fall, 5) * kDt);
            fresh.Step(kDt);
        }
        const Vector3 p = bot->transform().position();
        if (c.climbs) {
            EXPECT_GT(p.z, 4.0f) << c.name;
            EXPECT_NEAR(p.y, c.height + cc->skinWidth(), 0.05f) << c.name;
            EXPECT_TRUE(cc->isGrounded()) << c.name;
        } else {
            EXPECT_LT(p.z, 2.0f - 0.5f + 1e-3f) << c.name;
            EXPECT_LT(p.y, 0.1f) << c.name;
        }
    }
}

TEST_F(ControllerMoves, WalksUpGentleSlopesButNotSteepOnes) {
    struct SlopeCase {
        const char* name;
        float degrees;
        bool climbs;
    } cases[] = {{"gentle ramp", 20, true}, {"cliff face", 70, false}};
    for (const SlopeCase& c : cases) {
        eng::Engine fresh;
        eng::Object* floor = fresh.CreateObject("Floor");
        floor->transform().SetPosition({0, -0.5f, 0});
        floor->AddComponent<eng::BoxCollider>()->SetSize({40, 1, 40});
        // A ramp rising along +z from z = 2.
        eng::Object* ramp = fresh.CreateObject("Ramp");
        const float a = c.degrees * eng::math::kDeg2Rad;
        ramp->transform().SetRotation(eng::math::Euler(-c.degrees, 0, 0));
        ramp->transform().SetPosition({0, std::sin(a) * 10 - std::cos(a) * 0.5f, 2 + std::cos(a) * 10 + std::sin(a) * 0.5f});
        ramp->AddComponent<eng::BoxCollider>()->SetSize({10, 1, 20});
        eng::Object* bot = fresh.CreateObject("Bot");
        auto* cc = bot->AddComponent<eng::CharacterController>();
        cc->SetCenter({0, 1, 0});
        cc->SetSkinWidth(0.02f);
        float fall = 0;
        for (int i = 0; i < 100; ++i) {
            fall = cc->isGrounded() ? -30 * kDt : fall - 30 * kDt;
            cc->Move(Vector3(0, fall, 4) * kDt);
            fresh.Step(kDt);
        }
        const float y = bot->transform().position().y;
        if (c.climbs)
            EXPECT_GT(y, 1.5f) << c.name;
        else
            EXPECT_LT(y, 0.5f) << c.name;
    }
}

// A ramp laid as tilted slabs, each overlapping the next with their tops in
// one plane (as the shipped ramps are). A long step that dips the capsule
// into the slab it stands on (a low frame rate's gravity, a landing) meets
// the next slab's end edge from below the surface; the capsule still climbs
// on across the seam instead of being stopped there for good.
TEST_F(ControllerMoves, ClimbsAcrossTheSeamOfTwoRampSlabsWithLongSteps) {
    const float degrees = 20.556f, a = degrees * eng::math::kDeg2Rad;
    const Vector3 along(0, std::sin(a), std::cos(a)), down(0, -std::cos(a), std::sin(a));
    for (int i = 0; i < 4; ++i) {
        eng::Object* slab = engine.CreateObject("Slab" + std::to_string(i));
        slab->transform().SetRotation(eng::math::Euler(-degrees, 0, 0));
        // Top faces through the points 20 apart along the slope; 23.36 long, so they overlap.
        slab->transform().SetPosition(along * (20.0f * static_cast<float>(i)) + down * 5.0f);
        slab->AddComponent<eng::BoxCollider>()->SetSize({100, 10, 23.36f});
    }
    // The bot's own controller, standing on the first slab 6 short of the seam.
    eng::Object* bot = engine.CreateObject("Bot");
    bot->transform().SetPosition(along * 4.0f + Vector3(0, 0.3f, 0));
    auto* cc = bot->AddComponent<eng::CharacterController>();
    cc->SetRadius(5);
    cc->SetHeight(10);
    cc->SetCenter({0, 5, 0});
    cc->SetSlopeLimit(50);
    cc->SetStepOffset(3);
    cc->SetSkinWidth(0.2f);
    // Three frames a second: 40 a second up the slope, the crowd's gravity of 300.
    constexpr float dt = 1.0f / 3.0f;
    for (int i = 0; i < 4; ++i) {
        const Vector3 v = along * 40.0f - Vector3(0, 300 * dt, 0);
        cc->Move(v * dt);
        engine.Step(dt);
    }
    // The first seam lies about 4 ahead; 4 frames carry it about 53 along, over three seams.
    EXPECT_GT(glm::dot(bot->transform().position(), along), 40.0f);
    EXPECT_TRUE(cc->isGrounded());
}

TEST_F(ControllerMoves, FollowsACurvedTriangleMeshTrack) {
    // A strip that rises along z as y = 0.05 z^2 / 2 between z = 0 and 10.
    std::vector<Vector3> verts;
    std::vector<int32_t> idx;
    for (int i = 0; i <= 20; ++i) {
        const float z = i * 0.5f;
        const float y = 0.025f * z * z;
        verts.push_back({-3, y, z});
        verts.push_back({3, y, z});
    }
    for (int i = 0; i < 20; ++i) {
        const int32_t a = i * 2;
        idx.insert(idx.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
    eng::Object* track = engine.CreateObject("Track");
    track->SetTag("Platform");
    auto* mesh = track->AddComponent<eng::MeshCollider>();
    mesh->SetTriangles(verts, idx);
    auto* cc = Controller("Bot", {0, 0.5f, 1});
    auto* rec = cc->gameObject().AddComponent<HitRecorder>();
    Walk(*cc, {0, 0, 0}, 20);
    ASSERT_TRUE(cc->isGrounded());
    Walk(*cc, {0, 0, 3}, 100);  // to z of about 7
    const Vector3 p = cc->transform().position();
    EXPECT_TRUE(cc->isGrounded());
    EXPECT_NEAR(p.y, 0.025f * p.z * p.z, 0.2f);
    EXPECT_EQ(rec->lastTag, "Platform");
}

TEST_F(ControllerMoves, RefusesBadTrianglesWithAnErrorAndStaysEmpty) {
    eng::Object* track = engine.CreateObject("BrokenTrack");
    auto* mesh = track->AddComponent<eng::MeshCollider>();
    mesh->SetTriangles({{0, 0, 0}, {1, 0, 0}}, {0, 1, 2});
    EXPECT_EQ(mesh->triangleCount(), 0u);
    EXPECT_TRUE(log.Contains("BrokenTrack"));
    Frames(2);
}

// A collider placed absurdly far away or made absurdly big (a coordinate of
// 1e38 in content) would overflow the box sums of the tree moves search and
// corrupt it. It is left out with one error naming it, everything else plays
// on, and once back within reach it is met again.
class StrayCollider : public ControllerMoves {
protected:
    void Check(const Vector3& position, const Vector3& size) {
        Floor();
        for (int i = 0; i < 6; ++i) Box("Post", {-15.0f + 6 * static_cast<float>(i), 1, 15}, {1, 2, 1});
        eng::Object* stray = Box("Stray", position, size);
        auto* cc = Controller("Bot", {0, 0.05f, 0});
        Walk(*cc, {0, 0, 0}, 20);
        EXPECT_TRUE(cc->isGrounded());
        EXPECT_NEAR(cc->transform().position().y, cc->skinWidth(), 0.01f);
        EXPECT_EQ(log.CountContaining("'Stray' reaches farther than"), 1u);
        // Back within reach, as a wall in front of the bot: it is met.
        stray->transform().SetPosition({0, 1, 3});
        stray->GetComponent<eng::BoxCollider>()->SetSize({10, 2, 1});
        Walk(*cc, {0, 0, 5}, 60);
        EXPECT_LT(cc->transform().position().z, 2.6f) << "walked through the wall";
        EXPECT_EQ(log.CountContaining("'Stray' reaches farther than"), 1u);
    }
};
TEST_F(StrayCollider, FarAway) { Check({0, 1e38f, 0}, {1, 1, 1}); }
TEST_F(StrayCollider, AstronomicallyBig) { Check({0, 0, 60}, {1e38f, 1e38f, 1e38f}); }

TEST_F(ControllerMoves, ControllersBlockEachOtherAndAreNotPushed) {
    Floor();
    auto* a = Controller("A", {0, 0.05f, 0});
    auto* b = Controller("B", {0, 0.05f, 3});
    Walk(*a, {0, 0, 0}, 3);
    Walk(*b, {0, 0, 0}, 3);
    const Vector3 bBefore = b->transform().position();
    m_Fall = 0;
    Walk(*a, {0, 0, 10}, 40);
    const float gap = b->transform().position().z - a->transform().position().z;
    EXPECT_GE(gap, 1.0f - 1e-3f) << "the capsules overlap";
    EXPECT_EQ(b->transform().position(), bBefore) << "a controller was pushed";
}

// One that passes through controllers walks on through another standing in
// its way, which steps out of it in its own moves; walls still stop it, and
// the other one still meets it.
TEST_F(ControllerMoves, AControllerPassingThroughOthersShouldersItsWayAndWallsStillStopIt) {
    Floor();
    Box("Wall", {0, 1, 10.5f}, {10, 2, 1});
    auto* a = Controller("A", {0, 0.05f, 0});
    auto* b = Controller("B", {0.3f, 0.05f, 3});
    a->SetPassesThroughControllers(true);
    float fallA = 0, fallB = 0;
    float nearest = 10;
    for (int i = 0; i < 100; ++i) {
        fallA = a->isGrounded() ? -30 * kDt : fallA - 30 * kDt;
        fallB = b->isGrounded() ? -30 * kDt : fallB - 30 * kDt;
        a->Move(Vector3(0, fallA, 10) * kDt);
        b->Move(Vector3(0, fallB, 0) * kDt);  // stands, as a bot on its formation point does
        const Vector3 d = b->transform().position() - a->transform().position();
        nearest = std::min(nearest, std::sqrt(d.x * d.x + d.z * d.z));
        engine.Step(kDt);
    }
    EXPECT_GT(a->transform().position().z, 9.0f - 0.5f - 0.1f) << "held up by the other controller";
    EXPECT_LE(a->transform().position().z, 10.0f - 0.5f + 1e-3f) << "walked into the wall";
    EXPECT_GE(nearest, 1.0f - 1e-3f) << "the other one stayed inside it";
    EXPECT_GT(std::abs(b->transform().position().x - 0.3f), 0.2f) << "the other one was not shouldered aside";
    EXPECT_TRUE(a->isGrounded());
    EXPECT_TRUE(b->isGrounded());

    // The other way round it is a controller like any other.
    const Vector3 at = a->transform().position();
    auto* c = Controller("C", {at.x, 0.05f, at.z - 3});
    Walk(*c, {0, 0, 0}, 3);
    m_Fall = 0;
    Walk(*c, {0, 0, 10}, 40);
    EXPECT_LT(c->transform().position().z, a->transform().position().z - 1.0f + 1e-3f) << "walked through A";
}

// A controller never meets the controllers below its own object (a tower of
// bots carried by the leader), however deep, but meets every other one,
// siblings under a shared parent (the rest of the crowd) included.
TEST_F(ControllerMoves, ControllersBelowItsOwnObjectAreNotMetButSiblingsAre) {
    enum class Hangs { OnTheMover, BelowAChildOfTheMover, BesideTheMover, Alone };
    const struct {
        const char* name;
        Hangs where;
        bool blocks;
    } cases[] = {
        {"child of the mover", Hangs::OnTheMover, false},
        {"below a child of the mover", Hangs::BelowAChildOfTheMover, false},
        {"sibling under the same parent", Hangs::BesideTheMover, true},
        {"no parent", Hangs::Alone, true},
    };
    Floor("Platform", {100, 1, 40});
    float x = -40;
    for (const auto& c : cases) {
        x += 10;  // each case on its own strip of the floor
        eng::Object* crowd = engine.CreateObject("Crowd");
        auto* a = Controller("A", {x, 0.05f, 0});
        a->transform().SetParent(&crowd->transform(), true);
        // Just ahead: a carried part stays this close ahead however far A walks.
        auto* b = Controller("B", {x, 0.05f, 1.1f});
        switch (c.where) {
            case Hangs::OnTheMover: b->transform().SetParent(&a->transform(), true); break;
            case Hangs::BelowAChildOfTheMover: {
                eng::Object* anchor = engine.CreateObject("Anchor");
                anchor->transform().SetParent(&a->transform(), false);
                b->transform().SetParent(&anchor->transform(), true);
                break;
            }
            case Hangs::BesideTheMover: b->transform().SetParent(&crowd->transform(), true); break;
            case Hangs::Alone: break;
        }
        m_Fall = 0;
        Walk(*a, {0, 0, 0}, 3);
        Walk(*a, {0, 0, 10}, 40);
        const float z = a->transform().position().z;
        if (c.blocks)
            EXPECT_LT(z, 0.2f) << c.name << ": walked through the other controller";
        else
            EXPECT_GT(z, 7.0f) << c.name << ": stopped by one of its own parts";
    }
}

TEST_F(ControllerMoves, ABotSqueezedByACrowdStaysGroundedOnTopOfTheFloor) {
    // A packed crowd: every bot overlaps its neighbours and keeps walking
    // towards the middle, so each move meets several capsules and the floor.
    Floor();
    std::vector<eng::CharacterController*> crowd;
    std::vector<float> fall;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            crowd.push_back(Controller("Bot", {(col - 2) * 0.9f, 0.02f, (row - 2) * 0.9f}));
    fall.assign(crowd.size(), 0.0f);
    for (int frame = 0; frame < 60; ++frame) {
        for (size_t k = 0; k < crowd.size(); ++k) {
            eng::CharacterController& cc = *crowd[k];
            const Vector3 p = cc.transform().position();
            const Vector3 inward = glm::length(Vector3(p.x, 0, p.z)) > 0.1f ? -glm::normalize(Vector3(p.x, 0, p.z))
                                                                            : Vector3(0);
            fall[k] = cc.isGrounded() ? -30 * kDt : fall[k] - 30 * kDt;
            cc.Move(Vector3(inward.x * 2, fall[k], inward.z * 2) * kDt);
        }
        engine.Step(kDt);
    }
    for (size_t k = 0; k < crowd.size(); ++k) {
        const Vector3 p = crowd[k]->transform().position();
        EXPECT_TRUE(crowd[k]->isGrounded()) << "bot " << k;
        EXPECT_NEAR(p.y, 0, 0.03f) << "bot " << k << " sank into the floor or was lifted off it";
    }
}

TEST_F(ControllerMoves, ControllersStillMeetAfterOthersLeaveOrComeBack) {
    // Each controller in the world has a place in a shared table; leaving
    // moves another into its place, which must not lose or confuse anyone.
    Floor();
    auto* gone = Controller("Gone", {-6, 0.05f, 0});
    auto* off = Controller("Off", {6, 0.05f, 0});
    auto* wall = Controller("Wall", {0, 0.05f, 3});
    auto* mover = Controller("Mover", {0, 0.05f, 0});
    Frames(1);
    eng::Destroy(&gone->gameObject());
    off->gameObject().SetActive(false);
    Frames(1);
    off->gameObject().SetActive(true);
    Walk(*mover, {0, 0, 10}, 40);
    EXPECT_NEAR(mover->transform().position().z, 3 - 1.0f, 0.05f) << "walked into the controller in front";
    // The one switched off and on again is met too, where it stands.
    off->gameObject().SetTag("Off");
    auto* rec = mover->gameObject().AddComponent<HitRecorder>();
    m_Fall = 0;
    Walk(*mover, {0, 0, -10}, 10);  // back to about z = 0, level with it
    float closest = 1e9f;
    for (int i = 0; i < 60; ++i) {
        Walk(*mover, {10, 0, 0}, 1);
        const Vector3 d = mover->transform().position() - off->transform().position();
        closest = std::min(closest, glm::length(Vector3(d.x, 0, d.z)));
    }
    EXPECT_GE(closest, 1.0f - 1e-3f) << "the capsules overlapped";
    EXPECT_NE(std::find(rec->tags.begin(), rec->tags.end(), "Off"), rec->tags.end());
    EXPECT_EQ(wall->transform().position().z, 3.0f);
}

TEST_F(ControllerMoves, IsNotPushedByRigidBodies) {
    Floor();
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    Walk(*cc, {0, 0, 0}, 3);
    const Vector3 before = cc->transform().position();
    eng::Object* ball = LaunchBall({0, 1, -4});
    Frames(30);
    EXPECT_EQ(cc->transform().position(), before);
    // The ball bounced off the capsule instead of passing through it.
    EXPECT_LT(ball->transform().position().z, 0.0f);
}

// A controller that stood still long enough for Bullet to count its box as
// resting, then walked well out of that box: rays and moving bodies meet it
// where it is now, not where it rested.
TEST_F(ControllerMoves, AControllerThatRestedAndWalkedOnIsMetWhereItIsNow) {
    Floor("Platform", {60, 1, 40});
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    Walk(*cc, {0, 0, 0}, 10);
    Walk(*cc, {10, 0, 0}, 50);
    Walk(*cc, {0, 0, 0}, 10);
    const Vector3 at = cc->transform().position();
    ASSERT_GT(at.x, 9.0f);

    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({at.x, 1, -5}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider(), cc);
    EXPECT_NEAR(hit.point.z, at.z - 0.5f, 5e-3f);
    EXPECT_FALSE(eng::Physics::Raycast({0, 1, -5}, {0, 0, 1}, hit)) << "a ray still meets the place it rested at";

    eng::Object* ball = LaunchBall({at.x, 1, at.z - 4});
    Frames(30);
    EXPECT_EQ(cc->transform().position(), at);
    EXPECT_LT(ball->transform().position().z, at.z) << "the ball passed through the controller";
}

TEST_F(ControllerMoves, ARadiusChangedAtRunTimeTakesEffectOnTheNextMove) {
    Floor();
    Box("Wall", {2.5f, 2, 0}, {1, 4, 40});
    auto* cc = Controller("Bot", {1.2f, 0.05f, 0});
    Walk(*cc, {0, 0, 0}, 3);
    cc->SetRadius(1.0f);
    Walk(*cc, {0, 0, 0}, 3);
    EXPECT_LE(cc->transform().position().x, 1.0f + 1e-3f);
}

// A move goes all the way in open space, however long against the radius:
// its substeps are no longer than half the radius, and it takes as many as it
// needs.
TEST_F(ControllerMoves, ALongMoveInOpenSpaceGoesAllTheWay) {
    for (float radius : {0.1f, 0.5f, 5.0f})
        for (float length : {1.0f, 16.0f, 40.0f, 250.0f}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + ", move " + std::to_string(length));
            eng::Engine e;
            eng::Object* o = e.CreateObject("Bot");
            o->transform().SetPosition({0, 10, 0});
            auto* cc = o->AddComponent<eng::CharacterController>();
            cc->SetRadius(radius);
            cc->SetHeight(4 * radius);
            const Vector3 motion = glm::normalize(Vector3(1, -0.25f, 2)) * length;
            cc->Move(motion);
            EXPECT_NEAR(glm::length(o->transform().position() - (Vector3(0, 10, 0) + motion)), 0.0f, 1e-3f * length);
        }
    // One no level could ask for (a controller flung across the world) stops
    // at a bound with an error, instead of holding the frame.
    auto* flung = Controller("Flung", {0, 10, 0});
    flung->Move({0, 0, 1e6f});
    EXPECT_GT(flung->transform().position().z, 1000.0f);
    EXPECT_TRUE(log.Contains("stopped after"));
}

namespace {
long g_BulletAllocations = 0;
void* CountedBulletAlloc(size_t n) {
    ++g_BulletAllocations;
    return std::malloc(n ? n : 1);
}
}  // namespace

// Setting a size the capsule already has changes nothing: the next move
// neither rebuilds the capsule in Bullet nor allocates (game code sets the
// radius of every bot that lands off the tower). A real change is rebuilt.
TEST_F(ControllerMoves, SettingTheSizeItAlreadyHasLeavesTheCapsuleAsItIs) {
    const struct {
        const char* name;
        void (*set)(eng::CharacterController&);
        bool rebuilt;
    } cases[] = {
        {"the same radius", [](eng::CharacterController& c) { c.SetRadius(c.radius()); }, false},
        {"the same height", [](eng::CharacterController& c) { c.SetHeight(c.height()); }, false},
        {"the same centre", [](eng::CharacterController& c) { c.SetCenter(c.center()); }, false},
        {"a new radius", [](eng::CharacterController& c) { c.SetRadius(c.radius() + 0.1f); }, true},
        {"a new centre", [](eng::CharacterController& c) { c.SetCenter(c.center() + Vector3(0, 0.1f, 0)); }, true},
    };
    Floor();
    auto* cc = Controller("Bot", {0, 0.05f, 0});
    Walk(*cc, {0, 0, 1}, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk(*cc, {0, 0, 1}, 3);
        c.set(*cc);
        g_BulletAllocations = 0;
        btAlignedAllocSetCustom(CountedBulletAlloc, std::free);
        cc->Move(Vector3(0, -0.1f, 0.02f));
        btAlignedAllocSetCustom(nullptr, nullptr);
        if (c.rebuilt)
            EXPECT_GT(g_BulletAllocations, 0) << "the change was not rebuilt in Bullet";
        else
            EXPECT_EQ(g_BulletAllocations, 0);
    }
}

TEST_F(ControllerMoves, GivesTheSameResultOnEveryRun) {
    auto run = [](std::vector<Vector3>& out) {
        eng::Engine e;
        eng::Object* floor = e.CreateObject("Floor");
        floor->transform().SetPosition({0, -0.5f, 0});
        floor->AddComponent<eng::BoxCollider>()->SetSize({40, 1, 40});
        eng::Object* wall = e.CreateObject("Wall");
        wall->transform().SetPosition({1.5f, 1, 4});
        wall->transform().SetEulerAngles({0, 30, 0});
        wall->AddComponent<eng::BoxCollider>()->SetSize({1, 2, 6});
        std::vector<eng::CharacterController*> bots;
        for (int i = 0; i < 8; ++i) {
            eng::Object* o = e.CreateObject("Bot");
            o->transform().SetPosition({static_cast<float>(i % 4) - 1.5f, 0.5f, static_cast<float>(i / 4)});
            auto* cc = o->AddComponent<eng::CharacterController>();
            cc->SetRadius(0.4f);
            cc->SetCenter({0, 1, 0});
            bots.push_back(cc);
        }
        for (int f = 0; f < 120; ++f) {
            for (auto* cc : bots) cc->Move(Vector3(0.3f, -0.2f, 8) * kDt);
            e.Step(kDt);
        }
        for (auto* cc : bots) out.push_back(cc->transform().position());
    };
    std::vector<Vector3> first, second;
    run(first);
    run(second);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]) << "bot " << i;
}

TEST_F(ControllerMoves, MoveOnAnInactiveControllerLogsAnErrorAndDoesNothing) {
    auto* cc = Controller("Sleeper", {0, 0, 0});
    cc->gameObject().SetActive(false);
    EXPECT_EQ(cc->Move({0, 0, 1}), eng::CollisionFlags::None);
    EXPECT_TRUE(log.Contains("Sleeper"));
    EXPECT_EQ(cc->transform().position(), Vector3(0, 0, 0));
}

}  // namespace
}  // namespace physics_test
