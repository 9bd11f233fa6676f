// What the player sees around the crowd: the marker's pace and swerve, the
// camera rig, the progress bar and labels, and the settings and scene buttons.
#include <gtest/gtest.h>

#include <type_traits>

#include "modes/crowd/CameraTarget.h"
#include "modes/crowd/HudLabels.h"
#include "modes/crowd/SceneButtons.h"
#include "modes/crowd/SettingsToggles.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/ui/Graphic.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

// The swerve follows the finger's movement within a frame, not its position. 300 pixels in a 1/60
// s frame would be a large jump, but the cap of 200 units a second lets through only 200 / 60,
// about 3.33 units, and the rest is dropped, not queued.
TEST_F(CrowdTest, MarkerSwerveIsLimitedPerFrameAndStopsWithAStillFinger) {
    Load();
    h.flow->HandleGameStart();
    Run(5);
    eng::spline::SplineFollower& f = *h.marker->Follower();
    // The touch gets a frame of its own before it moves, so the zero offset below shows that
    // putting the finger down at (100, 100) does not itself swerve the marker.
    Press({100, 100});
    Run(1);
    EXPECT_FLOAT_EQ(f.motionOffset().x, 0.0f);
    MoveFinger({400, 100});  // 300 pixels in one frame
    Run(1);
    EXPECT_NEAR(f.motionOffset().x, 200.0f / 60.0f, 1e-3f) << "at most 200 units a second";
    Run(3);
    EXPECT_NEAR(f.motionOffset().x, 200.0f / 60.0f, 1e-3f) << "a still finger does not carry the rest over";
    Release();
    Run(1);
    // Another 300 pixels, but after the release: the offset has to stay at the 3.33 reached
    // before.
    MoveFinger({700, 100});
    Run(1);
    EXPECT_NEAR(f.motionOffset().x, 200.0f / 60.0f, 1e-3f) << "no finger, no swerve";
}

// Accelerate and Decelerate are called directly between frames, so they work with the delta time
// of the last frame run. Each eases the current speed towards its bound, 200 or 0 here, by a
// factor of 50 times that delta, capped at 1.
TEST_F(CrowdTest, MarkerPacesBySlowingDownAheadAndSpeedingUpBehind) {
    Load();
    TestMarker& m = *h.marker.Get();
    eng::spline::SplineFollower& f = *m.Follower();
    // 60 frames a second: the easing factor is 50/60 of the way to the bound.
    f.SetFollowSpeed(100);
    // The factor is 50/60, so 100 falls to about 16.67 here, and rises to about 183.33 in the
    // acceleration below.
    m.Decelerate();
    EXPECT_NEAR(f.followSpeed(), 100.0f * (1 - 50.0f / 60.0f), 1e-3f);
    // The easing starts from whatever the speed is now, so it is put back to 100 before the next
    // call.
    f.SetFollowSpeed(100);
    m.Accelerate();
    EXPECT_NEAR(f.followSpeed(), 100.0f + 100.0f * 50.0f / 60.0f, 1e-3f);
    // At 20 frames a second or fewer the factor saturates at the bound.
    Run(1, 0.05f);
    // 50 * 0.05 is 2.5. Without the cap the speed would overshoot to 350 instead of stopping at
    // 200.
    f.SetFollowSpeed(100);
    m.Accelerate();
    EXPECT_FLOAT_EQ(f.followSpeed(), 200.0f);
    m.Decelerate();
    EXPECT_FLOAT_EQ(f.followSpeed(), 0.0f);
    // A point beside the track reads as the nearest point of the spline.
    EXPECT_NEAR(m.GetPercentInSpline({50, 3, 100}), 0.25, 1e-6);
}

// The marker starts at 60 on a 100-unit platform, so the end of the first spline is near. There is
// no finish line, which lets the run go on past the last spline.
TEST_F(CrowdTest, MarkerTakesUpEachSplineOnceAfterTheEndOfThePrevious) {
    Options o;
    o.platformLength = 100;
    o.markerStartZ = 60;
    o.withFinishLine = false;
    Load(o);
    SGameController& gm = *h.gm.Get();
    TestMarker& m = *h.marker.Get();
    EXPECT_EQ(m.CurrentSpline(), gm.Splines()[0].Get());
    h.flow->HandleGameStart();
    // The index moves on first and the spline follows one update later, so the run must stop in
    // the very frame the index changes for the next check to see the old spline.
    ASSERT_TRUE(RunUntil([&] { return m.PlatformIndex() == 1; }, 600));
    EXPECT_EQ(m.CurrentSpline(), gm.Splines()[0].Get()) << "the change waits for the next update";
    Run(1);
    EXPECT_EQ(m.CurrentSpline(), gm.Splines()[1].Get());
    // The follower's percent starts again near the beginning of the new spline; carrying over the
    // old value would leave it close to 1.
    EXPECT_LT(m.Follower()->GetPercent(), 0.2);
    ASSERT_TRUE(RunUntil([&] { return m.PlatformIndex() == 2; }, 900));
    // A spline change needs one update after the index moves, so two frames are enough for a wrong
    // one to show.
    Run(2);
    EXPECT_EQ(m.PlatformIndex(), 2);
    EXPECT_EQ(m.CurrentSpline(), gm.Splines()[1].Get()) << "past the last spline nothing changes";
}

