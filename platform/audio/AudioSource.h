#pragma once
// Plays clips through the engine's mixer (see AudioMixer.h).
//
// Play() starts the source's own clip (restarting it if it was playing) with
// the source's volume and loop flag; isPlaying() is about that voice only.
// PlayOneShot(clip, scale) starts an extra voice at volume * scale that may
// overlap the source's clip and other one-shots; changing `loop` or the volume
// later does not touch one-shots. Stop() stops the source's own clip; one-shots
// play out. Disabling or destroying the source stops all its voices.
// With playOnAwake, the clip starts when the source is enabled.
// Play() and PlayOneShot() on a source that is not active and enabled (its
// object inactive, or the source disabled) play nothing and log a warning
// naming the object.
#include <memory>
#include <vector>

#include "AudioMixer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"

namespace eng {

class AudioSource : public Behaviour {
    SR_COMPONENT(AudioSource, Behaviour)
public:
    std::shared_ptr<AudioClip> m_Clip;
    float m_Volume = 1;
    bool m_Loop = false;
    bool m_PlayOnAwake = true;
    bool m_Mute = false;

    AudioClip* clip() const { return m_Clip.get(); }
    void SetClip(std::shared_ptr<AudioClip> c) { m_Clip = std::move(c); }
    float volume() const { return m_Volume; }
    void SetVolume(float v);
    bool loop() const { return m_Loop; }
    void SetLoop(bool l);
    bool playOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool p) { m_PlayOnAwake = p; }

    void Play();
    void Stop();
    bool isPlaying() const;
    // Null clip: nothing plays (no error: managers pass clips they may lack).
    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale = 1.0f);

    void VisitFields(FieldVisitor& v) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    AudioMixer* Mixer() const;
    // Whether the source is live; logs the refusal when it is not.
    bool CanPlay() const;
    void StopAll();
    float EffectiveVolume(float scale) const;

    VoiceId m_Voice = 0;
    std::vector<VoiceId> m_OneShots;
};

}  // namespace eng
