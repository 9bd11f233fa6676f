/*
 * Collects configured calls in one map keyed by event name and runs a name's list when that event
 * is raised. Every manager that is enabled copies its entries into the map of the manager
 * Instance() yields, so one event can run entries from several managers. Event names arrive
 * through the sink installed at the end.
 */
#include "EventCallManager.h"

#include "framework/events/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

eng::Ref<EventCallManager> EventCallManager::eventManager;

EventCallManager* EventCallManager::Instance() {
    if (EventCallManager* live = eventManager.Get()) return live;
    eng::Engine* engine = eng::Engine::Current();
    EventCallManager* found = engine ? engine->FindObjectOfType<EventCallManager>() : nullptr;
    // A failed search caches null, so the next call searches, and logs, again.
    eventManager = eng::Ref<EventCallManager>(found);
    if (!found) {
        eng::Log::Error("There needs to be one active EventManger script on a GameObject in your scene.");
        return nullptr;
    }
    found->Init();
    return found;
}

void EventCallManager::Init() {
    // An existing map is kept: OnEnable reaches this repeatedly, and entries already registered
    // must survive.
    if (!eventDictionary) eventDictionary.emplace();
}

void EventCallManager::OnEnable() {
    EventCallManager* target = Instance();
    if (!target) return;
    target->Init();
    for (const CallEntry& entry : events.List) {
        auto it = target->eventDictionary->find(entry.mEventName);
        if (it == target->eventDictionary->end())
            it = target->eventDictionary->emplace(entry.mEventName, std::vector<CallEntry>{}).first;
        // The map holds a copy; later edits to events.List do not reach it.
        it->second.push_back(entry);
    }
}

void EventCallManager::TriggerEvent(std::string_view eventName) {
    EventCallManager* target = Instance();
    if (!target || !target->eventDictionary) return;
    auto it = target->eventDictionary->find(eventName);
    if (it == target->eventDictionary->end()) return;
    // A call may raise another event or enable another manager, which appends to
    // these lists; run the entries as they were when this event was raised.
    const std::vector<CallEntry> entries = it->second;
    // Execute's result is ignored, so an entry that could not be called does not stop those after
    // it.
    for (const CallEntry& entry : entries) entry.Execute();
}

size_t EventCallManager::EntryCount(std::string_view eventName) const {
    if (!eventDictionary) return 0;
    auto it = eventDictionary->find(eventName);
    return it == eventDictionary->end() ? 0 : it->second.size();
}

namespace {
void ForwardEventName(std::string_view eventName) {
    if (EventCallManager* m = EventCallManager::Instance()) m->TriggerEvent(eventName);
}
}  // namespace

void InstallCallListForwarding() { Velta::Tech::EventManager::SetEventNameSink(&ForwardEventName); }
