#pragma once
// Plays particle effects by identifier: ParticleManager::Instance()->PlayParticle(
// Particles::Confetti, position). One per application (SingletonInstance); the
// map from identifier to configuration is built when the first manager is
// created, so the settings of a copy in a later scene are never used.
//
// An effect configured with shouldLookInPalette takes its template from the
// current palette (PaletteManager) instead of its own; when the palette lists
// none for that identifier, nothing plays. The manager keeps no reference to
// the effects it starts: templates remove themselves when they have finished.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Particles.h"
#include "framework/singletons/SingletonInstance.h"
#include "platform/content/Template.h"
#include "platform/core/Math.h"

class ParticleManager final : public SingletonInstance<ParticleManager> {
    SR_COMPONENT(ParticleManager, SingletonInstance<ParticleManager>)
public:
    struct Config {
        Particles particle = Particles::BombExplosion;
        // The template of the effect; its root (or a child) carries the particle system.
        std::shared_ptr<eng::Template> particleSystem;
        eng::Vector3 positionOffset{0, 0, 0};
        bool shouldLookInPalette = false;
        void VisitFields(eng::FieldVisitor& v) {
            v("particle", particle);
            v("particleSystem", particleSystem);
            v("positionOffset", positionOffset);
            v("shouldLookInPalette", shouldLookInPalette);
        }
    };

    std::vector<Config> particlesConfiguration;

    void VisitFields(eng::FieldVisitor& v) override {
        SingletonInstance<ParticleManager>::VisitFields(v);
        v("particlesConfiguration", particlesConfiguration);
    }

    // Instantiates the effect as a new root object at position + the configured
    // offset, with the rotation and local scale when given (else the template's
    // own), and starts its particle system. Unknown identifier or no template:
    // nothing happens.
    void PlayParticle(Particles particle, const eng::Vector3& position, std::optional<eng::Quaternion> rotation = {},
                      std::optional<eng::Vector3> localScale = {});
    // The same, timeOffset seconds of game time later (no rotation or scale).
    void PlayParticleAfter(Particles particle, const eng::Vector3& position, float timeOffset);
    // The routine PlayParticleAfter starts; building it does not start it.
    eng::Routine PlayParticleAfterInternal(Particles particle, eng::Vector3 position, float timeOffset);

    // The configuration of an identifier, or null.
    const Config* ConfigOf(Particles particle) const;

protected:
    void Awake() override;

private:
    std::map<Particles, Config> m_Particles;
};
