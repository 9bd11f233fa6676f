/*
 * Hands the event bus, the palette classes, the service starter and the engine's material and
 * texture to the content registry, one templated call per class, so a further class is one more
 * line.
 */
#include "FrameworkTypes.h"

#include "framework/events/EventManager.h"
#include "framework/game/GameSDKInitialize.h"
#include "framework/palettes/PaletteManager.h"
#include "platform/content/Content.h"
#include "platform/render/Material.h"
#include "platform/render/Texture.h"

namespace Velta::Tech {

void RegisterFrameworkTypes() {
    using eng::content::RegisterType;
    RegisterType<EventManager>();
    RegisterType<PaletteManager>();
    RegisterType<Palette>();
    RegisterType<PaletteSettings>();
    RegisterType<::GameSDKInitialize>();
    // The asset kinds palettes and their settings name.
    RegisterType<eng::Material>();
    RegisterType<eng::Texture>();
}

}  // namespace Velta::Tech
