#pragma once
// The mixer plays voices: a clip at a volume, once or looping. Audio sources
// talk to the engine's mixer through this interface; the headless backend
// (RecordingMixer) plays nothing and records what was asked, and the window's
// backend sends the voices to the sound card.
//
// Times are unscaled seconds of the engine (sounds are not slowed by the time
// scale). Voice ids are never 0 and never reused, by any mixer of the process.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioClip.h"

namespace eng {

class Engine;

using VoiceId = uint64_t;

// A new voice id for any mixer to give out. Ids are counted for the whole
// process, not per mixer: a source still holding the id of a voice of a
// replaced mixer then names nothing in the new one (it reads as not playing,
// and its Stop stops no other source's sound).
VoiceId NewVoiceId();

struct VoiceRequest {
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    bool loop = false;
    bool oneShot = false;  // started by PlayOneShot (may overlap other voices)
};

class AudioMixer {
public:
    virtual ~AudioMixer() = default;
    // Starts a voice at engine time `now`; 0 when it cannot play (no clip).
    virtual VoiceId Play(const VoiceRequest& request, double now) = 0;
    virtual void Stop(VoiceId id) = 0;
    virtual void SetVolume(VoiceId id, float volume) = 0;
    virtual void SetLoop(VoiceId id, bool loop) = 0;
    virtual bool IsPlaying(VoiceId id) const = 0;
    // Called once per frame with the engine time: ends voices that ran out.
    virtual void Update(double now) = 0;
};

// What the recording mixer was asked to play.
struct PlayRecord {
    VoiceId id = 0;
    std::string clipName;
    float volume = 1;
    double time = 0;       // engine unscaled time of the start
    bool oneShot = false;
    bool loop = false;     // the loop flag at the start
    bool stopped = false;  // Stop was called on it
};

// The silent backend: voices run for their clip's length (forever when
// looping) without making a sound; the starts are recorded. It is also what
// a long headless run or a window without a sound device plays on, so only
// the newest starts are kept: at least kKeptRecords, never twice as many.
class RecordingMixer final : public AudioMixer {
public:
    static constexpr size_t kKeptRecords = 4096;

    VoiceId Play(const VoiceRequest& request, double now) override;
    void Stop(VoiceId id) override;
    void SetVolume(VoiceId id, float volume) override;
    void SetLoop(VoiceId id, bool loop) override;
    bool IsPlaying(VoiceId id) const override;
    void Update(double now) override;

    // Oldest first.
    const std::vector<PlayRecord>& Records() const { return m_Records; }
    void ClearRecords() { m_Records.clear(); }
    // Voices sounding now.
    size_t PlayingCount() const;
    // The volume a voice has now (0 for an unknown one).
    float VolumeOf(VoiceId id) const;

private:
    struct Voice {
        VoiceId id;
        double end;  // engine time it runs out; unused while looping
        float length;
        float volume;
        bool loop;
    };
    Voice* FindVoice(VoiceId id);
    const Voice* FindVoice(VoiceId id) const;

    std::vector<Voice> m_Voices;
    std::vector<PlayRecord> m_Records;
    double m_Now = 0;
};

// The engine's audio service: owns the mixer (a RecordingMixer until the
// platform sets another) and updates it once per frame at the end of the frame.
class Audio {
public:
    static Audio& Install(Engine& engine);
    static Audio* Find(Engine& engine);
    explicit Audio(Engine& engine);
    ~Audio();

    AudioMixer& mixer() { return *m_Mixer; }
    // Replaces the mixer; voices of the old one are dropped, and a source that
    // played on it reads as not playing.
    void SetMixer(std::unique_ptr<AudioMixer> mixer);
    // The recording mixer, when that is the one in use; else null.
    RecordingMixer* recorder() { return dynamic_cast<RecordingMixer*>(m_Mixer.get()); }
    double Now() const;

private:
    Engine& m_Engine;
    std::unique_ptr<AudioMixer> m_Mixer;
    int32_t m_SystemId = 0;
};

}  // namespace eng
