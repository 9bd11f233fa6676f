/*
 * Looks the settings up in the engine's services, so callers without an engine use Current.
 */
#include "RenderSettings.h"

#include "platform/core/Engine.h"

namespace eng {

RenderSettings& RenderSettings::Of(Engine& engine) { return engine.services().Get<RenderSettings>(); }

RenderSettings* RenderSettings::Current() {
    Engine* e = Engine::Current();
    return e ? &Of(*e) : nullptr;
}

}  // namespace eng
