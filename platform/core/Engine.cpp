/*
 * Runs the frame loop and the life cycle of scenes, objects and components. Step advances time,
 * then runs starts, fixed steps, updates, routines, delayed calls and late updates, and ends with
 * destruction and any scene load. Changes to enabled flags, active flags or parents lead to
 * RefreshComponent, which compares what a component should be with m_Live and sends OnEnable or
 * OnDisable. Moments are user code that may create, move or destroy almost anything, so the code
 * holds handles and resolves them again after calls, and lists are left with holes until their
 * walk is over.
 */
#include "Engine.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace eng {
namespace {
// The engine the free functions at the end work on. Engines form a chain through
// m_PreviousCurrent, with this one at its head.
Engine* g_Current = nullptr;

// Null for components that are not behaviours; these have no per-frame moments, Start, routines or
// delayed calls.
Behaviour* AsBehaviour(Component& c) { return dynamic_cast<Behaviour*>(&c); }
}  // namespace

Engine* Engine::Current() { return g_Current; }

Engine::Engine() {
    m_PreviousCurrent = g_Current;
    g_Current = this;
    // Both scenes have build index -1, since neither comes from the build list. Objects made
    // before the first load land in this untitled one.
    m_Active = std::make_unique<Scene>("Untitled", -1);
    m_Active->m_Engine = this;
    m_DontDestroy = std::make_unique<Scene>("DontDestroyOnLoad", -1);
    m_DontDestroy->m_Engine = this;
    // Room for a large crowd before the per-frame lists ever grow.
    m_Updates.reserve(1024);
    m_LateUpdates.reserve(256);
    m_FixedUpdates.reserve(1024);
    m_Routines.reserve(256);
    m_Invokes.reserve(64);
    m_StartQueue.reserve(256);
    m_StartScratch.reserve(256);
    m_DestroyQueue.reserve(64);
    m_DestroyScratch.reserve(64);
}

Engine::~Engine() {
    // Engines are current in the order they were made, each remembering the
    // one before it. This one leaves that chain wherever it stands in it (an
    // engine ended out of order left the next one pointing at it, and the
    // current engine then a freed one), and is current while its own objects
    // get their last moments, which may use the free functions.
    if (g_Current == this) {
        g_Current = m_PreviousCurrent;
    } else {
        // An engine ended out of order is not the head, so the chain is walked to the engine that
        // points at it and linked past it.
        for (Engine* e = g_Current; e; e = e->m_PreviousCurrent)
            if (e->m_PreviousCurrent == this) {
                e->m_PreviousCurrent = m_PreviousCurrent;
                break;
            }
    }
    // The engine that is to be current once this one is gone. It is put back only after scenes and
    // services are cleared, because their last code may still ask for Engine::Current().
    Engine* const after = g_Current;
    g_Current = this;
    UnloadScene(*m_Active);
    UnloadScene(*m_DontDestroy);
    // The kept scene's moments may have made objects in the active one.
    UnloadScene(*m_Active);
    // A dead entry's coroutine frame has already been destroyed, so destroying it here would free
    // it twice.
    for (RoutineEntry& r : m_Routines)
        if (!r.dead && r.root) r.root.destroy();
    m_Routines.clear();
    m_Active.reset();
    m_DontDestroy.reset();
    m_Services.Clear();
    g_Current = after;
}

// ---------------------------------------------------------------- frame

void Engine::Step(float unscaledDeltaTime) {
    TimeState& t = m_Time;
    ++t.frameCount;
    // A negative frame time counts as zero, so neither clock runs backwards.
    const float dt = std::max(0.0f, unscaledDeltaTime);
    t.unscaledDeltaTime = dt;
    t.unscaledTime += dt;
    // The cap applies before the scale, and only to scaled time. With a maximum of 0.1 and a time
    // scale of 0.5, a frame of 0.4 s gives a deltaTime of 0.05, while unscaledTime grows by the
    // full 0.4.
    t.deltaTime = std::min(dt, t.maximumDeltaTime) * std::max(0.0f, t.timeScale);
    t.time += t.deltaTime;
    m_LoadedSceneThisFrame = false;

    // Starts come before the fixed steps because RunList passes over behaviours that have not
    // started.
    RunStarts();
    RunFixedSteps();
    RunSystems(Phase::Input);
    RunStarts();  // behaviours enabled by fixed steps or input start before their first Update
    RunList(m_Updates, m_UpdateHoles, &Behaviour::m_UpdateIndex, &Behaviour::Update);
    RunRoutines();
    RunInvokes();
    RunSystems(Phase::Animation);
    RunList(m_LateUpdates, m_LateHoles, &Behaviour::m_LateIndex, &Behaviour::LateUpdate);
    RunSystems(Phase::LateAnimation);
    RunSystems(Phase::Render);
    EndOfFrame();
}

void Engine::RunStarts() {
    // Repeats until the queue stays empty, so a behaviour enabled by another's Start gets its own
    // Start in the same call. Swapping leaves m_StartQueue free to take new entries while the
    // scratch list is walked.
    while (!m_StartQueue.empty()) {
        m_StartScratch.swap(m_StartQueue);
        for (Handle h : m_StartScratch) {
            auto* b = static_cast<Behaviour*>(Registry::Resolve(h));
            if (!b) continue;
            // Cleared before the checks, so that a behaviour dropped here for being disabled can
            // be queued again by GoLive.
            b->m_StartQueued = false;
            if (b->m_Started || !b->IsLive()) continue;  // a disabled one is queued again when enabled
            // Set before the call, so Start runs once even if it disables and enables its own
            // behaviour.
            b->m_Started = true;
            b->Start();
        }
        m_StartScratch.clear();
    }
}

