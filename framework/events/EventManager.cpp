/*
 * Routes numbered events to subscribers through a map held by the scene's bus object. Subscribing
 * and raising reach the bus through Instance(), which caches it in a static handle and searches
 * again once that handle reads null. The sink is a plain global apart from the bus, so it stays
 * installed when one scene's bus gives way to the next.
 */
#include "EventManager.h"

#include <string>

#include "platform/core/Engine.h"

namespace Velta::Tech {

eng::Ref<EventManager> EventManager::eventManager;

namespace {
EventManager::EventNameSink g_Sink = nullptr;
}

EventManager* EventManager::Instance() {
    if (EventManager* live = eventManager.Get()) return live;
    eng::Engine* engine = eng::Engine::Current();
    EventManager* found = engine ? engine->FindObjectOfType<EventManager>() : nullptr;
    // A failed search stores a null handle, so in a scene without a bus each call searches anew.
    eventManager = eng::Ref<EventManager>(found);
    if (found) found->Init();
    return found;
}

void EventManager::Init() {
    // An existing map is kept, so repeated calls drop no subscriptions.
    if (!eventDictionary) eventDictionary.emplace();
}

void EventManager::StartListening(Events eventName, const Listener& listener) {
    EventManager* bus = Instance();
    if (!bus) return;
    bus->Init();
    // operator[] makes the event on the number's first subscription; std::map
    // keeps other events in place, so this is safe inside a TriggerEvent.
    (*bus->eventDictionary)[eventName].Add(listener);
}

void EventManager::StopListening(Events eventName, const Listener& listener) {
    if (!eventManager.Get()) return;
    EventManager* bus = Instance();
    if (!bus || !bus->eventDictionary) return;
    auto it = bus->eventDictionary->find(eventName);
    if (it != bus->eventDictionary->end()) it->second.Remove(listener);
}

void EventManager::TriggerEvent(Events eventName, const std::any& data) {
    EventManager* bus = Instance();
    if (!bus) return;
    if (bus->eventDictionary) {
        // Uses find rather than operator[], so raising an event nobody subscribed to adds no
        // entry.
        auto it = bus->eventDictionary->find(eventName);
        if (it != bus->eventDictionary->end()) it->second.Invoke(data);
    }
    // Reached even when the number has no subscribers or the map is absent; only a missing bus
    // silences the sink.
    if (g_Sink) g_Sink(Velta::Settings::EventName(eventName));
}

void EventManager::SetEventNameSink(EventNameSink sink) { g_Sink = sink; }
EventManager::EventNameSink EventManager::eventNameSink() { return g_Sink; }

size_t EventManager::ListenerCount(Events eventName) const {
    if (!eventDictionary) return 0;
    auto it = eventDictionary->find(eventName);
    return it == eventDictionary->end() ? 0 : it->second.Count();
}

}  // namespace Velta::Tech
