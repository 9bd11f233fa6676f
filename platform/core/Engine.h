#pragma once
// The runtime: owns the scenes, runs the frame, schedules routines and delayed
// calls, and hosts the subsystems. One engine is current at a time; game code
// reaches it through the free functions of this layer (Time, Find..., Destroy).
//
// Frame order of Step(dt) (docs/runtime.md has the full list):
//   1. time advances (scaled by timeScale; deltaTime capped at maximumDeltaTime)
//   2. Start of every behaviour that has not started yet
//   3. fixed steps accumulated from scaled time: FixedUpdate, then the
//      PhysicsStep systems (physics step and contact moments)
//   4. Input systems (finger events)
//   5. Update
//   6. routines and delayed calls
//   7. Animation systems (tweens, animators)
//   8. LateUpdate, then the LateAnimation systems (IK solves, ragdoll mapping)
//   9. Render systems
//  10. end of frame: due delayed destructions, the destroy queue, then a
//      requested scene load
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Behaviour.h"
#include "Delegate.h"
#include "Object.h"
#include "Scene.h"
#include "ServiceSet.h"

namespace eng {

enum class LoadSceneMode : int32_t { Single = 0, Additive = 1 };

// LateAnimation runs after LateUpdate and before Render: inverse kinematics and
// ragdoll mapping, which read the per-frame offsets game code adds in LateUpdate.
// (Appended last so that the values of the older phases do not change.)
enum class Phase : int32_t { PhysicsStep = 0, Input, Animation, Render, EndOfFrame, LateAnimation, Count };

struct SceneEntry {
    std::string name;
    std::string path;  // content file; empty for a scene built by code
};

struct TimeState {
    double time = 0;            // scaled game time since start
    double unscaledTime = 0;
    double fixedTime = 0;
    float deltaTime = 0;        // scaled, the frame's (step() gives the fixed step inside the fixed phase)
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    float timeScale = 1;
    uint64_t frameCount = 0;
    int32_t targetFrameRate = -1;
    int32_t screenRefreshRate = 60;
    bool inFixedStep = false;
    double fixedAccumulator = 0;
    // The scaled time of the moment running: the fixed step inside the fixed
    // phase (FixedUpdate, contact moments), the frame's step elsewhere.
    float step() const { return inFixedStep ? fixedDeltaTime : deltaTime; }
};

// The screen in pixels, origin at the bottom left. Headless runs default to a
// 720x1280 portrait phone; the window sets its drawable size.
struct ScreenState {
    int32_t width = 720;
    int32_t height = 1280;
    float dpi = 326;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The current engine, or null. The latest constructed engine is current.
    static Engine* Current();

    // ---- frame
    void Step(float unscaledDeltaTime);
    TimeState& time() { return m_Time; }
    const TimeState& time() const { return m_Time; }
    ScreenState& screen() { return m_Screen; }

    // ---- objects
    // A new active object in the active scene, or under `parent` (in its scene).
    Object* CreateObject(std::string name, Transform* parent = nullptr);
    Object* CreateObjectIn(Scene& scene, std::string name, Transform* parent = nullptr);
    // Destroyed at the end of this frame, or `delay` seconds of scaled time later.
    void Destroy(Object* o, float delay = 0);
    void Destroy(Component* c, float delay = 0);
    // Destroyed at once. Not to be called from inside the object's own moments.
    void DestroyImmediate(Object* o);
    // Moves a root object (with its children) to the scene that survives loads.
    void DontDestroyOnLoad(Object* o);

    // While a batch is open, new objects and components get no moments; closing
    // it runs Awake and OnEnable over the batch's roots in hierarchy order, so
    // that every object of a scene or template exists before the first Awake.
    class Batch {
    public:
        explicit Batch(Engine& e);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    private:
        Engine& m_Engine;
    };
    bool InBatch() const { return m_BatchDepth > 0; }