void Engine::RunFixedSteps() {
    TimeState& t = m_Time;
    // Unused time carries over to the next frame. With steps of 0.02, a deltaTime of 0.05 runs two
    // steps and leaves 0.01; another 0.05 makes 0.06 and runs three. A time scale of zero adds
    // nothing, so no step runs.
    t.fixedAccumulator += t.deltaTime;
    // A tiny tolerance keeps 0.02 s steps from slipping a frame through rounding.
    while (t.fixedDeltaTime > 0 && t.fixedAccumulator + 1e-7 >= t.fixedDeltaTime) {
        t.fixedAccumulator -= t.fixedDeltaTime;
        t.fixedTime += t.fixedDeltaTime;
        // While this is set, Time::time() answers with fixedTime instead of the frame's time.
        t.inFixedStep = true;
        RunList(m_FixedUpdates, m_FixedHoles, &Behaviour::m_FixedIndex, &Behaviour::FixedUpdate);
        RunSystems(Phase::PhysicsStep);
        t.inFixedStep = false;
    }
    // The tolerance can let a step run slightly early and leave a tiny negative rest, which is
    // dropped here.
    if (t.fixedAccumulator < 0) t.fixedAccumulator = 0;
}

void Engine::RunList(std::vector<Behaviour*>& list, bool& holes, int32_t Behaviour::*index,
                     void (Behaviour::*moment)()) {
    // Counts walks that are inside one another. Compacting moves entries, so it waits until the
    // outermost walk has ended; until then holes are skipped as null.
    ++m_Walking;
    const size_t n = list.size();  // those added during the walk wait for the next one
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        // A behaviour is listed from the time it goes live, which can be before its Start; until
        // then it gets no per-frame moment.
        if (b && b->m_Started) (b->*moment)();
    }
    --m_Walking;
    if (m_Walking == 0 && holes) Compact(list, holes, index);
}

// The index is written back into the behaviour, which lets ListRemove find the entry without a
// search.
void Engine::ListAdd(std::vector<Behaviour*>& list, int32_t& index, Behaviour* b) {
    index = static_cast<int32_t>(list.size());
    list.push_back(b);
}

void Engine::ListRemove(std::vector<Behaviour*>& list, int32_t& index, bool& holes) {
    // An index of -1 means the behaviour is not in this list, as when its type does not override
    // the moment, so GoDead can call this for all three lists.
    if (index < 0) return;
    list[static_cast<size_t>(index)] = nullptr;  // a hole keeps every other index valid mid-walk
    index = -1;
    holes = true;
}

// Closes the holes while keeping the order, and renumbers what moves. From [A, null, C], A keeps
// 0, C goes from 2 to 1 and the size becomes 2. Without the new index a later ListRemove would
// blank the wrong entry.
void Engine::Compact(std::vector<Behaviour*>& list, bool& holes, int32_t Behaviour::*index) {
    size_t w = 0;
    for (Behaviour* b : list) {
        if (!b) continue;
        b->*index = static_cast<int32_t>(w);
        list[w++] = b;
    }
    list.resize(w);
    holes = false;
}

void Engine::RunSystems(Phase p) {
    auto& systems = m_Systems[static_cast<int>(p)];
    // Index loop: a system may add systems. Each function lives on the heap, so
    // growing the vector never moves the one that is running.
    for (size_t i = 0; i < systems.size(); ++i)
        if (systems[i].run && *systems[i].run) (*systems[i].run)();
}

int32_t Engine::AddSystem(Phase phase, std::function<void()> run) {
    const int32_t id = m_NextSystemId++;
    m_Systems[static_cast<int>(phase)].push_back({id, std::make_unique<std::function<void()>>(std::move(run))});
    return id;
}

// Empties the function but keeps its entry, so the positions RunSystems is counting through do not
// shift. An unknown id changes nothing.
void Engine::RemoveSystem(int32_t id) {
    for (auto& list : m_Systems)
        for (auto& s : list)
            if (s.id == id && s.run) *s.run = nullptr;
}

// ---------------------------------------------------------------- routines

void Engine::StartRoutine(Behaviour& owner, Routine routine) {
    if (!owner.gameObject().activeInHierarchy()) {
        Log::Error("Coroutine couldn't be started because the the game object '" + owner.gameObject().name() +
                   "' is inactive!");
        return;
    }
    // From here the engine owns the coroutine frame and must destroy it: when it finishes, when it
    // is killed, when its owner is gone or when the engine ends.
    Routine::Handle h = routine.Release();
    if (!h) return;
    h.promise().root = &h.promise();
    // The root starts out as its own leaf. ResumeRoutine resumes the leaf but judges completion
    // and lifetime by the root.
    h.promise().leaf = h;
    m_Routines.push_back({owner.handle(), h, false});
    // The first stretch runs at once, inside the caller. When that caller is itself a routine in
    // RunRoutines, the new entry lies past the count taken there and is not visited again in that
    // pass.
    ResumeRoutine(m_Routines.size() - 1);
}

void Engine::ResumeRoutine(size_t index) {
    Routine::Handle root = m_Routines[index].root;
    Routine::promise_type& p = root.promise();
    // The old wait is cleared first, so that after the resume the promise holds only what the
    // routine asked for this time.
    p.wait = Routine::WaitKind::None;
    p.until = nullptr;
    // Tells KillRoutines that this frame is executing. Destroying a coroutine that is not
    // suspended is undefined behaviour, so a kill during the resume only sets killed, and the
    // frame is freed below.
    p.running = true;
    p.leaf.resume();
    p.running = false;
    if (p.killed || root.done()) {
        root.destroy();
        // The vector may have grown during the resume; look the entry up again.
        m_Routines[index].dead = true;
        m_RoutineHoles = true;
    }
}

