#pragma once
// One state of a character: a plain object (not a behaviour) created once when
// the character is created and reused on every entry into its state.
#include "platform/core/Handle.h"

namespace Velta::Tech {

template <class T>
class IStateHandler {
public:
    virtual ~IStateHandler() = default;

    // The character that owns this handler; set by RegisterStateAndHandler.
    // A weak handle: the handler never outlives its host in practice, but code
    // that runs across frames must not hold a raw pointer to a scene object.
    eng::Ref<T> SO;

    // Forwarded by the host while this handler's state is current.
    virtual void OnUpdate() {}
    virtual void OnLateUpdate() {}
    virtual void OnFixedUpdate() {}
    // Enter runs after CurrentState holds the new number (PreviousState the one
    // left) and may itself change the state. Exit must not change the state.
    virtual void OnStateEnter() {}
    virtual void OnStateExit() {}
};

}  // namespace Velta::Tech
