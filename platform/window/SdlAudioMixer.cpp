/*
 * Runs a VoiceMixer from SDL's audio callback. Open starts the device, after which SDL calls
 * Callback for each buffer on its own thread while the engine's calls change the same voices under
 * the device lock. Muting changes only the master volume, so voices go on advancing; suspending
 * stops the callback, so they hold their position.
 */
#include "SdlAudioMixer.h"

#include <SDL.h>

namespace eng::window {
namespace {
// Holds the device lock for a scope, which keeps the callback from running meanwhile. A returned
// value is computed before the lock is released.
struct DeviceLock {
    explicit DeviceLock(uint32_t d) : device(d) { SDL_LockAudioDevice(device); }
    ~DeviceLock() { SDL_UnlockAudioDevice(device); }
    uint32_t device;
};
}  // namespace

std::unique_ptr<SdlAudioMixer> SdlAudioMixer::Open(std::string* why) {
    auto mixer = std::unique_ptr<SdlAudioMixer>(new SdlAudioMixer());
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioMixer::Callback;
    want.userdata = mixer.get();
    // The device opens paused: no callback runs until the rate is set below.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    // m_Device is still 0 here, so the destructor closes nothing.
    if (dev == 0) {
        if (why) *why = SDL_GetError();
        return nullptr;
    }
    mixer->m_Device = dev;
    // Only the frequency may differ from what was asked, so the real rate is taken over before any
    // voice computes its step, while Callback can rely on stereo floats.
    mixer->m_Voices.SetOutputRate(have.freq);
    SDL_PauseAudioDevice(dev, 0);
    return mixer;
}

SdlAudioMixer::~SdlAudioMixer() {
    if (m_Device) SDL_CloseAudioDevice(m_Device);  // waits for a running callback
}

void SdlAudioMixer::Callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<SdlAudioMixer*>(user);
    // len is in bytes and a stereo frame takes 8, so 8192 bytes are 1024 frames.
    self->m_Voices.Mix(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
}

VoiceId SdlAudioMixer::Play(const VoiceRequest& request, double) {
    if (request.clip) (void)request.clip->data();  // load outside the lock
    DeviceLock lock(m_Device);
    return m_Voices.Play(request);
}
void SdlAudioMixer::Stop(VoiceId id) {
    DeviceLock lock(m_Device);
    m_Voices.Stop(id);
}
void SdlAudioMixer::SetVolume(VoiceId id, float volume) {
    DeviceLock lock(m_Device);
    m_Voices.SetVolume(id, volume);
}
void SdlAudioMixer::SetLoop(VoiceId id, bool loop) {
    DeviceLock lock(m_Device);
    m_Voices.SetLoop(id, loop);
}
bool SdlAudioMixer::IsPlaying(VoiceId id) const {
    DeviceLock lock(m_Device);
    return m_Voices.IsPlaying(id);
}
void SdlAudioMixer::SetMuted(bool muted) {
    if (muted == m_Muted) return;
    m_Muted = muted;
    DeviceLock lock(m_Device);
    m_Voices.SetMasterVolume(muted ? 0.0f : 1.0f);
}
void SdlAudioMixer::SetSuspended(bool suspended) { SDL_PauseAudioDevice(m_Device, suspended ? 1 : 0); }
void SdlAudioMixer::Update(double) {
    DeviceLock lock(m_Device);
    // The callback only marks voices as ended; erasing them here lets go of their clips on the
    // calling thread.
    m_Voices.Collect();
}

}  // namespace eng::window