void Engine::RunRoutines() {
    const size_t n = m_Routines.size();
    const uint64_t frame = m_Time.frameCount;
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& e = m_Routines[i];
        if (e.dead) continue;
        // A destroyed owner ends its routine here without another resume.
        if (!Registry::Resolve(e.owner)) {
            e.root.destroy();
            e.dead = true;
            m_RoutineHoles = true;
            continue;
        }
        Routine::promise_type& p = e.root.promise();
        // A routine that suspended during this frame waits for a later one, even if its condition
        // already holds. One started in Update therefore does not go on in the same frame's
        // routine phase.
        if (p.suspendFrame >= frame) continue;
        bool ready = false;
        switch (p.wait) {
            case Routine::WaitKind::None:
            case Routine::WaitKind::NextFrame: ready = true; break;
            case Routine::WaitKind::Seconds: ready = m_Time.time + 1e-9 >= p.resumeAt; break;
            // An empty condition counts as met, so such a wait ends at the next chance instead of
            // lasting for ever.
            case Routine::WaitKind::Until: ready = !p.until || p.until(); break;
        }
        if (ready) ResumeRoutine(i);
    }
    // Dead entries are erased only after the pass, since ResumeRoutine and the loop both address
    // entries by index.
    if (m_RoutineHoles) {
        std::erase_if(m_Routines, [](const RoutineEntry& e) { return e.dead; });
        m_RoutineHoles = false;
    }
}

void Engine::KillRoutines(const Behaviour& b) {
    const Handle h = b.handle();
    for (RoutineEntry& e : m_Routines) {
        if (e.dead || !(e.owner == h)) continue;
        if (e.root.promise().running) {
            e.root.promise().killed = true;  // freed when its resume returns
        } else {
            e.root.destroy();
            e.dead = true;
            m_RoutineHoles = true;
        }
    }
}

size_t Engine::RunningRoutineCount() const {
    size_t n = 0;
    // A routine killed during its own resume still has an entry, but no longer counts as running.
    for (const RoutineEntry& e : m_Routines) n += !e.dead && !e.root.promise().killed;
    return n;
}

void Engine::InvokeLater(Behaviour& owner, const ExposedOp& op, float delay) {
    // RunInvokes passes an empty argument list, so an operation that needs arguments is refused
    // now rather than when it comes due.
    if (op.arity != 0) {
        Log::Error("Trying to Invoke method: " + owner.Type().name + "." + op.name +
                   " couldn't be called: it takes arguments.");
        return;
    }
    // The entry keeps a pointer to op, which must outlive the wait. A negative delay counts as
    // zero, and the serial lets RunInvokes tell older requests from those made during its pass.
    m_Invokes.push_back({owner.handle(), &op, m_Time.time + std::max(0.0f, delay), m_NextInvoke++});
}

void Engine::RunInvokes() {
    // Only calls asked for before this pass: one asked for by a call of the
    // pass, even with no delay, waits for the next frame (an operation that
    // invokes itself again at once would otherwise never let the frame end).
    // The due call is looked for afresh after each one, as a call may cancel
    // others anywhere in the list.
    const uint64_t before = m_NextInvoke;
    for (;;) {
        // Takes the first due entry in order of request, not of due time. If calls with delays 0.5
        // and 0.1 were asked for in that order and both fall due in one long frame, the one with
        // 0.5 runs first.
        const auto due = std::find_if(m_Invokes.begin(), m_Invokes.end(), [&](const InvokeEntry& e) {
            return e.serial < before && m_Time.time + 1e-9 >= e.at;
        });
        if (due == m_Invokes.end()) break;
        // Copied and erased before the call, so the operation can add or cancel calls without
        // touching the entry in use, and IsInvoking no longer reports this one.
        const InvokeEntry e = *due;
        m_Invokes.erase(due);
        if (auto* b = static_cast<Behaviour*>(Registry::Resolve(e.owner))) e.op->call(*b, {});
    }
}

bool Engine::IsInvoking(const Behaviour& owner, std::string_view op) const {
    for (const InvokeEntry& e : m_Invokes)
        if (e.owner == owner.handle() && e.op->name == op) return true;
    return false;
}

void Engine::CancelInvokes(const Behaviour& owner) {
    std::erase_if(m_Invokes, [&](const InvokeEntry& e) { return e.owner == owner.handle(); });
}

// ---------------------------------------------------------------- objects

Object* Engine::CreateObject(std::string name, Transform* parent) {
    return CreateObjectIn(parent ? parent->gameObject().scene() : *m_Active, std::move(name), parent);
}

