#pragma once
// Touch input: fingers fed by the platform (window mouse and touches, or a
// scripted input file in the headless runner) and the global finger events the
// game subscribes to.
//
// Screen positions are in pixels with the origin at the bottom left of the
// screen (eng::Screen::width() x height()).
//
// The platform calls Press/Move/Release at any time; the events are queued and
// applied once per frame in eng::Phase::Input (after the fixed steps, before
// Update). Touch::Install(engine) adds that system once; Touch::Get() installs
// it on first use, so a behaviour that subscribes in OnEnable needs nothing more.
//
// Each frame, in this order:
//   1. every finger still on the screen takes its position as LastScreenPosition
//      and ages by the unscaled frame time (input works while the game is frozen
//      with a time scale of 0);
//   2. the queued events are applied in arrival order; an event for a finger
//      that was released earlier in the same frame waits for the next frame,
//      with every event queued after it (order is kept), so a release and a
//      new press of one id are never merged;
//   3. the pointer listener (the UI event system) sees presses, then
//      OnFingerDown fires for every finger pressed this frame;
//   4. OnFingerUpdate fires once for every finger on the screen (including those
//      pressed or released this frame);
//   5. the pointer listener sees releases, then OnFingerUp fires for every
//      finger released this frame, followed by OnFingerTap when it was a tap;
//   6. released fingers are removed.
// Within each step fingers go in order of their press.
//
// A tap is a release no later than `tapTime` (0.25 s, unscaled) after the press
// by a finger that never strayed more than `tapDistance` (25 pixels) from where
// it went down.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Delegate.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace eng {

class Engine;
class Object;
class InputScriptPlayer;

// One finger on the screen. Handlers receive it for the duration of the call.
struct Finger {
    int32_t Index = 0;              // the platform's id of the finger (0 for the mouse)
    Vector2 StartScreenPosition{0, 0};  // where it went down
    Vector2 LastScreenPosition{0, 0};   // where it was at the end of the previous frame
    Vector2 ScreenPosition{0, 0};       // where it is now
    Vector2 ScreenDelta{0, 0};          // ScreenPosition - LastScreenPosition, pixels
    float Age = 0;                  // unscaled seconds since the press
    float MaxDistance = 0;          // farthest it has been from StartScreenPosition, pixels
    bool Down = false;              // pressed this frame
    bool Up = false;                // released this frame
    bool Tap = false;               // released this frame, and the press counts as a tap
    bool IsOverGui = false;         // its current position is over a UI raycast target
    bool StartedOverGui = false;    // it went down over a UI raycast target
};

// One element found by the UI ray cast. Results come front to back.
struct RaycastResult {
    Ref<Object> gameObject;     // the object carrying the hit graphic
    int32_t sortingOrder = 0;   // of its canvas
    int32_t depth = 0;          // draw position within the canvas (higher is in front)
};

struct TouchSettings {
    float tapTime = 0.25f;      // longest press that still counts as a tap, unscaled seconds
    float tapDistance = 25.0f;  // farthest a tapping finger may stray from its start, pixels
};

enum class TouchEventType : int32_t { Down = 0, Move = 1, Up = 2 };
const char* ToString(TouchEventType t);

struct TouchEvent {
    TouchEventType type = TouchEventType::Down;
    int32_t id = 0;
    Vector2 position{0, 0};
};

// Answers the UI ray cast; the UI module installs one.
class GuiRaycaster {
public:
    virtual ~GuiRaycaster() = default;
    // Appends the raycast targets under `screenPos`, front to back.
    virtual void RaycastGui(Vector2 screenPos, std::vector<RaycastResult>& out) = 0;
};

// Sees presses and releases before the game's finger events (the UI event
// system uses it for button clicks and taps on 3D objects).
class PointerListener {
public:
    virtual ~PointerListener() = default;
    virtual void OnPointerDown(const Finger& finger) = 0;
    virtual void OnPointerUp(const Finger& finger) = 0;
};

class Touch {
public:
    using FingerEvent = Delegate<void(const Finger&)>;

    // The engine's touch service, created (with its Input-phase system) on the first call.
    static Touch& Install(Engine& engine);
    // The touch service of the current engine, installed on first use.
    static Touch& Get();
    // The service if it is installed, else null.
    static Touch* Find(Engine& engine);

