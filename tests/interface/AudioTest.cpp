#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "InterfaceFixture.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"

namespace {

// A RIFF WAVE image of the given samples.
std::vector<uint8_t> Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                         const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    u32(static_cast<uint32_t>(36 + samples.size()));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(bits);
    tag("data");
    u32(static_cast<uint32_t>(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

class AudioTest : public sr_test::InterfaceTest {
protected:
    AudioTest() : mixer(*eng::Audio::Install(engine).recorder()) {
        source = Make("SoundManager")->AddComponent<eng::AudioSource>();
    }
    eng::RecordingMixer& mixer;
    eng::AudioSource* source;
};

TEST_F(AudioTest, OneShotsOverlapAndAreRecordedWithNameVolumeAndTime) {
    auto blast = eng::AudioClip::Tone("BotBlast", 440, 1.0f);
    auto jewel = eng::AudioClip::Tone("BotHitJewel", 880, 0.5f);
    source->SetVolume(0.8f);
    source->PlayOneShot(blast);
    Frames(3, 0.1f);
    source->PlayOneShot(blast, 0.5f);
    source->PlayOneShot(jewel);
    Frames(1, 0.1f);
    EXPECT_EQ(mixer.PlayingCount(), 3u);  // all three sound together
    ASSERT_EQ(mixer.Records().size(), 3u);
    const auto& r = mixer.Records();
    EXPECT_EQ(r[0].clipName, "BotBlast");
    EXPECT_FLOAT_EQ(r[0].volume, 0.8f);
    EXPECT_NEAR(r[0].time, 0.0, 1e-9);
    EXPECT_TRUE(r[0].oneShot);
    EXPECT_FLOAT_EQ(r[1].volume, 0.4f);
    EXPECT_NEAR(r[1].time, 0.3, 1e-6);
    EXPECT_EQ(r[2].clipName, "BotHitJewel");
    EXPECT_FALSE(source->isPlaying());  // one-shots are not the source's own clip

    // The loop flag set after a one-shot concerns the source's clip only.
    source->SetLoop(true);
    Frames(7, 0.1f);  // t = 1.1: the first blast and the jewel have run out
    EXPECT_EQ(mixer.PlayingCount(), 1u);
    Frames(3, 0.1f);  // t = 1.4: the second blast too
    EXPECT_EQ(mixer.PlayingCount(), 0u);
    source->PlayOneShot(nullptr);  // a missing clip plays nothing, quietly
    EXPECT_EQ(mixer.Records().size(), 3u);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
}

// A long silent run (headless, or a window without a sound device) plays
// tens of thousands of sounds; the record of them stays bounded and keeps the
// newest, while every voice still plays.
TEST_F(AudioTest, TheRecordOfALongRunKeepsOnlyTheNewestStarts) {
    auto tick = eng::AudioClip::Tone("Tick", 440, 0.01f);
    constexpr size_t kKept = eng::RecordingMixer::kKeptRecords;
    const size_t plays = 3 * kKept + 7;
    size_t most = 0;
    eng::VoiceId first = 0;  // ids are unique in the whole process, so they start wherever others left off
    for (size_t i = 0; i < plays; ++i) {
        source->PlayOneShot(tick, 1.0f);
        if (i == 0) first = mixer.Records().back().id;
        most = std::max(most, mixer.Records().size());
        if (i % 4 == 3) Frames(1, 0.02f);  // the ticks run out as they would in play
    }
    EXPECT_LT(most, 2 * kKept + 1);
    const auto& r = mixer.Records();
    ASSERT_GE(r.size(), kKept);
    EXPECT_EQ(r.back().id, first + plays - 1) << "the newest start is kept";
    for (size_t i = 1; i < r.size(); ++i) ASSERT_EQ(r[i].id, r[i - 1].id + 1) << "oldest first, none missing";
    EXPECT_GT(mixer.PlayingCount(), 0u);
}

TEST_F(AudioTest, PlayRestartsTheSourceClipAndLoopKeepsItGoing) {
    source->SetClip(eng::AudioClip::Tone("DroneSound", 220, 0.5f));
    source->Play();
    Frames(2, 0.1f);
    source->Play();  // restart: the first voice stops
    ASSERT_EQ(mixer.Records().size(), 2u);
    EXPECT_TRUE(mixer.Records()[0].stopped);
    EXPECT_FALSE(mixer.Records()[1].oneShot);
    EXPECT_TRUE(source->isPlaying());
    Frames(5, 0.1f);
    EXPECT_FALSE(source->isPlaying());  // 0.5 s clip, not looping
    source->SetLoop(true);
    source->Play();
    EXPECT_TRUE(mixer.Records().back().loop);
    eng::Time::SetTimeScale(0);  // sounds run in unscaled time
    Frames(20, 0.1f);
    EXPECT_TRUE(source->isPlaying());
    source->SetLoop(false);  // the pass under way plays to its end
    Frames(5, 0.1f);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioTest, DisablingTheSourceStopsEverythingAndPlayOnAwakeStartsOnEnable) {
    source->SetClip(eng::AudioClip::Tone("Engine", 100, 5));
    source->SetLoop(true);
    source->Play();
    source->PlayOneShot(eng::AudioClip::Tone("Pickup", 600, 5));
    source->gameObject().SetActive(false);
    Frames(1, 0.1f);
    EXPECT_EQ(mixer.PlayingCount(), 0u);
    source->gameObject().SetActive(true);  // m_PlayOnAwake defaults to true
    EXPECT_TRUE(source->isPlaying());
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
}

// A source that is not live (its object inactive, or itself disabled) gets
// no OnDisable when it is destroyed, so a voice it started would outlive it:
// it refuses to play, and says so.
TEST_F(AudioTest, ASourceThatIsNotActiveAndEnabledRefusesToPlayAndLeavesNothingBehind) {
    enum class Off { ObjectDeactivated, AddedToAnInactiveObject, SourceDisabled };
    const struct {
        const char* name;
        Off off;
    } cases[] = {
        {"inactive object", Off::ObjectDeactivated},
        {"inactive since before the source was added (it never had Awake)", Off::AddedToAnInactiveObject},
        {"disabled component", Off::SourceDisabled},
    };
    for (const auto& c : cases) {
        eng::Object* o = Make(std::string("Off-") + c.name);
        if (c.off == Off::AddedToAnInactiveObject) o->SetActive(false);
        auto* off = o->AddComponent<eng::AudioSource>();
        off->m_PlayOnAwake = false;
        off->SetClip(eng::AudioClip::Tone("Drone", 220, 0.5f));
        off->SetLoop(true);
        if (c.off == Off::ObjectDeactivated) o->SetActive(false);
        if (c.off == Off::SourceDisabled) off->SetEnabled(false);
        log.Clear();
        off->Play();
        off->PlayOneShot(eng::AudioClip::Tone("Pickup", 600, 5));
        EXPECT_FALSE(off->isPlaying()) << c.name;
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), 2u) << c.name;
        EXPECT_TRUE(log.Contains("'Off-" + std::string(c.name) + "'")) << c.name;
        engine.Destroy(o);
        Frames(1);
        EXPECT_EQ(mixer.PlayingCount(), 0u) << c.name;
    }
}

// Voice ids are unique across mixers: a source whose voice belonged to a
// replaced mixer neither reads as playing nor stops another source's voice
// in the new one.
TEST_F(AudioTest, VoicesOfAReplacedMixerNameNothingInTheNewOne) {
    auto loop = eng::AudioClip::Tone("Loop", 440, 1.0f);
    source->SetClip(loop);
    source->SetLoop(true);
    source->Play();
    eng::Audio& audio = *eng::Audio::Find(engine);
    audio.SetMixer(std::make_unique<eng::RecordingMixer>());
    auto* other = Make("Other")->AddComponent<eng::AudioSource>();
    other->SetClip(loop);
    other->SetLoop(true);
    other->Play();
    EXPECT_FALSE(source->isPlaying()) << "its voice went with the old mixer";
    const eng::VoiceId others = audio.recorder()->Records().back().id;
    source->SetVolume(0.2f);
    EXPECT_FLOAT_EQ(audio.recorder()->VolumeOf(others), 1.0f);
    source->Stop();
    EXPECT_TRUE(other->isPlaying());
    EXPECT_EQ(audio.recorder()->PlayingCount(), 1u);
}

TEST(AudioClip, WavFilesOfEverySupportedFormatDecode) {
    const struct {
        const char* name;
        uint16_t format, bits;
        std::vector<uint8_t> bytes;
        float first, second;
    } cases[] = {
        {"8-bit", 1, 8, {0x80, 0xC0}, 0.0f, 0.5f},
        {"16-bit", 1, 16, {0x00, 0x40, 0x00, 0xC0}, 0.5f, -0.5f},
        {"24-bit", 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, 0.5f, -0.5f},
        {"32-bit", 1, 32, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}, 0.5f, -0.5f},
        {"float", 3, 32, {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE}, 0.5f, -0.25f},
        {"float-nan-inf", 3, 32, {0, 0, 0xC0, 0x7F, 0, 0, 0x80, 0x7F}, 0.0f, 0.0f},  // read as silence, with a warning
    };
    for (const auto& c : cases) {
        auto clip = eng::AudioClip::FromWav(Wav(c.format, 2, 8000, c.bits, c.bytes), std::string("sfx/") + c.name + ".wav");
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->channels(), 2) << c.name;
        EXPECT_EQ(clip->samples(), 1) << c.name;
        EXPECT_EQ(clip->frequency(), 8000) << c.name;
        EXPECT_NEAR(clip->data()[0], c.first, 1e-6f) << c.name;
        EXPECT_NEAR(clip->data()[1], c.second, 1e-6f) << c.name;
        EXPECT_EQ(clip->name(), c.name) << c.name;
    }
    eng::Log::SetEcho(false);
    eng::LogCapture log;
    eng::AudioClip::FromWav(Wav(3, 1, 8000, 32, {0, 0, 0xC0, 0x7F, 0, 0, 0, 0x3F}), "sfx/Nan.wav");
    EXPECT_TRUE(log.Contains("Audio clip sfx/Nan.wav: 1 sample is not a number; played as silence"));
    eng::Log::SetEcho(true);
}