// The rig is placed relative to the marker before its first frame, and its starting x is kept for
// comparison. The finger then both swerves the marker and makes the crowd stack, so one press
// drives the side, height and zoom checks.
TEST_F(CrowdTest, CameraRigKeepsItsSideAndZoomsWithTheTowerBooksAtALimitedRate) {
    Load();
    eng::Object* rig = engine.CreateObject("Rig");
    rig->transform().SetPosition(h.marker->transform().position() + Vector3(0, 300, -400));
    rig->AddComponent<eng::VirtualCamera>();
    auto* framing = rig->AddComponent<eng::FramingTransposer>();
    auto* cam = rig->AddComponent<CameraTarget>();
    crowd_scene::Set(*cam, "m_CrowdController", crowd_scene::H(h.crowd.Get()));
    crowd_scene::Set(*cam, "m_VirtualCamera", crowd_scene::H(rig->GetComponent<eng::VirtualCamera>()));
    const float startX = rig->transform().position().x;
    Run(1);
    EXPECT_FLOAT_EQ(cam->CurrentCameraDistance(), 600.0f);
    h.flow->HandleGameStart();

    Press();
    Run(1);
    MoveFinger({600, 100});
    Run(30);
    // Without a real swerve of the marker, the check that the rig keeps its x would prove nothing.
    EXPECT_NE(h.marker->Follower()->motionOffset().x, 0.0f);
    EXPECT_FLOAT_EQ(rig->transform().position().x, startX) << "the rig does not swerve with the marker";
    EXPECT_NEAR(rig->transform().position().y, 300.0f, 1e-3f) << "and holds its height";
    EXPECT_GE(cam->TargetCameraDistance(), 610.0f);
    // 31 frames have run since the press, so the zoom may have covered at most 10 * 31 / 60, about
    // 5.17 units, while its goal is already 10 or more away.
    EXPECT_LE(cam->CurrentCameraDistance(), 600.0f + 10.0f * 31.0f / 60.0f + 1e-3f) << "10 units a second";
    EXPECT_FLOAT_EQ(framing->m_CameraDistance, cam->CurrentCameraDistance());

    // A tall tower's goal is clamped at the maximum.
    FollowerBot* any = LiveBots().front();
    while (crowd().BotCountInStack() < 25) crowd().GetMovePositionForBot(any);
    Run(1);
    EXPECT_FLOAT_EQ(cam->TargetCameraDistance(), 800.0f);

    // Frozen time: neither the rig nor the zoom moves.
    eng::Time::SetTimeScale(0);
    const Vector3 at = rig->transform().position();
    const float d = cam->CurrentCameraDistance();
    Run(30);
    EXPECT_EQ(rig->transform().position(), at);
    EXPECT_FLOAT_EQ(cam->CurrentCameraDistance(), d);
    // The time scale is static, not part of the scene, so it is put back to 1 before the test
    // ends.
    eng::Time::SetTimeScale(1);
}

