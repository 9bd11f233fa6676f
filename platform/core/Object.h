#pragma once
// A scene object: name, tag, layer, own active flag, a transform and components.
// Objects are owned by their scene; game code holds them through Ref<Object>.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "Transform.h"

namespace eng {

class Scene;

class Object final : public Entity {
public:
    ~Object() override;

    const std::string& name() const { return m_Name; }
    void SetName(std::string n) { m_Name = std::move(n); }
    // Tags are free text; a new object is "Untagged".
    const std::string& tag() const { return m_Tag; }
    void SetTag(std::string t) { m_Tag = std::move(t); }
    bool CompareTag(std::string_view t) const { return m_Tag == t; }
    int32_t layer() const { return m_Layer; }
    void SetLayer(int32_t l) { m_Layer = l; }

    bool activeSelf() const { return m_ActiveSelf; }
    bool activeInHierarchy() const { return m_ActiveInHierarchy; }
    // Runs OnEnable/OnDisable (and first-time Awake) on every component whose
    // state changes, parent first on the way in, children first on the way out.
    void SetActive(bool active);

    Transform& transform() const { return *m_Transform; }
    Scene& scene() const { return *m_Scene; }
    Engine& engine() const;
    // True once Destroy has been asked for (the object lives on until the flush).
    bool IsDestroyQueued() const { return m_DestroyQueued; }

    // Adds a component of type T (Awake and OnEnable run at once when the object
    // is active, unless the engine is building a batch).
    template <class T>
    T* AddComponent() {
        auto c = std::make_unique<T>();
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }
    // By type record (content loading). Null, with an error, for abstract types.
    Component* AddComponent(const TypeInfo& type);

    template <class T>
    T* GetComponent() const {
        for (const auto& c : m_Components)
            if (T* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    Component* GetComponent(const TypeInfo& type) const;
    template <class T>
    void GetComponents(std::vector<T*>& out) const {
        for (const auto& c : m_Components)
            if (T* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    // On this object or its nearest ancestor that has one.
    template <class T>
    T* GetComponentInParent() const {
        for (Transform* t = m_Transform; t; t = t->parent())
            if (T* c = t->gameObject().GetComponent<T>()) return c;
        return nullptr;
    }
    // On this object or below it, depth first; inactive objects only when asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_ActiveInHierarchy) return nullptr;
        if (T* c = GetComponent<T>()) return c;
        for (Transform* child : m_Transform->children())
            if (T* c = child->gameObject().GetComponentInChildren<T>(includeInactive)) return c;
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !m_ActiveInHierarchy) return;
        GetComponents(out);
        for (Transform* child : m_Transform->children())
            child->gameObject().GetComponentsInChildren(out, includeInactive);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return m_Components; }

    // Calls the exposed operation `op` on every behaviour of this object that has
    // it. With requireReceiver, no receiver at all is logged as an error.
    void SendMessage(std::string_view op, OpArgs args = {}, bool requireReceiver = true);
    void SendMessage(std::string_view op, const std::any& arg, bool requireReceiver = true) {
        SendMessage(op, OpArgs(&arg, 1), requireReceiver);
    }

private:
    friend class Engine;
    friend class Scene;
    friend class Transform;
    Object() = default;
    void AttachComponent(std::unique_ptr<Component> c);
    void ReparentBegin(Transform* newParent);
    void ReparentEnd(bool wasActive);
    size_t RootIndex() const;
    void SetRootIndex(size_t i);

    std::string m_Name;
    std::string m_Tag = "Untagged";
    int32_t m_Layer = 0;
    bool m_ActiveSelf = true;
    bool m_ActiveInHierarchy = true;
    bool m_DestroyQueued = false;
    bool m_Destroying = false;  // inside its own destruction
    bool m_InBatch = false;     // created in an open batch; moments wait for its close
    Scene* m_Scene = nullptr;
    size_t m_StorageIndex = 0;  // position in the scene's storage
    Transform* m_Transform = nullptr;  // also components()[0]
    std::vector<std::unique_ptr<Component>> m_Components;
};

template <class T>
T* Component::GetComponent() const {
    return m_Object->GetComponent<T>();
}

}  // namespace eng
