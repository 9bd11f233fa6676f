#include <limits>

#include "InterfaceFixture.h"
#include "platform/particles/ParticleSystem.h"

namespace {

class ParticleTest : public sr_test::InterfaceTest {
protected:
    // A one-cycle burst effect of the kind the particle manager instantiates.
    eng::ParticleSystem* MakeBurst(const std::string& name, int32_t count, float lifetime) {
        eng::Object* o = Make(name);
        o->SetActive(false);
        auto* ps = o->AddComponent<eng::ParticleSystem>();
        ps->looping = false;
        ps->duration = 0.5f;
        ps->rateOverTime = 0;
        ps->bursts = {{0, count}};
        ps->startLifetime = lifetime;
        ps->m_MaxParticles = 100;
        o->SetActive(true);
        return ps;
    }
};

// Calls Emit(1) on a system once, from its first Update or LateUpdate after
// `wait` frames.
class Emitter : public eng::Behaviour {
    SR_COMPONENT(Emitter, eng::Behaviour)
public:
    eng::ParticleSystem* system = nullptr;
    bool late = false;
    int wait = 0;
    void Update() override {
        if (!late) EmitOnce();
    }
    void LateUpdate() override {
        if (late) EmitOnce();
    }

private:
    void EmitOnce() {
        if (m_Done || wait-- > 0) return;
        system->Emit(1);
        m_Done = true;
    }
    bool m_Done = false;
};

// However a particle is made, it shows first unaged and lives startLifetime:
// one made by Emit from an Update is not aged and moved by the simulation
// step later in that frame, and one made after it is aged from the next. A
// system whose cycle is over still runs what Emit makes on it: those used to
// stand on screen for good, unaged.
TEST_F(ParticleTest, EveryParticleLivesItsLifetimeFromTheFrameOfItsEmission) {
    enum class From { Burst, Update, LateUpdate, UpdateAfterTheEnd };
    const struct {
        const char* name;
        From from;
    } cases[] = {{"a burst", From::Burst},
                 {"Emit from an Update", From::Update},
                 {"Emit from a LateUpdate", From::LateUpdate},
                 {"Emit on a system whose cycle has ended", From::UpdateAfterTheEnd}};
    for (const auto& c : cases) {
        eng::ParticleSystem* ps = MakeBurst(c.name, c.from == From::Burst ? 1 : 0, 1.0f);
        ps->shape.shapeType = eng::ParticleSystemShapeType::None;  // born at the origin, moving along +z
        ps->startSpeed = 2;
        if (c.from != From::Burst) {
            auto* e = ps->gameObject().AddComponent<Emitter>();
            e->system = ps;
            e->late = c.from == From::LateUpdate;
            if (c.from == From::UpdateAfterTheEnd) e->wait = 8;  // its 0.5 s cycle, with nothing in it, is over
        }
        int framesAlive = 0;
        for (int i = 0; i < 30; ++i) {
            Frames(1, 0.1f);
            if (ps->particleCount() == 0) continue;
            if (framesAlive++ == 0) {
                EXPECT_FLOAT_EQ(ps->Particles()[0].age, 0) << c.name;
                EXPECT_EQ(ps->Particles()[0].position, eng::Vector3(0, 0, 0)) << c.name << ": it has not moved";
            }
        }
        EXPECT_EQ(framesAlive, 10) << c.name << ": 1 s at 0.1 s a frame";
    }
}

TEST_F(ParticleTest, FinishedEffectWithDestroyActionRemovesItsObject) {
    eng::ParticleSystem* ps = MakeBurst("Confetti", 30, 1.0f);
    ps->stopAction = eng::ParticleSystemStopAction::Destroy;
    eng::Ref<eng::Object> obj(&ps->gameObject());
    Frames(1, 0.1f);
    EXPECT_EQ(ps->particleCount(), 30);
    EXPECT_TRUE(ps->isPlaying());
    Frames(9, 0.1f);  // 0.9 s after the burst it is still alive
    ASSERT_TRUE(obj);
    EXPECT_TRUE(ps->isPlaying());
    EXPECT_FALSE(ps->isEmitting());
    Frames(1, 0.1f);  // 1.0 s: the last particle dies, the object goes at the end of the frame
    EXPECT_FALSE(obj);
}

TEST_F(ParticleTest, StopActionsAfterStop) {
    const struct {
        const char* name;
        eng::ParticleSystemStopAction action;
        bool exists, active;
    } cases[] = {
        {"none keeps the object", eng::ParticleSystemStopAction::None, true, true},
        {"disable deactivates it", eng::ParticleSystemStopAction::Disable, true, false},
        {"destroy removes it", eng::ParticleSystemStopAction::Destroy, false, false},
    };
    for (const auto& c : cases) {
        eng::Object* o = Make(c.name);
        auto* ps = o->AddComponent<eng::ParticleSystem>();  // looping, 10 per second, plays on awake
        ps->startLifetime = 0.3f;
        ps->stopAction = c.action;
        eng::Ref<eng::Object> ref(o);
        Frames(5, 0.1f);
        EXPECT_GT(ps->particleCount(), 0) << c.name;
        ps->Stop();
        EXPECT_FALSE(ps->isEmitting()) << c.name;
        Frames(2, 0.1f);
        EXPECT_TRUE(ps->IsAlive()) << c.name << ": live particles play out after Stop";
        Frames(2, 0.1f);
        EXPECT_EQ(static_cast<bool>(ref), c.exists) << c.name;
        if (ref) {
            EXPECT_EQ(ref->activeSelf(), c.active) << c.name;
            EXPECT_FALSE(ps->isPlaying()) << c.name;
        }
    }
}

TEST_F(ParticleTest, EmissionFollowsRateAndCycleAndNeverExceedsCapacity) {
    eng::Object* o = Make("Speed lines");
    o->SetActive(false);
    auto* ps = o->AddComponent<eng::ParticleSystem>();
    ps->rateOverTime = 20;
    ps->duration = 1;
    ps->startLifetime = 10;
    ps->bursts = {{0.5f, 5}};
    ps->m_MaxParticles = 40;
    o->SetActive(true);
    Frames(10, 0.1f);  // one cycle: 20 from the rate, 5 from the burst
    EXPECT_EQ(ps->particleCount(), 25);
    Frames(10, 0.1f);  // looping: a second cycle, capped at 40
    EXPECT_EQ(ps->particleCount(), 40);
    const eng::Particle* storage = ps->Particles().data();
    Frames(10, 0.1f);
    EXPECT_EQ(ps->Particles().data(), storage);  // the array is made once
}

TEST_F(ParticleTest, SimulationRunsInScaledTimeUnderGravityAlongTheShape) {
    eng::ParticleSystem* ps = MakeBurst("Drop", 10, 5);
    ps->shape.shapeType = eng::ParticleSystemShapeType::Cone;
    ps->shape.angle = 0;
    ps->shape.radius = 0;
    ps->startSpeed = 2;
    ps->gravityModifier = 1;
    ps->simulationSpace = eng::ParticleSystemSimulationSpace::World;
    ps->transform().SetPosition({0, 10, 0});
    ps->Clear();
    Frames(1, 0.1f);
    eng::Time::SetTimeScale(0);
    Frames(5, 0.1f);
    ASSERT_EQ(ps->particleCount(), 10);
    const eng::Vector3 frozen = ps->WorldPosition(ps->Particles()[0]);
    eng::Time::SetTimeScale(1);
    Frames(1, 0.1f);
    const eng::Particle& p = ps->Particles()[0];
    const eng::Vector3 now = ps->WorldPosition(p);
    EXPECT_NEAR(now.z - frozen.z, 0.2f, 1e-4f);  // along local +z at 2 units per second
    EXPECT_LT(now.y, frozen.y);                   // and falling
    EXPECT_NEAR(p.velocity.y, -9.81f * 0.1f, 1e-3f);  // one step of gravity
}

// Simulated in its own space, a system turned on its side (as every shipped
// effect is turned to point its cone up) and scaled still drops its particles
// straight down the world.
TEST_F(ParticleTest, GravityPullsDownTheWorldInATurnedLocalSpaceSystem) {
    eng::ParticleSystem* ps = MakeBurst("Sparks", 4, 5);
    ps->shape.shapeType = eng::ParticleSystemShapeType::Cone;
    ps->shape.angle = 0;
    ps->shape.radius = 0;
    ps->startSpeed = 0;
    ps->gravityModifier = 1;
    ps->simulationSpace = eng::ParticleSystemSimulationSpace::Local;
    ps->transform().SetPosition({0, 10, 0});
    ps->transform().SetRotation(eng::math::Euler(-90, 30, 0));
    ps->transform().SetLocalScale({2, 2, 2});
    ps->Clear();
    Frames(1, 0.1f);
    ASSERT_EQ(ps->particleCount(), 4);
    const eng::Vector3 before = ps->WorldPosition(ps->Particles()[0]);
    Frames(5, 0.1f);
    const eng::Vector3 after = ps->WorldPosition(ps->Particles()[0]);
    EXPECT_NEAR(after.x, before.x, 1e-3f);
    EXPECT_NEAR(after.z, before.z, 1e-3f);
    // Born at rest: five steps of 0.1 s, the speed growing by 0.981 a step
    // and each step moving by the speed after it.
    EXPECT_NEAR(after.y - before.y, -9.81f * 0.1f * 0.1f * (1 + 2 + 3 + 4 + 5), 1e-3f);
}

TEST_F(ParticleTest, PlayRestartsAFinishedEffectAndLooksAfterChildren) {
    eng::ParticleSystem* parent = MakeBurst("Explosion", 5, 0.2f);
    parent->playOnAwake = false;
    eng::Object* childObj = Make("Sparks", &parent->gameObject());
    childObj->SetActive(false);
    auto* child = childObj->AddComponent<eng::ParticleSystem>();
    child->playOnAwake = false;
    child->looping = false;
    child->bursts = {{0, 3}};
    child->rateOverTime = 0;
    child->startLifetime = 0.2f;
    childObj->SetActive(true);
    Frames(5, 0.1f);
    EXPECT_FALSE(parent->isPlaying());
    parent->Play();
    EXPECT_TRUE(child->isPlaying());
    Frames(1, 0.1f);
    EXPECT_EQ(parent->particleCount(), 5);
    EXPECT_EQ(child->particleCount(), 3);
    Frames(5, 0.1f);
    EXPECT_FALSE(parent->isPlaying());
    parent->Play();
    Frames(1, 0.1f);
    EXPECT_EQ(parent->particleCount(), 5);
}

// Content may ask for any rate or burst a float or an int holds: the effect
// fills its capacity, keeps emitting as particles die, and no more.
TEST_F(ParticleTest, AbsurdRatesAndBurstsFillTheCapacityAndNoMore) {
    const struct {
        const char* name;
        float rate;
        int32_t burst;
        float lifetime;  // short: each frame refills what died
    } cases[] = {
        {"the largest float rate", std::numeric_limits<float>::max(), 0, 0.15f},
        {"two billion a second", 2147483648.0f, 0, 0.15f},
        {"the largest burst, once a cycle", 0, std::numeric_limits<int32_t>::max(), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Object* o = Make(c.name);
        o->SetActive(false);
        auto* ps = o->AddComponent<eng::ParticleSystem>();
        ps->rateOverTime = c.rate;
        ps->bursts = {{0, c.burst}};
        ps->duration = 0.25f;
        ps->startLifetime = c.lifetime;
        ps->m_MaxParticles = 40;
        o->SetActive(true);
        for (int i = 0; i < 8; ++i) {
            Frames(1, 0.1f);
            EXPECT_EQ(ps->particleCount(), 40) << "frame " << i;
        }
    }
}

TEST_F(ParticleTest, ImpossibleCapacityIsLoggedAndBounded) {
    eng::Object* o = Make("Typo");
    o->SetActive(false);
    auto* ps = o->AddComponent<eng::ParticleSystem>();
    ps->m_MaxParticles = -5;
    o->SetActive(true);
    EXPECT_TRUE(log.Contains("ParticleSystem 'Typo': field m_MaxParticles is -5"));
    Frames(3, 0.1f);
    EXPECT_EQ(ps->particleCount(), 0);
}

}  // namespace
