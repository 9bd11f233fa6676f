#include "ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace eng {

std::span<const EnumEntry> EnumEntries(ParticleSystemStopAction) {
    static constexpr EnumEntry e[] = {{"None", 0}, {"Disable", 1}, {"Destroy", 2}};
    return e;
}
std::span<const EnumEntry> EnumEntries(ParticleSystemShapeType) {
    static constexpr EnumEntry e[] = {{"None", 0}, {"Cone", 1}, {"Sphere", 2}};
    return e;
}
std::span<const EnumEntry> EnumEntries(ParticleSystemSimulationSpace) {
    static constexpr EnumEntry e[] = {{"Local", 0}, {"World", 1}};
    return e;
}

namespace {
constexpr float kGravity = 9.81f;
constexpr int32_t kCapacityLimit = 100000;  // a typo in content must not eat the memory

Color LerpColor(const Color& a, const Color& b, float t) {
    return {math::Lerp(a.r, b.r, t), math::Lerp(a.g, b.g, t), math::Lerp(a.b, b.b, t), math::Lerp(a.a, b.a, t)};
}
}  // namespace

// ---------------------------------------------------------------- service

ParticleWorld& ParticleWorld::Install(Engine& engine) {
    if (ParticleWorld* p = engine.services().Find<ParticleWorld>()) return *p;
    return engine.services().Get<ParticleWorld>(engine);
}

ParticleWorld* ParticleWorld::Find(Engine& engine) { return engine.services().Find<ParticleWorld>(); }

ParticleWorld::ParticleWorld(Engine& engine) : m_Engine(engine) {
    m_Systems.reserve(64);
    m_StepScratch.reserve(64);
    m_SystemId = engine.AddSystem(Phase::Animation, [this] { Step(m_Engine.time().deltaTime); });
}

ParticleWorld::~ParticleWorld() { m_Engine.RemoveSystem(m_SystemId); }

void ParticleWorld::Register(ParticleSystem& s) { m_Systems.emplace_back(&s); }

void ParticleWorld::Unregister(ParticleSystem& s) {
    for (auto& r : m_Systems)
        if (r.Get() == &s) r.Reset();  // compacted in Step, never during one
}

void ParticleWorld::GetSystems(std::vector<ParticleSystem*>& out) const {
    for (const auto& r : m_Systems)
        if (ParticleSystem* s = r.Get()) out.push_back(s);
}

void ParticleWorld::Step(float dt) {
    std::erase_if(m_Systems, [](const Ref<ParticleSystem>& r) { return !r; });
    // Walk a copy: a finishing system may enable or disable others.
    m_StepScratch.assign(m_Systems.begin(), m_Systems.end());
    for (const auto& r : m_StepScratch)
        if (ParticleSystem* s = r.Get(); s && s->isActiveAndEnabled()) s->Simulate(dt);
}

// ---------------------------------------------------------------- system

void ParticleSystem::Awake() {
    // Each system gets its own sequence; a fixed default keeps runs repeatable.
    static uint32_t s_Counter = 0;
    m_Rng = m_RandomSeed ? m_RandomSeed : 0x9E3779B97F4A7C15ull + (++s_Counter) * 0xBF58476D1CE4E5B9ull;
    if (m_Rng == 0) m_Rng = 1;
}

void ParticleSystem::OnEnable() {
    ParticleWorld::Install(gameObject().engine()).Register(*this);
    if (playOnAwake && !m_Playing) Play(false);
}

void ParticleSystem::OnDisable() {
    if (ParticleWorld* w = ParticleWorld::Find(gameObject().engine())) w->Unregister(*this);
}

float ParticleSystem::NextFloat() {
    // xorshift64*: small, fast, and independent of the game's generator.
    m_Rng ^= m_Rng >> 12;
    m_Rng ^= m_Rng << 25;
    m_Rng ^= m_Rng >> 27;
    const uint64_t r = m_Rng * 0x2545F4914F6CDD1Dull;
    return static_cast<float>(r >> 40) / static_cast<float>(1ull << 24);
}

