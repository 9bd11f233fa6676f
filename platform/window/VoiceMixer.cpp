/*
 * Mixes clips into stereo output and limits the result. Play fixes a voice's data and speed, Mix
 * advances and sums the voices, and ended ones stay in the list, marked done, until Collect erases
 * them. The limiter's gain carries over from one Mix call to the next, so buffer borders do not
 * show in it. Nothing here locks, so the caller must keep Mix apart from the other calls.
 */
#include "VoiceMixer.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

namespace {
constexpr float kCeiling = 1.0f;        // full scale
constexpr double kReleaseSeconds = 0.1;  // time constant of the gain's way back to 1
}  // namespace

VoiceMixer::VoiceMixer(int32_t outputRate) : m_Rate(outputRate > 0 ? outputRate : 48000) {
    m_Voices.reserve(64);
    SetOutputRate(m_Rate);
}

void VoiceMixer::SetOutputRate(int32_t rate) {
    if (rate <= 0) return;
    m_Rate = rate;
    // The factor kept per frame depends on the rate, so the release takes the same time at any
    // rate; at 48000 it is exp(-1/4800), about 0.9998.
    m_ReleaseKeep = static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * rate)));
}

VoiceId VoiceMixer::Play(const VoiceRequest& request) {
    if (!request.clip || request.clip->IsEmpty() || request.clip->channels() <= 0) return 0;
    Voice v;
    v.id = NewVoiceId();
    v.clip = request.clip;
    v.data = request.clip->data().data();
    v.channels = request.clip->channels();
    v.frames = request.clip->samples();
    // A 44100 Hz clip on a 48000 Hz output advances 0.91875 clip frames per output frame, which
    // keeps its pitch.
    v.step = static_cast<double>(request.clip->frequency()) / static_cast<double>(m_Rate);
    v.volume = request.volume;
    v.loop = request.loop;
    m_Voices.push_back(std::move(v));
    return m_Voices.back().id;
}

VoiceMixer::Voice* VoiceMixer::Find(VoiceId id) {
    for (Voice& v : m_Voices)
        if (v.id == id) return &v;
    return nullptr;
}
const VoiceMixer::Voice* VoiceMixer::Find(VoiceId id) const {
    for (const Voice& v : m_Voices)
        if (v.id == id) return &v;
    return nullptr;
}

void VoiceMixer::Stop(VoiceId id) {
    // Only marks the voice, so Mix skips it and IsPlaying turns false at once.
    if (Voice* v = Find(id)) v->done = true;
}
void VoiceMixer::SetVolume(VoiceId id, float volume) {
    if (Voice* v = Find(id)) v->volume = volume;
}
void VoiceMixer::SetLoop(VoiceId id, bool loop) {
    if (Voice* v = Find(id)) v->loop = loop;
}
bool VoiceMixer::IsPlaying(VoiceId id) const {
    const Voice* v = Find(id);
    return v && !v->done;
}

void VoiceMixer::Collect() {
    std::erase_if(m_Voices, [](const Voice& v) { return v.done; });
}

void VoiceMixer::Mix(float* out, int32_t frames) {
    // Voices add to the buffer, so it must start at zero; with no voices it stays silent.
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
    for (Voice& v : m_Voices) {
        if (v.done) continue;
        const int32_t ch = v.channels;
        for (int32_t f = 0; f < frames; ++f) {
            if (v.position >= v.frames) {
                if (!v.loop) {
                    v.done = true;
                    break;
                }
                // Keeps the overshoot so that a loop stays in time: position 1000.5 in a clip of
                // 1000 frames continues at 0.5.
                v.position = std::fmod(v.position, static_cast<double>(v.frames));
            }
            const int32_t i0 = static_cast<int32_t>(v.position);
            // The next frame for interpolation wraps on a loop and holds at the end otherwise.
            const int32_t i1 = i0 + 1 < v.frames ? i0 + 1 : (v.loop ? 0 : i0);
            // Position 10.25 gives 0.25, that is three quarters of frame 10 and one quarter of
            // frame 11.
            const float t = static_cast<float>(v.position - i0);
            const float* a = v.data + static_cast<size_t>(i0) * ch;
            const float* b = v.data + static_cast<size_t>(i1) * ch;
            const float l = a[0] + (b[0] - a[0]) * t;
            // A mono clip feeds both sides; channels past the second are not read.
            const float r = ch > 1 ? a[1] + (b[1] - a[1]) * t : l;
            out[2 * f] += l * v.volume;
            out[2 * f + 1] += r * v.volume;
            v.position += v.step;
        }
    }
    for (int32_t f = 0; f < frames; ++f) {
        float& l = out[2 * f];
        float& r = out[2 * f + 1];
        l *= m_Master;
        r *= m_Master;
        // The gain recovers before the peak is measured, so a frame that is still too loud is
        // pulled down again in the same pass.
        m_Gain = 1.0f - (1.0f - m_Gain) * m_ReleaseKeep;
        const float peak = std::max(std::fabs(l), std::fabs(r)) * m_Gain;
        if (!std::isfinite(peak)) {
            // Only absurd volumes overflow a float; such a frame is dropped
            // rather than letting it set the gain to 0 or NaN for what follows.
            l = r = 0;
            continue;
        }
        // The peak already includes the gain: a sum of 2 at gain 1 halves the gain and comes out
        // at 1. Both sides share one gain, which keeps the stereo balance.
        if (peak > kCeiling) m_Gain *= kCeiling / peak;
        // The clamp only catches the rounding of that division.
        l = std::clamp(l * m_Gain, -kCeiling, kCeiling);
        r = std::clamp(r * m_Gain, -kCeiling, kCeiling);
    }
}

}  // namespace eng::window
