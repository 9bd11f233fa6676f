#pragma once
// Reading a bus payload. The bus does not check types; a subscriber that gets
// a payload of another type than the event carries logs an error naming the
// event and itself, and ignores the event instead of crashing.
//
//     void LevelController::OnGameOver(const std::any& data) {
//         const bool* success = Velta::Tech::PayloadAs<bool>(data, Events::OnGameOver, "LevelController");
//         if (!success) return;
//         ...
//     }
#include <any>
#include <string>
#include <string_view>

#include "Events.h"
#include "platform/core/Log.h"

namespace Velta::Tech {

// The payload as P, or null after logging when it holds something else (or
// nothing). For events whose payload is a scene object, P is an eng::Ref<...>.
template <class P>
const P* PayloadAs(const std::any& data, Velta::Settings::Events eventName, std::string_view subscriber) {
    if (const P* p = std::any_cast<P>(&data)) return p;
    std::string msg(subscriber);
    msg += ": payload of ";
    msg += Velta::Settings::EventName(eventName);
    msg += data.has_value() ? " has an unexpected type; event ignored" : " is empty; event ignored";
    eng::Log::Error(msg);
    return nullptr;
}

}  // namespace Velta::Tech