TEST_F(CrowdTest, ProgressBarStepsTenUnitsAFrameAndLabelsShowTheNumbers) {
    Load({}, 12);
    eng::Object* barObj = engine.CreateObject("Bar");
    auto* widget = barObj->AddComponent<eng::ProgressBar>();
    auto* bar = barObj->AddComponent<LevelProgressBar>();
    crowd_scene::Set(*bar, "progressBarObj", crowd_scene::H(barObj));
    Run(1);
    // The widget shows a percentage: 10 of 200 is 5, and the full 50 of 200 is 25.
    bar->SetDenominator(200);
    bar->SetNumerator(50);
    Run(1);
    EXPECT_FLOAT_EQ(bar->Numerator(), 10.0f);
    EXPECT_FLOAT_EQ(widget->Value(), 5.0f);
    // Four more steps reach 50; the other frames show that the bar stops there.
    Run(10);
    EXPECT_FLOAT_EQ(bar->Numerator(), 50.0f);
    EXPECT_FLOAT_EQ(widget->Value(), 25.0f);
    // The increment is added to the target, 50 + 15, and the shown numerator catches up in later
    // frames.
    bar->IncrementNumeratorBy(15);
    EXPECT_FLOAT_EQ(bar->NumeratorTarget(), 65.0f);

    // The tag is a null pointer that is never read; only its type matters, as it names the label
    // component to add.
    auto label = [&](const char* text, auto* tag) {
        eng::Object* o = engine.CreateObject("Label");
        auto* t = o->AddComponent<eng::Text>();
        t->SetText(text);
        using Label = std::remove_pointer_t<decltype(tag)>;
        o->AddComponent<Label>();
        return t;
    };
    eng::Text* level = label("Level #", static_cast<CurrentLevelNumber*>(nullptr));
    eng::Text* next = label("#", static_cast<NextLevelNumber*>(nullptr));
    eng::Text* coins = label("", static_cast<CoinsCount*>(nullptr));
    Run(1);
    EXPECT_EQ(level->text(), "Level 12");
    EXPECT_EQ(next->text(), "13");
    EXPECT_EQ(coins->text(), std::to_string(h.gm->CoinCount()));
    h.gm->SetCoinCount(h.gm->CoinCount() + 3);
    // No frame runs between the change and this check, so the label has to be updated by the
    // change itself.
    EXPECT_EQ(coins->text(), std::to_string(h.gm->CoinCount())) << "kept current at once";

    struct Case {
        const char* text;
        int32_t number;
        const char* expected;
    };
    for (const Case& c : {Case{"Level #", 12, "Level 12"}, Case{"#", 13, "13"}, Case{"# of #", 2, "2 of 2"},
                          Case{"no mark", 5, "no mark"}})
        EXPECT_EQ(ReplaceHashWithNumber(c.text, c.number), c.expected) << c.text;
}

TEST_F(CrowdTest, SettingsSwitchesRoundTripAndThePanelClosesOnATouchOutside) {
    Load();
    // The order of the children matters: the switch shows child 0 when on and child 1 when off,
    // and the checks below read them by index.
    auto withPictures = [&](const char* name) {
        eng::Object* o = engine.CreateObject(name);
        engine.CreateObject("On", &o->transform());
        engine.CreateObject("Off", &o->transform());
        return o;
    };
    eng::Object* hapticObj = withPictures("Haptics");
    auto* haptics = hapticObj->AddComponent<HaptikController>();
    eng::Object* soundObj = withPictures("Sound");
    auto* sound = soundObj->AddComponent<VolumeController>();
    Run(1);
    EXPECT_TRUE(haptics->IsOn());
    EXPECT_TRUE(hapticObj->transform().GetChild(0)->gameObject().activeSelf());
    EXPECT_FALSE(hapticObj->transform().GetChild(1)->gameObject().activeSelf());
    haptics->toggle();
    EXPECT_FALSE(h.gm->CanPlayHaptik());
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CAN_PLAY_HAPTIC, -1), 0);
    EXPECT_TRUE(hapticObj->transform().GetChild(1)->gameObject().activeSelf());
    haptics->toggle();
    EXPECT_TRUE(h.gm->CanPlayHaptik());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CAN_PLAY_HAPTIC, -1), 1);
    EXPECT_TRUE(hapticObj->transform().GetChild(0)->gameObject().activeSelf());
    sound->Toggle();
    EXPECT_FALSE(h.gm->CanPlaySound());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CAN_PLAY_SOUND, -1), 0);

    // The handler sits on the panel and hides only the content child, so the panel itself stays
    // active while closed.
    eng::Object* panel = engine.CreateObject("Panel");
    eng::Object* content = engine.CreateObject("Content", &panel->transform());
    auto* settings = panel->AddComponent<SettingsHandler>();
    EXPECT_FALSE(content->activeSelf()) << "starts closed";
    Press();
    Run(1);
    Release();
    Run(1);
    EXPECT_FALSE(settings->IsOpen()) << "a touch while closed does nothing";
    settings->OnClick();
    EXPECT_TRUE(content->activeSelf());
    Press();
    Run(1);
    Release();
    Run(1);
    EXPECT_FALSE(settings->IsOpen()) << "a touch outside the interface closes it";
    EXPECT_FALSE(content->activeSelf());
}

// The scene is installed without the fixture's usual Load, so that the run begins in scene 0, the
// splash. At 60 frames a second half a second is 30 frames: 29 must not be enough, and 32 leave
// room for rounding and for the load itself.
TEST_F(CrowdTest, SplashLoadsTheNextSceneAfterHalfASecondOfGameTime) {
    Options o;
    crowd_scene::Install(engine, o, h);
    engine.LoadSceneNow(0);
    engine.CreateObject("Splash")->AddComponent<SplashFade>();
    Run(29);
    EXPECT_EQ(engine.activeScene().name(), "Splash");
    Run(3);
    EXPECT_EQ(engine.activeScene().name(), "Crowd");
    EXPECT_EQ(h.gm->BuildCount(), 1);
}

}  // namespace
}  // namespace crowd_test