Object* Engine::CreateObjectIn(Scene& scene, std::string name, Transform* parent) {
    // The parent's scene wins over the one passed in. It also stays the target when the parent is
    // refused below, so the object then becomes a root of that scene.
    Scene& target = parent ? parent->gameObject().scene() : scene;
    if (parent && parent->gameObject().m_Destroying) {
        // Its subtree is already being freed (see Transform::SetParent); the new
        // object would keep a freed parent. It is made at the root instead.
        Log::Error("Cannot make \"" + name + "\" a child of \"" + parent->name() +
                   "\", which is being destroyed; it is made at the root of its scene");
        parent = nullptr;
    }
    std::unique_ptr<Object> owned(new Object());
    Object* o = owned.get();
    o->m_Name = std::move(name);
    target.Adopt(std::move(owned));
    auto t = std::make_unique<Transform>();
    t->m_Object = o;
    // Marked awake from the start, so Wakes turns the transform down and the engine does not call
    // its Awake.
    t->m_Awake = true;
    o->m_Transform = t.get();
    // The transform is the first component, and Destroy refuses to remove it alone. Teardown goes
    // through components in reverse, so it is retired last, after those that may still use it.
    o->m_Components.push_back(std::move(t));
    if (parent) {
        o->m_Transform->m_Parent = parent;
        parent->m_Children.push_back(o->m_Transform);
        o->m_ActiveInHierarchy = parent->gameObject().activeInHierarchy();
    } else {
        target.AddRoot(o);
        o->m_ActiveInHierarchy = true;
    }
    if (&target == m_ClosingScene) {
        // Set without an entry in m_BatchRoots, so CloseBatch never clears the flag. UnloadScene
        // relies on this to stop objects made by dying objects from waking and making more.
        o->m_InBatch = true;  // a batch that never closes: no moment ever runs
    } else if (InBatch()) {
        o->m_InBatch = true;
        m_BatchRoots.push_back(o->handle());
    }
    return o;
}

// Gives a newly added component its Awake and, if enabled, its OnEnable at once. On an inactive
// object nothing happens yet; ActivateTree wakes the component later.
void Engine::OnComponentAdded(Component& c) {
    Object& o = c.gameObject();
    if (o.m_InBatch) return;  // moments run when the batch closes
    if (!o.m_ActiveInHierarchy || !Wakes(c)) return;
    const Handle h = c.handle();
    c.m_Awake = true;
    c.Awake();
    // Awake may have destroyed the component or its object, and then c must not be touched again.
    if (!Registry::Resolve(h)) return;
    RefreshComponent(c);
}

// Batches nest by depth, and only the end of the outermost one runs the moments. A template built
// while a scene is being built therefore wakes together with that scene.
Engine::Batch::Batch(Engine& e) : m_Engine(e) { ++m_Engine.m_BatchDepth; }
Engine::Batch::~Batch() {
    if (--m_Engine.m_BatchDepth == 0) m_Engine.CloseBatch();
}

void Engine::CloseBatch() {
    std::vector<Handle> created;
    // The list is taken over first, so a batch opened by one of the moments below collects its own
    // objects in an empty list.
    created.swap(m_BatchRoots);
    // The flags of the whole batch are cleared before the first Awake. From then on, a moment that
    // activates an object or adds a component to one further down the list takes effect at once.
    for (Handle h : created)
        if (auto* o = static_cast<Object*>(Registry::Resolve(h))) o->m_InBatch = false;
    // Creation order is hierarchy order for scenes and templates: parents first.
    for (Handle h : created) {
        auto* o = static_cast<Object*>(Registry::Resolve(h));
        if (!o || !o->m_ActiveInHierarchy) continue;
        // The size is read again each round because moments may add components. One added now has
        // already had its moments through OnComponentAdded, so Wakes and RefreshComponent find
        // nothing left to do for it.
        for (size_t i = 0; i < o->m_Components.size(); ++i) {
            Component& c = *o->m_Components[i];
            const Handle ch = c.handle();
            if (Wakes(c)) {
                c.m_Awake = true;
                c.Awake();
                if (!Registry::Resolve(h)) break;
                if (!Registry::Resolve(ch)) {
                    --i;  // it removed itself; the next one moved into its place
                    continue;
                }
            }
            // An Awake that deactivates its own object ends the round: no OnEnable follows, and
            // the remaining components wake when the object is next activated.
            if (!o->m_ActiveInHierarchy) break;
            RefreshComponent(c);
            if (!Registry::Resolve(h) || !o->m_ActiveInHierarchy) break;
        }
    }
}

bool Engine::Wakes(const Component& c) {
    // What is being destroyed would be freed without its OnDestroy after an
    // Awake, and a component whose OnDestroy has begun is done with moments.
    return !c.m_Awake && !c.m_Retired && !c.gameObject().m_Destroying;
}

// The one place that decides whether a component is live. It acts only on a difference from
// m_Live, so calling it again without a change sends nothing.
void Engine::RefreshComponent(Component& c) {
    const Object& o = c.gameObject();
    const bool should = c.m_Awake && !c.m_Retired && o.m_ActiveInHierarchy && c.enabled() && !o.m_Destroying;
    if (should && !c.m_Live)
        GoLive(c);
    else if (!should && c.m_Live)
        GoDead(c);
}

void Engine::GoLive(Component& c) {
    // State and lists are settled before OnEnable runs. If OnEnable disables the component again,
    // GoDead finds it live and listed and can undo everything.
    c.m_Live = true;
    if (Behaviour* b = AsBehaviour(c)) {
        const TypeInfo& t = b->Type();
        if (t.hasUpdate) ListAdd(m_Updates, b->m_UpdateIndex, b);
        if (t.hasLateUpdate) ListAdd(m_LateUpdates, b->m_LateIndex, b);
        if (t.hasFixedUpdate) ListAdd(m_FixedUpdates, b->m_FixedIndex, b);
        // m_StartQueued keeps a behaviour that is switched off and on before the next RunStarts
        // from being queued twice. The queue holds handles, as the behaviour may be destroyed
        // before its turn.
        if (!b->m_Started && !b->m_StartQueued) {
            b->m_StartQueued = true;
            m_StartQueue.push_back(b->handle());
        }
    }
    c.OnEnable();
}

