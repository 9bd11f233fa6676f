// The sound output's mixing core: one-shots overlap and end, a looping voice
// goes round, the clip's rate is converted, muting (the sound switch)
// silences everything, looping voices included, without losing their place,
// and loud sums are limited rather than clipped.
#include <algorithm>
#include <cmath>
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

TEST(VoiceMixer, NothingPlaysWithoutAClip) {
    VoiceMixer m;
    EXPECT_EQ(m.Play({nullptr, 1, false, true}), 0u);
    EXPECT_EQ(m.Play({Constant(0.5f, 0), 1, false, true}), 0u);
    EXPECT_EQ(m.VoiceCount(), 0u);
}

// Loud sums are limited, not clipped: four 300 Hz tones at 0.5 sum to a wave
// of 2, which comes out as the same wave at full scale instead of a squared
// one, and the gain comes back once they end.
TEST(VoiceMixer, LoudSumsAreLimitedKeepingTheirShapeAndTheGainComesBack) {
    constexpr int32_t kRate = 48000, kTone = 4800;  // 0.1 s of tone
    const auto tone = [&] {
        std::vector<float> s;
        for (int32_t i = 0; i < kTone; ++i)
            s.push_back(0.5f * std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(i) / kRate));
        return std::make_shared<AudioClip>("tone", 1, kRate, s);
    }();
    VoiceMixer m(kRate);
    for (int i = 0; i < 4; ++i) m.Play(VoiceRequest{tone, 1, false, true});
    const std::vector<float> out = Left(m, kTone);
    float loudest = 0;
    for (float v : out) loudest = std::max(loudest, std::fabs(v));
    EXPECT_LE(loudest, 1.0f);
    EXPECT_GT(loudest, 0.99f) << "the limited wave still reaches full scale";
    // Past the first peak the gain holds within a few percent over a period
    // (160 frames), so the wave keeps its shape: clipped, it would stay at 1
    // for two thirds of each period (about 107 frames); a sine at full scale
    // is above 0.98 for about 20.
    int32_t nearFullScale = 0;
    for (int32_t i = 1000; i < 1160; ++i) nearFullScale += std::fabs(out[static_cast<size_t>(i)]) > 0.98f;
    EXPECT_LE(nearFullScale, 30);
    for (int32_t i = 1000; i < 1160; ++i) {
        const float in = 4 * tone->data()[static_cast<size_t>(i)];
        if (std::fabs(in) > 0.5f) {
            EXPECT_NEAR(out[static_cast<size_t>(i)] / in, 0.5f, 0.03f) << i;
        }
    }
    // A quiet sound after the loud ones: back to its own level within half a second.
    m.Collect();
    Left(m, kRate / 2);
    m.Play({Constant(0.25f, 4), 1, false, true});
    EXPECT_NEAR(Left(m, 1)[0], 0.25f, 0.25f * 0.01f);
    // Volumes so large that the sum overflows drop those frames and leave the gain as it was.
    VoiceMixer huge(kRate);
    huge.Play({Constant(1.0f, 2), 3e38f, false, true});
    huge.Play({Constant(1.0f, 2), 3e38f, false, true});
    EXPECT_EQ(Left(huge, 2), std::vector<float>(2, 0.0f));
    huge.Play({Constant(0.25f, 1), 1, false, true});
    EXPECT_EQ(Left(huge, 1)[0], 0.25f);
}

}  // namespace
