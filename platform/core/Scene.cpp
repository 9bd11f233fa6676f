#include "Scene.h"

#include <algorithm>

namespace eng {

Scene::~Scene() {
    // The engine unloads scenes (with their moments) before dropping them; what
    // is left here is freed children first so no object outlives its parent.
    m_Roots.clear();
    while (!m_Objects.empty()) m_Objects.pop_back();
}

void Scene::Adopt(std::unique_ptr<Object> o) {
    o->m_Scene = this;
    o->m_StorageIndex = m_Objects.size();
    m_Objects.push_back(std::move(o));
}

std::unique_ptr<Object> Scene::Release(Object* o) {
    const size_t i = o->m_StorageIndex;
    std::unique_ptr<Object> owned = std::move(m_Objects[i]);
    if (i + 1 != m_Objects.size()) {
        m_Objects[i] = std::move(m_Objects.back());
        m_Objects[i]->m_StorageIndex = i;
    }
    m_Objects.pop_back();
    return owned;
}

void Scene::AddRoot(Object* o, size_t at) {
    if (at >= m_Roots.size())
        m_Roots.push_back(o);
    else
        m_Roots.insert(m_Roots.begin() + static_cast<std::ptrdiff_t>(at), o);
}

void Scene::RemoveRoot(Object* o) { m_Roots.erase(std::remove(m_Roots.begin(), m_Roots.end(), o), m_Roots.end()); }

}  // namespace eng
