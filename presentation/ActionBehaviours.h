#pragma once
// Small behaviours that call lists (EventCallManager) and other editor wiring
// invoke by name. Game code does not call them. Each exposes its operations
// under the names listed; static operations are reached through a member that
// forwards to them, because calls by name land on a behaviour.
//
//   ParticleEffectManager  "Play"(object)  "Stop"(object)
//                          "InstantiateAndPlayOnce"(template, position, delta)
//   InstantiateTemplate    "instantiate"(template, position, rotation)
//   EnableDisableBatch     "enableBatch"(objects)  "disableBatch"(objects)
//   AudioPlayer            "Play"(object)
//   Logger                 "log"(text)
#include <memory>
#include <string>
#include <vector>

#include "platform/content/Template.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

class ParticleEffectManager final : public eng::Behaviour {
    SR_COMPONENT(ParticleEffectManager, eng::Behaviour)
public:
    // Starts the particle system on that object (nothing when absent).
    static void Play(eng::Ref<eng::Object> particleObject);
    // Stops the particle system on that object.
    void Stop(eng::Ref<eng::Object> particleObject);
    // Only the first call on this behaviour does anything: instantiates the
    // template at position + delta and starts its particle system.
    void InstantiateAndPlayOnce(std::shared_ptr<eng::Template> particleObject, eng::Vector3 position, eng::Vector3 delta);

    bool playedOnce = false;

private:
    void PlayByName(eng::Ref<eng::Object> particleObject) { Play(particleObject); }
    static void ExposeOps(eng::OpTable<ParticleEffectManager>& ops) {
        ops.Add<&ParticleEffectManager::PlayByName>("Play");
        ops.Add<&ParticleEffectManager::Stop>("Stop");
        ops.Add<&ParticleEffectManager::InstantiateAndPlayOnce>("InstantiateAndPlayOnce");
    }
};

class InstantiateTemplate final : public eng::Behaviour {
    SR_COMPONENT(InstantiateTemplate, eng::Behaviour)
public:
    // A copy of the template as a new root object at that position and rotation.
    static void instantiate(std::shared_ptr<eng::Template> templateObject, eng::Vector3 position, eng::Quaternion rotation);

private:
    void InstantiateByName(std::shared_ptr<eng::Template> t, eng::Vector3 p, eng::Quaternion r) { instantiate(t, p, r); }
    static void ExposeOps(eng::OpTable<InstantiateTemplate>& ops) {
        ops.Add<&InstantiateTemplate::InstantiateByName>("instantiate");
    }
};

class EnableDisableBatch final : public eng::Behaviour {
    SR_COMPONENT(EnableDisableBatch, eng::Behaviour)
public:
    // Activates / deactivates every object of the list, in order; absent ones are skipped.
    void enableBatch(std::vector<eng::Ref<eng::Object>> objects);
    void disableBatch(std::vector<eng::Ref<eng::Object>> objects);

private:
    static void ExposeOps(eng::OpTable<EnableDisableBatch>& ops) {
        ops.Add<&EnableDisableBatch::enableBatch>("enableBatch");
        ops.Add<&EnableDisableBatch::disableBatch>("disableBatch");
    }
};

class AudioPlayer final : public eng::Behaviour {
    SR_COMPONENT(AudioPlayer, eng::Behaviour)
public:
    // Plays the audio source component on that object.
    void Play(eng::Ref<eng::Object> audioSource);

private:
    static void ExposeOps(eng::OpTable<AudioPlayer>& ops) { ops.Add<&AudioPlayer::Play>("Play"); }
};

// The call lists' log line (the framework's Velta::Tech::Logger is another class).
class Logger final : public eng::Behaviour {
    SR_COMPONENT(Logger, eng::Behaviour)
public:
    // Writes data to the log as a plain message.
    static void log(std::string data);

private:
    void LogByName(std::string data) { log(std::move(data)); }
    static void ExposeOps(eng::OpTable<Logger>& ops) { ops.Add<&Logger::LogByName>("log"); }
};

// Small types kept for content made with the editor; nothing in the game makes or reads them.
struct CollisionData {
    eng::Vector3 collisionPoint{0, 0, 0};
    eng::Ref<eng::Object> collisionObject;
    void VisitFields(eng::FieldVisitor& v) {
        v("collisionPoint", collisionPoint);
        v("collisionObject", collisionObject);
    }
};
struct SkipValues {
    float startingZ = 0;
    float endingZ = 0;
    void VisitFields(eng::FieldVisitor& v) {
        v("startingZ", startingZ);
        v("endingZ", endingZ);
    }
};
struct UpdatedValue {
    float totalValue = 0;
    float updatedValue = 0;
    void VisitFields(eng::FieldVisitor& v) {
        v("totalValue", totalValue);
        v("updatedValue", updatedValue);
    }
};

// Behaviours whose moments do nothing; content may still place them.
class IRigidBod final : public eng::Behaviour {
    SR_COMPONENT(IRigidBod, eng::Behaviour)
};
class OnEnableAttachEvents final : public eng::Behaviour {
    SR_COMPONENT(OnEnableAttachEvents, eng::Behaviour)
};
