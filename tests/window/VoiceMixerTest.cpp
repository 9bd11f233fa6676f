// The sound output's mixing core: one-shots overlap and end, a looping voice
// goes round, the clip's rate is converted, and muting (the sound switch)
// silences everything, looping voices included, without losing their place.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioClip.h"
#include "platform/window/VoiceMixer.h"

namespace {

using eng::AudioClip;
using eng::VoiceRequest;
using eng::window::VoiceMixer;

// A mono clip of `frames` frames holding `value` at `rate`.
std::shared_ptr<AudioClip> Constant(float value, int32_t frames, int32_t rate = 48000) {
    return std::make_shared<AudioClip>("c", 1, rate, std::vector<float>(static_cast<size_t>(frames), value));
}

// Mixes `frames` frames and returns the left channel.
std::vector<float> Left(VoiceMixer& m, int32_t frames) {
    std::vector<float> buf(static_cast<size_t>(frames) * 2);
    m.Mix(buf.data(), frames);
    std::vector<float> l;
    for (int32_t i = 0; i < frames; ++i) l.push_back(buf[static_cast<size_t>(2 * i)]);
    return l;
}

TEST(VoiceMixer, OneShotsOverlapAndEndWhileALoopGoesOn) {
    VoiceMixer m(48000);
    const auto a = m.Play({Constant(0.25f, 4), 1, false, true});
    const auto b = m.Play({Constant(0.5f, 2), 1, false, true});
    const auto loop = m.Play({Constant(0.125f, 3), 1, true, false});
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    EXPECT_EQ(Left(m, 6), (std::vector<float>{0.875f, 0.875f, 0.375f, 0.375f, 0.125f, 0.125f}));
    EXPECT_FALSE(m.IsPlaying(a));
    EXPECT_FALSE(m.IsPlaying(b));
    EXPECT_TRUE(m.IsPlaying(loop));
    m.Collect();
    EXPECT_EQ(m.VoiceCount(), 1u);
    EXPECT_EQ(Left(m, 7), std::vector<float>(7, 0.125f)) << "the loop stopped at its clip's end";
    m.Stop(loop);
    EXPECT_EQ(Left(m, 2), std::vector<float>(2, 0.0f));
}

TEST(VoiceMixer, MutingSilencesEveryVoiceAndUnmutingPicksThemUpWhereTheyAre) {
    VoiceMixer m(48000);
    // A ramp, so the place in the clip shows in the output.
    std::vector<float> ramp;
    for (int i = 0; i < 8; ++i) ramp.push_back(0.1f * static_cast<float>(i));
    const auto loop = m.Play({std::make_shared<AudioClip>("ramp", 1, 48000, ramp), 1, true, false});
    EXPECT_FLOAT_EQ(Left(m, 2)[1], 0.1f);
    m.SetMasterVolume(0);
    EXPECT_EQ(Left(m, 3), std::vector<float>(3, 0.0f));
    EXPECT_TRUE(m.IsPlaying(loop));
    m.SetMasterVolume(1);
    EXPECT_FLOAT_EQ(Left(m, 1)[0], 0.5f) << "the muted frames did not pass";
}

TEST(VoiceMixer, ClipsAtAnotherRatePlayAtTheirOwnSpeed) {
    const struct {
        int32_t clipRate, outRate, clipFrames, expectOutFrames;
    } cases[] = {{24000, 48000, 4, 8}, {48000, 48000, 4, 4}, {96000, 48000, 8, 4}};
    for (const auto& c : cases) {
        VoiceMixer m(c.outRate);
        const auto id = m.Play({Constant(0.5f, c.clipFrames, c.clipRate), 1, false, true});
        const std::vector<float> out = Left(m, c.expectOutFrames + 2);
        int32_t sounding = 0;
        for (float v : out) sounding += v != 0.0f;
        EXPECT_EQ(sounding, c.expectOutFrames) << c.clipRate << " -> " << c.outRate;
        EXPECT_FALSE(m.IsPlaying(id));
    }
}

TEST(VoiceMixer, NothingPlaysWithoutAClipAndLoudSumsAreClamped) {
    VoiceMixer m;
    EXPECT_EQ(m.Play({nullptr, 1, false, true}), 0u);
    EXPECT_EQ(m.Play({Constant(0.5f, 0), 1, false, true}), 0u);
    for (int i = 0; i < 4; ++i) m.Play({Constant(0.5f, 4), 1, false, true});
    EXPECT_EQ(Left(m, 1)[0], 1.0f);
}

}  // namespace