void Engine::GoDead(Component& c) {
    // Cleared, and the lists left, before OnDisable, so a nested refresh during that moment does
    // not send OnDisable a second time.
    c.m_Live = false;
    if (Behaviour* b = AsBehaviour(c)) {
        ListRemove(m_Updates, b->m_UpdateIndex, m_UpdateHoles);
        ListRemove(m_LateUpdates, b->m_LateIndex, m_LateHoles);
        ListRemove(m_FixedUpdates, b->m_FixedIndex, m_FixedHoles);
    }
    c.OnDisable();
}

void Engine::SetEnabled(Behaviour& b, bool enabled) {
    if (b.m_Enabled == enabled) return;
    // Stored before the refresh, which reads it through enabled(). Before Awake or inside a batch
    // the flag alone changes, and the later wake-up takes it into account.
    b.m_Enabled = enabled;
    if (b.m_Awake && !b.gameObject().m_InBatch) RefreshComponent(b);
}

void Engine::SetActive(Object& o, bool active) {
    if (o.m_ActiveSelf == active) return;
    o.m_ActiveSelf = active;
    Transform* parent = o.m_Transform->parent();
    const bool parentActive = !parent || parent->gameObject().m_ActiveInHierarchy;
    const bool now = active && parentActive;
    // Under an inactive parent only m_ActiveSelf changes. No moment runs until the parent is
    // activated, when ActivateTree reads the flag.
    if (now == o.m_ActiveInHierarchy) return;
    if (o.m_InBatch) {
        // Still being built: only the flags change; moments come with the batch.
        std::vector<Object*> sub;
        // The list has parents before children, so when a child's flag is worked out its parent's
        // is already up to date.
        CollectSubtree(o, sub);
        for (Object* s : sub) {
            Transform* p = s->m_Transform->parent();
            s->m_ActiveInHierarchy = s->m_ActiveSelf && (s == &o ? parentActive : p->gameObject().m_ActiveInHierarchy);
        }
        return;
    }
    if (now)
        ActivateTree(o);
    else
        DeactivateTree(o);
}

// Called with the new parent already linked; wasActive is the state before the move. Moments run
// only if the move changes whether the object is active.
void Engine::OnReparented(Object& o, bool wasActive) {
    Transform* parent = o.m_Transform->parent();
    const bool now = o.m_ActiveSelf && (!parent || parent->gameObject().m_ActiveInHierarchy);
    if (now == wasActive) return;
    if (now)
        ActivateTree(o);
    else
        DeactivateTree(o);
}

// Wakes and enables the object's own components first, then its children, so a child's Awake finds
// its parent already active. Within a batch only the flags change.
void Engine::ActivateTree(Object& o) {
    const Handle h = o.handle();
    o.m_ActiveInHierarchy = true;
    if (!o.m_InBatch) {
        for (size_t i = 0; i < o.m_Components.size(); ++i) {
            Component& c = *o.m_Components[i];
            if (Wakes(c)) {
                c.m_Awake = true;
                c.Awake();
                if (!Registry::Resolve(h)) return;
            }
            if (!o.m_ActiveInHierarchy) return;  // deactivated by its own moment
            RefreshComponent(c);
            if (!Registry::Resolve(h) || !o.m_ActiveInHierarchy) return;
        }
    }
    // Children may be moved or destroyed by the moments above: walk handles.
    std::vector<Handle> children;
    children.reserve(o.m_Transform->childCount());
    for (Transform* c : o.m_Transform->children()) children.push_back(c->gameObject().handle());
    for (Handle ch : children) {
        auto* child = static_cast<Object*>(Registry::Resolve(ch));
        if (!child || !o.m_ActiveInHierarchy || child->m_Transform->parent() != o.m_Transform) continue;
        // A child switched off by its own flag stays off with its whole subtree, and one that a
        // moment above has already activated is not walked again.
        if (child->m_ActiveSelf && !child->m_ActiveInHierarchy) ActivateTree(*child);
    }
}

void Engine::DeactivateTree(Object& o) {
    // Set before any moment, so RefreshComponent sees the object as inactive, and a change back to
    // true during the walk shows that a moment has activated it again.
    o.m_ActiveInHierarchy = false;
    std::vector<Handle> children;
    children.reserve(o.m_Transform->childCount());
    for (Transform* c : o.m_Transform->children()) children.push_back(c->gameObject().handle());
    // Leave in reverse order of entry: children first, last child first.
    const Handle h = o.handle();
    for (size_t i = children.size(); i-- > 0;) {
        // A moment below may activate this object again (or destroy it); that
        // activation has set its whole subtree right, so the walk ends here.
        if (!Registry::Resolve(h) || o.m_ActiveInHierarchy) return;
        auto* child = static_cast<Object*>(Registry::Resolve(children[i]));
        if (child && child->m_ActiveInHierarchy && child->m_Transform->parent() == o.m_Transform)
            DeactivateTree(*child);
    }
    if (!Registry::Resolve(h) || o.m_ActiveInHierarchy) return;
    for (size_t i = o.m_Components.size(); i-- > 0;) {
        // A moment may have removed more than one component, leaving the index past the end of the
        // list.
        if (i >= o.m_Components.size()) continue;
        Component& c = *o.m_Components[i];
        // Done for disabled behaviours too, because disabling alone leaves their routines running.
        if (Behaviour* b = AsBehaviour(c)) KillRoutines(*b);
        RefreshComponent(c);
        if (!Registry::Resolve(h) || o.m_ActiveInHierarchy) return;
    }
}

