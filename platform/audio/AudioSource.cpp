#include "AudioSource.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace eng {

AudioMixer* AudioSource::Mixer() const { return &Audio::Install(gameObject().engine()).mixer(); }

float AudioSource::EffectiveVolume(float scale) const { return m_Mute ? 0.0f : std::clamp(m_Volume, 0.0f, 1.0f) * scale; }

void AudioSource::SetVolume(float v) {
    m_Volume = std::clamp(v, 0.0f, 1.0f);
    if (m_Voice) Mixer()->SetVolume(m_Voice, EffectiveVolume(1));
}

void AudioSource::SetLoop(bool l) {
    m_Loop = l;
    if (m_Voice) Mixer()->SetLoop(m_Voice, l);
}

bool AudioSource::CanPlay() const {
    // A source that is not live gets no OnDisable when it is destroyed, so a
    // voice it started (a loop above all) would sound on without it.
    if (isActiveAndEnabled()) return true;
    Log::Warning("The audio source on '" + gameObject().name() +
                 "' cannot play: it is disabled or its object is inactive");
    return false;
}

void AudioSource::Play() {
    if (!CanPlay()) return;
    AudioMixer* mixer = Mixer();
    if (m_Voice) mixer->Stop(m_Voice);
    m_Voice = 0;
    if (!m_Clip) return;
    VoiceRequest r;
    r.clip = m_Clip;
    r.volume = EffectiveVolume(1);
    r.loop = m_Loop;
    m_Voice = mixer->Play(r, Audio::Install(gameObject().engine()).Now());
}

void AudioSource::Stop() {
    if (m_Voice) Mixer()->Stop(m_Voice);
    m_Voice = 0;
}

bool AudioSource::isPlaying() const { return m_Voice && Mixer()->IsPlaying(m_Voice); }

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale) {
    if (!c || !CanPlay()) return;
    AudioMixer* mixer = Mixer();
    std::erase_if(m_OneShots, [&](VoiceId id) { return !mixer->IsPlaying(id); });
    VoiceRequest r;
    r.clip = c;
    r.volume = EffectiveVolume(std::max(0.0f, volumeScale));
    r.oneShot = true;
    if (VoiceId id = mixer->Play(r, Audio::Install(gameObject().engine()).Now())) m_OneShots.push_back(id);
}

void AudioSource::OnEnable() {
    if (m_PlayOnAwake && m_Clip) Play();
}

void AudioSource::OnDisable() { StopAll(); }

// Whatever state the source is in: nothing it started may sound on once it is gone.
void AudioSource::OnDestroy() { StopAll(); }

void AudioSource::StopAll() {
    AudioMixer* mixer = Mixer();
    if (m_Voice) mixer->Stop(m_Voice);
    m_Voice = 0;
    for (VoiceId id : m_OneShots) mixer->Stop(id);
    m_OneShots.clear();
}

void AudioSource::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_Clip", m_Clip);
    v.Range(0, 1);  // what SetVolume keeps it to
    v("m_Volume", m_Volume);
    v("m_Loop", m_Loop);
    v("m_PlayOnAwake", m_PlayOnAwake);
    v("m_Mute", m_Mute);
}

}  // namespace eng