    // ---- scenes
    void SetBuildList(std::vector<SceneEntry> list) { m_BuildList = std::move(list); }
    const std::vector<SceneEntry>& BuildList() const { return m_BuildList; }
    int32_t BuildIndexOf(std::string_view name) const;
    void RegisterSceneBuilder(std::string name, std::function<void(Scene&)> build);
    // Fills a scene from its content file; returns false (after logging) on failure.
    void SetSceneFileLoader(std::function<bool(Scene&, const SceneEntry&)> loader) {
        m_FileLoader = std::move(loader);
    }
    // Asks for a load at the end of this frame. False (with an error) for an
    // index outside the build list.
    bool LoadScene(int32_t buildIndex);
    bool LoadScene(std::string_view name);
    // Loads at once (start-up, tests). Not to be called from inside a moment.
    bool LoadSceneNow(int32_t buildIndex);
    // Whether the last frame ended by loading a scene. Its behaviours have
    // had Awake and OnEnable but not Start (a crowd not yet spawned, labels
    // not yet filled, a camera not yet placed), so that frame is not one to
    // show: the window keeps the previous picture up for it.
    bool LoadedSceneThisFrame() const { return m_LoadedSceneThisFrame; }
    Scene& activeScene() { return *m_Active; }
    Scene& dontDestroyScene() { return *m_DontDestroy; }
    // Called after a loaded scene's objects have had Awake and OnEnable, before
    // their Start.
    Delegate<void(Scene&, LoadSceneMode)> sceneLoaded;

