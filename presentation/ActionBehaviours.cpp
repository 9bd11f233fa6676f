/*
 * Carries out the effects that call lists ask for by name: particles, sounds, template copies,
 * switching objects on or off, and log lines. An object reference is resolved when the call runs,
 * and one that yields no object or lacks the needed component makes the call a silent no-op. The
 * only state kept between calls is playedOnce.
 */
#include "ActionBehaviours.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/particles/ParticleSystem.h"

void ParticleEffectManager::Play(eng::Ref<eng::Object> particleObject) {
    if (eng::Object* o = particleObject.Get())
        if (auto* ps = o->GetComponent<eng::ParticleSystem>()) ps->Play();
}

void ParticleEffectManager::Stop(eng::Ref<eng::Object> particleObject) {
    if (eng::Object* o = particleObject.Get())
        if (auto* ps = o->GetComponent<eng::ParticleSystem>()) ps->Stop();
}

void ParticleEffectManager::InstantiateAndPlayOnce(std::shared_ptr<eng::Template> particleObject, eng::Vector3 position,
                                                   eng::Vector3 delta) {
    if (playedOnce) return;
    // Set before the template is checked, so a first call with a null template also uses up the
    // one play.
    playedOnce = true;
    if (!particleObject) return;
    eng::Object* o = eng::Instantiate(*particleObject);
    if (!o) return;
    // Placed before Play, so the effect starts where it belongs: position (0, 0, 5) with delta (0,
    // 1, 0) gives (0, 1, 5).
    o->transform().SetPosition(position + delta);
    if (auto* ps = o->GetComponentInChildren<eng::ParticleSystem>()) ps->Play();
}

void InstantiateTemplate::instantiate(std::shared_ptr<eng::Template> templateObject, eng::Vector3 position,
                                      eng::Quaternion rotation) {
    if (templateObject) eng::Instantiate(*templateObject, nullptr, position, rotation);
}

void EnableDisableBatch::enableBatch(std::vector<eng::Ref<eng::Object>> objects) {
    for (const auto& r : objects)
        if (eng::Object* o = r.Get()) o->SetActive(true);
}

void EnableDisableBatch::disableBatch(std::vector<eng::Ref<eng::Object>> objects) {
    for (const auto& r : objects)
        if (eng::Object* o = r.Get()) o->SetActive(false);
}

void AudioPlayer::Play(eng::Ref<eng::Object> audioSource) {
    if (eng::Object* o = audioSource.Get())
        if (auto* src = o->GetComponent<eng::AudioSource>()) src->Play();
}

void Logger::log(std::string data) { eng::Log::Message(data); }
