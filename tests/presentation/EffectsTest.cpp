// Effects and one-shot sounds by identifier: placement of an effect, the
// palette's templates, the delayed play in game time, the sound switch, the
// loop flag step, and managers kept across loads.
#include <string>
#include <vector>

#include "PresentationFixture.h"
#include "framework/game/Constants.h"
#include "framework/palettes/PaletteManager.h"
#include "presentation/ParticleManager.h"
#include "presentation/SoundManager.h"

using Velta::Tech::Palette;
using Velta::Tech::PaletteManager;

namespace {

// Builds effect and sound managers from lists written in each test and checks what a play call
// leaves behind: copies of templates among the scene's roots for effects, play records in the
// mixer for sounds. The two Make helpers fill a manager while its object is inactive and activate
// it last, so anything the manager reads at its start must be set before that. Sound tests either
// install a FakeSettings, whose fields they change between calls, or leave it out so that the
// stored preference decides. The last test builds its managers inside scenes instead, to follow
// them across loads.
class EffectsTest : public PresentationTest {
protected:
    ParticleManager* MakeParticles(std::vector<ParticleManager::Config> configs) {
        eng::Object* o = engine.CreateObject("Particles");
        o->SetActive(false);  // the map is built when the manager is created
        auto* pm = o->AddComponent<ParticleManager>();
        pm->particlesConfiguration = std::move(configs);
        o->SetActive(true);
        return pm;
    }
    SoundManager* MakeSounds(std::vector<SoundManager::Config> configs, bool disabled = false) {
        eng::Object* o = engine.CreateObject("Sounds");
        o->SetActive(false);
        source = o->AddComponent<eng::AudioSource>();
        // With play on awake off, the mixer's records hold only what a test asked for through
        // PlayAudio.
        source->SetPlayOnAwake(false);
        auto* sm = o->AddComponent<SoundManager>();
        sm->audioConfiguration = std::move(configs);
        sm->m_DisableSound = disabled;
        o->SetActive(true);
        return sm;
    }
    // The one effect copy of that name in the scene, or null.
    eng::Object* Copy(const std::string& name) {
        std::vector<eng::Object*> found;
        // Only roots are searched, so a copy placed under another object comes back as null.
        for (eng::Object* o : engine.activeScene().roots())
            if (o->name() == name) found.push_back(o);
        // A second copy fails the test here, but the first one is still returned and the test goes
        // on.
        EXPECT_LE(found.size(), 1u) << name;
        return found.empty() ? nullptr : found.front();
    }
    eng::AudioSource* source = nullptr;
};

// Compares axis by axis, so a failure shows which component is off, and `what` tells which case it
// was.
void ExpectNear(const eng::Vector3& a, const eng::Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

TEST_F(EffectsTest, AnEffectIsPlacedAtThePositionPlusItsOffsetAndKeepsWhatIsNotGiven) {
    struct Case {
        const char* name;
        std::optional<eng::Quaternion> rotation;
        std::optional<eng::Vector3> scale;
        float yaw;
        eng::Vector3 expectedScale;
    };
    // The yaw of 90 and the scale of 2 are the Confetti template's own values. If that template
    // changes, these cases change with it, and so does the delayed test, which expects 90 as well.
    const Case cases[] = {
        {"neither given: the template's rotation and scale", {}, {}, 90, {2, 2, 2}},
        {"a scale alone leaves the rotation", {}, eng::Vector3(5, 5, 5), 90, {5, 5, 5}},
        {"a rotation alone leaves the scale", eng::math::Euler(0, 30, 0), {}, 30, {2, 2, 2}},
    };
    ParticleManager* pm = MakeParticles({{Particles::Confetti, Effect("Confetti"), {0, 2, 0}, false}});
    for (const Case& c : cases) {
        pm->PlayParticle(Particles::Confetti, {0, 1, 0}, c.rotation, c.scale);
        eng::Object* fx = Copy("Confetti");
        ASSERT_NE(fx, nullptr) << c.name;
        EXPECT_EQ(fx->transform().parent(), nullptr) << c.name;
        // The play position (0, 1, 0) plus the configured offset (0, 2, 0) gives (0, 3, 0).
        ExpectNear(fx->transform().position(), {0, 3, 0}, c.name);
        EXPECT_NEAR(fx->transform().eulerAngles().y, c.yaw, 1e-3) << c.name;
        ExpectNear(fx->transform().localScale(), c.expectedScale, c.name);
        ASSERT_NE(fx->GetComponent<eng::ParticleSystem>(), nullptr);
        EXPECT_TRUE(fx->GetComponent<eng::ParticleSystem>()->isPlaying()) << c.name;
        // No frame is stepped inside the loop, so the copy is removed at once; otherwise the next
        // case's Copy would find two.
        engine.DestroyImmediate(fx);
    }
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(EffectsTest, NothingPlaysForAnUnknownIdentifierOrAnEffectWithoutATemplate) {
    ParticleManager* pm = MakeParticles({{Particles::BotHitWater, nullptr, {0, 0, 0}, false}});
    // Counted after the manager's own object was made, so any growth from here on would be an
    // effect copy.
    const size_t roots = engine.activeScene().roots().size();
    pm->PlayParticle(Particles::Confetti, {0, 0, 0});
    pm->PlayParticle(Particles::BotHitWater, {0, 0, 0});
    EXPECT_EQ(engine.activeScene().roots().size(), roots);
    // All log entries are counted, not just errors: both calls must do nothing without even a
    // warning.
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(EffectsTest, AnEffectThatLooksInThePaletteUsesOnlyThePalettesTemplate) {
    // The last field sends the lookup to the palette. Both entries also carry a template of their
    // own, so a root named "Confetti" would reveal a fallback to it.
    ParticleManager* pm = MakeParticles({{Particles::Confetti, Effect("Confetti"), {0, 0, 0}, true},
                                         {Particles::CoinCollection, Effect("Confetti"), {0, 0, 0}, true}});
    // No palette manager in the scene: nothing plays, nothing breaks.
    pm->PlayParticle(Particles::Confetti, {0, 0, 0});
    EXPECT_EQ(CountNamed("Confetti"), 0u);

    FakeSettings settings;
    FakeSettings::Install(&settings);
    auto palette = std::make_shared<Palette>();
    // The palette gives Confetti a template with a different name, so the counts below tell which
    // of the two was used.
    palette->particleTemplateConfigs = {{Particles::Confetti, Effect("NightConfetti")}};
    PaletteManager* palettes = Add<PaletteManager>("Palettes");
    palettes->overridePalette = palette;
    palettes->Init();
    pm->PlayParticle(Particles::Confetti, {0, 0, 0});
    pm->PlayParticle(Particles::CoinCollection, {0, 0, 0});  // the palette lists none
    EXPECT_EQ(CountNamed("NightConfetti"), 1u);
    EXPECT_EQ(CountNamed("Confetti"), 0u);
}

TEST_F(EffectsTest, ADelayedEffectWaitsInGameTime) {
    ParticleManager* pm = MakeParticles({{Particles::Confetti, Effect("Confetti"), {0, 0, 0}, false}});
    pm->PlayParticleAfter(Particles::Confetti, {4, 0, 0}, 1.0f);
    Frames(9);  // 0.9 s
    EXPECT_EQ(CountNamed("Confetti"), 0u);
    engine.time().timeScale = 0;
    // At 0.1 s a frame, twenty frames would be 2 s, well past the delay, but a time scale of 0
    // adds none of it to game time.
    Frames(20);
    EXPECT_EQ(CountNamed("Confetti"), 0u) << "stopped game time holds it";
    engine.time().timeScale = 1;
    // Game time goes from 0.9 s to 1.1 s. A single frame would end right at the 1 s delay, where
    // float rounding could decide the result.
    Frames(2);
    ASSERT_EQ(CountNamed("Confetti"), 1u);
    eng::Object* fx = Copy("Confetti");
    ExpectNear(fx->transform().position(), {4, 0, 0}, "delayed");
    EXPECT_NEAR(fx->transform().eulerAngles().y, 90, 1e-3) << "no rotation given";
}

TEST_F(EffectsTest, AListedIdentifierTwiceIsLoggedAndTheFirstEntryKept) {
    ParticleManager* pm = MakeParticles({{Particles::Confetti, Effect("Confetti"), {0, 1, 0}, false},
                                         {Particles::Confetti, Effect("NightConfetti"), {0, 9, 0}, false}});
    // The message was logged while MakeParticles activated the manager, before any effect was
    // played.
    EXPECT_EQ(log.CountContaining("particlesConfiguration lists Confetti more than once"), 1u);
    ASSERT_NE(pm->ConfigOf(Particles::Confetti), nullptr);
    // The offsets 1 and 9 tell the entries apart: a 9 here would mean that the second had replaced
    // the first.
    EXPECT_EQ(pm->ConfigOf(Particles::Confetti)->positionOffset.y, 1);
}

TEST_F(EffectsTest, SoundsPlayAsOneShotsThenSetTheSourcesLoopFlag) {
    auto blast = eng::AudioClip::Tone("BotBlast", 440, 0.5f);
    auto drone = eng::AudioClip::Tone("DroneSound", 220, 0.5f);
    SoundManager* sm = MakeSounds({{Sounds::BotBlast, blast}, {Sounds::DroneSound, drone}});
    FakeSettings settings;
    FakeSettings::Install(&settings);

    sm->PlayAudio(Sounds::DroneSound, true);
    EXPECT_TRUE(source->loop()) << "the flag concerns the source's own clip";
    sm->PlayAudio(Sounds::BotBlast, false);
    sm->PlayAudio(Sounds::BotBlast, false);
    EXPECT_FALSE(source->loop());
    ASSERT_EQ(mixer.Records().size(), 3u);
    // This covers the first record too, which came from a call with loop = true: that argument
    // reaches the source's flag but not the one-shot.
    for (const eng::PlayRecord& r : mixer.Records()) {
        EXPECT_TRUE(r.oneShot) << r.clipName;
        EXPECT_FALSE(r.loop) << r.clipName << ": a one-shot never loops";
    }
    EXPECT_EQ(mixer.Records()[0].clipName, "DroneSound");
    // No frame has passed since the three calls, so all of them still sound, including the same
    // clip played twice.
    EXPECT_EQ(mixer.PlayingCount(), 3u) << "one-shots overlap";

    // Sound switched off, sounds disabled on the manager, or no clip: nothing,
    // and the loop flag is left as it was.
    mixer.ClearRecords();
    // The installed object is changed in place, so PlayAudio has to read the switch on each call
    // for this to take effect.
    settings.sound = false;
    sm->PlayAudio(Sounds::DroneSound, true);
    // Back on, so that the next call is silenced by the missing CarSound entry alone.
    settings.sound = true;
    sm->PlayAudio(Sounds::CarSound, true);
    sm->m_DisableSound = true;
    sm->PlayAudio(Sounds::DroneSound, true);
    EXPECT_TRUE(mixer.Records().empty());
    // All three silent calls passed loop = true while the flag was false from the last blast, so
    // it would be true now if any of them had reached the loop step.
    EXPECT_FALSE(source->loop());
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(EffectsTest, WithoutTheCrowdModesManagerTheStoredSoundSwitchDecides) {
    auto blast = eng::AudioClip::Tone("BotBlast", 440, 0.5f);
    SoundManager* sm = MakeSounds({{Sounds::BotBlast, blast}});
    // No FakeSettings is installed in this test. The value is set without a Save and changed again
    // below for the same manager, so it has to be read at each play.
    eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CAN_PLAY_SOUND, 0);
    sm->PlayAudio(Sounds::BotBlast, false);
    EXPECT_TRUE(mixer.Records().empty());
    eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CAN_PLAY_SOUND, 1);
    sm->PlayAudio(Sounds::BotBlast, false);
    EXPECT_EQ(mixer.Records().size(), 1u);
}

TEST_F(EffectsTest, ManagersAreMadeWhenAbsentAndTheFirstOnesConfigurationIsKept) {
    auto blast = eng::AudioClip::Tone("BotBlast", 440, 0.5f);
    auto other = eng::AudioClip::Tone("Other", 220, 0.5f);
    Scenes({{"Level",
             [&](eng::Scene& s) {
                 eng::Object* o = engine.CreateObjectIn(s, "Sounds");
                 o->AddComponent<eng::AudioSource>()->SetPlayOnAwake(false);
                 // Unlike in MakeSounds, the object is not switched off first. The record checked
                 // at the end appears only if the manager reads its list after this build function
                 // has filled it.
                 o->AddComponent<SoundManager>()->audioConfiguration = {{Sounds::BotBlast, blast}};
             }},
            {"Next",
             [&](eng::Scene& s) {
                 eng::Object* o = engine.CreateObjectIn(s, "Sounds");
                 o->AddComponent<eng::AudioSource>()->SetPlayOnAwake(false);
                 // The same identifier gets another clip here, so the clip name recorded at the
                 // end tells whose configuration survived.
                 o->AddComponent<SoundManager>()->audioConfiguration = {{Sounds::BotBlast, other}};
             }},
            {"Empty", [](eng::Scene&) {}}});
    // A scene without a particle manager gets an empty one, kept across loads.
    ASSERT_TRUE(engine.LoadSceneNow(2));
    // The loaded scene is empty, so this call has to make the manager itself.
    ParticleManager* created = ParticleManager::Instance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->gameObject().name(), "ParticleManager");
    created->PlayParticle(Particles::Confetti, {0, 0, 0});
    // Zero roots shows two things: the unconfigured manager played nothing, and its own object is
    // not among the active scene's roots.
    EXPECT_EQ(engine.activeScene().roots().size(), 0u);

    ASSERT_TRUE(engine.LoadSceneNow(0));
    // Kept as a Ref because the scene that made this manager is replaced by the next load.
    eng::Ref<SoundManager> first(SoundManager::Instance());
    ASSERT_TRUE(engine.LoadSceneNow(1));
    // The frame gives the second scene's own SoundManager time to go before the managers are
    // counted.
    Frames(1);
    EXPECT_EQ(SoundManager::Instance(), first.Get());
    EXPECT_EQ(ParticleManager::Instance(), created);
    first->PlayAudio(Sounds::BotBlast, false);
    ASSERT_EQ(mixer.Records().size(), 1u);
    EXPECT_EQ(mixer.Records()[0].clipName, "BotBlast");
    std::vector<SoundManager*> all;
    engine.FindObjectsOfType(all, true);
    // A count of one means the second scene's manager is really gone and not merely passed over by
    // Instance().
    EXPECT_EQ(all.size(), 1u);
}

}  // namespace
