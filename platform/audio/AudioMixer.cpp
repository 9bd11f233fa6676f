/*
 * Keeps a timed list of voices that make no sound, and the engine service that drives the current
 * mixer. Play sets a voice's end from its clip's length; IsPlaying and Update compare that end
 * with m_Now, which moves only when Play or Update brings a later time. Audio registers a system
 * that calls Update at the end of each frame.
 */
#include "AudioMixer.h"

#include <algorithm>
#include <atomic>

#include "platform/core/Engine.h"

namespace eng {

VoiceId NewVoiceId() {
    // Counting from 1 leaves 0 free to mean no voice. Relaxed order is enough, as callers need
    // only distinct numbers.
    static std::atomic<VoiceId> s_Next{1};
    return s_Next.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- recording mixer

RecordingMixer::Voice* RecordingMixer::FindVoice(VoiceId id) {
    for (Voice& v : m_Voices)
        if (v.id == id) return &v;
    return nullptr;
}

const RecordingMixer::Voice* RecordingMixer::FindVoice(VoiceId id) const {
    for (const Voice& v : m_Voices)
        if (v.id == id) return &v;
    return nullptr;
}

VoiceId RecordingMixer::Play(const VoiceRequest& r, double now) {
    if (!r.clip) return 0;
    m_Now = std::max(m_Now, now);
    const VoiceId id = NewVoiceId();
    const float length = r.clip->length();
    m_Voices.push_back({id, now + length, length, r.volume, r.loop});
    // Dropping the older half at once keeps a start's cost constant on average.
    if (m_Records.size() >= 2 * kKeptRecords)
        m_Records.erase(m_Records.begin(), m_Records.begin() + static_cast<std::ptrdiff_t>(kKeptRecords));
    m_Records.push_back({id, r.clip->name(), r.volume, now, r.oneShot, r.loop, false});
    return id;
}

void RecordingMixer::Stop(VoiceId id) {
    std::erase_if(m_Voices, [&](const Voice& v) { return v.id == id; });
    // Records outlive voices, so a start is marked even if its voice has already run out.
    for (PlayRecord& p : m_Records)
        if (p.id == id) p.stopped = true;
}

void RecordingMixer::SetVolume(VoiceId id, float volume) {
    if (Voice* v = FindVoice(id)) v->volume = volume;
}

void RecordingMixer::SetLoop(VoiceId id, bool loop) {
    Voice* v = FindVoice(id);
    if (!v) return;
    if (v->loop && !loop) {
        // Leaving a loop: the pass under way plays to its end.
        const double started = v->end - v->length;
        // Example: a 2 s clip begun at 10, with m_Now at 15, has finished 2 passes, so it ends at
        // 10 + 3 * 2 = 16. A zero length skips the division.
        const double passes = v->length > 0 ? std::floor((m_Now - started) / v->length) : 0;
        v->end = started + (passes + 1) * v->length;
    }
    v->loop = loop;
}

bool RecordingMixer::IsPlaying(VoiceId id) const {
    const Voice* v = FindVoice(id);
    // A voice past its end reads as not playing even before Update erases it.
    return v && (v->loop || m_Now < v->end);
}

void RecordingMixer::Update(double now) {
    m_Now = std::max(m_Now, now);
    std::erase_if(m_Voices, [&](const Voice& v) { return !v.loop && m_Now >= v.end; });
}

size_t RecordingMixer::PlayingCount() const {
    size_t n = 0;
    for (const Voice& v : m_Voices) n += IsPlaying(v.id);
    return n;
}

float RecordingMixer::VolumeOf(VoiceId id) const {
    const Voice* v = FindVoice(id);
    return v ? v->volume : 0.0f;
}

// ---------------------------------------------------------------- service

Audio& Audio::Install(Engine& engine) {
    if (Audio* a = engine.services().Find<Audio>()) return *a;
    return engine.services().Get<Audio>(engine);
}

Audio* Audio::Find(Engine& engine) { return engine.services().Find<Audio>(); }

Audio::Audio(Engine& engine) : m_Engine(engine), m_Mixer(std::make_unique<RecordingMixer>()) {
    // The lambda reads m_Mixer on each run, so a mixer set later is updated too. It captures this,
    // so the destructor has to remove the system.
    m_SystemId = engine.AddSystem(Phase::EndOfFrame, [this] { m_Mixer->Update(Now()); });
}

Audio::~Audio() { m_Engine.RemoveSystem(m_SystemId); }

void Audio::SetMixer(std::unique_ptr<AudioMixer> mixer) {
    // Null is ignored, so m_Mixer keeps pointing at a mixer for mixer() and the frame update to
    // dereference.
    if (mixer) m_Mixer = std::move(mixer);
}

double Audio::Now() const { return m_Engine.time().unscaledTime; }

}  // namespace eng