TEST(AudioClip, BadWavFilesAreLoggedWithTheFileAndReasonAndGiveNoClip) {
    std::vector<uint8_t> noData = Wav(1, 1, 8000, 16, {});
    noData.resize(36);  // cut before the data chunk
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a RIFF WAVE file"},
        {"adpcm", Wav(2, 1, 8000, 4, {0, 0}), "unsupported sample format 2 with 4 bits"},
        {"no channels", Wav(1, 0, 8000, 16, {0, 0}), "the channel count is 0"},
        {"no rate", Wav(1, 1, 0, 16, {0, 0}), "the sample rate is 0"},
        {"no data", noData, "no data chunk"},
    };
    eng::Log::SetEcho(false);
    for (const auto& c : cases) {
        eng::LogCapture log;
        EXPECT_FALSE(eng::AudioClip::FromWav(c.bytes, std::string("bad/") + c.name + ".wav")) << c.name;
        EXPECT_TRUE(log.Contains(std::string("Audio clip bad/") + c.name + ".wav: " + c.reason)) << c.name;
    }
    eng::Log::SetEcho(true);
}

TEST(AudioClip, ContentClipReadsItsFileOnFirstUseAndAMissingFileLeavesItEmpty) {
    const std::string path = ::testing::TempDir() + "stackrun_clip.wav";
    {
        const auto bytes = Wav(1, 1, 100, 16, std::vector<uint8_t>(100, 0));  // 50 samples = 0.5 s
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    eng::AudioClip clip;
    clip.m_File = path;
    EXPECT_FLOAT_EQ(clip.length(), 0.5f);
    eng::Log::SetEcho(false);
    eng::LogCapture log;
    eng::AudioClip missing;
    missing.m_File = "/nonexistent/BotBlast.wav";
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_TRUE(log.Contains("/nonexistent/BotBlast.wav"));
    eng::Log::SetEcho(true);
}

TEST(AudioClip, ToneHasTheRequestedLengthAndStaysInRange) {
    auto t = eng::AudioClip::Tone("beep", 1000, 0.25f, 0.5f, 8000);
    EXPECT_EQ(t->samples(), 2000);
    EXPECT_FLOAT_EQ(t->length(), 0.25f);
    float peak = 0;
    for (float s : t->data()) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(t->data().front(), 0);  // faded in: no click
}

}  // namespace
