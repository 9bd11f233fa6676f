// Renders a small code-built scene in a real window (under Xvfb when there
// is no display) and checks the written picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "WindowFixture.h"
#include "platform/animation/Skeleton.h"
#include "platform/camera/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/render/FigureRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderReport.h"
#include "platform/render/RenderSettings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/window/WindowRunner.h"

namespace {

using namespace eng;

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool Load(const std::string& path) {
        int c = 0;
        uint8_t* d = stbi_load(path.c_str(), &w, &h, &c, 4);
        if (!d) return false;
        px.assign(d, d + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        stbi_image_free(d);
        return true;
    }
    const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4]; }
    // Pixels within `tol` of the colour in every channel.
    size_t Count(Color c, int tol = 3) const {
        const int r = static_cast<int>(c.r * 255 + 0.5f), g = static_cast<int>(c.g * 255 + 0.5f),
                  b = static_cast<int>(c.b * 255 + 0.5f);
        size_t n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (std::abs(px[i] - r) <= tol && std::abs(px[i + 1] - g) <= tol && std::abs(px[i + 2] - b) <= tol) ++n;
        return n;
    }
    size_t DistinctColours() const {
        std::map<uint32_t, int> seen;
        for (size_t i = 0; i < px.size(); i += 4) seen[(px[i] << 16) | (px[i + 1] << 8) | px[i + 2]]++;
        return seen.size();
    }
};

// Recolours the shared material on a given frame, as a palette change does.
class Recolour : public Behaviour {
    SR_COMPONENT(Recolour, Behaviour)
public:
    std::shared_ptr<Material> material;
    Color to;
    uint64_t onFrame = 2;
    void Update() override {
        if (Time::frameCount() == onFrame) material->SetColor(to);
    }
};

const Color kFog{0.2f, 0.6f, 0.8f, 1};
const Color kRed{0.9f, 0.1f, 0.1f, 1};
const Color kGreen{0.1f, 0.8f, 0.2f, 1};

