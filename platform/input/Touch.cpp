/*
 * Collects touch events in a queue and, once per Input phase, turns them into finger state and
 * callbacks. Platform calls and a playing script both enter through Queue; Process then has
 * ApplyEvents play the queue onto m_Fingers, derives deltas, GUI flags and taps, and notifies the
 * pointer listener and the delegates. Lifted fingers stay in the list until every callback has
 * run. Events queued by a callback land in m_Queue and wait for the next Process.
 */
#include "Touch.h"

#include <algorithm>

#include "InputScript.h"
#include "platform/core/Engine.h"

namespace eng {

const char* ToString(TouchEventType t) {
    switch (t) {
        case TouchEventType::Down: return "down";
        case TouchEventType::Move: return "move";
        case TouchEventType::Up: return "up";
    }
    return "?";
}

Touch& Touch::Install(Engine& engine) {
    if (Touch* t = engine.services().Find<Touch>()) return *t;
    return engine.services().Get<Touch>(engine);
}

// Needs a current engine, since the pointer is dereferenced right away.
Touch& Touch::Get() { return Install(*Engine::Current()); }

Touch* Touch::Find(Engine& engine) { return engine.services().Find<Touch>(); }

Touch::Touch(Engine& engine) : m_Engine(engine) {
    m_SystemId = engine.AddSystem(Phase::Input, [this] { Process(); });
    m_Queue.reserve(16);
    m_Later.reserve(16);
    m_Fingers.reserve(10);
    m_ReleasedIds.reserve(10);
}

// The registered system captured `this`, so it has to be removed before the object goes.
Touch::~Touch() { m_Engine.RemoveSystem(m_SystemId); }

void Touch::Press(int32_t fingerId, Vector2 screenPos) { Queue({TouchEventType::Down, fingerId, screenPos}); }
void Touch::Move(int32_t fingerId, Vector2 screenPos) { Queue({TouchEventType::Move, fingerId, screenPos}); }
void Touch::Release(int32_t fingerId, Vector2 screenPos) { Queue({TouchEventType::Up, fingerId, screenPos}); }
void Touch::Queue(const TouchEvent& e) {
    m_Queue.push_back(e);
    // Runs inside the Queue call, after the event is stored, so an observer that calls
    // ReleasesForAll finds this event included.
    if (m_QueueObserver) m_QueueObserver(e);
}

void Touch::ReleasesForAll(std::vector<TouchEvent>& out) const {
    out.clear();
    // Fingers flagged Up are still listed while callbacks run, but they are already leaving and
    // need no second release.
    for (const Finger& f : m_Fingers)
        if (!f.Up) out.push_back({TouchEventType::Up, f.Index, f.ScreenPosition});
    // The queue played over them as ApplyEvents will: a press not yet applied
    // is a finger to lift too, a release already queued leaves nothing to lift.
    for (const TouchEvent& e : m_Queue) {
        auto it = std::find_if(out.begin(), out.end(), [&](const TouchEvent& u) { return u.id == e.id; });
        if (e.type == TouchEventType::Up) {
            if (it != out.end()) out.erase(it);
        } else if (it != out.end()) {
            // A move or a repeated press shifts the pending release: finger 0 held at (1, 1) with
            // a queued move to (5, 5) is lifted at (5, 5).
            it->position = e.position;
        } else if (e.type == TouchEventType::Down) {
            out.push_back({TouchEventType::Up, e.id, e.position});
        }
    }
}

// The releases are gathered in a separate list because Queue appends to m_Queue, which
// ReleasesForAll walks. A second call before the next Process adds nothing, as the queued releases
// cancel the fingers out.
void Touch::ReleaseAll() {
    std::vector<TouchEvent> ups;
    ReleasesForAll(ups);
    for (const TouchEvent& e : ups) Queue(e);
}

const Finger* Touch::FindFinger(int32_t id) const {
    for (const Finger& f : m_Fingers)
        if (f.Index == id) return &f;
    return nullptr;
}

Finger* Touch::FindMutable(int32_t id) {
    for (Finger& f : m_Fingers)
        if (f.Index == id) return &f;
    return nullptr;
}

bool Touch::RaycastGui(Vector2 screenPos, std::vector<RaycastResult>& out) const {
    out.clear();
    if (m_Raycaster) m_Raycaster->RaycastGui(screenPos, out);
    return !out.empty();
}

std::vector<RaycastResult> Touch::RaycastGui(Vector2 screenPos) const {
    std::vector<RaycastResult> out;
    RaycastGui(screenPos, out);
    return out;
}

bool Touch::IsOverGui(Vector2 screenPos) const {
    if (!m_Raycaster) return false;
    // Reuses one buffer across calls, as Process asks this for each finger every frame; a const
    // call therefore still writes to shared state.
    return RaycastGui(screenPos, m_HitScratch);
}

// With finger 0 held and up 0, down 0, move 1 queued, the up is applied, while the down and the
// move go to m_Later and become the next frame's queue. No callback runs in here, so m_Queue
// cannot grow under the loop.
void Touch::ApplyEvents() {
    m_ReleasedIds.clear();
    m_Later.clear();
    bool deferRest = false;
    for (const TouchEvent& e : m_Queue) {
        // Once an event has to wait, everything after it waits too, so that the
        // order of events is kept across frames.
        const bool releasedThisFrame =
            std::find(m_ReleasedIds.begin(), m_ReleasedIds.end(), e.id) != m_ReleasedIds.end();
        if (deferRest || releasedThisFrame) {
            deferRest = true;
            m_Later.push_back(e);
            continue;
        }
        Finger* f = FindMutable(e.id);
        switch (e.type) {
            case TouchEventType::Down: {
                if (f) {
                    // A second press without a release (a lost event): treat it as a move.
                    f->ScreenPosition = e.position;
                    break;
                }
                Finger n;
                n.Index = e.id;
                n.StartScreenPosition = n.LastScreenPosition = n.ScreenPosition = e.position;
                n.Down = true;
                m_Fingers.push_back(n);
                // Taken after push_back, which may move the elements; it lets the distance update
                // below cover the new finger.
                f = &m_Fingers.back();
                break;
            }
            case TouchEventType::Move:
                if (f) f->ScreenPosition = e.position;  // a move without a press is dropped
                break;
            case TouchEventType::Up:
                if (!f) break;
                f->ScreenPosition = e.position;
                f->Up = true;
                m_ReleasedIds.push_back(e.id);
                break;
        }
        // Measured per event, not per frame, so a finger that strays 40 pixels and returns within
        // one frame still fails the default 25 pixel tap limit.
        if (f) f->MaxDistance = std::max(f->MaxDistance, glm::length(f->ScreenPosition - f->StartScreenPosition));
    }
    // Swapping keeps the capacity of both buffers for later frames.
    m_Queue.swap(m_Later);
    m_Later.clear();
}

void Touch::Fire(FingerEvent& event, bool (*pick)(const Finger&)) {
    // The list does not change while events fire: handlers can only queue.
    for (size_t i = 0; i < m_Fingers.size(); ++i)
        if (pick(m_Fingers[i])) event.Invoke(m_Fingers[i]);
}

void Touch::Process() {
    // A callback that calls Process again returns here, so the finger list is not changed while it
    // is being walked.
    if (m_Processing) return;
    m_Processing = true;
    const TimeState& time = m_Engine.time();
    // Pumped ahead of ApplyEvents so that script events due now take effect in this same frame.
    if (m_Script) m_Script->Pump(*this, time.unscaledTime);

    // Must come before ApplyEvents: a finger pressed this frame then keeps Age 0, and its Last
    // position stays the press point.
    for (Finger& f : m_Fingers) {
        f.LastScreenPosition = f.ScreenPosition;
        f.Age += time.unscaledDeltaTime;
        f.Down = f.Up = f.Tap = false;
    }
    ApplyEvents();

    m_PointerDown = m_PointerUp = false;
    for (Finger& f : m_Fingers) {
        f.ScreenDelta = f.ScreenPosition - f.LastScreenPosition;
        f.IsOverGui = IsOverGui(f.ScreenPosition);
        if (f.Down) {
            // Where it went down: moves queued after the press in the same
            // frame have already been applied to ScreenPosition.
            f.StartedOverGui = IsOverGui(f.StartScreenPosition);
            m_PointerDown = true;
        }
        if (f.Up) {
            // A hair of tolerance so that a limit reached by summing frame times still counts.
            f.Tap = f.Age <= settings.tapTime + 1e-5f && f.MaxDistance <= settings.tapDistance + 1e-4f;
            m_PointerUp = true;
        }
    }
    // Lifted fingers are still in the list, so the last lift position is stored here and remains
    // once the list is empty.
    if (!m_Fingers.empty()) m_PointerPosition = m_Fingers.back().ScreenPosition;
    // Taken before the callbacks, so scrolling they add counts for the next frame.
    m_Scroll = m_PendingScroll;
    m_PendingScroll = 0;

    // All finger state is final from here on, so each callback sees the same picture of the frame.
    if (m_Listener)
        for (const Finger& f : m_Fingers)
            if (f.Down) m_Listener->OnPointerDown(f);
    Fire(OnFingerDown, [](const Finger& f) { return f.Down; });
    Fire(OnFingerUpdate, [](const Finger&) { return true; });
    if (m_Listener)
        for (const Finger& f : m_Fingers)
            if (f.Up) m_Listener->OnPointerUp(f);
    // Tap follows its own finger's up: two fingers lifted together give up A, tap A, up B, tap B.
    for (size_t i = 0; i < m_Fingers.size(); ++i) {
        if (!m_Fingers[i].Up) continue;
        OnFingerUp.Invoke(m_Fingers[i]);
        if (m_Fingers[i].Tap) OnFingerTap.Invoke(m_Fingers[i]);
    }
    // Removed last so that handlers can still find lifted fingers; a deferred press of the same id
    // then starts a new finger next frame.
    std::erase_if(m_Fingers, [](const Finger& f) { return f.Up; });
    m_Processing = false;
}

}  // namespace eng
