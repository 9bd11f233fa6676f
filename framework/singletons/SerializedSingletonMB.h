#pragma once
// The scene-placed singleton of SingletonMB.h over SerializedMonoBehaviour, the
// base for behaviours whose editor-set fields include kinds the engine alone
// does not store. Same lookup, warning and hooks; nothing in the game derives
// from it yet.
#include "SingletonMB.h"

namespace Velta::Tech {

// Every field kind content can set is already visited by eng::FieldVisitor, so
// this base adds nothing to Behaviour; it exists so that classes meant for it
// say so.
class SerializedMonoBehaviour : public eng::Behaviour {};

template <class T>
class SerializedSingletonMB : public SerializedMonoBehaviour {
public:
    static T* Instance() { return detail::FindSceneSingleton<T>(_instance, _lock); }
    static void SetActive(bool _Active) {
        if (T* t = Instance()) t->gameObject().SetActive(_Active);
    }
    static bool isQuitting() { return _isQuitting; }

protected:
    virtual void OnDestroySpecific() {}
    void OnDestroy() override { OnDestroySpecific(); }
    void OnApplicationQuit() override { _isQuitting = true; }

private:
    static inline eng::Ref<T> _instance;
    static inline std::mutex _lock;
    static inline bool _isQuitting = false;
};

}  // namespace Velta::Tech
