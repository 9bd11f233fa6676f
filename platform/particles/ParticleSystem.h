#pragma once
// Particle effects. A ParticleSystem emits particles from a shape at its
// object, moves them under gravity in scaled time and lets them die after their
// lifetime. Particles live in a fixed array of m_MaxParticles made when the
// system first plays, so a running effect allocates nothing.
//
// A cycle lasts `duration` seconds: particles are emitted at rateOverTime per
// second and in bursts at given times of the cycle. A looping system starts a
// new cycle at the end of each; a non-looping one stops emitting. A system
// that has stopped emitting (end of cycle or Stop) is finished once its last
// particle has died; then isPlaying() is false and `stopAction` runs (Destroy
// removes the object at the end of the frame, Disable deactivates it).
// A particle starts ageing in the step after the one that emitted it, so it
// lives startLifetime seconds after the frame of its emission. Emit() makes
// its particles at once (particleCount() counts them straight away); those
// made before the frame's step (from an Update) sit that step out, so they
// too are first shown unaged and unmoved. On a system that is not playing
// (never played, or its cycle over) they live and die all the same; the
// system stays stopped and runs no stop action for them.
//
// Simulation runs in eng::Phase::Animation (after routines, before LateUpdate);
// ParticleWorld::Install(engine) adds the system, and the first system to be
// enabled installs it. Random values come from each system's own generator
// (m_RandomSeed, or a fixed sequence when 0), so effects never disturb the
// game's random numbers.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace eng {

class Engine;

enum class ParticleSystemStopAction : int32_t { None = 0, Disable = 1, Destroy = 2 };
enum class ParticleSystemShapeType : int32_t { None = 0, Cone = 1, Sphere = 2 };
enum class ParticleSystemSimulationSpace : int32_t { Local = 0, World = 1 };
std::span<const EnumEntry> EnumEntries(ParticleSystemStopAction);
std::span<const EnumEntry> EnumEntries(ParticleSystemShapeType);
std::span<const EnumEntry> EnumEntries(ParticleSystemSimulationSpace);

struct ParticleBurst {
    float time = 0;     // seconds into the cycle
    int32_t count = 10;
    void VisitFields(FieldVisitor& v) {
        v("time", time);
        v.Range(0, FieldVisitor::kNoMax);
        v("count", count);
    }
};

struct ParticleShape {
    ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
    float angle = 25;   // cone: half-angle of the directions around local +z, degrees
    float radius = 1;   // cone: base radius; sphere: radius
    void VisitFields(FieldVisitor& v) {
        v("shapeType", shapeType);
        v("angle", angle);
        v("radius", radius);
    }
};

struct Particle {
    Vector3 position{0, 0, 0};  // in the simulation space (see ParticleSystem::WorldPosition)
    Vector3 velocity{0, 0, 0};
    Color color;                // current
    Color startColor;
    float size = 1;             // current
    float startSize = 1;
    float age = 0;
    float lifetime = 1;
    uint64_t emitFrame = 0;     // the engine frame Emit() made it in; 0 when the step made it
};

class ParticleSystem : public Behaviour {
    SR_COMPONENT(ParticleSystem, Behaviour)
public:
    // ---- settings (editor-set)
    float duration = 5;
    bool looping = true;
    bool playOnAwake = true;
    float startLifetime = 5;
    float startSpeed = 5;
    float startSize = 1;
    Color startColor{1, 1, 1, 1};
    float gravityModifier = 0;      // times 9.81 units/s^2 downwards
    int32_t m_MaxParticles = 1000;
    float rateOverTime = 10;        // particles per second while emitting
    std::vector<ParticleBurst> bursts;
    ParticleShape shape;
    ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
    ParticleSystemStopAction stopAction = ParticleSystemStopAction::None;
    // Over each particle's life its size goes to startSize * m_EndSizeMultiplier
    // and, with m_FadeColor, its colour to m_EndColor.
    float m_EndSizeMultiplier = 1;
    bool m_FadeColor = false;
    Color m_EndColor{1, 1, 1, 0};
    uint32_t m_RandomSeed = 0;

    // ---- control
    // Starts a new cycle (and those of child systems); playing on resumes emission.
    void Play(bool withChildren = true);
    // Stops emitting; live particles play out. Children too when asked.
    void Stop(bool withChildren = true);
    // Removes every live particle at once.
    void Clear();
    // Emits `count` particles now (capacity permitting). They start ageing
    // with the first step of a later frame.
    void Emit(int32_t count);

    bool isPlaying() const { return m_Playing; }
    bool isEmitting() const { return m_Emitting; }
    bool IsAlive() const { return m_Count > 0 || m_Emitting; }
    float time() const { return m_Time; }  // seconds into the current cycle
    int32_t particleCount() const { return static_cast<int32_t>(m_Count); }

    // Live particles (positions in the simulation space). Valid until the next
    // simulation step.
    std::span<const Particle> Particles() const { return {m_Particles.data(), m_Count}; }
    Vector3 WorldPosition(const Particle& p) const;

    // Advances by `dt` seconds; the installed system calls it with the scaled frame time.
    void Simulate(float dt);

    void VisitFields(FieldVisitor& v) override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void EnsureStorage();
    void SpawnOne();
    void Spawn(double count);
    float NextFloat();  // [0, 1)
    void Finish();

    std::vector<Particle> m_Particles;
    size_t m_Count = 0;
    float m_Time = 0;
    double m_EmitCarry = 0;
    size_t m_NextBurst = 0;
    uint64_t m_Rng = 0;
    bool m_Playing = false;
    bool m_Emitting = false;
    bool m_LoggedCapacity = false;
};

// The particle service: the enabled systems, simulated each frame.
class ParticleWorld {
public:
    static ParticleWorld& Install(Engine& engine);
    static ParticleWorld* Find(Engine& engine);
    explicit ParticleWorld(Engine& engine);
    ~ParticleWorld();
    ParticleWorld(const ParticleWorld&) = delete;
    ParticleWorld& operator=(const ParticleWorld&) = delete;

    void Register(ParticleSystem& s);
    void Unregister(ParticleSystem& s);
    // Enabled systems, in the order they were enabled (the renderer draws them).
    void GetSystems(std::vector<ParticleSystem*>& out) const;
    void Step(float dt);

private:
    Engine& m_Engine;
    int32_t m_SystemId = 0;
    std::vector<Ref<ParticleSystem>> m_Systems;
    std::vector<Ref<ParticleSystem>> m_StepScratch;
};

}  // namespace eng
