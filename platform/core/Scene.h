#pragma once
// A scene: the objects it owns, its root objects in hierarchy order, and the
// per-scene services (its physics world, for one).
#include <memory>
#include <string>
#include <vector>

#include "Object.h"
#include "ServiceSet.h"

namespace eng {

class Scene {
public:
    Scene(std::string name, int32_t buildIndex) : m_Name(std::move(name)), m_BuildIndex(buildIndex) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    const std::string& name() const { return m_Name; }
    // Index in the build list; -1 for scenes outside it (the one that keeps
    // objects across loads, scenes made by tests).
    int32_t buildIndex() const { return m_BuildIndex; }
    const std::vector<Object*>& roots() const { return m_Roots; }
    size_t objectCount() const { return m_Objects.size(); }
    ServiceSet& services() { return m_Services; }
    Engine& engine() const { return *m_Engine; }

    // Visits every object in hierarchy order (parent first, children in order).
    // The visitor returns false to stop. Objects created during the walk may or
    // may not be visited; none is visited after being freed.
    template <class F>
    bool Walk(F&& visit) const {
        for (size_t i = 0; i < m_Roots.size(); ++i)
            if (!WalkFrom(m_Roots[i]->transform(), visit)) return false;
        return true;
    }

private:
    friend class Engine;
    friend class Object;
    template <class F>
    static bool WalkFrom(Transform& t, F& visit) {
        if (!visit(t.gameObject())) return false;
        for (size_t i = 0; i < t.childCount(); ++i)
            if (!WalkFrom(*t.GetChild(i), visit)) return false;
        return true;
    }
    void Adopt(std::unique_ptr<Object> o);
    std::unique_ptr<Object> Release(Object* o);
    void AddRoot(Object* o, size_t at = static_cast<size_t>(-1));
    void RemoveRoot(Object* o);

    std::string m_Name;
    int32_t m_BuildIndex;
    Engine* m_Engine = nullptr;
    std::vector<std::unique_ptr<Object>> m_Objects;
    std::vector<Object*> m_Roots;
    ServiceSet m_Services;
};

}  // namespace eng
