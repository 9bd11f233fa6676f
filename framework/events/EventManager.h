#pragma once
// The game's publish/subscribe bus, one per scene (placed by the scene's
// author, found lazily, never carried across loads).
//
//   Subscribe in OnEnable, unsubscribe in OnDisable, each time with a fresh
//   binding of the same (object, operation):
//     EventManager::StartListening(Events::OnGameOver, eng::Bind<&LevelController::OnGameOver>(this));
//     EventManager::StopListening(Events::OnGameOver, eng::Bind<&LevelController::OnGameOver>(this));
//   Raise:
//     EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
//
// The three operations are static and work on the map of Instance(): with no
// bus in the scene they do nothing. TriggerEvent runs every subscriber in order
// of subscription, then hands the event's name ("OnGameOver") to the scene's
// call lists through the event-name sink, all before it returns.
#include <any>
#include <map>
#include <optional>
#include <string_view>

#include "Events.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Delegate.h"

namespace Velta::Tech {

class EventManager : public eng::Behaviour {
    SR_COMPONENT(EventManager, eng::Behaviour)
public:
    using Events = Velta::Settings::Events;
    // A multicast event whose receivers take the one untyped payload.
    using VeltaEvent = eng::Delegate<void(const std::any&)>;
    using Listener = VeltaEvent::CallbackType;

    // The scene's bus: the cached one while it lives, else the first active one
    // found in the loaded scenes (initialised on the way), else null (no log).
    static EventManager* Instance();
    // Creates the map if it is absent.
    void Init();

    static void StartListening(Events eventName, const Listener& listener);
    // Returns at once when the cached bus is gone (scene teardown): the lookup is
    // not repeated here.
    static void StopListening(Events eventName, const Listener& listener);
    static void TriggerEvent(Events eventName, const std::any& data = {});

    // Where TriggerEvent sends the event's name after the subscribers have run
    // (the call lists install EventCallManager's trigger here). Null: nowhere.
    using EventNameSink = void (*)(std::string_view eventName);
    static void SetEventNameSink(EventNameSink sink);
    static EventNameSink eventNameSink();

    // Live receivers of one event number (tests, debug views).
    size_t ListenerCount(Events eventName) const;

private:
    // One event object per number that ever had a subscriber; made by Init.
    std::optional<std::map<Events, VeltaEvent>> eventDictionary;
    static eng::Ref<EventManager> eventManager;
};

}  // namespace Velta::Tech
