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

// A point, in screen pixels, of an active, interactable button whose click
// list calls `method` where the UI ray cast reaches the button (nothing covers
// it there): its middle when that is free. Nothing when there is none.
std::optional<eng::Vector2> FindButtonCalling(eng::Engine& engine, std::string_view method);

}  // namespace app
