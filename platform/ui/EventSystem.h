#pragma once
// The UI event system: lays out the canvases, answers the UI ray cast and
// "is this point over UI?", turns finger presses and releases into clicks, and
// lists what the renderer draws.
//
// EventSystem::Install(engine) installs the touch service too and connects to
// it (ray cast for Finger::IsOverGui and Touch::RaycastGui; presses and
// releases before the game's finger events). Install it once per engine.
//
// Clicks. A press over UI remembers the front raycast target's nearest object
// (itself or an ancestor) that has an IPointerClickHandler; the release clicks
// it when the front target under the release leads to the same object. A press
// not over UI casts a ray from Camera::main() through the finger into the 3D
// world (Physics::Raycast over the default ray-cast layers, unless a world
// picker is set) and does the same with the collider's object. Handlers are called on every
// enabled behaviour of that object that implements IPointerClickHandler.
//
// Only graphics with raycastTarget set, enabled, on objects active in the
// hierarchy under an enabled canvas take part in ray casts.
#include <functional>
#include <vector>

#include "Graphic.h"
#include "platform/camera/Ray.h"
#include "platform/input/Touch.h"

namespace eng {

class Canvas;
class Engine;
class Object;

// Implemented by behaviours that react to a click (UI) or a tap on their
// object's collider (3D).
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const Finger& finger) = 0;
};

class EventSystem final : public GuiRaycaster, public PointerListener {
public:
    // The 3D pick: the object whose collider the ray hits first, or null.
    using WorldPicker = std::function<Object*(const Ray&)>;

    static EventSystem& Install(Engine& engine);
    // The event system of the current engine, installed on first use.
    static EventSystem& Get();
    static EventSystem* Find(Engine& engine);

    explicit EventSystem(Engine& engine);
    ~EventSystem() override;
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    // Whether the pointer (Touch::PointerPosition) / a screen point is over a
    // UI raycast target.
    bool IsPointerOverGameObject() const;
    bool IsPointerOverGameObject(Vector2 screenPos) const;
    // UI raycast targets under the point, front to back (appended to `out`).
    void RaycastAll(Vector2 screenPos, std::vector<RaycastResult>& out) const;
    void RaycastGui(Vector2 screenPos, std::vector<RaycastResult>& out) override { RaycastAll(screenPos, out); }

    // Replaces the 3D pick used for taps on colliders (an empty one restores
    // the physics ray cast).
    void SetWorldPicker(WorldPicker picker) { m_Picker = std::move(picker); }

    // Everything visible, back to front (canvases by sorting order, each in
    // hierarchy order). Clears `out` first; reuses its storage.
    void CollectDrawList(std::vector<UiDrawItem>& out) const;

    void OnPointerDown(const Finger& finger) override;
    void OnPointerUp(const Finger& finger) override;

    // Canvases register themselves while enabled.
    void RegisterCanvas(Canvas& c);
    void UnregisterCanvas(Canvas& c);
    uint64_t NextStamp() { return ++m_Stamp; }

private:
    struct Visit {
        const Graphic* graphic;
        Rect rect;
        float scale;
        int32_t sortingOrder;
        int32_t depth;
    };
    // Calls f(Visit) for every shown graphic in draw order.
    template <class F>
    void Walk(F&& f) const;
    void SortCanvases() const;
    Object* ClickTargetAt(Vector2 screenPos, bool* overUi) const;

    Engine& m_Engine;
    mutable std::vector<Ref<Canvas>> m_Canvases;
    mutable bool m_CanvasesSorted = true;
    mutable std::vector<Visit> m_Scratch;
    WorldPicker m_Picker;
    struct Press {
        int32_t fingerId;
        Ref<Object> target;
    };
    std::vector<Press> m_Presses;
    uint64_t m_Stamp = 0;
};

// The click handler object for `o`: `o` or its nearest ancestor with an
// IPointerClickHandler component; null when there is none.
Object* FindClickHandlerObject(Object* o);

}  // namespace eng
