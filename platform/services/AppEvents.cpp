#include "AppEvents.h"

#include "Outbox.h"

namespace eng {
namespace {
struct AppEventsState {
    bool initialized = false;
    int activations = 0;
    std::function<void(bool)> onHide;
};
AppEventsState& State() {
    static AppEventsState s;
    return s;
}
}  // namespace

bool AppEvents::IsInitialized() { return State().initialized; }

void AppEvents::Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideUnity) {
    AppEventsState& s = State();
    s.initialized = true;
    s.onHide = std::move(onHideUnity);
    if (onInitComplete) onInitComplete();
}

// Telling the client that the app came to the foreground is not an event of its
// own: the game sends "fb_mobile_activate_app" itself where it wants one, and a
// resume only reports the activation.
void AppEvents::ActivateApp() { ++State().activations; }

int AppEvents::ActivationCount() { return State().activations; }

void AppEvents::LogAppEvent(const std::string& name, const AppEventParams& params) {
    nlohmann::json p = nlohmann::json::object();
    for (const auto& [key, value] : params) std::visit([&, &k = key](const auto& v) { p[k] = v; }, value);
    Outbox::Send("app-events", name, std::move(p));
}

void AppEvents::SimulateHide(bool isGameShown) {
    // Copy first: the callback may call Init again and replace itself.
    auto cb = State().onHide;
    if (cb) cb(isGameShown);
}

void AppEvents::ResetForTests() { State() = {}; }

}  // namespace eng
