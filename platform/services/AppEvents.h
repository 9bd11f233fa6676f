#pragma once
// The social app-event client: an initialised flag, initialisation with a
// completion callback and a hide callback, activate-app, and events with a map
// of text and integer parameters. Events go to the outbox (Outbox.h); sending
// never fails the caller.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace eng {

using AppEventValue = std::variant<std::string, int32_t>;
using AppEventParams = std::map<std::string, AppEventValue>;

class AppEvents {
public:
    static bool IsInitialized();
    // Starts the client. The desktop client is ready at once: `onInitComplete`
    // runs before Init returns. `onHideUnity` is kept and called when the client
    // covers or uncovers the game (never on the desktop; tests use SimulateHide).
    static void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideUnity = nullptr);
    // Tells the client the app was activated (came to the foreground). Sends no
    // event: the game logs "fb_mobile_activate_app" itself where it wants one.
    static void ActivateApp();
    // How many times ActivateApp was called since start-up (or ResetForTests).
    static int ActivationCount();
    // Records {"service": "app-events", "name": name, "params": {...}}.
    static void LogAppEvent(const std::string& name, const AppEventParams& params = {});

    // Test hooks: call the hide callback given to Init (nothing when none), and
    // forget the initialisation and the callbacks.
    static void SimulateHide(bool isGameShown);
    static void ResetForTests();
};

}  // namespace eng
