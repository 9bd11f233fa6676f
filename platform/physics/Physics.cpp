/*
 * Connects the physics worlds of the current engine's two scenes, the active one and the one kept
 * across loads, to the fixed step and to callers. Settings are shared by the whole process and
 * outlive any world. Each call looks the worlds up afresh, so a scene change needs no notice here,
 * and a scene without a world is passed over.
 */
#include "Physics.h"

#include <cmath>

#include "PhysicsWorld.h"
#include "platform/core/Engine.h"

namespace eng {
namespace {

struct PhysicsSettings {
    Vector3 gravity{0, -9.81f, 0};
    bool queriesHitTriggers = true;
};
PhysicsSettings& Settings() {
    static PhysicsSettings s;
    return s;
}

// Marks an engine whose fixed step already runs the physics system.
struct PhysicsSystemMark {
    // Zero means not installed, so Install's guard relies on AddSystem returning a nonzero id.
    int32_t id = 0;
};

}  // namespace

namespace Physics {

void Install(Engine& engine) {
    PhysicsSystemMark& mark = engine.services().Get<PhysicsSystemMark>();
    if (mark.id != 0) return;
    Engine* e = &engine;
    mark.id = engine.AddSystem(Phase::PhysicsStep, [e] {
        const float dt = e->time().fixedDeltaTime;
        if (PhysicsWorld* w = PhysicsWorld::Find(e->activeScene())) w->Step(dt);
        if (PhysicsWorld* w = PhysicsWorld::Find(e->dontDestroyScene())) w->Step(dt);
    });
}

Vector3 gravity() { return Settings().gravity; }

void SetGravity(const Vector3& g) {
    // Stored before the engine is looked for: a world made later reads it in its constructor.
    Settings().gravity = g;
    if (Engine* e = Engine::Current()) {
        if (PhysicsWorld* w = PhysicsWorld::Find(e->activeScene())) w->SetGravity(g);
        if (PhysicsWorld* w = PhysicsWorld::Find(e->dontDestroyScene())) w->SetGravity(g);
    }
}

// Read at each ray cast, so unlike gravity a change need not be handed to the worlds.
bool queriesHitTriggers() { return Settings().queriesHitTriggers; }
void SetQueriesHitTriggers(bool hit) { Settings().queriesHitTriggers = hit; }

bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit, int32_t layerMask,
             QueryTriggerInteraction triggers) {
    Engine* e = Engine::Current();
    if (!e) return false;
    // The nearer of the hits in the active scene and in the scene kept across loads.
    bool any = false;
    RaycastHit best;
    // Each world gives its own nearest hit: 5 units in the active scene and 3 in the kept one
    // yields the 3. On a tie the active scene wins, as it comes first and the comparison is
    // strict.
    for (Scene* s : {&e->activeScene(), &e->dontDestroyScene()}) {
        PhysicsWorld* w = PhysicsWorld::Find(*s);
        RaycastHit h;
        if (w && w->Raycast(origin, direction, maxDistance, h, layerMask, triggers) &&
            (!any || h.distance < best.distance)) {
            best = h;
            any = true;
        }
    }
    // On a miss the caller's record is left as it was.
    if (any) hit = best;
    return any;
}

bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance, int32_t layerMask,
             QueryTriggerInteraction triggers) {
    return Raycast(origin, direction, maxDistance, hit, layerMask, triggers);
}

bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers) {
    return Raycast(ray.origin, ray.direction, maxDistance, hit, layerMask, triggers);
}

bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int32_t layerMask,
             QueryTriggerInteraction triggers) {
    RaycastHit unused;
    return Raycast(origin, direction, maxDistance, unused, layerMask, triggers);
}

}  // namespace Physics
}  // namespace eng
