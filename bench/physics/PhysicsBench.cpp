// Cost of moving bots, the hottest call of the game: CharacterController::Move
// against Bullet's own btKinematicCharacterController and against a bare
// capsule sweep, on the same track (20 platforms holding 100 trigger volumes).
//
// Every bot walks forward with gravity, like a crowd bot; the "touching" runs
// pack the bots tighter than their width and steer them inwards, so that
// every move slides along neighbours. Bots that reach the end of the track
// are put back at its start. Times are per frame; `ns_per_bot` divides by the
// number of bots. Our runs also count the allocations made per frame once the
// crowd is moving, Bullet's included (`allocs_per_frame`, which should be 0).
//
// The benchmarks are interleaved at random by default, so that all three
// see the same machine: bench/run bench_physics, or
//   taskset -c 1 build/play/bench/bench_physics --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/common/AllocationCounter.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CharacterController.h"


namespace {

using eng::Vector3;

// ---------------------------------------------------------------- the track

constexpr int kPlatforms = 20;
constexpr int kTriggersPerPlatform = 5;
constexpr float kPlatformLength = 12;
constexpr float kPlatformWidth = 16;
constexpr float kTrackEnd = kPlatforms * kPlatformLength;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kGravity = 30;
constexpr float kSpeed = 5;
constexpr float kRadius = 0.5f;
constexpr float kHeight = 2;
constexpr float kStep = 0.3f;
constexpr int kColumns = 10;
// Frames run before timing: long enough for a packed crowd to settle, so that
// small and large crowds are measured in the same steady state.
constexpr int kSettleFrames = 600;
// Bullet's controller needs a tenth of a second per frame for a packed crowd
// of 1,000; it is settled for less time.
constexpr int kBulletSettleFrames = 120;

// Platform i: a box whose top face is at y = 0, one after the other along z.
Vector3 PlatformCentre(int i) { return {0, -0.5f, (static_cast<float>(i) + 0.5f) * kPlatformLength}; }
Vector3 PlatformSize() { return {kPlatformWidth, 1, kPlatformLength}; }
// Trigger j of platform i: a 2 m cube standing on it, spread across the width.
Vector3 TriggerCentre(int i, int j) {
    return {(static_cast<float>(j) - 2) * 3.0f, 1, PlatformCentre(i).z + (j % 2 ? 2.0f : -2.0f)};
}
Vector3 TriggerSize() { return {2, 2, 2}; }

// Where bot k starts (its feet) and how it walks. Bots come in crowds of 100
// (10 by 10), one every 24 m along the track, so that each bot of a large
// run has the neighbours it has in a run of 100 and the per-bot figures of
// the two compare the controller, not the crowd (one crowd of 1,000 packs its
// middle tighter than a crowd of 100 does). Spread bots stand 1.6 m apart;
// touching ones 0.95 m apart (less than their width) and steer towards the
// middle of the track, so they keep pressing on their neighbours.
constexpr int kCrowdSize = 100;
constexpr float kCrowdPitch = 24;
struct Crowd {
    float spacing;
    bool touching;
    Vector3 Start(int k) const {
        const int crowd = k / kCrowdSize, i = k % kCrowdSize;
        const int col = i % kColumns, row = i / kColumns;
        return {(static_cast<float>(col) - (kColumns - 1) * 0.5f) * spacing, 0.05f,
                2 + static_cast<float>(crowd) * kCrowdPitch + static_cast<float>(row) * spacing};
    }
    Vector3 Velocity(const Vector3& feet) const {
        if (!touching) return {0, 0, kSpeed};
        return {feet.x > 0 ? -0.6f : 0.6f, 0, kSpeed};
    }
};
Crowd MakeCrowd(bool touching) { return touching ? Crowd{0.95f, true} : Crowd{1.6f, false}; }

// In the game, behaviours, animation and drawing run between two frames of
// moves and leave their own data in the caches. "Cold" runs do the same,
// outside the figure, by writing a buffer a few times the size of a core's
// second-level cache; without it a small crowd would keep all its data there
// from frame to frame, and a large one could not, which would measure the
// cache size rather than the controller.
void EvictCaches() {
    static std::vector<char> buffer(size_t(3) << 20);
    static char stamp = 0;
    ++stamp;
    for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = stamp;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

// ---------------------------------------------------------------- our controller

struct OurTrack {
    eng::Engine engine;
    std::vector<eng::CharacterController*> bots;
    std::vector<float> fall;
    Crowd crowd;

    OurTrack(int n, bool touching) : crowd(MakeCrowd(touching)) {
        for (int i = 0; i < kPlatforms; ++i) {
            eng::Object* p = engine.CreateObject("Platform");
            p->transform().SetPosition(PlatformCentre(i));
            p->AddComponent<eng::BoxCollider>()->SetSize(PlatformSize());
            for (int j = 0; j < kTriggersPerPlatform; ++j) {
                eng::Object* t = engine.CreateObject("Trigger");
                t->transform().SetPosition(TriggerCentre(i, j));
                auto* box = t->AddComponent<eng::BoxCollider>();
                box->SetSize(TriggerSize());
                box->SetIsTrigger(true);
            }
        }
        for (int k = 0; k < n; ++k) {
            eng::Object* o = engine.CreateObject("Bot");
            o->transform().SetPosition(crowd.Start(k));
            auto* cc = o->AddComponent<eng::CharacterController>();
            cc->SetRadius(kRadius);
            cc->SetHeight(kHeight);
            cc->SetCenter({0, kHeight / 2, 0});
            cc->SetStepOffset(kStep);
            cc->SetSkinWidth(0.02f);
            bots.push_back(cc);
        }
        fall.assign(bots.size(), 0.0f);
    }

    void MoveAll() {
        for (size_t k = 0; k < bots.size(); ++k) {
            eng::CharacterController& cc = *bots[k];
            eng::Transform& t = cc.transform();
            Vector3 feet = t.position();
            if (feet.z > kTrackEnd - 2) {
                feet.z -= kTrackEnd - 4;
                t.SetPosition(feet);
            }
            fall[k] = cc.isGrounded() ? -kGravity * kDt : fall[k] - kGravity * kDt;
            const Vector3 v = crowd.Velocity(feet);
            cc.Move(Vector3(v.x, fall[k], v.z) * kDt);
        }
    }
};

void BM_OurMove(benchmark::State& state) {
    eng::Log::SetEcho(false);
    OurTrack track(static_cast<int>(state.range(0)), state.range(1) != 0);
    const bool cold = state.range(2) != 0;
    // Settle, grow every list, and let the physics step see the crowd.
    for (int i = 0; i < kSettleFrames; ++i) {
        track.MoveAll();
        track.engine.Step(kDt);
    }
    long moveAllocs = 0, stepAllocs = 0;
    for (auto _ : state) {
        const long a = bench::Allocations();
        track.MoveAll();
        const long b = bench::Allocations();
        moveAllocs += b - a;
        state.PauseTiming();
        track.engine.Step(kDt);  // physics step and contact moments, outside the figure
        stepAllocs += bench::Allocations() - b;
        if (cold) EvictCaches();
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double>(moveAllocs) / frames;
    state.counters["step_allocs_per_frame"] = static_cast<double>(stepAllocs) / frames;
    state.counters["ns_per_bot"] = benchmark::Counter(
        static_cast<double>(track.bots.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    int grounded = 0;
    for (auto* cc : track.bots) grounded += cc->isGrounded() ? 1 : 0;
    state.counters["grounded"] = static_cast<double>(grounded) / static_cast<double>(track.bots.size());
    // How packed the crowd ended: neighbours whose capsules touch (centres
    // closer than a width and a skin), per bot.
    std::vector<Vector3> at;
    for (auto* cc : track.bots) at.push_back(cc->transform().position());
    std::sort(at.begin(), at.end(), [](const Vector3& l, const Vector3& r) { return l.z < r.z; });
    long touching = 0;
    const float reach = 2 * kRadius + 0.05f;
    for (size_t i = 0; i < at.size(); ++i)
        for (size_t j = i + 1; j < at.size() && at[j].z - at[i].z < reach; ++j)
            if (glm::length(Vector3(at[j].x - at[i].x, 0, at[j].z - at[i].z)) < reach) touching += 2;
    state.counters["neighbours"] = static_cast<double>(touching) / static_cast<double>(at.size());
}

// ---------------------------------------------------------------- Bullet's controller

struct BulletTrack {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    btGhostPairCallback ghostPairs;
    btBoxShape platformShape{btVector3(kPlatformWidth / 2, 0.5f, kPlatformLength / 2)};
    btBoxShape triggerShape{btVector3(1, 1, 1)};
    btCapsuleShape capsule{kRadius, kHeight - 2 * kRadius};
    std::vector<std::unique_ptr<btCollisionObject>> statics;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> bots;
    std::vector<Vector3> sweepFeet;  // the bare-sweep bots
    std::vector<float> sweepFall;
    Crowd crowd;

    static btVector3 Bt(const Vector3& v) { return {v.x, v.y, v.z}; }

    BulletTrack(int n, bool touching, bool controllers) : crowd(MakeCrowd(touching)) {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        for (int i = 0; i < kPlatforms; ++i) {
            AddStatic(platformShape, PlatformCentre(i), false);
            for (int j = 0; j < kTriggersPerPlatform; ++j) AddStatic(triggerShape, TriggerCentre(i, j), true);
        }
        for (int k = 0; k < n; ++k) {
            const Vector3 centre = crowd.Start(k) + Vector3(0, kHeight / 2, 0);
            if (!controllers) {
                sweepFeet.push_back(crowd.Start(k));
                sweepFall.push_back(0);
                continue;
            }
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(centre)));
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter |
                                         btBroadphaseProxy::CharacterFilter);
            auto ctl = std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, kStep,
                                                                        btVector3(0, 1, 0));
            ctl->setGravity(btVector3(0, -kGravity, 0));
            ctl->setMaxSlope(btRadians(45));
            ghosts.push_back(std::move(ghost));
            bots.push_back(std::move(ctl));
        }
    }
    ~BulletTrack() {
        for (auto& g : ghosts) world.removeCollisionObject(g.get());
        for (auto& s : statics) world.removeCollisionObject(s.get());
    }

    void AddStatic(btCollisionShape& shape, const Vector3& at, bool trigger) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(&shape);
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(at)));
        if (trigger) o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        statics.push_back(std::move(o));
    }

    void StepControllers() {
        for (size_t k = 0; k < bots.size(); ++k) {
            btKinematicCharacterController& ctl = *bots[k];
            btVector3 centre = ghosts[k]->getWorldTransform().getOrigin();
            if (centre.z() > kTrackEnd - 2) {
                centre.setZ(centre.z() - (kTrackEnd - 4));
                ctl.warp(centre);
            }
            const Vector3 v = crowd.Velocity(Vector3(centre.x(), centre.y(), centre.z()));
            ctl.setWalkDirection(Bt(v * kDt));
            ctl.updateAction(&world, kDt);
        }
    }

    // One closest-hit capsule sweep per bot, moving up to the hit: what a
    // controller costs at the very least when it asks Bullet for every move.
    void SweepAll() {
        const btQuaternion up = btQuaternion::getIdentity();
        for (size_t k = 0; k < sweepFeet.size(); ++k) {
            Vector3& feet = sweepFeet[k];
            if (feet.z > kTrackEnd - 2) feet.z -= kTrackEnd - 4;
            sweepFall[k] -= kGravity * kDt;
            const Vector3 v = crowd.Velocity(feet);
            const Vector3 motion = Vector3(v.x, sweepFall[k], v.z) * kDt;
            const Vector3 from = feet + Vector3(0, kHeight / 2, 0), to = from + motion;
            btCollisionWorld::ClosestConvexResultCallback cb(Bt(from), Bt(to));
            cb.m_collisionFilterGroup = btBroadphaseProxy::CharacterFilter;
            cb.m_collisionFilterMask = btBroadphaseProxy::StaticFilter;
            world.convexSweepTest(&capsule, btTransform(up, Bt(from)), btTransform(up, Bt(to)), cb);
            if (cb.hasHit()) {
                feet += motion * std::max(0.0f, cb.m_closestHitFraction - 1e-3f);
                if (cb.m_hitNormalWorld.y() > 0.7f) sweepFall[k] = 0;
            } else {
                feet += motion;
            }
        }
    }
};