    explicit Touch(Engine& engine);
    ~Touch();
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;

    // ---- platform feed: queued, applied in the next Input phase
    void Press(int32_t fingerId, Vector2 screenPos);
    void Move(int32_t fingerId, Vector2 screenPos);
    void Release(int32_t fingerId, Vector2 screenPos);
    void Queue(const TouchEvent& e);
    // Told of every event queued, whoever queued it (the window's mouse, a
    // script, the autopilot's finger): a session recorder hears them all.
    // Empty to stop.
    void SetQueueObserver(std::function<void(const TouchEvent&)> observer) { m_QueueObserver = std::move(observer); }
    // Scroll-wheel movement since the last frame (positive away from the user).
    void Scroll(float delta) { m_PendingScroll += delta; }
    // Lifts every finger at its last position (focus lost, window closed):
    // those on the screen and those whose press is still queued, each once.
    void ReleaseAll();
    // The releases ReleaseAll queues, for a caller that sends them its own way
    // (the window loop records them too): one for every finger that will be on
    // the screen once the queued events are applied, at the position it will
    // have then.
    void ReleasesForAll(std::vector<TouchEvent>& out) const;

    // ---- global events (subscribe in OnEnable, unsubscribe in OnDisable)
    FingerEvent OnFingerDown;
    FingerEvent OnFingerUp;
    FingerEvent OnFingerTap;
    FingerEvent OnFingerUpdate;  // once per frame for every finger on the screen

    TouchSettings settings;

    // Fingers on the screen, in order of their press. Valid until the next Input phase.
    const std::vector<Finger>& Fingers() const { return m_Fingers; }
    const Finger* FindFinger(int32_t fingerId) const;

    // ---- user interface
    // Fills `out` with the UI raycast targets under the point, front to back;
    // returns whether there was any. Empty when no UI is installed.
    bool RaycastGui(Vector2 screenPos, std::vector<RaycastResult>& out) const;
    std::vector<RaycastResult> RaycastGui(Vector2 screenPos) const;
    bool IsOverGui(Vector2 screenPos) const;
    void SetGuiRaycaster(GuiRaycaster* r) { m_Raycaster = r; }
    void SetPointerListener(PointerListener* l) { m_Listener = l; }

    // ---- the pointer (mouse-style view of the fingers)
    // Position of the most recently pressed finger on the screen, else where the
    // last finger was lifted.
    Vector2 PointerPosition() const { return m_PointerPosition; }
    bool PointerHeld() const { return !m_Fingers.empty(); }
    bool PointerPressedThisFrame() const { return m_PointerDown; }
    bool PointerReleasedThisFrame() const { return m_PointerUp; }
    float ScrollDelta() const { return m_Scroll; }

    // ---- scripted input: events of the script are queued when their time comes
    // (unscaled seconds since the engine started). Replaces an earlier script.
    void PlayScript(std::shared_ptr<InputScriptPlayer> player) { m_Script = std::move(player); }

    // The Input-phase step; the installed system calls it.
    void Process();

private:
    Finger* FindMutable(int32_t id);
    void ApplyEvents();
    void Fire(FingerEvent& event, bool (*pick)(const Finger&));

    Engine& m_Engine;
    int32_t m_SystemId = 0;
    std::vector<TouchEvent> m_Queue;
    std::function<void(const TouchEvent&)> m_QueueObserver;
    std::vector<TouchEvent> m_Later;     // events deferred to the next frame
    std::vector<Finger> m_Fingers;
    std::vector<int32_t> m_ReleasedIds;  // scratch: fingers released during ApplyEvents
    GuiRaycaster* m_Raycaster = nullptr;
    PointerListener* m_Listener = nullptr;
    mutable std::vector<RaycastResult> m_HitScratch;
    std::shared_ptr<InputScriptPlayer> m_Script;
    Vector2 m_PointerPosition{0, 0};
    bool m_PointerDown = false;
    bool m_PointerUp = false;
    float m_PendingScroll = 0;
    float m_Scroll = 0;
    bool m_Processing = false;
};

}  // namespace eng