void ParticleSystem::EnsureStorage() {
    int32_t cap = m_MaxParticles;
    if (cap < 0 || cap > kCapacityLimit) {
        Log::Error("ParticleSystem '" + gameObject().name() + "': field m_MaxParticles is " + std::to_string(cap) +
                   ", using " + std::to_string(std::clamp(cap, 0, kCapacityLimit)));
        cap = m_MaxParticles = std::clamp(cap, 0, kCapacityLimit);
    }
    if (m_Particles.size() != static_cast<size_t>(cap)) {
        m_Particles.resize(static_cast<size_t>(cap));
        m_Count = std::min(m_Count, m_Particles.size());
    }
}

void ParticleSystem::Play(bool withChildren) {
    EnsureStorage();
    if (!m_Playing || !m_Emitting) {
        std::stable_sort(bursts.begin(), bursts.end(),
                         [](const ParticleBurst& a, const ParticleBurst& b) { return a.time < b.time; });
        m_Time = 0;
        m_EmitCarry = 0;
        m_NextBurst = 0;
    }
    m_Playing = true;
    m_Emitting = true;
    if (withChildren)
        for (Transform* child : transform().children()) {
            std::vector<ParticleSystem*> systems;
            child->gameObject().GetComponentsInChildren(systems, false);
            for (ParticleSystem* s : systems) s->Play(false);
        }
}

void ParticleSystem::Stop(bool withChildren) {
    m_Emitting = false;
    if (withChildren)
        for (Transform* child : transform().children()) {
            std::vector<ParticleSystem*> systems;
            child->gameObject().GetComponentsInChildren(systems, true);
            for (ParticleSystem* s : systems) s->Stop(false);
        }
}

void ParticleSystem::Clear() { m_Count = 0; }

void ParticleSystem::Emit(int32_t count) {
    EnsureStorage();
    const size_t first = m_Count;
    Spawn(count);
    // Made ahead of this frame's step (from an Update), they must not age and
    // move in it: the step's own particles are born after its ageing.
    const uint64_t frame = gameObject().engine().time().frameCount;
    for (size_t i = first; i < m_Count; ++i) m_Particles[i].emitFrame = frame;
}

void ParticleSystem::Spawn(double count) {
    // Only as many as there are free slots: the rest would be dropped one by
    // one, and content asking for billions a second would stall the frame.
    const double room = static_cast<double>(m_Particles.size() - m_Count);
    if (!(count > 0)) return;
    const auto n = static_cast<size_t>(std::min(count, room));
    for (size_t i = 0; i < n; ++i) SpawnOne();
}