// Lists the object, then each child's subtree in turn. Callers rely on this order: forwards gives
// parents first, backwards gives children first.
void Engine::CollectSubtree(Object& o, std::vector<Object*>& out) {
    out.push_back(&o);
    for (Transform* c : o.m_Transform->children()) CollectSubtree(c->gameObject(), out);
}

void Engine::Destroy(Object* o, float delay) {
    if (!o) return;
    if (delay > 0) {
        // A delayed request does not set m_DestroyQueued, so an immediate Destroy can still
        // overtake it. The handle then no longer resolves when the delay ends, and the entry is
        // dropped.
        m_DelayedDestroys.push_back({o->handle(), m_Time.time + delay, true});
        return;
    }
    // Asking twice in a frame queues the object once. It stays usable until the flush at the end
    // of the frame.
    if (o->m_DestroyQueued) return;
    o->m_DestroyQueued = true;
    m_DestroyQueue.push_back(o->handle());
}

void Engine::Destroy(Component* c, float delay) {
    if (!c) return;
    if (dynamic_cast<Transform*>(c)) {
        Log::Error("Destroying the Transform of \"" + c->name() + "\" is not allowed; destroy the object instead");
        return;
    }
    if (delay > 0) {
        m_DelayedDestroys.push_back({c->handle(), m_Time.time + delay, false});
        return;
    }
    if (c->m_DestroyQueued) return;
    c->m_DestroyQueued = true;
    m_DestroyQueue.push_back(c->handle());
}

void Engine::DestroyImmediate(Object* o) {
    // An object already being torn down is left alone, so a call from its own OnDisable or
    // OnDestroy does not start a second teardown.
    if (o && !o->m_Destroying) DestroyObjectNow(*o);
}

// The order matters: delayed destructions that are due join the queue before it is flushed, and a
// requested scene load comes last, when that frame's destroyed objects are gone.
void Engine::EndOfFrame() {
    RunSystems(Phase::EndOfFrame);
    if (!m_DelayedDestroys.empty()) {
        for (size_t i = 0; i < m_DelayedDestroys.size();) {
            const DelayedDestroy d = m_DelayedDestroys[i];
            if (m_Time.time + 1e-9 < d.at) {
                ++i;
                continue;
            }
            // The next entry moves into this position, so i is not advanced.
            m_DelayedDestroys.erase(m_DelayedDestroys.begin() + static_cast<std::ptrdiff_t>(i));
            if (Entity* e = Registry::Resolve(d.target)) {
                if (d.isObject)
                    Destroy(static_cast<Object*>(e));
                else
                    Destroy(static_cast<Component*>(e));
            }
        }
    }
    FlushDestroyQueue();
    if (m_PendingLoad >= 0) {
        const int32_t index = m_PendingLoad;
        // Cleared before loading, so a LoadScene call made by a moment during the load is kept for
        // the end of the next frame.
        m_PendingLoad = -1;
        DoLoad(index);
        m_LoadedSceneThisFrame = true;
    }
}

void Engine::FlushDestroyQueue() {
    // Moments run by the flush may queue further destructions. They go in another round of the
    // same flush rather than waiting a frame.
    while (!m_DestroyQueue.empty()) {
        m_DestroyScratch.swap(m_DestroyQueue);
        for (Handle h : m_DestroyScratch) {
            Entity* e = Registry::Resolve(h);
            // Queued entries may already be gone, for example a component whose object was
            // destroyed earlier in this round.
            if (!e) continue;
            if (auto* o = dynamic_cast<Object*>(e)) {
                if (!o->m_Destroying) DestroyObjectNow(*o);
            } else if (auto* c = dynamic_cast<Component*>(e)) {
                DestroyComponentNow(*c);
            }
        }
        m_DestroyScratch.clear();
    }
}

void Engine::DestroyObjectNow(Object& o) {
    std::vector<Object*> sub;
    CollectSubtree(o, sub);
    std::vector<Handle> handles;
    handles.reserve(sub.size());
    for (Object* s : sub) {
        // The whole subtree is marked before any moment runs. From then on nothing in it can wake
        // or go live, new objects are refused as its children, and the refresh in DeactivateTree
        // sends OnDisable.
        s->m_Destroying = true;
        handles.push_back(s->handle());
    }
    // 1. OnDisable, children first.
    if (o.m_ActiveInHierarchy) DeactivateTree(o);
    // 2. OnDestroy, children first, components in reverse order.
    for (size_t i = handles.size(); i-- > 0;) {
        auto* s = static_cast<Object*>(Registry::Resolve(handles[i]));
        if (!s) continue;
        for (size_t k = s->m_Components.size(); k-- > 0;) {
            if (k >= s->m_Components.size()) continue;
            RetireComponent(*s->m_Components[k]);
        }
    }
    // 3. Unlink the root and free everything, children first.
    auto* root = static_cast<Object*>(Registry::Resolve(handles[0]));
    if (!root) return;
    if (Transform* p = root->m_Transform->parent()) {
        root->m_Transform->DetachFromParent();
        (void)p;
    } else {
        root->m_Scene->RemoveRoot(root);
    }
    for (size_t i = handles.size(); i-- > 0;) {
        auto* s = static_cast<Object*>(Registry::Resolve(handles[i]));
        if (!s) continue;
        // Children were freed before their parent, so the pointers left here lead nowhere and are
        // dropped before the transform itself is freed.
        s->m_Transform->m_Children.clear();
        std::unique_ptr<Object> owned = s->m_Scene->Release(s);
        owned.reset();
    }
}

