#pragma once
// Lists of calls configured in the scene that react to the event bus: when
// EventManager raises an event it hands the event's name ("OnGameOver") to
// EventCallManager::Instance(), which runs every entry registered under that
// name, in order.
//
//   Instance()  the cached manager while it lives, else the first active one in
//               the loaded scenes (initialised on the way); none found logs "There
//               needs to be one active EventManger script on a GameObject in your
//               scene." and gives null.
//   OnEnable    appends each entry of events.List to the list of its mEventName
//               in Instance()'s map. Entries are never removed: a manager enabled
//               twice holds (and runs) each entry twice.
//   TriggerEvent runs the entries of that exact (case-sensitive) name.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CallEntry.h"
#include "platform/core/Behaviour.h"

class EventCallManager final : public eng::Behaviour {
    SR_COMPONENT(EventCallManager, eng::Behaviour)
public:
    ReorderableEventList events;

    void VisitFields(eng::FieldVisitor& v) override {
        eng::Behaviour::VisitFields(v);
        v("events", events);
    }

    static EventCallManager* Instance();
    void Init();
    void TriggerEvent(std::string_view eventName);

    // Entries registered under a name (tests, debug views).
    size_t EntryCount(std::string_view eventName) const;

protected:
    void OnEnable() override;

private:
    std::optional<std::map<std::string, std::vector<CallEntry>, std::less<>>> eventDictionary;
    static eng::Ref<EventCallManager> eventManager;
};

// Sends the event bus's event names to EventCallManager::Instance(). Called by
// RegisterPresentationTypes; without it the bus reaches no call list.
void InstallCallListForwarding();
