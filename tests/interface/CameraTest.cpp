/*
 * Checks which virtual camera is live, how the brain carries the real camera to it, which camera
 * counts as main, and how screen, world and clip space map onto each other. The selection tests
 * ask for the live camera directly, so a change shows without a frame being run. The brain tests
 * add a real camera and a target and then step frames, since the brain moves the camera as part of
 * a step. The mapping tests place the real camera by hand and use pixel numbers of the fixture's
 * 720x1280 screen.
 */
#include <string>
#include <vector>

#include "InterfaceFixture.h"
#include "platform/camera/Camera.h"
#include "platform/camera/CameraBrain.h"
#include "platform/camera/VirtualCamera.h"

namespace {

using eng::Vector2;
using eng::Vector3;

void ExpectNear(const Vector3& a, const Vector3& b, float eps, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Moves its rig one unit along +z in every LateUpdate, as the crowd camera does.
class LateRig : public eng::Behaviour {
    SR_COMPONENT(LateRig, eng::Behaviour)
public:
    void LateUpdate() override { transform().Translate({0, 0, 1}, eng::Space::World); }
};

class CameraTest : public sr_test::InterfaceTest {
protected:
    CameraTest() { eng::Cameras::Install(engine); }

    // The object is inactive while the component is added and its priority written, so the camera
    // enters the selection with its priority in place. With `active` true the activation happens
    // inside this call, which makes the order of calls decide ties between equal priorities.
    eng::VirtualCamera* MakeVcam(const std::string& name, int32_t priority, bool active = true) {
        eng::Object* o = Make(name);
        o->SetActive(false);
        auto* v = o->AddComponent<eng::VirtualCamera>();
        v->m_Priority = priority;
        o->SetActive(active);
        return v;
    }
    std::string LiveName() {
        eng::VirtualCamera* v = eng::VirtualCamera::Live(engine);
        return v ? v->gameObject().name() : "none";
    }
};

TEST_F(CameraTest, LiveCameraIsHighestPriorityThenMostRecentlyActivated) {
    eng::VirtualCamera* a = MakeVcam("A", 10);
    eng::VirtualCamera* b = MakeVcam("B", 10, false);
    eng::VirtualCamera* c = MakeVcam("C", 20, false);
    struct Step {
        const char* what;
        eng::VirtualCamera* cam;
        bool active;
        const char* live;
    };
    // Each step starts from the state the one before left, so the order matters. Switching B off
    // and on under C changes nothing visible at the time, but it makes B more recent than A, which
    // is why B and not A follows when C goes.
    const Step steps[] = {
        {"B activated after A, same priority", b, true, "B"},
        {"A re-activated: now the most recent", a, false, "B"},
        {"...and back on", a, true, "A"},
        {"C has the higher priority", c, true, "C"},
        {"B re-activated does not beat C", b, false, "C"},
        {"...", b, true, "C"},
        {"C off: falls back to the most recent of the rest", c, false, "B"},
        {"B off: A is left", b, false, "A"},
        {"A off: none", a, false, "none"},
    };
    // B and C were made inactive, so A is the only candidate here whatever their priorities.
    EXPECT_EQ(LiveName(), "A");
    for (const Step& s : steps) {
        s.cam->gameObject().SetActive(s.active);
        EXPECT_EQ(LiveName(), s.live) << s.what;
    }
    // Disabling the component alone also takes a camera out.
    a->gameObject().SetActive(true);
    a->SetEnabled(false);
    EXPECT_EQ(LiveName(), "none");
}

TEST_F(CameraTest, PriorityChangeTakesEffectAtOnceAndDestroyedCamerasDropOut) {
    eng::VirtualCamera* a = MakeVcam("A", 10);
    eng::VirtualCamera* b = MakeVcam("B", 5);
    EXPECT_EQ(LiveName(), "A");
    // 11 beats A's 10, and no frame runs before the check, so the new order must hold as soon as
    // the setter returns.
    b->SetPriority(11);
    EXPECT_EQ(LiveName(), "B");
    engine.Destroy(&b->gameObject());
    // Destroy takes effect at the end of a frame, so one has to pass before A can be expected
    // back.
    Frames(1);
    EXPECT_EQ(LiveName(), "A");
    EXPECT_TRUE(a->IsShown());
}

class BrainTest : public CameraTest {
protected:
    BrainTest() {
        eng::Object* o = Make("Main Camera");
        o->SetTag("MainCamera");
        cam = o->AddComponent<eng::Camera>();
        brain = o->AddComponent<eng::CameraBrain>();
        // No blend by default: a test sees the camera at its final place after a single frame. The
        // blend test sets its own duration.
        brain->m_DefaultBlend = 0;
        target = Make("Target");
        target->transform().SetPosition({5, 0, 100});
    }
    eng::Camera* cam;
    eng::CameraBrain* brain;
    eng::Object* target;
};

// The expected place is the target minus the view direction times the distance. Pitched 30 degrees
// down, forward is about (0, -0.5, 0.866), so 600 units back from (5, 0, 100) is about (5, 300,
// -419.6).
TEST_F(BrainTest, FramingKeepsTheCameraDistanceBehindTheFollowTarget) {
    eng::VirtualCamera* v = MakeVcam("Rig", 10);
    v->transform().SetEulerAngles({30, 0, 0});  // pitched down 30 degrees, looking along +z
    auto* framing = v->gameObject().AddComponent<eng::FramingTransposer>();
    framing->m_CameraDistance = 600;
    v->m_Lens.FieldOfView = 40;
    v->SetFollow(&target->transform());
    Frames(1);
    const Vector3 forward = v->transform().forward();
    ExpectNear(cam->transform().position(), Vector3(5, 0, 100) - forward * 600.0f, 1e-2f, "position");
    ExpectNear(cam->transform().forward(), forward, 1e-5f, "view direction");
    EXPECT_FLOAT_EQ(cam->fieldOfView, 40);

    // The crowd camera changes the distance every frame; the camera follows at once.
    framing->m_CameraDistance = 610;
    Frames(1);
    // One frame must cover the whole change from 600 to 610; any damping in the framing would
    // leave the camera short of it.
    EXPECT_NEAR(glm::length(cam->transform().position() - Vector3(5, 0, 100)), 610, 1e-2f);
}

// With no follow target the position stays that of the virtual camera, and only the direction is
// derived: (5, 0, 100) minus (0, 10, 0) gives (5, -10, 100) before normalizing.
TEST_F(BrainTest, LookAtTurnsTheViewAndNoFramingUsesTheVirtualCameraPlacement) {
    eng::VirtualCamera* v = MakeVcam("Victory", 10);
    v->transform().SetPosition({0, 10, 0});
    v->SetLookAt(&target->transform());
    Frames(1);
    ExpectNear(cam->transform().position(), Vector3(0, 10, 0), 1e-5f, "position");
    ExpectNear(cam->transform().forward(), glm::normalize(Vector3(5, -10, 100)), 1e-5f, "looks at the target");
}

// The rig is at z = 3 after three LateUpdates. A brain that ran before them would lag one frame
// behind and leave the camera at 2.
TEST_F(BrainTest, BrainPlacesTheCameraAfterLateUpdateMovesInTheSameFrame) {
    eng::VirtualCamera* v = MakeVcam("Rig", 10);
    v->gameObject().AddComponent<LateRig>();
    Frames(3);
    EXPECT_NEAR(cam->transform().position().z, 3, 1e-5f);
}

// With a 1 s blend and 0.25 s frames, B's first frame shows progress 0, two more reach 0.5 and x =
// 50, and the last two reach 1 and x = 100. The first camera cuts in despite the blend time, as
// there is no earlier one to blend from.
TEST_F(BrainTest, SwitchingBlendsOverTheDefaultBlendInScaledTime) {
    brain->m_DefaultBlend = 1;
    eng::VirtualCamera* a = MakeVcam("A", 10);
    a->transform().SetPosition({0, 0, 0});
    Frames(1, 0.25f);  // the first camera cuts in
    EXPECT_EQ(cam->transform().position(), Vector3(0, 0, 0));
    eng::VirtualCamera* b = MakeVcam("B", 20);
    b->transform().SetPosition({100, 0, 0});
    Frames(1, 0.25f);  // blend starts from where the camera is
    EXPECT_NEAR(cam->transform().position().x, 0, 1e-4f);
    EXPECT_TRUE(brain->IsBlending());
    Frames(2, 0.25f);  // half way: ease in and out is at one half
    EXPECT_NEAR(cam->transform().position().x, 50, 1e-3f);
    eng::Time::SetTimeScale(0);
    // The step still gets 0.25 s, but scaled time stands still. Counted in unscaled time, these
    // three frames would carry the blend past its end, to x = 100.
    Frames(3, 0.25f);  // frozen game: the blend waits
    EXPECT_NEAR(cam->transform().position().x, 50, 1e-3f);
    eng::Time::SetTimeScale(1);
    Frames(2, 0.25f);
    EXPECT_NEAR(cam->transform().position().x, 100, 1e-4f);
    EXPECT_FALSE(brain->IsBlending());
    EXPECT_EQ(brain->ActiveVirtualCamera(), b);
}

// Walks down the fallbacks: the tagged camera wins, an untagged one serves once the tagged object
// is inactive, and null is the answer when no enabled camera is left.
TEST_F(BrainTest, MainPrefersTheTaggedCameraOverEarlierOnes) {
    eng::Object* other = Make("Other");
    other->AddComponent<eng::Camera>();
    EXPECT_EQ(eng::Camera::main(), cam);
    cam->gameObject().SetActive(false);
    EXPECT_EQ(eng::Camera::main(), other->GetComponent<eng::Camera>());
    other->GetComponent<eng::Camera>()->SetEnabled(false);
    EXPECT_EQ(eng::Camera::main(), nullptr);
}

// The main camera is found from the live cameras when the answer is clear
// and by the walk in hierarchy order when several compete; after every change
// below both must name the same camera.
TEST_F(BrainTest, MainIsTheCameraTheHierarchyWalkWouldFind) {
    auto name = [](eng::Camera* c) { return c ? c->gameObject().name() : std::string("none"); };
    auto expectMain = [&](const std::string& want, const std::string& step) {
        EXPECT_EQ(name(eng::Camera::main()), want) << step;
        EXPECT_EQ(name(eng::Camera::FirstInHierarchy(engine)), want) << step << " (walk)";
    };
    {
        // The newest engine is the current one; this engine's tagged camera is not its.
        eng::Engine elsewhere;
        elsewhere.CreateObject("Foreign")->AddComponent<eng::Camera>();
        EXPECT_EQ(name(eng::Camera::main()), "Foreign") << "another engine";
        EXPECT_EQ(name(eng::Camera::FirstInHierarchy(elsewhere)), "Foreign") << "another engine (walk)";
    }
    // main() takes no engine, so this also shows that the fixture's engine is the current one
    // again after `elsewhere` went out of scope.
    expectMain("Main Camera", "one tagged camera");

    eng::Object* rig = Make("Rig");
    eng::Object* second = Make("Second", rig);
    second->SetTag("MainCamera");
    second->AddComponent<eng::Camera>();
    expectMain("Main Camera", "two tagged: the first in hierarchy order");
    cam->gameObject().SetActive(false);
    expectMain("Second", "the first one's object inactive");
    // Second itself stays active; it drops out only through its parent, so the lookup has to
    // respect activity in the hierarchy and not just the object's own flag.
    rig->SetActive(false);
    expectMain("none", "the second one under an inactive parent");

    eng::Object* twice = Make("Twice");
    auto* first = twice->AddComponent<eng::Camera>();
    twice->AddComponent<eng::Camera>();
    expectMain("Twice", "an untagged camera");
    // The second camera on the object is still enabled, yet it must not step in for the disabled
    // first one.
    first->SetEnabled(false);
    expectMain("none", "only an object's first camera counts");
    first->SetEnabled(true);
    eng::Object* kept = Make("Kept");
    kept->AddComponent<eng::Camera>();
    engine.DontDestroyOnLoad(kept);
    expectMain("Twice", "two untagged: the active scene before the kept objects");
    // The tag outranks the order of the walk: Kept lost to Twice while both were untagged and wins
    // now without having moved.
    kept->SetTag("MainCamera");
    expectMain("Kept", "a tagged camera among the kept objects");
    engine.Destroy(kept);
    // The destruction is deferred to the end of the frame, so Kept would still be found without
    // this step.
    Frames(1);
    expectMain("Twice", "the tagged one destroyed");
}

TEST_F(BrainTest, ScreenPointsAndWorldPointsMapBothWays) {
    cam->transform().SetPosition({1, 2, 3});
    cam->transform().SetEulerAngles({10, 40, 0});
    // The centre of the screen looks straight ahead.
    const eng::Ray centre = cam->ScreenPointToRay(Vector2(360, 640));
    ExpectNear(centre.direction, cam->transform().forward(), 1e-5f, "centre ray");
    // Rays start on the near plane. Only along the central ray is that plane exactly nearClipPlane
    // away from the eye; towards the edges it is farther.
    EXPECT_NEAR(glm::length(centre.origin - cam->transform().position()), cam->nearClipPlane, 1e-4f);

    // The z of a pixel is its depth in front of the camera. Two opposite corners, a point off the
    // axis and the centre are taken at different depths, so a swapped axis or a wrong aspect ratio
    // shows up.
    const Vector3 pixels[] = {{0, 0, 5}, {720, 1280, 50}, {100, 900, 12.5f}, {360, 640, 1}};
    for (const Vector3& p : pixels) {
        const Vector3 world = cam->ScreenToWorldPoint(p);
        const std::string what = "pixel " + std::to_string(p.x) + "," + std::to_string(p.y);
        // The tolerance grows with depth but not below 2e-3: it is 0.1 for the point at depth 50
        // and 2e-3 for the one at depth 1.
        ExpectNear(cam->WorldToScreenPoint(world), p, 2e-3f * std::max(1.0f, p.z), what);
        // The ray through the pixel passes through that world point.
        const eng::Ray r = cam->ScreenPointToRay(Vector2(p));
        ExpectNear(glm::normalize(world - r.origin), r.direction, 1e-4f, what + " ray");
    }
    // Top of the screen is up: a point above the axis lands above the centre.
    EXPECT_GT(cam->WorldToScreenPoint(cam->transform().position() + cam->transform().forward() * 10.0f +
                                      cam->transform().up())
                  .y,
              640);
    // A point behind the camera is recognized by its negative z; its x and y alone do not tell it
    // from one in front.
    EXPECT_LT(cam->WorldToScreenPoint(cam->transform().position() - cam->transform().forward()).z, 0);
}

// The camera at z = -10 looks along +z, so the point (2, 1, 0) lies 10 ahead, 2 to the right and 1
// up.
TEST_F(BrainTest, ViewAndProjectionPutAPointAheadInsideTheClipVolume) {
    cam->transform().SetPosition({0, 0, -10});
    const Vector3 ahead(2, 1, 0);
    const eng::Vector4 eye = cam->ViewMatrix() * eng::Vector4(ahead, 1);
    EXPECT_NEAR(eye.z, -10, 1e-5f);  // in front of an OpenGL eye is -z
    EXPECT_NEAR(eye.x, 2, 1e-5f);    // right stays right
    const eng::Vector4 clip = cam->ProjectionMatrix(eng::Camera::ScreenAspect()) * eye;
    const Vector3 ndc = Vector3(clip) / clip.w;
    const Vector3 screen = cam->WorldToScreenPoint(ahead);
    // Checks that the matrices and WorldToScreenPoint agree. Clip coordinates run from -1 to 1, so
    // adding 1 and halving gives the fraction of the screen: 0 lands on pixel 360 of 720. Height
    // needs no flip, as both count upwards.
    EXPECT_NEAR((ndc.x + 1) * 0.5f * 720, screen.x, 1e-2f);
    EXPECT_NEAR((ndc.y + 1) * 0.5f * 1280, screen.y, 1e-2f);
    EXPECT_GT(ndc.z, -1);
    EXPECT_LT(ndc.z, 1);
}

}  // namespace
