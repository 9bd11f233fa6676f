// Call lists written as content: a scene file's EventCallManager names events,
// targets, exposed operations of the action behaviours and typed arguments;
// the bus's events run them. Also: every type content may name is known once
// the registration functions have run.
#include <string>
#include <vector>

#include "PresentationFixture.h"
#include "framework/events/EventManager.h"
#include "platform/content/Content.h"
#include "platform/core/TypeInfo.h"
#include "presentation/ActionBehaviours.h"
#include "presentation/EventCallManager.h"

using Velta::Settings::Events;
using Velta::Tech::EventManager;

namespace {

// Two tests load a scene from the content folder, raise bus events and read the results from
// object state, the mixer's play records, the log and the number of root objects with a given
// name. The `speaker` and `sparks` pointers are null until LoadCallsScene has run, so a scene test
// calls it first. The third test loads no scene: it looks up registered types by name and
// validates the content folders on disk.
class CallListTest : public PresentationTest {
protected:
    void LoadCallsScene() {
        ASSERT_TRUE(eng::content::Install(engine, PresentationDataDir()));
        ASSERT_TRUE(engine.LoadSceneNow(0));
        ASSERT_EQ(Errors(), 0u) << "the scene file reads clean";
        speaker = engine.Find("Speaker")->GetComponent<eng::AudioSource>();
        // The clip is set here, after the load, so the name "Horn" in a mixer record shows that
        // this source was the one played.
        speaker->SetClip(eng::AudioClip::Tone("Horn", 330, 2.0f));
        sparks = engine.Find("Sparks")->GetComponent<eng::ParticleSystem>();
    }
    eng::AudioSource* speaker = nullptr;
    eng::ParticleSystem* sparks = nullptr;
};

TEST_F(CallListTest, EntriesFromASceneFileRunTheActionBehavioursWithTheirArguments) {
    LoadCallsScene();
    EventCallManager* calls = EventCallManager::Instance();
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls->EntryCount("OnGameOver"), 6u);
    EXPECT_EQ(calls->EntryCount("OnBotDead"), 3u);
    eng::Object* door = engine.Find("Door");
    eng::Object* lamp = engine.Find("Lamp");

    // No frame is stepped between the raise and the checks, so the entries have to run inside
    // TriggerEvent itself.
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_TRUE(sparks->isPlaying());
    EXPECT_FALSE(door->activeSelf());
    EXPECT_FALSE(lamp->activeSelf());
    EXPECT_TRUE(speaker->isPlaying());
    ASSERT_EQ(mixer.Records().size(), 1u);
    EXPECT_EQ(mixer.Records()[0].clipName, "Horn");
    EXPECT_FALSE(mixer.Records()[0].oneShot) << "the source's own clip";
    EXPECT_TRUE(log.Contains("game over heard"));

    eng::Object* confetti = engine.Find("Confetti");
    ASSERT_NE(confetti, nullptr);
    // CountNamed, used further down, looks at root objects only, so a copy with a parent would be
    // missed there.
    EXPECT_EQ(confetti->transform().parent(), nullptr);
    EXPECT_NEAR(confetti->transform().position().z, 3, 1e-4);
    EXPECT_NEAR(confetti->transform().eulerAngles().y, 180, 1e-3);
    eng::Object* once = engine.Find("NightConfetti");
    ASSERT_NE(once, nullptr);
    EXPECT_NEAR(once->transform().position().y, 1, 1e-4) << "position + delta";
    EXPECT_NEAR(once->transform().position().z, 5, 1e-4);
    EXPECT_TRUE(once->GetComponent<eng::ParticleSystem>()->isPlaying());

    // Raised again: instantiate makes another copy, InstantiateAndPlayOnce none.
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_EQ(CountNamed("Confetti"), 2u);
    EXPECT_EQ(CountNamed("NightConfetti"), 1u);

    // OnBotDead: stop the sparks, switch the objects back on; the last entry
    // names an operation no behaviour exposes and calls nothing.
    log.Clear();
    // The event carries an empty object reference, and the entries run all the same.
    EventManager::TriggerEvent(Events::OnBotDead, std::any(eng::Ref<eng::Object>()));
    EXPECT_FALSE(sparks->isEmitting());
    EXPECT_TRUE(door->activeSelf());
    EXPECT_TRUE(lamp->activeSelf());
    // The log was cleared just before the raise, so the single error belongs to the Destroy entry
    // and the other two entries logged none.
    EXPECT_EQ(Errors(), 1u);
    EXPECT_TRUE(log.Contains("call entry for \"OnBotDead\" (?.Destroy): no exposed operation of that name on 'Actions'"));
    EXPECT_NE(engine.Find("Actions"), nullptr);
    // A destroy put off until the end of the frame would get past the check above, so the object
    // is looked up again one frame later.
    Frames(1);
    EXPECT_NE(engine.Find("Actions"), nullptr);
}

