/*
 * Keeps an object's component list and passes changes that reach beyond it, such as activation,
 * new components and reparenting, on to the engine or scene. Both ways of adding a component end
 * in AttachComponent. Reparenting has two halves: ReparentBegin takes a root object out of the
 * scene's root list, and ReparentEnd puts the object in if it has no parent by then.
 */
#include "Object.h"

#include "Behaviour.h"
#include "Engine.h"
#include "Scene.h"

namespace eng {

Object::~Object() {
    // Components go in reverse order of addition; the transform (first) last.
    while (!m_Components.empty()) m_Components.pop_back();
}

Engine& Object::engine() const { return m_Scene->engine(); }

void Object::SetActive(bool active) { engine().SetActive(*this, active); }

void Object::AttachComponent(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // Owner and list entry are set before the engine is told, so code it runs can already reach
    // the object from the component.
    raw->m_Object = this;
    m_Components.push_back(std::move(c));
    engine().OnComponentAdded(*raw);
}

Component* Object::AddComponent(const TypeInfo& type) {
    if (!type.create) {
        Log::Error("Cannot add a component of type " + type.name + ": it cannot be created on its own");
        return nullptr;
    }
    if (type.IsA(Transform::StaticType())) {
        Log::Error("An object has exactly one Transform; another cannot be added");
        return nullptr;
    }
    std::unique_ptr<Component> c = type.create();
    Component* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
}

Component* Object::GetComponent(const TypeInfo& type) const {
    for (const auto& c : m_Components)
        if (c->Type().IsA(type)) return c.get();
    return nullptr;
}

void Object::SendMessage(std::string_view op, OpArgs args, bool requireReceiver) {
    // A local copy, because a call may free this object, and then no member may be read to find
    // that out.
    const Handle self = handle();
    bool received = false;
    // Index loop: a receiver may add components to this object.
    for (size_t i = 0; i < m_Components.size(); ++i) {
        auto* b = dynamic_cast<Behaviour*>(m_Components[i].get());
        // One whose OnDestroy has begun takes no more calls (it may already
        // have let go of what the call would use).
        if (!b || b->m_Retired) continue;
        const ExposedOp* found = b->Type().FindOp(op);
        if (!found) continue;
        received = true;
        found->call(*b, args);
        if (!Registry::Resolve(self)) return;  // destroyed by the call
    }
    if (!received && requireReceiver) Log::Error("SendMessage " + std::string(op) + " has no receiver!");
}

void Object::ReparentBegin(Transform* newParent) {
    if (!m_Transform->parent()) m_Scene->RemoveRoot(this);
    if (newParent && &newParent->gameObject().scene() != m_Scene)
        engine().MoveToScene(*this, newParent->gameObject().scene());
}

void Object::ReparentEnd(bool wasActive) {
    if (!m_Transform->parent()) m_Scene->AddRoot(this);
    engine().OnReparented(*this, wasActive);
}

size_t Object::RootIndex() const {
    const auto& r = m_Scene->roots();
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] == this) return i;
    return r.size();
}

void Object::SetRootIndex(size_t i) {
    // The object leaves the list first, so `i` is read against the other roots: with A, B, C,
    // moving A to 2 means the end of B, C.
    m_Scene->RemoveRoot(this);
    m_Scene->AddRoot(this, i);
}

}  // namespace eng
