// A blend between two cameras that frame the same subject keeps the subject in
// view all the way: the end-of-level swing from behind the crowd to in front
// of it turns half round, and a camera moving straight between the two places
// while turning on its own would look sideways, away from everything, midway,
// and the shortest turn between the two views would roll the picture.
#include <algorithm>
#include <cmath>
#include <string>

#include "InterfaceFixture.h"
#include "platform/camera/Camera.h"
#include "platform/camera/CameraBrain.h"
#include "platform/camera/VirtualCamera.h"

namespace {

using eng::Vector3;

class CameraBlend : public sr_test::InterfaceTest {
protected:
    CameraBlend() {
        eng::Cameras::Install(engine);
        eng::Object* o = Make("Main Camera");
        o->SetTag("MainCamera");
        cam = o->AddComponent<eng::Camera>();
        brain = o->AddComponent<eng::CameraBrain>();
        brain->m_DefaultBlend = 1;
        crowd = Make("Crowd");
        crowd->transform().SetPosition({0, 0, 1000});
    }

    // A camera `distance` from its subject, turned by `euler`, framing `follow`
    // (and looking at it when `look`).
    eng::VirtualCamera* Framing(const std::string& name, int32_t priority, Vector3 euler, float distance,
                                Vector3 offset, bool look) {
        eng::Object* o = Make(name);
        o->SetActive(false);
        auto* v = o->AddComponent<eng::VirtualCamera>();
        v->m_Priority = priority;
        v->transform().SetEulerAngles(euler);
        auto* framing = o->AddComponent<eng::FramingTransposer>();
        framing->m_CameraDistance = distance;
        framing->m_TrackedObjectOffset = offset;
        v->SetFollow(&crowd->transform());
        if (look) v->SetLookAt(&crowd->transform());
        o->SetActive(true);
        return v;
    }

    // Degrees between the view's centre and the direction to the crowd.
    float OffCentre() const {
        const Vector3 to = glm::normalize(crowd->transform().position() - cam->transform().position());
        const float c = std::clamp(glm::dot(to, cam->transform().forward()), -1.0f, 1.0f);
        return glm::degrees(std::acos(c));
    }

    eng::Camera* cam;
    eng::CameraBrain* brain;
    eng::Object* crowd;
};

TEST_F(CameraBlend, TheSwingToTheVictoryCameraKeepsTheCrowdInView) {
    // The crowd camera: 600 back along a view pitched 35 down, aimed a little ahead.
    Framing("Rig", 10, {35, 0, 0}, 600, {0, 10, -30}, false);
    Frames(1);
    const Vector3 start = cam->transform().position();
    // The victory camera: 260 from the crowd, in front of it, looking back at it.
    eng::VirtualCamera* victory = Framing("Victory", 20, {20, 180, 0}, 260, {0, 10, 0}, true);
    const eng::CameraState end = victory->ComputeState();

    Frames(1);
    EXPECT_LT(glm::distance(cam->transform().position(), start), 1e-2f) << "the blend starts where the camera was";
    float worst = 0;
    float nearest = 1e9f;
    float roll = 0;  // how far the picture's horizontal leans out of the level
    for (int i = 0; i < 90 && brain->IsBlending(); ++i) {
        Frames(1);
        worst = std::max(worst, OffCentre());
        roll = std::max(roll, std::fabs(cam->transform().right().y));
        nearest = std::min(nearest, glm::distance(cam->transform().position(), crowd->transform().position()));
    }
    // The narrow side of a portrait screen shows about 11 degrees either side
    // of the centre; the aim of the crowd camera is itself 3 degrees off it.
    EXPECT_LT(worst, 8.0f) << "the crowd left the view during the blend";
    // Around the crowd, not through it: never nearer than the nearer end.
    EXPECT_GT(nearest, 255.0f);
    // Both ends are level, and so is the picture on the way.
    EXPECT_LT(roll, 1e-3f);
    EXPECT_FALSE(brain->IsBlending());
    EXPECT_LT(glm::distance(cam->transform().position(), end.position), 1e-2f) << "the blend ends at the victory camera";
}

}  // namespace