void Engine::RetireComponent(Component& c) {
    // Set first, so that neither OnDisable nor OnDestroy can bring the component back to life by
    // enabling it or activating its object.
    c.m_Retired = true;
    if (c.m_Live) GoDead(c);
    if (Behaviour* b = AsBehaviour(c)) {
        // Comes after OnDisable, so routines and delayed calls started in that moment are ended as
        // well.
        KillRoutines(*b);
        CancelInvokes(*b);
    }
    if (c.m_Awake) {
        // Cleared before the call, so OnDestroy runs once even if the component is retired again.
        // A component that never had Awake gets no OnDestroy.
        c.m_Awake = false;
        c.OnDestroy();
    }
}

void Engine::DestroyComponentNow(Component& c) {
    Object& o = c.gameObject();
    RetireComponent(c);
    // The component is looked up only now, since its last moments may have shifted the list. It
    // leaves the list before it is freed, so its destructor does not find it there.
    auto& comps = o.m_Components;
    for (size_t i = 0; i < comps.size(); ++i) {
        if (comps[i].get() == &c) {
            std::unique_ptr<Component> owned = std::move(comps[i]);
            comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(i));
            owned.reset();
            return;
        }
    }
}

void Engine::DontDestroyOnLoad(Object* o) {
    if (!o) return;
    Object* root = &o->m_Transform->root()->gameObject();
    if (root != o) Log::Warning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
    // A tree already kept is left as it is; going on would take it off the root list and add it
    // again at the end.
    if (root->m_Scene == m_DontDestroy.get()) return;
    // Must come before the move, which changes the scene that root belongs to.
    root->m_Scene->RemoveRoot(root);
    MoveToScene(*root, *m_DontDestroy);
    m_DontDestroy->AddRoot(root);
}

// Transfers ownership of the object and its descendants but does not touch either scene's list of
// roots; that is left to the caller.
void Engine::MoveToScene(Object& o, Scene& target) {
    if (o.m_Scene == &target) return;
    std::vector<Object*> sub;
    CollectSubtree(o, sub);
    for (Object* s : sub) target.Adopt(s->m_Scene->Release(s));
}

// ---------------------------------------------------------------- scenes