TEST_F(CallListTest, DisablingAndEnablingTheManagerRegistersItsEntriesAgain) {
    LoadCallsScene();
    eng::Object* callsObject = engine.Find("Calls");
    callsObject->SetActive(false);
    callsObject->SetActive(true);
    // Disabling leaves the entries filed, and enabling files the scene's six again: 6 + 6 = 12.
    EXPECT_EQ(EventCallManager::Instance()->EntryCount("OnGameOver"), 12u);
    // The payload is false here and true in the first test; the entries run either way.
    EventManager::TriggerEvent(Events::OnGameOver, std::any(false));
    EXPECT_EQ(CountNamed("Confetti"), 2u) << "each entry runs twice per event";
    EXPECT_EQ(log.CountContaining("game over heard"), 2u);
}

TEST_F(CallListTest, EveryTypeContentMayNameIsKnownAfterRegistration) {
    // Content refers to types by these strings, so a class renamed in code must still be
    // registered under the name listed here.
    const char* components[] = {
        "EventManager",   "PaletteManager",        "GameSDKInitialize",   "ParticleManager",
        "SoundManager",   "EventCallManager",      "ParticleEffectManager", "InstantiateTemplate",
        "EnableDisableBatch", "AudioPlayer",       "Logger",              "IRigidBod",
        "OnEnableAttachEvents", "ParticleSystem", "AudioSource",
    };
    for (const char* name : components) {
        const eng::TypeInfo* t = eng::TypeInfo::Find(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_NE(t->create, nullptr) << name << " can be made by content";
    }
    for (const char* name : {"Palette", "PaletteSettings", "Material", "Texture", "AudioClip", "Template"})
        EXPECT_NE(eng::AssetType::Find(name), nullptr) << name;

    // The operations call lists may reach, by the names content uses.
    const std::pair<const char*, const char*> ops[] = {
        {"ParticleEffectManager", "Play"}, {"ParticleEffectManager", "Stop"},
        {"ParticleEffectManager", "InstantiateAndPlayOnce"}, {"InstantiateTemplate", "instantiate"},
        {"EnableDisableBatch", "enableBatch"}, {"EnableDisableBatch", "disableBatch"},
        {"AudioPlayer", "Play"}, {"Logger", "log"},
    };
    // Find's result is used without a null check because each type in `ops` also stands in
    // `components`, where a missing one has already ended the test. A type added to `ops` belongs
    // in that list too.
    for (const auto& [type, op] : ops) EXPECT_NE(eng::TypeInfo::Find(type)->FindOp(op), nullptr) << type << "." << op;

    // Both content folders of these tests read clean, but for the entry put
    // there on purpose to show that an operation nothing exposes calls nothing:
    // the validator names it.
    for (const std::filesystem::path& dir : {DataDir(), PresentationDataDir()}) {
        eng::content::ValidationReport report = eng::content::Validate({}, dir);
        // An empty or misplaced folder would also give a report without faults, so the validator
        // must have read at least one file.
        EXPECT_GT(report.filesChecked, 0u);
        if (dir == DataDir()) {
            EXPECT_TRUE(report.faults.empty()) << eng::content::FormatReport(report);
            continue;
        }
        // This has to be an ASSERT: the lines below read faults[0], which does not exist in an
        // empty list.
        ASSERT_EQ(report.faults.size(), 1u) << eng::content::FormatReport(report);
        EXPECT_EQ(report.faults[0].file, "scenes/Calls.json");
        // Indexes in the pointer count from zero, so List/8 is the ninth entry, in line with the
        // six and three entries counted in the first test. It is the same entry that logs the
        // Destroy error there when the event is raised.
        EXPECT_EQ(report.faults[0].pointer, "/objects/6/components/0/fields/events/List/8/mOperation");
        EXPECT_EQ(report.faults[0].message, "no component of \"Actions\" takes \"Destroy\" by name");
    }
}

}  // namespace
