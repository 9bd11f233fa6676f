#pragma once
// Application-wide singletons: SingletonInstance<T> (the sound and particle
// managers, and every game manager through VeltaGameManager<T>).
//
//   Instance()  the registered T while it lives; otherwise the first active T
//               in the loaded scenes; otherwise a new object named after T
//               ("SoundManager") carrying a fresh T. Never null while an engine
//               runs.
//   Awake       the creation handler: the first T registers itself and moves its
//               object to the scene kept across loads; any later T destroys its
//               whole object at the end of the frame. Subclasses that override
//               Awake call SingletonInstance<T>::Awake() first, and go on with
//               their own steps even in a copy about to be destroyed.
//
// A reloaded scene's copy of the manager is therefore gone after the frame of
// the load, and the first manager is the one that stays.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"

template <class T>
class SingletonInstance : public eng::Behaviour {
public:
    static T* Instance() {
        if (T* live = instance.Get()) return live;
        eng::Engine* engine = eng::Engine::Current();
        if (!engine) return nullptr;
        T* found = engine->FindObjectOfType<T>();
        if (!found) {
            eng::Object* o = engine->CreateObject(T::StaticType().name);
            found = o->AddComponent<T>();
        }
        // A created T has usually registered itself in its Awake already; one made
        // inside an open batch gets its Awake later and then finds itself here.
        instance = eng::Ref<T>(found);
        return found;
    }

    // Whether this behaviour is the registered instance (false in a copy that
    // has scheduled its own destruction).
    bool IsRegisteredInstance() const { return instance.Get() == static_cast<const T*>(this); }

protected:
    void Awake() override {
        T* self = static_cast<T*>(this);
        if (T* live = instance.Get(); live && live != self) {
            eng::Destroy(&gameObject());
            return;
        }
        instance = eng::Ref<T>(self);
        eng::DontDestroyOnLoad(&gameObject());
    }

private:
    static inline eng::Ref<T> instance;
};
