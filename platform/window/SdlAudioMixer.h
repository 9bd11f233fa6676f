#pragma once
// The engine's mixer on SDL's audio device: the voices are mixed in SDL's
// audio callback (VoiceMixer), and every call from the engine takes the
// device lock, so the callback never sees a voice list being changed.
#include <memory>
#include <string>

#include "VoiceMixer.h"
#include "platform/audio/AudioMixer.h"

namespace eng::window {

class SdlAudioMixer final : public AudioMixer {
public:
    // Opens the default output device (SDL audio must be initialised); null
    // with the reason in `why` when there is none.
    static std::unique_ptr<SdlAudioMixer> Open(std::string* why);
    ~SdlAudioMixer() override;

    VoiceId Play(const VoiceRequest& request, double now) override;
    void Stop(VoiceId id) override;
    void SetVolume(VoiceId id, float volume) override;
    void SetLoop(VoiceId id, bool loop) override;
    bool IsPlaying(VoiceId id) const override;
    void Update(double now) override;
    // Silences the output (voices keep running, so unmuting picks them up
    // where they are).
    void SetMuted(bool muted);
    // Stops the device pulling sound (it plays silence): every voice holds its
    // place until the device is let go again.
    void SetSuspended(bool suspended);

private:
    SdlAudioMixer() = default;
    static void Callback(void* self, uint8_t* stream, int len);

    uint32_t m_Device = 0;
    bool m_Muted = false;
    VoiceMixer m_Voices;
};

}  // namespace eng::window
