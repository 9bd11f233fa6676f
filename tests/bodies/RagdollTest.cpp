// Ragdoll puppet: parts built beside the animated body, its three modes, how
// the pin weight holds parts on the pose, the death notification, and part
// tags coming from a content file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BodiesFixture.h"
#include "platform/content/Content.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace bodies_test {
namespace {

using eng::HumanBone;
using eng::RagdollPuppet;
using eng::Transform;
using eng::Vector3;

// A hero as content lays it out: the animated body and the puppet side by side
// under one object, standing in the air (no floor), so that anything not held
// on the pose falls.
class RagdollTest : public BodiesTest {
protected:
    // The pointers are borrowed from the scene, not owned. HipsDrop() and Built() go through the
    // hip part, so they may be called only once enough frames have run for the puppet to build its
    // parts. Until Built() has run, hipsStart is 0 and a drop measured from it means nothing.
    struct Hero {
        eng::Object* root;
        eng::Animator* body;
        RagdollPuppet* puppet;
        float hipsStart = 0;
        // How far the hip part has dropped since the parts were built.
        float HipsDrop() const { return hipsStart - puppet->GetRigidbody(HumanBone::Hips)->position().y; }
        void Built() { hipsStart = puppet->GetRigidbody(HumanBone::Hips)->position().y; }
    };
    // Returns a hero whose parts do not exist yet: the batch closes when the function returns, so
    // even the tag set last is in place before Awake. Callers run frames and then Built(). Nothing
    // here hands the animator to the puppet; their place under one root is all that links them.
    Hero MakeHero(const Vector3& at) {
        Hero h;
        eng::Engine::Batch batch(engine);  // fields first, then Awake, as content loads them
        h.root = engine.CreateObject("Hero");
        h.root->transform().SetPosition(at);
        h.body = engine.CreateObjectIn(engine.activeScene(), "Body", &h.root->transform())->AddComponent<eng::Animator>();
        eng::Object* p = engine.CreateObjectIn(engine.activeScene(), "Puppet", &h.root->transform());
        h.puppet = p->AddComponent<RagdollPuppet>();
        h.puppet->m_PartTag = "Puppet";
        return h;
    }
    void SetUp() override {
        Hero h = MakeHero({0, 10, 0});
        hero = h.root;
        body = h.body;
        puppet = h.puppet;
        Frames(2);  // Start builds the parts; the first Map gives the pose
        h.Built();
        hipsStart = h.hipsStart;
    }
    float HipsDrop() const { return hipsStart - puppet->GetRigidbody(HumanBone::Hips)->position().y; }