void ParticleSystem::SpawnOne() {
    if (m_Count >= m_Particles.size()) return;  // full: the newest are dropped
    Particle& p = m_Particles[m_Count++];
    Vector3 dir(0, 0, 1);
    Vector3 pos(0, 0, 0);
    switch (shape.shapeType) {
        case ParticleSystemShapeType::None: break;
        case ParticleSystemShapeType::Cone: {
            // Uniform over the cone's cap of directions, from a disc of the base radius.
            const float half = std::clamp(shape.angle, 0.0f, 90.0f) * math::kDeg2Rad;
            const float cosT = 1.0f - NextFloat() * (1.0f - std::cos(half));
            const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
            const float phi = NextFloat() * 6.2831853f;
            dir = {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
            const float r = shape.radius * std::sqrt(NextFloat());
            pos = {r * std::cos(phi), r * std::sin(phi), 0};
            break;
        }
        case ParticleSystemShapeType::Sphere: {
            const float z = NextFloat() * 2.0f - 1.0f;
            const float phi = NextFloat() * 6.2831853f;
            const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
            dir = {s * std::cos(phi), s * std::sin(phi), z};
            pos = dir * (shape.radius * std::cbrt(NextFloat()));
            break;
        }
    }
    p.velocity = dir * startSpeed;
    p.position = pos;
    if (simulationSpace == ParticleSystemSimulationSpace::World) {
        const Transform& t = transform();
        p.position = t.TransformPoint(pos);
        p.velocity = t.rotation() * p.velocity;
    }
    p.startColor = p.color = startColor;
    p.startSize = p.size = startSize;
    p.age = 0;
    p.lifetime = std::max(1e-4f, startLifetime);
    p.emitFrame = 0;
}

Vector3 ParticleSystem::WorldPosition(const Particle& p) const {
    return simulationSpace == ParticleSystemSimulationSpace::World ? p.position : transform().TransformPoint(p.position);
}

void ParticleSystem::Simulate(float dt) {
    // A system that is not playing emits nothing, but particles Emit() made
    // on it still age, move and die: they would otherwise stand on screen.
    if (dt <= 0 || (!m_Playing && m_Count == 0)) return;

    // Age and move; the dead are replaced by the last live particle.
    Vector3 g(0, -kGravity * gravityModifier * dt, 0);
    // A system simulated in its own space moves its particles along its own
    // axes (turned and scaled with it): gravity still pulls down the world.
    if (simulationSpace == ParticleSystemSimulationSpace::Local && g.y != 0)
        g = transform().InverseTransformVector(g);
    const uint64_t frame = gameObject().engine().time().frameCount;
    for (size_t i = 0; i < m_Count;) {
        Particle& p = m_Particles[i];
        if (p.emitFrame == frame) {  // emitted earlier in this frame: it ages from the next step
            ++i;
            continue;
        }
        p.age += dt;
        if (p.age >= p.lifetime - 1e-5f) {  // summed frame times fall a hair short
            p = m_Particles[--m_Count];
            continue;
        }
        p.velocity += g;
        p.position += p.velocity * dt;
        const float t = p.age / p.lifetime;
        p.size = p.startSize * math::Lerp(1.0f, m_EndSizeMultiplier, t);
        if (m_FadeColor) p.color = LerpColor(p.startColor, m_EndColor, t);
        ++i;
    }

    if (m_Emitting) {
        const float cycle = std::max(1e-4f, duration);
        float remaining = dt;
        while (remaining > 0 && m_Emitting) {
            const float step = std::min(remaining, cycle - m_Time);
            m_Time += step;
            remaining -= step;
            // In double: any float rate times a step stays finite.
            m_EmitCarry += static_cast<double>(std::max(0.0f, rateOverTime)) * step;
            const double whole = std::floor(m_EmitCarry);
            m_EmitCarry -= whole;
            Spawn(whole);
            // Bursts are in time order (sorted by Play); one past the cycle's end fires at the end.
            const bool cycleEnd = m_Time >= cycle - 1e-6f;
            while (m_NextBurst < bursts.size() && (bursts[m_NextBurst].time <= m_Time || cycleEnd)) {
                Spawn(bursts[m_NextBurst].count);
                ++m_NextBurst;
            }
            if (cycleEnd) {
                if (looping) {
                    m_Time = 0;
                    m_NextBurst = 0;
                } else {
                    m_Emitting = false;
                }
            }
        }
    }
    if (m_Playing && !m_Emitting && m_Count == 0) Finish();
}

void ParticleSystem::Finish() {
    m_Playing = false;
    switch (stopAction) {
        case ParticleSystemStopAction::None: break;
        case ParticleSystemStopAction::Disable: gameObject().SetActive(false); break;
        case ParticleSystemStopAction::Destroy: gameObject().engine().Destroy(&gameObject()); break;
    }
}

void ParticleSystem::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    // A cycle of (almost) no length would start a new cycle every few
    // microseconds of a frame; negative times, rates and counts mean nothing.
    v.Range(0.05, FieldVisitor::kNoMax);
    v("duration", duration);
    v("looping", looping);
    v("playOnAwake", playOnAwake);
    v.Range(0, FieldVisitor::kNoMax);
    v("startLifetime", startLifetime);
    v("startSpeed", startSpeed);
    v("startSize", startSize);
    v("startColor", startColor);
    v("gravityModifier", gravityModifier);
    v("m_MaxParticles", m_MaxParticles);
    v.Range(0, FieldVisitor::kNoMax);
    v("rateOverTime", rateOverTime);
    v("bursts", bursts);
    v("shape", shape);
    v("simulationSpace", simulationSpace);
    v("stopAction", stopAction);
    v("m_EndSizeMultiplier", m_EndSizeMultiplier);
    v("m_FadeColor", m_FadeColor);
    v("m_EndColor", m_EndColor);
    int32_t seed = static_cast<int32_t>(m_RandomSeed);
    v("m_RandomSeed", seed);
    m_RandomSeed = static_cast<uint32_t>(seed);
}

}  // namespace eng