int32_t Engine::BuildIndexOf(std::string_view name) const {
    for (size_t i = 0; i < m_BuildList.size(); ++i)
        if (m_BuildList[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// Registering a name again replaces its builder, so a name has at most one.
void Engine::RegisterSceneBuilder(std::string name, std::function<void(Scene&)> build) {
    for (auto& b : m_Builders)
        if (b.first == name) {
            b.second = std::move(build);
            return;
        }
    m_Builders.emplace_back(std::move(name), std::move(build));
}

bool Engine::LoadScene(int32_t buildIndex) {
    if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= m_BuildList.size()) {
        Log::Error("Scene with build index " + std::to_string(buildIndex) +
                   " couldn't be loaded because it is not in the build list");
        return false;
    }
    // Only notes the request; EndOfFrame does the loading. If several scenes are asked for in one
    // frame, the last one wins.
    m_PendingLoad = buildIndex;
    return true;
}

bool Engine::LoadScene(std::string_view name) {
    const int32_t i = BuildIndexOf(name);
    if (i < 0) {
        Log::Error("Scene '" + std::string(name) + "' couldn't be loaded because it is not in the build list");
        return false;
    }
    return LoadScene(i);
}

bool Engine::LoadSceneNow(int32_t buildIndex) {
    if (!LoadScene(buildIndex)) return false;
    // LoadScene has checked the index and noted the request. The note is cleared, or EndOfFrame
    // would load the scene a second time.
    m_PendingLoad = -1;
    DoLoad(buildIndex);
    return true;
}

void Engine::UnloadScene(Scene& s) {
    // Last root first, so leaving mirrors entering. The moments of what goes
    // may make new objects in this scene (an OnDestroy spawning an effect);
    // they go too, with their moments, for a few rounds. Objects made after
    // that never wake (they would keep the unload going for ever); the last
    // awake ones still get their moments.
    std::vector<Handle> leaving;
    for (int round = 0; round < 8; ++round) {
        // The roots there are now; those made meanwhile wait for the next round.
        leaving.clear();
        for (Object* root : s.m_Roots) leaving.push_back(root->handle());
        for (size_t i = leaving.size(); i-- > 0;)
            if (auto* root = static_cast<Object*>(Registry::Resolve(leaving[i])); root && !root->m_Destroying)
                DestroyObjectNow(*root);
        FlushDestroyQueue();
        if (s.m_Roots.empty()) return;
    }
    Log::Warning("Scene '" + s.name() +
                 "': objects were still being made by the moments of those leaving it; the last ones made never wake");
    m_ClosingScene = &s;
    while (!s.m_Roots.empty()) DestroyObjectNow(*s.m_Roots.back());
    FlushDestroyQueue();
    m_ClosingScene = nullptr;
}

void Engine::DoLoad(int32_t index) {
    // A copy, so the entry stays valid if a moment run by the unload changes the build list. The
    // scene of kept objects is not touched by a load.
    const SceneEntry entry = m_BuildList[static_cast<size_t>(index)];
    UnloadScene(*m_Active);
    m_Active = std::make_unique<Scene>(entry.name, index);
    m_Active->m_Engine = this;
    BuildScene(*m_Active, entry);
    // The batch inside BuildScene has closed, so active objects have had Awake and OnEnable when
    // listeners hear of the scene. Start waits for the next RunStarts.
    sceneLoaded.Invoke(*m_Active, LoadSceneMode::Single);
    // Objects that destroyed themselves while the scene came up (copies of
    // managers kept from an earlier scene) go now, before any of them starts.
    FlushDestroyQueue();
}

void Engine::BuildScene(Scene& s, const SceneEntry& entry) {
    // Closes on every way out of this function, once the loader or builder has made all its
    // objects. An entry with a path uses the file loader, and a builder of the same name is then
    // ignored.
    Batch batch(*this);
    if (!entry.path.empty()) {
        if (!m_FileLoader) {
            Log::Error("Scene '" + entry.name + "' comes from " + entry.path + " but no scene file loader is set");
            return;
        }
        m_FileLoader(s, entry);
        return;
    }
    for (auto& b : m_Builders)
        if (b.first == entry.name) {
            b.second(s);
            return;
        }
    Log::Error("Scene '" + entry.name + "' has neither a file nor a builder; it stays empty");
}

// ---------------------------------------------------------------- lookups

Object* Engine::FindWithTag(std::string_view tag) const {
    Object* found = nullptr;
    WalkLoaded([&](Object& o) {
        if (o.activeInHierarchy() && o.CompareTag(tag)) found = &o;
        return found == nullptr;
    });
    return found;
}

// Appends to out without clearing it, so results of several calls can be gathered in one list.
void Engine::FindGameObjectsWithTag(std::string_view tag, std::vector<Object*>& out) const {
    WalkLoaded([&](Object& o) {
        if (o.activeInHierarchy() && o.CompareTag(tag)) out.push_back(&o);
        return true;
    });
}

Object* Engine::Find(std::string_view name) const {
    Object* found = nullptr;
    WalkLoaded([&](Object& o) {
        if (o.activeInHierarchy() && o.name() == name) found = &o;
        return found == nullptr;
    });
    return found;
}

// ---------------------------------------------------------------- application

void Engine::ApplicationPause(bool paused) {
    std::vector<Behaviour*> all;
    FindObjectsOfType(all);
    // Held as references that can be resolved again, because one behaviour's reaction may destroy
    // or disable others further down the list; those are then skipped.
    std::vector<Ref<Behaviour>> refs(all.begin(), all.end());
    for (auto& r : refs)
        if (Behaviour* b = r.Get(); b && b->IsLive()) b->OnApplicationPause(paused);
}

void Engine::ApplicationQuit() {
    // Set before the callbacks, so code they run can already tell that the application is ending.
    // Listeners of quitting are called after the behaviours.
    m_Quitting = true;
    std::vector<Behaviour*> all;
    FindObjectsOfType(all);
    std::vector<Ref<Behaviour>> refs(all.begin(), all.end());
    for (auto& r : refs)
        if (Behaviour* b = r.Get(); b && b->IsLive()) b->OnApplicationQuit();
    quitting.Invoke();
}

void Engine::AddReportWriter(std::function<void(nlohmann::json&)> writer) {
    m_ReportWriters.push_back(std::move(writer));
}

// The writers share one report and run in the order they were added, so a later one sees, and may
// overwrite, what earlier ones wrote.
void Engine::WriteReport(nlohmann::json& report) const {
    for (const auto& w : m_ReportWriters) w(report);
}

// ---------------------------------------------------------------- free functions

Object* NewObject(std::string name, Transform* parent) { return Engine::Current()->CreateObject(std::move(name), parent); }
void Destroy(Object* o, float delay) { Engine::Current()->Destroy(o, delay); }
void Destroy(Component* c, float delay) { Engine::Current()->Destroy(c, delay); }
void DontDestroyOnLoad(Object* o) { Engine::Current()->DontDestroyOnLoad(o); }
Object* FindWithTag(std::string_view tag) { return Engine::Current()->FindWithTag(tag); }

namespace Time {
float deltaTime() {
    return Engine::Current()->time().step();
}
float unscaledDeltaTime() { return Engine::Current()->time().unscaledDeltaTime; }
float fixedDeltaTime() { return Engine::Current()->time().fixedDeltaTime; }
double time() {
    const TimeState& t = Engine::Current()->time();
    // Code that runs in FixedUpdate or the physics step sees time advance by exactly one fixed
    // step per call, even when several steps fall in one frame.
    return t.inFixedStep ? t.fixedTime : t.time;
}
double unscaledTime() { return Engine::Current()->time().unscaledTime; }
float timeScale() { return Engine::Current()->time().timeScale; }
void SetTimeScale(float s) { Engine::Current()->time().timeScale = s < 0 ? 0 : s; }
uint64_t frameCount() { return Engine::Current()->time().frameCount; }
int32_t targetFrameRate() { return Engine::Current()->time().targetFrameRate; }
void SetTargetFrameRate(int32_t fps) { Engine::Current()->time().targetFrameRate = fps; }
int32_t screenRefreshRate() { return Engine::Current()->time().screenRefreshRate; }
}  // namespace Time

namespace Screen {
int32_t width() { return Engine::Current()->screen().width; }
int32_t height() { return Engine::Current()->screen().height; }
float dpi() { return Engine::Current()->screen().dpi; }
void SetResolution(int32_t w, int32_t h) {
    // Sizes below one become one, so 0 by -5 gives 1 by 1 and a division by width or height never
    // meets zero after this call.
    Engine::Current()->screen().width = w > 0 ? w : 1;
    Engine::Current()->screen().height = h > 0 ? h : 1;
}
}  // namespace Screen

}  // namespace eng
