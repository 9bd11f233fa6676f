#include "PresentationTypes.h"

#include "ActionBehaviours.h"
#include "EventCallManager.h"
#include "ParticleManager.h"
#include "SoundManager.h"
#include "platform/content/Content.h"

void RegisterPresentationTypes() {
    using eng::content::RegisterType;
    RegisterType<ParticleManager>();
    RegisterType<SoundManager>();
    RegisterType<EventCallManager>();
    RegisterType<ParticleEffectManager>();
    RegisterType<InstantiateTemplate>();
    RegisterType<EnableDisableBatch>();
    RegisterType<AudioPlayer>();
    RegisterType<Logger>();
    RegisterType<IRigidBod>();
    RegisterType<OnEnableAttachEvents>();
    InstallCallListForwarding();
}
