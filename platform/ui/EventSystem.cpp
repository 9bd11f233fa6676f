#include "EventSystem.h"

#include <algorithm>

#include "Canvas.h"
#include "platform/camera/Camera.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"

namespace eng {

EventSystem& EventSystem::Install(Engine& engine) {
    if (EventSystem* es = engine.services().Find<EventSystem>()) return *es;
    return engine.services().Get<EventSystem>(engine);
}

EventSystem& EventSystem::Get() { return Install(*Engine::Current()); }

EventSystem* EventSystem::Find(Engine& engine) { return engine.services().Find<EventSystem>(); }

EventSystem::EventSystem(Engine& engine) : m_Engine(engine) {
    Touch& touch = Touch::Install(engine);
    touch.SetGuiRaycaster(this);
    touch.SetPointerListener(this);
    m_Scratch.reserve(64);
}

EventSystem::~EventSystem() {
    // The touch service may already be gone when the engine's services are cleared.
    if (Touch* touch = Touch::Find(m_Engine)) {
        touch->SetGuiRaycaster(nullptr);
        touch->SetPointerListener(nullptr);
    }
}

void EventSystem::RegisterCanvas(Canvas& c) {
    std::erase_if(m_Canvases, [](const Ref<Canvas>& r) { return !r; });
    m_Canvases.emplace_back(&c);
    m_CanvasesSorted = false;
}

void EventSystem::UnregisterCanvas(Canvas& c) {
    std::erase_if(m_Canvases, [&](const Ref<Canvas>& r) { return !r || r.Get() == &c; });
}

void EventSystem::SortCanvases() const {
    // Sorting orders can change at any time; the list is short, so sort on every
    // walk. Canvases whose objects were freed sort last and are skipped. An
    // insertion sort: stable, and unlike std::stable_sort it needs no buffer,
    // so the per-frame walks allocate nothing.
    auto before = [](const Ref<Canvas>& a, const Ref<Canvas>& b) {
        const Canvas* ca = a.Get();
        const Canvas* cb = b.Get();
        if (!ca || !cb) return ca != nullptr && cb == nullptr;
        if (ca->sortingOrder() != cb->sortingOrder()) return ca->sortingOrder() < cb->sortingOrder();
        return ca->EnableStamp() < cb->EnableStamp();
    };
    for (size_t i = 1; i < m_Canvases.size(); ++i)
        for (size_t j = i; j > 0 && before(m_Canvases[j], m_Canvases[j - 1]); --j)
            std::swap(m_Canvases[j], m_Canvases[j - 1]);
    m_CanvasesSorted = true;
}

namespace {

// The walk looks at every component of every UI object several times a
// frame; a check of the registered type is much cheaper than dynamic_cast.
template <class T>
const T* As(const Component* c) {
    return c->Type().IsA(T::StaticType()) ? static_cast<const T*>(c) : nullptr;
}

template <class F>
void WalkNode(const Transform& t, const Rect& parentRect, float parentScale, int32_t order, int32_t& depth, F& f) {
    const Object& o = t.gameObject();
    if (!o.activeSelf()) return;
    Rect rect = parentRect;
    float scale = parentScale;
    const auto& comps = o.components();
    for (const auto& c : comps)
        if (auto* rt = As<RectTransform>(c.get())) {
            rect = rt->Layout(parentRect, parentScale, &scale);
            break;
        }
    for (const auto& c : comps)
        if (auto* g = As<Graphic>(c.get()); g && g->isActiveAndEnabled()) f(*g, rect, scale, order, depth++);
    for (const Transform* child : t.children()) WalkNode(*child, rect, scale, order, depth, f);
}

}  // namespace

template <class F>
void EventSystem::Walk(F&& f) const {
    SortCanvases();
    for (size_t i = 0; i < m_Canvases.size(); ++i) {
        const Canvas* c = m_Canvases[i].Get();
        if (!c || !c->isActiveAndEnabled()) continue;
        // A canvas inside another canvas is laid out as part of the outer one.
        const Transform* parent = c->transform().parent();
        if (parent && parent->gameObject().GetComponentInParent<Canvas>()) continue;
        const Rect rect = c->ScreenRect();
        const float scale = c->scaleFactor();
        int32_t depth = 0;
        const int32_t order = c->sortingOrder();
        // The canvas object's own graphics (a full-screen backdrop) come first.
        for (const auto& comp : c->gameObject().components())
            if (auto* g = As<Graphic>(comp.get()); g && g->isActiveAndEnabled())
                f(*g, rect, scale, order, depth++);
        for (const Transform* child : c->transform().children()) WalkNode(*child, rect, scale, order, depth, f);
    }
}

void EventSystem::RaycastAll(Vector2 screenPos, std::vector<RaycastResult>& out) const {
    m_Scratch.clear();
    Walk([&](const Graphic& g, const Rect& rect, float scale, int32_t order, int32_t depth) {
        if (g.raycastTarget && rect.Contains(screenPos)) m_Scratch.push_back({&g, rect, scale, order, depth});
    });
    // Draw order is back to front; the ray cast answers front to back.
    for (size_t i = m_Scratch.size(); i-- > 0;) {
        RaycastResult r;
        r.gameObject = &m_Scratch[i].graphic->gameObject();
        r.sortingOrder = m_Scratch[i].sortingOrder;
        r.depth = m_Scratch[i].depth;
        out.push_back(r);
    }
}

bool EventSystem::IsPointerOverGameObject(Vector2 screenPos) const {
    bool hit = false;
    Walk([&](const Graphic& g, const Rect& rect, float, int32_t, int32_t) {
        hit = hit || (g.raycastTarget && rect.Contains(screenPos));
    });
    return hit;
}

bool EventSystem::IsPointerOverGameObject() const {
    const Touch* touch = Touch::Find(m_Engine);
    return touch && IsPointerOverGameObject(touch->PointerPosition());
}

void EventSystem::CollectDrawList(std::vector<UiDrawItem>& out) const {
    out.clear();
    Walk([&](const Graphic& g, const Rect& rect, float scale, int32_t order, int32_t depth) {
        const size_t first = out.size();
        g.Emit(rect, scale, out);
        for (size_t i = first; i < out.size(); ++i) {
            out[i].sortingOrder = order;
            out[i].depth = depth;
            out[i].object = &g.gameObject();
        }
    });
}

Object* FindClickHandlerObject(Object* o) {
    for (Transform* t = o ? &o->transform() : nullptr; t; t = t->parent()) {
        for (const auto& c : t->gameObject().components())
            if (dynamic_cast<IPointerClickHandler*>(c.get())) return &t->gameObject();
    }
    return nullptr;
}

Object* EventSystem::ClickTargetAt(Vector2 screenPos, bool* overUi) const {
    std::vector<RaycastResult> hits;  // presses are rare; a small allocation is fine here
    RaycastAll(screenPos, hits);
    if (overUi) *overUi = !hits.empty();
    // UI in front blocks the world even when it does not take clicks itself.
    if (!hits.empty()) return FindClickHandlerObject(hits.front().gameObject.Get());
    Camera* cam = Camera::main();
    if (!cam) return nullptr;
    const Ray ray = cam->ScreenPointToRay(screenPos);
    if (m_Picker) return FindClickHandlerObject(m_Picker(ray));
    RaycastHit hit;
    if (!Physics::Raycast(ray, hit)) return nullptr;
    return FindClickHandlerObject(hit.gameObject());
}

void EventSystem::OnPointerDown(const Finger& finger) {
    std::erase_if(m_Presses, [&](const Press& p) { return p.fingerId == finger.Index; });
    // The press is aimed where the finger went down, which is not where it is
    // when moves came in the same frame.
    if (Object* target = ClickTargetAt(finger.StartScreenPosition, nullptr))
        m_Presses.push_back({finger.Index, Ref<Object>(target)});
}

void EventSystem::OnPointerUp(const Finger& finger) {
    Ref<Object> pressed;
    for (size_t i = 0; i < m_Presses.size(); ++i)
        if (m_Presses[i].fingerId == finger.Index) {
            pressed = m_Presses[i].target;
            m_Presses.erase(m_Presses.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    Object* target = pressed.Get();
    if (!target || !target->activeInHierarchy()) return;
    if (ClickTargetAt(finger.ScreenPosition, nullptr) != target) return;
    // Index loop and liveness checks: a handler may add components or destroy the object.
    for (size_t i = 0; i < target->components().size(); ++i) {
        Component* c = target->components()[i].get();
        auto* h = dynamic_cast<IPointerClickHandler*>(c);
        if (!h || !c->enabled() || !c->IsLive()) continue;
        h->OnPointerClick(finger);
        if (!pressed) return;
    }
}

}  // namespace eng