    eng::Object* hero = nullptr;
    eng::Animator* body = nullptr;
    RagdollPuppet* puppet = nullptr;
    float hipsStart = 0;
};

// Walks the part bones and checks each against the bone layout: the hips are the root of the joint
// tree and have no joint, and each other part is joined to the body of its layout parent. The null
// checks on the body and the joint are ASSERTs because the lines after them dereference the
// pointer.
TEST_F(RagdollTest, BuildsOnePartPerBoneWithBodyColliderJointAndTag) {
    ASSERT_TRUE(puppet->IsBuilt());
    for (HumanBone bone : RagdollPuppet::PartBones()) {
        const std::string name(eng::BoneName(bone));
        eng::Rigidbody* rb = puppet->GetRigidbody(bone);
        ASSERT_NE(rb, nullptr) << name;
        eng::Object& part = rb->gameObject();
        EXPECT_EQ(part.name(), name);
        EXPECT_EQ(part.tag(), "Puppet") << name;
        EXPECT_TRUE(part.transform().IsChildOf(puppet->transform())) << name;
        EXPECT_NE(part.GetComponent<eng::Collider>(), nullptr) << name;
        eng::Joint* joint = part.GetComponent<eng::Joint>();
        if (bone == HumanBone::Hips) {
            EXPECT_EQ(joint, nullptr);
        } else {
            ASSERT_NE(joint, nullptr) << name;
            EXPECT_EQ(joint->connectedBody(), puppet->GetRigidbody(eng::BoneLayout(bone).parent)) << name;
        }
    }
    EXPECT_EQ(puppet->GetRigidbody(HumanBone::LeftFoot), nullptr);
    EXPECT_FALSE(log.Contains("Error"));
}

// The rows run in order on one puppet, so each is also a change from the row before: Disabled is
// entered once from Kinematic and once from Active, and both are entered again from Disabled. The
// code after the loop relies on the last row leaving the puppet in Kinematic mode.
TEST_F(RagdollTest, ModesSwitchPartsBetweenSimulatedKinematicAndInactive) {
    struct Case {
        RagdollPuppet::Mode mode;
        bool active;
        bool kinematic;
    };
    const Case cases[] = {{RagdollPuppet::Mode::Kinematic, true, true},
                          {RagdollPuppet::Mode::Disabled, false, true},
                          {RagdollPuppet::Mode::Active, true, false},
                          {RagdollPuppet::Mode::Disabled, false, false},
                          {RagdollPuppet::Mode::Kinematic, true, true}};
    for (const Case& c : cases) {
        puppet->SetMode(c.mode);
        Frames(3);
        EXPECT_EQ(puppet->mode(), c.mode);
        for (HumanBone bone : RagdollPuppet::PartBones()) {
            eng::Rigidbody* rb = puppet->GetRigidbody(bone);
            EXPECT_EQ(rb->gameObject().activeSelf(), c.active) << eng::BoneName(bone);
            // The kinematic flag of an inactive part is not compared, so in the Disabled rows that
            // column has no effect.
            if (c.active) {
                EXPECT_EQ(rb->isKinematic(), c.kinematic) << eng::BoneName(bone);
            }
            EXPECT_EQ(rb->IsInWorld(), c.active) << eng::BoneName(bone);
        }
    }
    // Kinematic parts sit on the animated pose, wherever the hero goes.
    hero->transform().SetPosition({3, 12, -2});
    Frames(2);
    for (HumanBone bone : RagdollPuppet::PartBones())
        EXPECT_TRUE(Near(puppet->GetPart(bone)->position(), body->skeleton().Bone(bone)->position(), 1e-3f))
            << eng::BoneName(bone);
    // 7 is outside the enumeration: the call must be refused, name the number in the log and leave
    // the mode set by the last row.
    puppet->SetMode(static_cast<RagdollPuppet::Mode>(7));
    EXPECT_EQ(puppet->mode(), RagdollPuppet::Mode::Kinematic);
    EXPECT_TRUE(log.Contains("unknown mode 7"));
}

// The four rows are the combinations of full and zero pin and muscle weight. The result follows
// the pin alone: with pin 1 the hips stay even at muscle 0, and with pin 0 they fall even at
// muscle 1.
TEST_F(RagdollTest, PinWeightHoldsActivePartsOnThePoseAndZeroLetsThemFall) {
    struct Case {
        float pin;
        float muscle;
        bool falls;
    };
    const Case cases[] = {{1, 1, false}, {1, 0, false}, {0, 1, true}, {0, 0, true}};
    std::vector<Hero> heroes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Puts the heroes at x = 5, 10, 15 and 20; the fixture's own hero already stands at 0.
        heroes.push_back(MakeHero({5.0f * static_cast<float>(i + 1), 10, 0}));  // apart, so parts never meet
    }
    Frames(2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        heroes[i].Built();
        heroes[i].puppet->SetPinWeight(cases[i].pin);
        heroes[i].puppet->SetMuscleWeight(cases[i].muscle);
    }
    Frames(60);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The two limits leave a gap: a hip that ends between 0.1 and 2 below its start fails
        // whichever row it belongs to.
        if (c.falls)
            EXPECT_GT(heroes[i].HipsDrop(), 2.0f) << "pin " << c.pin << " muscle " << c.muscle;
        else
            EXPECT_LT(std::abs(heroes[i].HipsDrop()), 0.1f) << "pin " << c.pin << " muscle " << c.muscle;
    }
}

TEST_F(RagdollTest, WeightsAreClampedAndNonNumbersKeepTheOldValue) {
    struct Case {
        float set;
        float expected;
    };
    // Row order matters for the NaN: the row before it left the weights at 0, so 0 is the old
    // value that must survive. Placed after the row that sets 2, it would have to expect 1.
    const Case cases[] = {{0.25f, 0.25f}, {2, 1}, {-1, 0}, {std::nanf(""), 0}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        puppet->SetPinWeight(c.set);
        puppet->SetMuscleWeight(c.set);
        EXPECT_FLOAT_EQ(puppet->pinWeight(), c.expected) << c.set;
        EXPECT_FLOAT_EQ(puppet->muscleWeight(), c.expected) << c.set;
    }
}

// The counts are read right after SetState() with no frame between, so the notification has to go
// out inside the call. Repeating the current state, Alive at the start or Dead twice, must not
// notify.
TEST_F(RagdollTest, DeathIsAnnouncedOncePerChangeAndLetsThePartsGoLimp) {
    int deaths = 0, revivals = 0;
    puppet->OnDeath += eng::Callback<void()>::Lambda([&] { ++deaths; });
    puppet->OnResurrection += eng::Callback<void()>::Lambda([&] { ++revivals; });
    puppet->SetState(RagdollPuppet::State::Alive);  // no change: no notification
    EXPECT_EQ(revivals, 0);

    puppet->SetState(RagdollPuppet::State::Dead);
    puppet->SetState(RagdollPuppet::State::Dead);
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(puppet->IsAlive());
    Frames(60);
    EXPECT_GT(HipsDrop(), 2.0f) << "a dead puppet at full pin weight still went limp";

    puppet->SetState(RagdollPuppet::State::Alive);
    puppet->SetState(RagdollPuppet::State::Dead);
    EXPECT_EQ(revivals, 1);
    EXPECT_EQ(deaths, 2);
}

