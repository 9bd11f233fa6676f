#pragma once
// The generic state machine every character derives from: class FollowerBot :
// public IStateBehaviour<FollowerBot>. States are plain integers; each has at
// most one handler, and the host forwards Update, FixedUpdate and LateUpdate to
// the handler of the current state.
//
// Calling order of every character:
//   1. Awake: InitStateBehaviour(this), then one RegisterStateAndHandler per state.
//   2. A later moment named by the character calls ChangeState with the first
//      state; until then CurrentState is -1 and nothing is forwarded.
//   3. Handlers and outside callers change state with ChangeState or
//      ChangeStateAfter, and read CurrentState / PreviousState directly.
//
// A character that needs per-frame work of its own overrides Update, calls
// IStateBehaviour<T>::Update() first and then does its own work.
#include <map>
#include <memory>
#include <string>

#include "IState.h"
#include "IStateHandler.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Log.h"
#include "platform/core/Routine.h"

namespace Velta::Tech {

inline constexpr const char* kCallInitFirst = "Call Init before using this";

template <class T>
class IStateBehaviour : public eng::Behaviour {
public:
    using Handler = IStateHandler<T>;

    int32_t CurrentState = kNoState;
    int32_t PreviousState = kNoState;

    // Stores the character, replaces the registry with an empty one and marks the
    // machine initialised. The current number and handler are kept, so calling
    // it again only discards the registrations.
    void InitStateBehaviour(T* stateObject) {
        StateObject = eng::Ref<T>(stateObject);
        StateToHandlerRegistry.clear();
        IsInitialized = true;
    }

    // Binds the number to the handler (a later registration of the same number
    // replaces the earlier one) and sets the handler's SO. Before Init: logs
    // "Call Init before using this" and does nothing.
    void RegisterStateAndHandler(int32_t state, std::shared_ptr<Handler> stateHandler) {
        if (!IsInitialized) {
            eng::Log::Error(kCallInitFirst);
            return;
        }
        if (stateHandler) stateHandler->SO = StateObject;
        StateToHandlerRegistry[state] = std::move(stateHandler);
    }

    // Exit of the current handler, then the numbers move, then enter of the new
    // state's handler (none when the number has no handler). Changing to the
    // current number does nothing.
    void ChangeState(int32_t targetState) {
        if (!IsInitialized) {
            eng::Log::Error(kCallInitFirst);
            return;
        }
        if (targetState == CurrentState) return;
        if (CurrentStateHandler) {
            // Held for the call: an exit that re-initialises the machine must not
            // free the handler under its own feet.
            std::shared_ptr<Handler> leaving = CurrentStateHandler;
            leaving->OnStateExit();
        }
        PreviousState = CurrentState;
        CurrentState = targetState;
        auto it = StateToHandlerRegistry.find(targetState);
        if (it == StateToHandlerRegistry.end()) {
            CurrentStateHandler.reset();
            return;
        }
        CurrentStateHandler = it->second;
        if (CurrentStateHandler) {
            std::shared_ptr<Handler> entering = CurrentStateHandler;
            entering->OnStateEnter();
        }
    }

    // Changes to targetState `time` seconds of game time from now. The routine
    // runs on this behaviour: it cannot be cancelled, several may be pending, and
    // all are dropped when the host is destroyed or its object deactivated.
    void ChangeStateAfter(int32_t targetState, float time) { StartCoroutine(ChangeStateAfterRoutine(targetState, time)); }

    // The routine ChangeStateAfter starts; building it does not start it.
    eng::Routine ChangeStateAfterRoutine(int32_t targetState, float time) {
        co_await eng::WaitForSeconds(time);
        ChangeState(targetState);
    }

    // The forwarding moments; silent before Init.
    void Update() override {
        if (!IsInitialized || !CurrentStateHandler) return;
        std::shared_ptr<Handler> h = CurrentStateHandler;
        h->OnUpdate();
    }
    void FixedUpdate() override {
        if (!IsInitialized || !CurrentStateHandler) return;
        std::shared_ptr<Handler> h = CurrentStateHandler;
        h->OnFixedUpdate();
    }
    void LateUpdate() override {
        if (!IsInitialized || !CurrentStateHandler) return;
        std::shared_ptr<Handler> h = CurrentStateHandler;
        h->OnLateUpdate();
    }

    // For tests and debug views: the handler of the current state, or null.
    Handler* currentHandler() const { return CurrentStateHandler.get(); }
    bool isInitialized() const { return IsInitialized; }

protected:
    eng::Ref<T> StateObject;

private:
    std::string CurrentStateDebug;  // shown by debug views; the machine never reads it
    // Shared so that the handler of the current state stays alive when Init is
    // called again and replaces the registry.
    std::shared_ptr<Handler> CurrentStateHandler;
    std::map<int32_t, std::shared_ptr<Handler>> StateToHandlerRegistry;
    bool IsInitialized = false;
};

}  // namespace Velta::Tech
