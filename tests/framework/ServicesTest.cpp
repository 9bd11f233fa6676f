// Level progression and app events as the outside services receive them, and
// the SDK start-up behaviour: activation, resume, and the hide callback's
// hold on game time.
#include <string>
#include <vector>

#include "Fixture.h"
#include "framework/game/GameSDKInitialize.h"
#include "framework/game/Helper.h"
#include "framework/game/StatsPublisher.h"

using Velta::Tech::StatsPublisher;

namespace {

class ServicesTest : public FrameworkTest {};

TEST_F(ServicesTest, EachLevelEventSendsOneProgressionAndOneAppEventWithExactNamesAndParameters) {
    // One row holds the function to call, what to pass it, and what both services should receive.
    // Holding the three publishers as plain function pointers lets one loop check them all.
    struct Case {
        const char* name;
        void (*publish)(int32_t, const std::string&);
        int32_t level;
        std::string levelName, status, appEvent;
        nlohmann::json params;
    };
    const Case cases[] = {
        {"start", &StatsPublisher::LevelStart, 7, "Level-7", "start", "fb_mobile_content_view", {{"LevelId", "Level-7"}}},
        {"success", &StatsPublisher::LevelSuccess, 12, "Level-12", "complete", "fb_mobile_level_achieved",
         {{"Level", "Level-12"}, {"Success", 1}}},
        {"fail", &StatsPublisher::LevelFail, 3, "Level-3", "fail", "fb_mobile_level_achieved",
         {{"Level", "Level-3"}, {"Success", 0}}},
    };
    for (const Case& c : cases) {
        // Closing the outbox empties what was sent so far, so the count of two below covers this
        // row alone.
        eng::Outbox::Close();
        // The second argument is only the prefix. The publisher joins it to the number with a
        // dash, so 12 and "Level" become "Level-12".
        c.publish(c.level, "Level");
        const auto& sent = eng::Outbox::SentThisRun();
        // This has to stop the test, because the checks below index entries 0 and 1 directly.
        ASSERT_EQ(sent.size(), 2u) << c.name;
        EXPECT_EQ(sent[0].service, "analytics") << c.name;
        EXPECT_EQ(sent[0].name, c.levelName) << c.name;
        EXPECT_EQ(sent[0].params, (nlohmann::json{{"status", c.status}})) << c.name;
        EXPECT_EQ(sent[1].service, "app-events") << c.name;
        EXPECT_EQ(sent[1].name, c.appEvent) << c.name;
        EXPECT_EQ(sent[1].params, c.params) << c.name;
        // JSON objects keep their keys sorted, so the first expected key is the one that carries
        // the level: "LevelId" for a start, and "Level" (before "Success") for the other two.
        EXPECT_TRUE(sent[1].params.at(c.params.begin().key()).is_string()) << c.name << ": the level is text";
    }
    // "Success" is an integer, not a boolean or text.
    EXPECT_TRUE(eng::Outbox::SentThisRun()[1].params["Success"].is_number_integer());
    EXPECT_EQ(StatsPublisher::LevelName(7, "Level"), "Level-7");
    EXPECT_EQ(StatsPublisher::LEVEL_START, "LevelStart");
    EXPECT_EQ(StatsPublisher::LEVEL_COMPLETE, "LevelComplete");
    EXPECT_EQ(StatsPublisher::LEVEL_FAIL, "LevelFail");
}

TEST_F(ServicesTest, TheSdkStartsWhenCreatedAndAnalyticsBeforeTheFirstFrame) {
    EXPECT_FALSE(eng::AppEvents::IsInitialized());
    // No frame has run between this line and the checks after it, so the app-events side must
    // start while the component is being added.
    Add<GameSDKInitialize>("SDK");
    EXPECT_TRUE(eng::AppEvents::IsInitialized());
    EXPECT_EQ(eng::AppEvents::ActivationCount(), 1);
    EXPECT_EQ(SentNames(), std::vector<std::string>{"app-events:fb_mobile_activate_app"});
    EXPECT_TRUE(eng::Outbox::SentThisRun()[0].params.empty());
    // Analytics starts later than app events: it is still off after creation and is on once a
    // single frame has run.
    EXPECT_FALSE(eng::Analytics::IsInitialized());
    Frames(1);
    EXPECT_TRUE(eng::Analytics::IsInitialized());

    // The next scene's copy finds the SDK ready: activation and one event again.
    Add<GameSDKInitialize>("SDK-2");
    // The count goes from 1 to 2 and the outbox from one event to two, so a second copy repeats
    // the activation even though nothing needs initialising.
    EXPECT_EQ(eng::AppEvents::ActivationCount(), 2);
    EXPECT_EQ(SentNames().size(), 2u);
}

TEST_F(ServicesTest, AnSdkThatDidNotStartIsOnlyLogged) {
    GameSDKInitialize* sdk = Add<GameSDKInitialize>("SDK");
    // The normal start above already sent its activation event. Emptying the outbox here lets the
    // later check speak only for the callback.
    eng::Outbox::Close();
    // The reset clears the initialised state and puts the activation count back to zero, which is
    // why 0 is expected after the callback.
    eng::AppEvents::ResetForTests();
    log.Clear();
    sdk->InitCallback();  // the SDK reports back without being ready
    EXPECT_EQ(eng::AppEvents::ActivationCount(), 0);
    EXPECT_TRUE(eng::Outbox::SentThisRun().empty());
    // Exactly one entry at message level means that a failed start is neither silent nor counted
    // as an error.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].level, eng::LogLevel::Message);
}

TEST_F(ServicesTest, PausingSendsNothingAndResumingOnlyReportsActivation) {
    Add<GameSDKInitialize>("SDK");
    // The start has already sent its event. Comparing with this size later shows that neither
    // pausing nor resuming adds to the outbox, although the activation count does move.
    const size_t sent = eng::Outbox::SentThisRun().size();
    engine.ApplicationPause(true);
    EXPECT_EQ(eng::AppEvents::ActivationCount(), 1);
    engine.ApplicationPause(false);
    EXPECT_EQ(eng::AppEvents::ActivationCount(), 2);
    EXPECT_EQ(eng::Outbox::SentThisRun().size(), sent);

    // Resuming with the SDK not initialised starts it again, activation only.
    eng::AppEvents::ResetForTests();
    // The count restarted from zero with the reset, so the 1 expected below comes from this resume
    // alone.
    engine.ApplicationPause(false);
    EXPECT_TRUE(eng::AppEvents::IsInitialized());
    EXPECT_EQ(eng::AppEvents::ActivationCount(), 1);
    EXPECT_EQ(eng::Outbox::SentThisRun().size(), sent);
}

TEST_F(ServicesTest, WhileTheSdkCoversTheGameGameTimeStands) {
    Add<GameSDKInitialize>("SDK");
    Frames(1);
    const double before = engine.time().time;
    // The argument says whether the game is visible: false stops game time and true lets it run
    // again. The scale is checked before any frame, so the callback must set it at once.
    eng::AppEvents::SimulateHide(false);
    EXPECT_EQ(engine.time().timeScale, 0.0f);
    // At a time scale of zero these frames add nothing, which is why the time can be compared for
    // exact equality.
    Frames(5);
    EXPECT_EQ(engine.time().time, before);
    eng::AppEvents::SimulateHide(true);
    EXPECT_EQ(engine.time().timeScale, 1.0f);
    Frames(1);
    EXPECT_GT(engine.time().time, before);

    // The callback outlives the behaviour's scene: it still sets the time scale
    // and touches nothing that is gone.
    engine.DestroyImmediate(engine.Find("SDK"));
    // The scale was back at 1 by now, so reading 0 afterwards proves that the callback still ran
    // with its object destroyed.
    eng::AppEvents::SimulateHide(false);
    EXPECT_EQ(engine.time().timeScale, 0.0f);
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(ServicesTest, HelpersMapAnglesAndParseVectors) {
    using Velta::Tech::Helper;
    // Only angles above 180 are moved, by taking off a full turn: 270 becomes -90 and 181 becomes
    // -179. 180 itself stays positive, and a negative input such as -30 passes through unchanged.
    const std::pair<float, float> angles[] = {{270, -90}, {180, 180}, {181, -179}, {0, 0}, {90, 90}, {360, 0}, {-30, -30}};
    for (const auto& [in, out] : angles) EXPECT_FLOAT_EQ(Helper::SignedAngle(in), out) << in;

    struct Case {
        const char* text;
        eng::Vector3 expected;
        size_t errors;
    };
    // Brackets and spaces are optional. A component that is missing or unreadable becomes 0 and
    // logs one error, while the others keep their values: "(4,5)" gives (4, 5, 0) with one error.
    // A fourth number is ignored without an error.
    const Case cases[] = {
        {"(1.5,2,-3)", {1.5f, 2, -3}, 0},  {"1.5,2,-3", {1.5f, 2, -3}, 0}, {"(1.5, 2, -3)", {1.5f, 2, -3}, 0},
        {"(4,5)", {4, 5, 0}, 1},           {"x,2,3", {0, 2, 3}, 1},       {"", {0, 0, 0}, 3},
        {"1,2,3,4", {1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        // Errors are counted from the log, so it must be emptied for each row or the counts would
        // add up.
        log.Clear();
        const eng::Vector3 v = Helper::StringToVector3(c.text);
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.text;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.text;
        EXPECT_FLOAT_EQ(v.z, c.expected.z) << c.text;
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }

    log.Clear();
    Velta::Tech::Logger::Log();
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text, "Test");
    EXPECT_EQ(log.Entries()[0].level, eng::LogLevel::Message);
}

}  // namespace
