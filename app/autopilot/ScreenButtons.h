#pragma once
// Finding what a person would press on the screen: the button that calls a
// given operation (by the name its click list sends), where it is drawn.
#include <optional>
#include <string_view>

#include "platform/core/Math.h"

namespace eng {
class Engine;
}

namespace app {

// Centre, in screen pixels, of an active, interactable button whose click list
// calls `method` and that the UI ray cast reaches there (so nothing covers
// it), or nothing.
std::optional<eng::Vector2> FindButtonCalling(eng::Engine& engine, std::string_view method);

}  // namespace app
