#pragma once
// A sound: interleaved float samples in -1..1 at a sample rate, with a channel
// count. Clips are shared assets; made in code (Create, Tone, Silence), read
// from a WAV file (Load), or set by content with m_File, which is read on first
// use. A file that cannot be read leaves an empty clip, after an error naming
// the file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Asset.h"

namespace eng {

class AudioClip : public Asset {
    SR_ASSET(AudioClip, Asset)
public:
    AudioClip() = default;
    AudioClip(std::string name, int32_t channels, int32_t frequency, std::vector<float> interleaved);

    // Sample frames (one sample per channel each).
    int32_t samples() const;
    int32_t channels() const;
    int32_t frequency() const;  // frames per second
    float length() const;       // seconds
    const std::vector<float>& data() const;
    bool IsEmpty() const { return samples() == 0; }

    // Reads a RIFF WAVE file: PCM 8, 16, 24 or 32 bit, or 32-bit float, any
    // channel count. Null after an error naming the file and what was wrong.
    static std::shared_ptr<AudioClip> Load(const std::string& path);
    // Parses WAV bytes; `source` names them in errors.
    static std::shared_ptr<AudioClip> FromWav(const std::vector<uint8_t>& bytes, const std::string& source);
    // Silence of the given length.
    static std::shared_ptr<AudioClip> Create(std::string name, int32_t lengthSamples, int32_t channels,
                                             int32_t frequency);
    // A sine tone, mono, with short fades at both ends so it does not click.
    static std::shared_ptr<AudioClip> Tone(std::string name, float hertz, float seconds, float amplitude = 0.5f,
                                           int32_t frequency = 44100);

    std::string m_File;  // content: WAV file, relative to the working directory
    void VisitFields(FieldVisitor& v) override { v("m_File", m_File); }

private:
    void EnsureLoaded() const;

    mutable bool m_Loaded = false;
    mutable int32_t m_Channels = 1;
    mutable int32_t m_Frequency = 44100;
    mutable std::vector<float> m_Data;
};

}  // namespace eng