// The counts are for the whole scene's world, so zero covers the parts built at run time as well
// as the authored objects. The world itself is expected to outlast the hero.
TEST_F(RagdollTest, AWholePuppetDestroyedWithItsHeroLeavesNothingBehind) {
    eng::Destroy(hero);
    Frames(3);
    eng::PhysicsWorld* world = eng::PhysicsWorld::Find(engine.activeScene());
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->bodyCount(), 0u);
    EXPECT_EQ(world->colliderCount(), 0u);
}

// ---------------------------------------------------------------- content

class RagdollContent : public BodiesTest {
protected:
    void SetUp() override {
        eng::content::RegisterEngineTypes();
        eng::content::RegisterType<eng::Animator>();
        eng::content::RegisterType<RagdollPuppet>();
        // One file per process and test: ctest runs these tests side by side,
        // and one's TearDown must not delete the file another is loading.
        file = std::filesystem::temp_directory_path() /
               ("stackrun_puppet_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    }
    void TearDown() override { std::filesystem::remove(file); }
    // puppetFields is pasted in as the value of "fields", so it must be a whole JSON object with
    // its braces. The stream is a temporary that closes at the end of its statement, so the text
    // is written out before the load. The ASSERT leaves only this helper, not the calling test, so
    // callers still check Puppet() for null.
    void Load(const std::string& puppetFields) {
        std::ofstream(file) << R"({"format": 1, "type": "Scene", "objects": [
            {"name": "Bot", "transform": {"position": [0, 5, 0]}, "children": [
                {"name": "Body", "components": [{"type": "Animator"}]},
                {"name": "Puppet", "components": [{"type": "RagdollPuppet", "fields": )"
                            << puppetFields << R"(}], "children": [
                    {"name": "Head", "tag": "Helmet"}]}]}]})";
        eng::Engine::Batch batch(engine);
        ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), file));
    }
    RagdollPuppet* Puppet() {
        eng::Object* o = engine.Find("Puppet");
        return o ? o->GetComponent<RagdollPuppet>() : nullptr;
    }

    std::filesystem::path file;
};

TEST_F(RagdollContent, PartsTakeTheTagAndModeContentGives) {
    Load(R"({"m_PartTag": "BotPuppet", "m_Mode": "Kinematic", "m_PinWeight": 0.5})");
    Frames(2);
    RagdollPuppet* p = Puppet();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->IsBuilt());
    EXPECT_EQ(p->mode(), RagdollPuppet::Mode::Kinematic);
    EXPECT_FLOAT_EQ(p->pinWeight(), 0.5f);
    for (HumanBone bone : RagdollPuppet::PartBones()) {
        eng::Rigidbody* rb = p->GetRigidbody(bone);
        ASSERT_NE(rb, nullptr) << eng::BoneName(bone);
        EXPECT_EQ(rb->gameObject().tag(), "BotPuppet") << eng::BoneName(bone);
        EXPECT_TRUE(rb->isKinematic()) << eng::BoneName(bone);
    }
    // The authored head is used, not doubled.
    Transform* head = p->GetPart(HumanBone::Head);
    EXPECT_EQ(head->parent(), &p->transform());
    int heads = 0;
    for (Transform* c : p->transform().children()) heads += c->gameObject().name() == "Head" ? 1 : 0;
    EXPECT_EQ(heads, 1);
}

// An empty fields object gives no part tag: the authored Head stays "Helmet", and the hips, which
// the scene text does not contain, end up "Untagged".
TEST_F(RagdollContent, WithoutAPartTagAuthoredPartsKeepTheirOwn) {
    Load(R"({})");
    Frames(2);
    RagdollPuppet* p = Puppet();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPart(HumanBone::Head)->gameObject().tag(), "Helmet");
    EXPECT_EQ(p->GetPart(HumanBone::Hips)->gameObject().tag(), "Untagged");
}

TEST_F(RagdollContent, BadWeightsAreLoggedAndReplacedBySafeValues) {
    // Two faults in one load: each is logged under its own field name, and the puppet still builds
    // its parts. A pin weight of 3 ends as 1, the top of the range.
    Load(R"({"m_PinWeight": 3, "m_TotalMass": -1})");
    Frames(2);
    RagdollPuppet* p = Puppet();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->pinWeight(), 1);
    EXPECT_TRUE(log.Contains("m_PinWeight out of range"));
    EXPECT_TRUE(log.Contains("m_TotalMass must be above 0"));
    EXPECT_TRUE(p->IsBuilt());
}

}  // namespace
}  // namespace bodies_test
