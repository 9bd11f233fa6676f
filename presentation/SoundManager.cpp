/*
 * Plays configured sounds through the audio source on its own object. Awake fills the clip map and
 * finds the source, and PlayAudio depends on both.
 */
#include "SoundManager.h"

#include <string>

#include "framework/game/GameSettingsSource.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

void SoundManager::Awake() {
    SingletonInstance<SoundManager>::Awake();
    for (const Config& c : audioConfiguration) {
        if (!m_Sounds.emplace(c.sound, c.audioClip).second)
            eng::Log::Error("SoundManager on '" + gameObject().name() + "': audioConfiguration lists " +
                            std::string(SoundsName(c.sound)) + " more than once; the first entry is used");
    }
    m_AudioSource = eng::Ref<eng::AudioSource>(GetComponent<eng::AudioSource>());
}

std::shared_ptr<eng::AudioClip> SoundManager::ClipOf(Sounds sound) const {
    auto it = m_Sounds.find(sound);
    // Null covers both an identifier that is not listed and one listed without a clip.
    return it == m_Sounds.end() ? nullptr : it->second;
}

void SoundManager::PlayAudio(Sounds _AudioName, bool _Loop) {
    if (!Velta::Tech::GameSettingsSource::CanPlaySound()) return;
    std::shared_ptr<eng::AudioClip> clip = ClipOf(_AudioName);
    if (!clip || m_DisableSound) return;
    eng::AudioSource* source = m_AudioSource.Get();
    // Checked last, so a missing source is logged only for a sound that would otherwise have
    // played.
    if (!source) {
        eng::Log::Error("SoundManager on '" + gameObject().name() + "' has no AudioSource; " +
                        std::string(SoundsName(_AudioName)) + " not played");
        return;
    }
    source->PlayOneShot(clip);
    source->SetLoop(_Loop);
}
