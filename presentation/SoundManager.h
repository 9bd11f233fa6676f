#pragma once
// Plays one-shot sounds by identifier: SoundManager::Instance()->PlayAudio(
// Sounds::BotBlast, false). One per application (SingletonInstance); the map
// from identifier to clip is built when the first manager is created.
//
// A sound plays only when the player's sound switch is on (the crowd mode's
// game manager, reached through GameSettingsSource), the identifier has a clip
// and m_DisableSound is off.
#include <map>
#include <memory>
#include <vector>

#include "Sounds.h"
#include "framework/singletons/SingletonInstance.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"

class SoundManager final : public SingletonInstance<SoundManager> {
    SR_COMPONENT(SoundManager, SingletonInstance<SoundManager>)
public:
    struct Config {
        Sounds sound = Sounds::CarSound;
        std::shared_ptr<eng::AudioClip> audioClip;
        void VisitFields(eng::FieldVisitor& v) {
            v("sound", sound);
            v("audioClip", audioClip);
        }
    };

    bool m_DisableSound = false;
    std::vector<Config> audioConfiguration;

    void VisitFields(eng::FieldVisitor& v) override {
        SingletonInstance<SoundManager>::VisitFields(v);
        v("m_DisableSound", m_DisableSound);
        v("audioConfiguration", audioConfiguration);
    }

    // The audio source on the manager's own object (found when created), or null.
    eng::AudioSource* AudioSource() const { return m_AudioSource.Get(); }

    // Plays the clip once on AudioSource (one-shots overlap), then sets the
    // source's loop flag to _Loop. That flag is about the source's own clip, not
    // the one-shot just started. When the sound may not play, nothing changes,
    // the loop flag included.
    void PlayAudio(Sounds _AudioName, bool _Loop);

    // The clip of an identifier, or null.
    std::shared_ptr<eng::AudioClip> ClipOf(Sounds sound) const;

protected:
    void Awake() override;

private:
    eng::Ref<eng::AudioSource> m_AudioSource;
    std::map<Sounds, std::shared_ptr<eng::AudioClip>> m_Sounds;
};