void BM_BulletController(benchmark::State& state) {
    BulletTrack track(static_cast<int>(state.range(0)), state.range(1) != 0, true);
    const bool cold = state.range(2) != 0;
    for (int i = 0; i < kBulletSettleFrames; ++i) track.StepControllers();
    for (auto _ : state) {
        track.StepControllers();
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
    }
    state.counters["ns_per_bot"] = benchmark::Counter(
        static_cast<double>(track.bots.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    int grounded = 0;
    for (auto& b : track.bots) grounded += b->onGround() ? 1 : 0;
    state.counters["grounded"] = static_cast<double>(grounded) / static_cast<double>(track.bots.size());
}

void BM_BulletSweep(benchmark::State& state) {
    BulletTrack track(static_cast<int>(state.range(0)), false, false);
    const bool cold = state.range(2) != 0;
    for (int i = 0; i < kBulletSettleFrames; ++i) track.SweepAll();
    for (auto _ : state) {
        track.SweepAll();
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
    }
    state.counters["ns_per_bot"] = benchmark::Counter(
        static_cast<double>(track.sweepFeet.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Arguments: bots, touching (0 or 1), cold (0 or 1).
void Runs(benchmark::internal::Benchmark* b, std::initializer_list<int> touchings, std::initializer_list<int> colds) {
    b->ArgNames({"bots", "touching", "cold"});
    for (int cold : colds)
        for (int touching : touchings)
            for (int n : {100, 1000}) b->Args({n, touching, cold});
    b->Unit(benchmark::kMicrosecond);
}
// Our moves run a fixed number of frames after settling, so that crowds of
// every size are timed over the same stretch of their walk (a packed crowd
// loosens as it goes).
constexpr int kTimedFrames = 400;
BENCHMARK(BM_OurMove)->Apply([](benchmark::internal::Benchmark* b) {
    Runs(b, {0, 1}, {0, 1});
    b->Iterations(kTimedFrames);
});
BENCHMARK(BM_BulletController)->Apply([](benchmark::internal::Benchmark* b) { Runs(b, {0, 1}, {1}); });
BENCHMARK(BM_BulletSweep)->Apply([](benchmark::internal::Benchmark* b) { Runs(b, {0}, {1}); });

}  // namespace

// The three kinds of run are interleaved at random unless the command line
// says otherwise, so a slow patch of the machine does not favour one of them.
int main(int argc, char** argv) {
    // Bullet allocates through its own hooks, not through operator new.
    btAlignedAllocSetCustom(bench::CountedAlloc, bench::CountedFree);
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0) given = true;
    if (!given) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
