#pragma once
// The mixing core of the sound output, without a device: voices of shared
// clips summed into an interleaved stereo float buffer at the output rate,
// resampled linearly. Not locked: the SDL mixer calls it under the audio
// device's lock. Mix allocates nothing (it runs on the audio thread).
//
// A tower coming down plays a landing sound per bot, several within one
// sound's length, and their sum goes past full scale. Clipping that sum
// squares off the waves into a crackle, so the output goes through a limiter
// instead: where a frame would pass full scale the gain drops at once to keep
// it there, then comes back to 1 over about a tenth of a second. A mix that
// stays within full scale is passed through untouched.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioMixer.h"

namespace eng::window {

class VoiceMixer {
public:
    explicit VoiceMixer(int32_t outputRate = 48000);

    // Starts a voice; 0 for a missing or empty clip. Reads the clip's samples
    // here, on the calling (main) thread, so the audio thread never loads files.
    VoiceId Play(const VoiceRequest& request);
    void Stop(VoiceId id);
    void SetVolume(VoiceId id, float volume);
    void SetLoop(VoiceId id, bool loop);
    bool IsPlaying(VoiceId id) const;
    // Forgets voices that have ended.
    void Collect();
    size_t VoiceCount() const { return m_Voices.size(); }

    // Writes `frames` stereo frames (2 floats each), overwriting `out`.
    void Mix(float* out, int32_t frames);
    // Changes the output rate; voices already playing keep their speed.
    void SetOutputRate(int32_t rate);
    // Master volume (the sound switch can set it to 0).
    void SetMasterVolume(float v) { m_Master = v; }

private:
    struct Voice {
        VoiceId id = 0;
        std::shared_ptr<AudioClip> clip;  // keeps the samples alive
        const float* data = nullptr;
        int32_t frames = 0;
        int32_t channels = 1;
        double position = 0;  // in clip frames
        double step = 1;      // clip frames per output frame
        float volume = 1;
        bool loop = false;
        bool done = false;
    };
    Voice* Find(VoiceId id);
    const Voice* Find(VoiceId id) const;

    int32_t m_Rate;
    float m_Gain = 1;         // the limiter's gain, 1 when it is not limiting
    float m_ReleaseKeep = 0;  // the part of the gain's distance to 1 kept each frame
    std::vector<Voice> m_Voices;
    float m_Master = 1;
};

}  // namespace eng::window
