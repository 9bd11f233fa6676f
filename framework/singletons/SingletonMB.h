#pragma once
// Scene-placed singletons: SingletonMB<T> finds the one T the scene's author
// put in the scene and never creates one (PaletteManager derives from it).
//
//   Instance()  the cached T while it lives; otherwise the first active T in
//               the loaded scenes (or null). When that search sees more than one
//               active T it warns "There is more than one manager of this type
//               in this scene : <T>" and keeps the first.
//   SetActive   (de)activates the object carrying Instance(); nothing without one.
//   OnDestroySpecific  hook for subclasses, called from OnDestroy.
//
// The instance lives and dies with its scene; the first lookup after a load
// finds the new scene's object.
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace Velta::Tech {

inline constexpr const char* kMoreThanOneManager = "There is more than one manager of this type in this scene : ";

namespace detail {
// The lookup, warning and hooks shared by SingletonMB and SerializedSingletonMB,
// over the behaviour base each of them names. Each T (per base) has its own
// cached instance.
template <class T, class Base>
class SceneSingleton : public Base {
public:
    static T* Instance() {
        std::lock_guard<std::mutex> guard(_lock);
        if (T* live = _instance.Get()) return live;
        eng::Engine* engine = eng::Engine::Current();
        if (!engine) return nullptr;
        T* first = engine->FindObjectOfType<T>();
        _instance = eng::Ref<T>(first);
        if (first) {
            std::vector<T*> all;
            engine->FindObjectsOfType(all);
            if (all.size() > 1) eng::Log::Warning(std::string(kMoreThanOneManager) + T::StaticType().name);
        }
        return first;
    }
    static void SetActive(bool _Active) {
        if (T* t = Instance()) t->gameObject().SetActive(_Active);
    }
    static bool isQuitting() { return _isQuitting; }

protected:
    virtual void OnDestroySpecific() {}
    void OnDestroy() override { OnDestroySpecific(); }
    void OnApplicationQuit() override { _isQuitting = true; }

private:
    // Cleared by nothing: a destroyed instance reads as absent through the handle.
    static inline eng::Ref<T> _instance;
    static inline std::mutex _lock;
    static inline bool _isQuitting = false;
};
}  // namespace detail

template <class T>
class SingletonMB : public detail::SceneSingleton<T, eng::Behaviour> {};

}  // namespace Velta::Tech
