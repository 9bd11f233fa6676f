#include "PresentationTypes.h"

#include "ActionBehaviours.h"
#include "EventCallManager.h"
#include "ParticleManager.h"
#include "SoundManager.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/AssetStore.h"
#include "platform/content/Content.h"
#include "platform/particles/ParticleSystem.h"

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
    // What the managers' configurations and the action behaviours' targets
    // are made of: effect templates carry particle systems, sounds are clips
    // played on audio sources.
    RegisterType<eng::ParticleSystem>();
    RegisterType<eng::AudioSource>();
    RegisterType<eng::AudioClip>();
    // Sound files are assets of their own: "sounds/BotBlast" names
    // sounds/BotBlast.wav under the assets folder, wherever the game was started.
    eng::content::RegisterFileLoader(".wav", [](const std::filesystem::path& file, std::string& error) {
        std::shared_ptr<eng::Asset> clip = eng::AudioClip::Load(file.string());
        if (!clip) error = "cannot decode the sound " + file.filename().string();
        return clip;
    });
    InstallCallListForwarding();
}