    // ---- lookups (active scene, then the scene kept across loads)
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        T* found = nullptr;
        WalkLoaded([&](Object& o) {
            if (!includeInactive && !o.activeInHierarchy()) return true;
            found = o.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const {
        WalkLoaded([&](Object& o) {
            if (includeInactive || o.activeInHierarchy()) o.GetComponents(out);
            return true;
        });
    }
    Object* FindWithTag(std::string_view tag) const;
    void FindGameObjectsWithTag(std::string_view tag, std::vector<Object*>& out) const;
    Object* Find(std::string_view name) const;  // first active object with that name
    template <class F>
    void WalkLoaded(F&& visit) const {
        if (m_Active->Walk(visit)) m_DontDestroy->Walk(visit);
    }

    // ---- routines and calls by name
    void StartRoutine(Behaviour& owner, Routine routine);
    size_t RunningRoutineCount() const;
    void InvokeLater(Behaviour& owner, const ExposedOp& op, float delay);
    bool IsInvoking(const Behaviour& owner, std::string_view op) const;
    void CancelInvokes(const Behaviour& owner);

    // ---- systems and services
    // Systems run in their phase in order of registration; the id removes one.
    int32_t AddSystem(Phase phase, std::function<void()> run);
    void RemoveSystem(int32_t id);
    ServiceSet& services() { return m_Services; }

    // ---- application moments
    void ApplicationPause(bool paused);
    void ApplicationQuit();
    bool IsQuitting() const { return m_Quitting; }
    Delegate<void()> quitting;

    // ---- run report: subsystems add their fields to the headless report
    void AddReportWriter(std::function<void(nlohmann::json&)> writer);
    void WriteReport(nlohmann::json& report) const;

    // ---- internals used by Object and Behaviour
    void SetActive(Object& o, bool active);
    void SetEnabled(Behaviour& b, bool enabled);
    void OnComponentAdded(Component& c);
    void OnReparented(Object& o, bool wasActive);
    // Moves ownership of an object and its descendants; roots are the caller's.
    void MoveToScene(Object& o, Scene& target);

private:
    void ActivateTree(Object& o);
    void DeactivateTree(Object& o);
    // Whether `c` is to get its Awake now that its object is active: not yet
    // woken, and neither it nor its object on the way out.
    static bool Wakes(const Component& c);
    void RefreshComponent(Component& c);
    void GoLive(Component& c);
    void GoDead(Component& c);
    void ListAdd(std::vector<Behaviour*>& list, int32_t& index, Behaviour* b);
    void ListRemove(std::vector<Behaviour*>& list, int32_t& index, bool& holes);
    void Compact(std::vector<Behaviour*>& list, bool& holes, int32_t Behaviour::*index);
    void RunStarts();
    void RunFixedSteps();
    void RunList(std::vector<Behaviour*>& list, bool& holes, int32_t Behaviour::*index, void (Behaviour::*moment)());
    void RunRoutines();
    void RunInvokes();
    void RunSystems(Phase p);
    void EndOfFrame();
    void FlushDestroyQueue();
    void DestroyObjectNow(Object& o);
    // The end of a component's life before it is freed: it leaves the update lists,
    // its routines and invokes stop, and OnDestroy runs if Awake did.
    void RetireComponent(Component& c);
    void DestroyComponentNow(Component& c);
    void KillRoutines(const Behaviour& b);
    void UnloadScene(Scene& s);
    void DoLoad(int32_t index);
    void CollectSubtree(Object& o, std::vector<Object*>& out);
    void BuildScene(Scene& s, const SceneEntry& entry);
    void CloseBatch();

    TimeState m_Time;
    ScreenState m_Screen;
    std::unique_ptr<Scene> m_Active;
    std::unique_ptr<Scene> m_DontDestroy;
    std::vector<SceneEntry> m_BuildList;
    std::vector<std::pair<std::string, std::function<void(Scene&)>>> m_Builders;
    std::function<bool(Scene&, const SceneEntry&)> m_FileLoader;
    int32_t m_PendingLoad = -1;
    bool m_LoadedSceneThisFrame = false;

    // Live behaviours per moment; holes (null) are compacted after each walk.
    std::vector<Behaviour*> m_Updates, m_LateUpdates, m_FixedUpdates;
    bool m_UpdateHoles = false, m_LateHoles = false, m_FixedHoles = false;
    int m_Walking = 0;
    std::vector<Handle> m_StartQueue, m_StartScratch;
    std::vector<Handle> m_DestroyQueue, m_DestroyScratch;
    struct DelayedDestroy {
        Handle target;
        double at;
        bool isObject;
    };
    std::vector<DelayedDestroy> m_DelayedDestroys;

    struct RoutineEntry {
        Handle owner;
        Routine::Handle root;
        bool dead = false;
    };
    std::vector<RoutineEntry> m_Routines;
    bool m_RoutineHoles = false;
    void ResumeRoutine(size_t index);

    struct InvokeEntry {
        Handle owner;
        const ExposedOp* op;
        double at;
        uint64_t serial;  // in order of the requests
    };
    std::vector<InvokeEntry> m_Invokes;
    uint64_t m_NextInvoke = 0;

    int m_BatchDepth = 0;
    // A scene whose unload has gone on for too many rounds: objects made in it
    // now never wake, so its last objects can go without making more.
    Scene* m_ClosingScene = nullptr;
    std::vector<Handle> m_BatchRoots;

    struct System {
        int32_t id;
        std::unique_ptr<std::function<void()>> run;
    };
    std::vector<System> m_Systems[static_cast<int>(Phase::Count)];
    int32_t m_NextSystemId = 1;
    ServiceSet m_Services;
    std::vector<std::function<void(nlohmann::json&)>> m_ReportWriters;
    bool m_Quitting = false;
    Engine* m_PreviousCurrent = nullptr;
};

// ---- free functions over the current engine, as game code uses them
Object* NewObject(std::string name, Transform* parent = nullptr);
void Destroy(Object* o, float delay = 0);
void Destroy(Component* c, float delay = 0);
void DontDestroyOnLoad(Object* o);
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    return Engine::Current()->FindObjectOfType<T>(includeInactive);
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> out;
    Engine::Current()->FindObjectsOfType(out, includeInactive);
    return out;
}
Object* FindWithTag(std::string_view tag);

namespace Time {
float deltaTime();
float unscaledDeltaTime();
float fixedDeltaTime();
double time();
double unscaledTime();
float timeScale();
void SetTimeScale(float s);
uint64_t frameCount();
int32_t targetFrameRate();
void SetTargetFrameRate(int32_t fps);
int32_t screenRefreshRate();
}  // namespace Time

namespace Screen {
int32_t width();
int32_t height();
float dpi();
void SetResolution(int32_t width, int32_t height);
}  // namespace Screen

}  // namespace eng
