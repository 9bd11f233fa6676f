/*
 * Plays configured particle effects on request. Awake turns the configured list into a map, and
 * each request looks up its identifier there, chooses a template, instantiates it, places it and
 * starts its particle system. Delayed requests wait in a coroutine and then take the same path.
 */
#include "ParticleManager.h"

#include <string>

#include "framework/palettes/PaletteManager.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/particles/ParticleSystem.h"

void ParticleManager::Awake() {
    SingletonInstance<ParticleManager>::Awake();
    for (const Config& c : particlesConfiguration) {
        // Content lists each identifier once; a repeat is a content fault, and
        // the first entry is kept.
        if (!m_Particles.emplace(c.particle, c).second)
            eng::Log::Error("ParticleManager on '" + gameObject().name() + "': particlesConfiguration lists " +
                            std::string(ParticlesName(c.particle)) + " more than once; the first entry is used");
    }
}

const ParticleManager::Config* ParticleManager::ConfigOf(Particles particle) const {
    auto it = m_Particles.find(particle);
    return it == m_Particles.end() ? nullptr : &it->second;
}

void ParticleManager::PlayParticle(Particles particle, const eng::Vector3& position,
                                   std::optional<eng::Quaternion> rotation, std::optional<eng::Vector3> localScale) {
    const Config* config = ConfigOf(particle);
    if (!config) return;
    std::shared_ptr<eng::Template> effect = config->particleSystem;
    if (config->shouldLookInPalette) {
        Velta::Tech::PaletteManager* palettes = Velta::Tech::PaletteManager::Instance();
        // The palette is asked at each play, so the effect follows the palette in use at that
        // moment.
        effect = palettes ? palettes->ParticleTemplateFromPalette(particle) : nullptr;
    }
    if (!effect) return;
    const eng::Vector3 offset = config->positionOffset;
    eng::Object* o = eng::Instantiate(*effect);
    if (!o) return;
    // The offset is added along the axes of position and is not turned by rotation: position (1,
    // 0, 2) with offset (0, 0.5, 0) gives (1, 0.5, 2).
    o->transform().SetPosition(position + offset);
    if (rotation) o->transform().SetRotation(*rotation);
    if (localScale) o->transform().SetLocalScale(*localScale);
    // Only the one system this search returns is started here.
    if (eng::ParticleSystem* ps = o->GetComponentInChildren<eng::ParticleSystem>())
        ps->Play();
    else
        eng::Log::Error("ParticleManager: template " + effect->path() + " for " + std::string(ParticlesName(particle)) +
                        " has no ParticleSystem");
}

void ParticleManager::PlayParticleAfter(Particles particle, const eng::Vector3& position, float timeOffset) {
    StartCoroutine(PlayParticleAfterInternal(particle, position, timeOffset));
}

// position is taken by value because the coroutine outlives the caller's statement; a reference
// could dangle after the wait. Configuration and palette are looked up after the wait, not when
// the request is made.
eng::Routine ParticleManager::PlayParticleAfterInternal(Particles particle, eng::Vector3 position, float timeOffset) {
    co_await eng::WaitForSeconds(timeOffset);
    PlayParticle(particle, position);
}