std::shared_ptr<Material> BuildScene(Engine& e) {
    RenderSettings& rs = RenderSettings::Of(e);
    rs.fog = true;
    rs.fogColor = kFog;
    rs.fogStartDistance = 25;
    rs.fogEndDistance = 60;

    Object* cam = e.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    auto* c = cam->AddComponent<Camera>();
    c->farClipPlane = 500;
    cam->transform().SetPosition({0, 6, -12});
    cam->transform().LookAt(Vector3(0, 1, 0));

    auto ground = std::make_shared<Material>("Ground");
    ground->SetColor({0.6f, 0.6f, 0.55f, 1});
    Object* g = e.CreateObject("Ground");
    auto* gr = g->AddComponent<MeshRenderer>();
    gr->SetMesh(Mesh::Primitive("Plane"));
    gr->SetSharedMaterial(ground);
    g->transform().SetLocalScale({4, 1, 20});

    // Unlit, so its colour reaches the picture exactly.
    auto bots = std::make_shared<Material>("Bots", "Unlit");
    bots->SetColor(kRed);
    for (int i = 0; i < 3; ++i) {
        Object* b = e.CreateObject("Bot");
        auto* r = b->AddComponent<MeshRenderer>();
        r->SetMesh(Mesh::Primitive("Capsule"));
        r->SetSharedMaterial(bots);
        r->m_BlobShadow = 0.8f;
        r->m_LocalOffset = {0, 1, 0};  // the object stands on its feet; the shadow is drawn there
        b->transform().SetPosition({-2.5f + 2.5f * static_cast<float>(i), 0, 0});
    }
    Object* fig = e.CreateObject("Figure");
    Skeleton s;
    s.Bind(fig->transform(), 2, true);
    auto* fr = fig->AddComponent<FigureRenderer>();
    fr->m_Height = 2;
    fr->SetSharedMaterial(bots);
    fr->m_BlobShadow = 0.6f;
    fig->transform().SetPosition({0, 0, 3});

    EventSystem::Install(e);
    Object* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    Object* label = e.CreateObject("Label", &canvas->transform());
    auto* rt = label->AddComponent<RectTransform>();
    rt->sizeDelta = {400, 80};
    auto* text = label->AddComponent<Text>();
    text->SetText("TAP TO START");
    text->color = {1, 1, 1, 1};
    return bots;
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
        if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
        path = (std::filesystem::temp_directory_path() / ("stackrun_shot_" + std::to_string(getpid()) + "_" +
                                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png")).string();
    }
    void TearDown() override {
        if (!stackrun_test::KeepShots() && !path.empty()) std::filesystem::remove(path);
    }
    std::string path;
};

TEST_F(ScreenshotTest, PictureShowsFogColourMaterialColourAndText) {
    Engine e;
    BuildScene(e);
    window::WindowOptions o;
    o.width = 360;
    o.height = 640;
    o.sound = false;
    o.vsync = false;
    o.screenshotFile = path;
    o.screenshotFrame = 3;
    std::ostringstream err;
    ASSERT_EQ(window::RunWindowed(e, o, err), 0) << err.str();
    Picture p;
    ASSERT_TRUE(p.Load(path)) << "no PNG at " << path;
    EXPECT_EQ(p.w, 360);
    EXPECT_EQ(p.h, 640);
    EXPECT_GT(p.DistinctColours(), 50u) << "the picture is nearly blank";
    // Sky: the clear colour is the fog colour.
    const uint8_t* top = p.At(p.w / 2, 2);
    EXPECT_NEAR(top[0], 51, 2);
    EXPECT_NEAR(top[1], 153, 2);
    EXPECT_NEAR(top[2], 204, 2);
    EXPECT_GT(p.Count(kFog), static_cast<size_t>(p.w * 20)) << "too little fog colour";
    EXPECT_GT(p.Count(kRed), 500u) << "the bots' material colour is missing";
    EXPECT_GT(p.Count({1, 1, 1, 1}, 8), 100u) << "the white label is missing";
    EXPECT_GT(RenderReport::Of(e).last().drawCalls, 0);
    EXPECT_LE(RenderReport::Of(e).last().drawCalls, 12);
}

TEST_F(ScreenshotTest, ChangingASharedMaterialRecoloursEveryUserInTheNextFrame) {
    Engine e;
    std::shared_ptr<Material> bots = BuildScene(e);
    auto* rc = e.CreateObject("Palette")->AddComponent<Recolour>();
    rc->material = bots;
    rc->to = kGreen;
    window::WindowOptions o;
    o.width = 360;
    o.height = 640;
    o.sound = false;
    o.vsync = false;
    o.screenshotFile = path;
    o.screenshotFrame = 2;
    std::ostringstream err;
    ASSERT_EQ(window::RunWindowed(e, o, err), 0) << err.str();
    Picture p;
    ASSERT_TRUE(p.Load(path));
    EXPECT_EQ(p.Count(kRed), 0u) << "a renderer kept the old colour";
    EXPECT_GT(p.Count(kGreen), 500u);
}

// Fog follows each pixel's distance from the eye, even on a plane whose four
// corners are all far past the fog's end: seen straight down from 40 units,
// the middle of the picture is half fogged and the edges, further away along
// their rays, more.
TEST_F(ScreenshotTest, FogIsExactAtEveryPixelOfAHugePlane) {
    Engine e;
    RenderSettings& rs = RenderSettings::Of(e);
    rs.fog = true;
    rs.fogColor = kFog;
    rs.fogStartDistance = 20;
    rs.fogEndDistance = 60;
    Object* cam = e.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    auto* c = cam->AddComponent<Camera>();
    c->farClipPlane = 500;
    cam->transform().SetPosition({0, 40, 0});
    cam->transform().SetRotation(math::Euler({90, 0, 0}));  // looking down
    auto plane = std::make_shared<Material>("Sea", "Unlit");
    plane->SetColor(kRed);
    Object* g = e.CreateObject("Sea");
    auto* r = g->AddComponent<MeshRenderer>();
    r->SetMesh(Mesh::Primitive("Plane"));
    r->SetSharedMaterial(plane);
    g->transform().SetLocalScale({200, 1, 200});  // 2000 units across, two triangles
    window::WindowOptions o;
    o.width = 360;
    o.height = 640;
    o.sound = false;
    o.vsync = false;
    o.screenshotFile = path;
    std::ostringstream err;
    ASSERT_EQ(window::RunWindowed(e, o, err), 0) << err.str();
    Picture p;
    ASSERT_TRUE(p.Load(path));
    const float tanHalf = std::tan(c->fieldOfView * 0.5f * math::kDeg2Rad);
    const struct {
        int x, y;
    } pixels[] = {{180, 320}, {180, 0}, {0, 320}, {359, 639}, {90, 480}};
    for (const auto& px : pixels) {
        const float nx = (static_cast<float>(px.x) + 0.5f) / 180.0f - 1, ny = 1 - (static_cast<float>(px.y) + 0.5f) / 320.0f;
        const float distance = 40 * glm::length(Vector3(nx * tanHalf * 360 / 640, ny * tanHalf, 1));
        const float f = std::clamp((60 - distance) / 40, 0.0f, 1.0f);
        const uint8_t* got = p.At(px.x, px.y);
        const float want[] = {kFog.r + (kRed.r - kFog.r) * f, kFog.g + (kRed.g - kFog.g) * f,
                              kFog.b + (kRed.b - kFog.b) * f};
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch], want[ch] * 255, 3) << "pixel " << px.x << "," << px.y << " channel " << ch
                                                    << " at distance " << distance;
    }
}

}  // namespace
