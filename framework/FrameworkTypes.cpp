#include "FrameworkTypes.h"

#include "framework/events/EventManager.h"
#include "framework/game/GameSDKInitialize.h"
#include "framework/palettes/PaletteManager.h"
#include "platform/content/Content.h"

namespace Velta::Tech {

void RegisterFrameworkTypes() {
    using eng::content::RegisterType;
    RegisterType<EventManager>();
    RegisterType<PaletteManager>();
    RegisterType<Palette>();
    RegisterType<PaletteSettings>();
    RegisterType<::GameSDKInitialize>();
}

}  // namespace Velta::Tech
