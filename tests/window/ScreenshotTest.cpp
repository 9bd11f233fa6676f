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

#include "WindowFixture.h"
#include "platform/animation/Skeleton.h"
#include "platform/camera/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/particles/ParticleSystem.h"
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
    bool Load(const std::string& path) { return stackrun_test::LoadRgba(path, w, h, px); }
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
    // The colour where `world` lands on the picture, seen through `viewProj`.
    Color ColourAt(const Matrix4& viewProj, Vector3 world) const {
        const Vector4 clip = viewProj * Vector4(world, 1);
        const int x = static_cast<int>((clip.x / clip.w + 1) * 0.5f * static_cast<float>(w)),
                  y = static_cast<int>((1 - clip.y / clip.w) * 0.5f * static_cast<float>(h));
        const uint8_t* px = At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
        return Color(px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, 1);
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

bool Near(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
}

// An unlit material, whose colour reaches the picture exactly.
std::shared_ptr<Material> Unlit(const char* name, Color colour) {
    auto m = std::make_shared<Material>(name, "Unlit");
    m->SetColor(colour);
    return m;
}

const Color kFog{0.2f, 0.6f, 0.8f, 1};
const Color kRed{0.9f, 0.1f, 0.1f, 1};
const Color kGreen{0.1f, 0.8f, 0.2f, 1};

// Linear fog in kFog from `start` to `end` units.
void LinearFog(Engine& e, float start, float end) {
    RenderSettings& rs = RenderSettings::Of(e);
    rs.fog = true;
    rs.fogColor = kFog;
    rs.fogStartDistance = start;
    rs.fogEndDistance = end;
}

// A plane of the primitive mesh (10 units across) scaled by `scale`, in `material`.
Object* Plane(Engine& e, const char* name, const std::shared_ptr<Material>& material, Vector3 scale) {
    Object* g = e.CreateObject(name);
    auto* r = g->AddComponent<MeshRenderer>();
    r->SetMesh(Mesh::Primitive("Plane"));
    r->SetSharedMaterial(material);
    g->transform().SetLocalScale(scale);
    return g;
}

// The tagged main camera, standing at `at`.
Camera* MainCamera(Engine& e, Vector3 at, float farClip = 500) {
    Object* cam = e.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    auto* c = cam->AddComponent<Camera>();
    c->farClipPlane = farClip;
    cam->transform().SetPosition(at);
    return c;
}

std::shared_ptr<Material> BuildScene(Engine& e) {
    LinearFog(e, 25, 60);
    MainCamera(e, {0, 6, -12})->transform().LookAt(Vector3(0, 1, 0));

    auto ground = std::make_shared<Material>("Ground");
    ground->SetColor({0.6f, 0.6f, 0.55f, 1});
    Plane(e, "Ground", ground, {4, 1, 20});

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
    // Runs the scene in a 360x640 window, silent and without vsync, until
    // `frame` engine steps have run, and reads back the picture taken then.
    ::testing::AssertionResult Shoot(Engine& e, Picture& p, int64_t frame = 1) {
        window::WindowOptions o = stackrun_test::QuietWindow(360, 640);
        o.screenshotFile = path;
        o.screenshotFrame = frame;
        std::ostringstream err;
        if (const int code = window::RunWindowed(e, o, err); code != 0)
            return ::testing::AssertionFailure() << "the window run ended with " << code << ": " << err.str();
        if (!p.Load(path)) return ::testing::AssertionFailure() << "no PNG at " << path;
        return ::testing::AssertionSuccess();
    }
    std::string path;
};

TEST_F(ScreenshotTest, PictureShowsFogColourMaterialColourAndText) {
    Engine e;
    BuildScene(e);
    Picture p;
    ASSERT_TRUE(Shoot(e, p, 3));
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

// A screenshot the run could not deliver ends it with status 1, saying why,
// and leaves no picture: the run stopped before its frame, or the disk took
// only part of it (stb's writer ignored the failed writes and counted the
// cut-off file as written; a run that stopped early used to end with 0).
TEST_F(ScreenshotTest, AScreenshotNotWrittenWholeEndsTheRunWithAFailure) {
    struct Case {
        const char* name;
        int64_t frame, lastFrame;
        bool diskFull;
        const char* said;
    };
    for (const Case& c : {Case{"the run ends first", 50, 10, false, "before the screenshot's frame 50"},
                          Case{"the disk is full", 1, 10, true, "cannot be written"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.diskFull) std::filesystem::create_symlink("/dev/full", path);
        Engine e;
        e.CreateObject("Empty");
        window::WindowOptions o = stackrun_test::QuietWindow(64, 64);
        o.screenshotFile = path;
        o.screenshotFrame = c.frame;
        o.maxFrames = c.lastFrame;
        std::ostringstream err;
        eng::LogCapture log;
        EXPECT_EQ(window::RunWindowed(e, o, err), 1);
        EXPECT_TRUE(err.str().find(c.said) != std::string::npos || log.Contains(c.said)) << err.str();
        if (c.diskFull)
            EXPECT_FALSE(std::filesystem::is_symlink(path)) << "the cut-off picture is removed";
        else
            EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(ScreenshotTest, ChangingASharedMaterialRecoloursEveryUserInTheNextFrame) {
    Engine e;
    std::shared_ptr<Material> bots = BuildScene(e);
    auto* rc = e.CreateObject("Palette")->AddComponent<Recolour>();
    rc->material = bots;
    rc->to = kGreen;
    Picture p;
    ASSERT_TRUE(Shoot(e, p, 2));
    EXPECT_EQ(p.Count(kRed), 0u) << "a renderer kept the old colour";
    EXPECT_GT(p.Count(kGreen), 500u);
}

// Fog follows each pixel's distance from the eye, even on a plane whose four
// corners are all far past the fog's end: seen straight down from 40 units,
// the middle of the picture is half fogged and the edges, further away along
// their rays, more. The same floor laid as hundreds of small tiles is drawn
// with the fog worked out at their corners (small things far enough away
// interpolate it within half a colour level), and must show the same fog. So
// must the plane under a fog that is none in the middle of the picture and
// whole at its corners, where it is cut and drawn without fog in the middle.
TEST_F(ScreenshotTest, FogIsExactAtEveryPixelOfAFloor) {
    const struct {
        const char* floor;
        int tiles;   // along each side
        float side;  // of a tile, in units
        float start, end;  // of the fog
    } floors[] = {{"one plane of two triangles", 1, 2000, 20, 60},
                  {"900 tiles", 30, 2, 20, 60},
                  // No fog in the middle, a ring of it, and whole at the
                  // corners: the plane is cut where the fog is none or whole.
                  {"one plane, fogged from 43 to 46", 1, 2000, 43, 46},
                  // Enough tiles to be drawn in runs (strips across the
                  // picture): the middle ones are wholly nearer than the fog's
                  // start and drawn without fog, the outer ones reach the
                  // fogged corners.
                  {"10,000 tiles, fogged from 47 to 48", 100, 0.55f, 47, 48}};
    for (const auto& fl : floors) {
        SCOPED_TRACE(fl.floor);
        Engine e;
        LinearFog(e, fl.start, fl.end);
        Camera* c = MainCamera(e, {0, 40, 0});
        c->transform().SetRotation(math::Euler({90, 0, 0}));  // looking down
        auto plane = std::make_shared<Material>("Sea", "Unlit");
        plane->SetColor(kRed);
        const float half = 0.5f * fl.side * static_cast<float>(fl.tiles - 1);
        for (int i = 0; i < fl.tiles; ++i)
            for (int k = 0; k < fl.tiles; ++k) {
                Object* g = Plane(e, "Sea", plane, {fl.side / 10, 1, fl.side / 10});
                g->transform().SetPosition(
                    {fl.side * static_cast<float>(i) - half, 0, fl.side * static_cast<float>(k) - half});
            }
        Picture p;
        ASSERT_TRUE(Shoot(e, p));
        const float tanHalf = std::tan(c->fieldOfView * 0.5f * math::kDeg2Rad);
        // Every ninth pixel across and down, corners and middle included.
        for (int y = 0; y < 640; y += 9)
            for (int x = 0; x < 360; x += 9) {
                const float nx = (static_cast<float>(x) + 0.5f) / 180.0f - 1,
                            ny = 1 - (static_cast<float>(y) + 0.5f) / 320.0f;
                const float distance = 40 * glm::length(Vector3(nx * tanHalf * 360 / 640, ny * tanHalf, 1));
                const float f = std::clamp((fl.end - distance) / (fl.end - fl.start), 0.0f, 1.0f);
                const uint8_t* got = p.At(x, y);
                const float want[] = {kFog.r + (kRed.r - kFog.r) * f, kFog.g + (kRed.g - kFog.g) * f,
                                      kFog.b + (kRed.b - kFog.b) * f};
                for (int ch = 0; ch < 3; ++ch) {
                    const int off = std::abs(got[ch] - static_cast<int>(std::lround(want[ch] * 255)));
                    EXPECT_LE(off, 1) << "pixel " << x << "," << y << " channel " << ch << " at distance " << distance;
                }
            }
    }
}

// The sea under a view that looks down onto it everywhere is not drawn
// where it has no fog (the frame is cleared to its colour there) and hides
// what lies below it by clipping: what sinks in it stays hidden, what stands
// in it shows above the surface only, confetti above it shows and confetti
// below does not. A pond that leaves the horizon in view is drawn as any
// mesh is, in the colour the sea was cleared to, and the sky stays the sky.
TEST_F(ScreenshotTest, TheGroundUnderTheWholeViewHidesWhatLiesBelowIt) {
    const Color kSea{0.2f, 0.4f, 0.7f, 1};
    struct Shot {
        Picture p;
        Matrix4 viewProj{1.0f};
        Color At(Vector3 w) const { return p.ColourAt(viewProj, w); }
    };
    auto shoot = [&](bool pond, Shot& out) {
        Engine e;
        LinearFog(e, 100, 2000);  // none within 100 units
        RenderSettings::Of(e).lightDirection = glm::normalize(Vector3(0.3f, -1, 0.5f));
        Camera* c = MainCamera(e, {0, 40, -10}, 200);
        c->transform().LookAt(pond ? Vector3(0, 40, 100) : Vector3(0, 0, 10));
        auto sea = std::make_shared<Material>("Sea");  // lit
        sea->SetColor(kSea);
        Object* water = Plane(e, "Sea", sea, pond ? Vector3(20, 1, 20) : Vector3(400, 1, 400));
        if (pond) water->transform().SetPosition({0, 0, 130});
        auto box = [&](const char* name, Color colour, Vector3 at) {
            Object* o = e.CreateObject(name);
            auto* r = o->AddComponent<MeshRenderer>();
            r->SetMesh(Mesh::Primitive("Box"));
            r->SetSharedMaterial(Unlit(name, colour));
            o->transform().SetPosition(at);
            o->transform().SetLocalScale({2, 2, 2});
        };
        box("Sunk", kRed, {0, -3, 5});
        box("Half in", kRed, {-8, 0, 5});
        box("Afloat", kGreen, {8, 1.5f, 5});
        // Confetti above the sea and below it, not moving.
        for (const float y : {4.0f, -3.0f}) {
            Object* o = e.CreateObject("Confetti");
            o->transform().SetPosition({0, y, 15});
            auto* ps = o->AddComponent<ParticleSystem>();
            ps->playOnAwake = false;
            ps->rateOverTime = 0;
            ps->startSpeed = 0;
            ps->shape.radius = 0;
            ps->startColor = y > 0 ? kGreen : kRed;
            ps->startSize = 2;
            ps->Play();
            ps->Emit(1);
        }
        ASSERT_TRUE(Shoot(e, out.p));
        out.viewProj = c->ProjectionMatrix(360.0f / 640.0f) * c->ViewMatrix();
    };
    Shot sea, pond;
    shoot(false, sea);
    shoot(true, pond);
    if (HasFatalFailure()) return;
    // Where the sunk box's top and the confetti under the sea would be seen
    // if the sea let them through.
    const Color seaColour = sea.At({0, 0, -5});
    EXPECT_TRUE(Near(sea.At({0, -2, 5}), seaColour)) << "the sunk box shows through the sea";
    EXPECT_TRUE(Near(sea.At({0, -3, 15}), seaColour)) << "the confetti under the sea shows";
    EXPECT_TRUE(Near(sea.At({-8, 1, 5}), kRed)) << "the top of the box standing in the sea is missing";
    EXPECT_TRUE(Near(sea.At({-8, -0.5f, 4}), seaColour)) << "the box standing in the sea shows below its surface";
    EXPECT_TRUE(Near(sea.At({8, 1.5f, 4}), kGreen)) << "the box afloat is missing";
    EXPECT_TRUE(Near(sea.At({0, 4, 15}), kGreen)) << "the confetti above the sea is missing";
    // The pond is drawn by the lit programs: its colour is the one the sea's
    // frame was cleared to, to the rounding.
    const Color drawn = pond.At({0, 0, 80});  // 98 units away: no fog yet
    for (const float d : {drawn.r - seaColour.r, drawn.g - seaColour.g, drawn.b - seaColour.b})
        EXPECT_LE(std::abs(d), 1.5f / 255) << "the sea is cleared to another colour than a pond is drawn in";
    EXPECT_TRUE(Near(pond.At({0, 60, 150}), kFog)) << "the sky above the pond is not the sky";
}

// A blob shadow seen from straight above on a plain floor: full in its
// middle, half way faded at three quarters of its radius, and its soft rim
// the decagon's: clear past the middle of a side (where the circle's rim
// would still be faint) and in the corners of the square it is drawn on,
// still faint towards a corner of the decagon.
TEST_F(ScreenshotTest, ABlobShadowIsADecagonFadingToItsRim) {
    Engine e;
    RenderSettings::Of(e).fog = false;
    Camera* c = MainCamera(e, {0, 40, 0});
    c->transform().SetRotation(math::Euler({90, 0, 0}));  // looking down, +z up the picture
    auto floor = std::make_shared<Material>("Floor", "Unlit");
    floor->SetColor({0.8f, 0.8f, 0.8f, 1});
    Plane(e, "Floor", floor, {10, 1, 10});
    Object* caster = e.CreateObject("Caster");
    auto* cr = caster->AddComponent<MeshRenderer>();
    cr->SetMesh(Mesh::Primitive("Box"));
    cr->SetSharedMaterial(floor);
    cr->m_LocalScale = {0.01f, 0.01f, 0.01f};  // the shadow without what casts it
    cr->m_BlobShadow = 10;
    const float strength = RenderSettings::Of(e).shadowStrength;
    Picture p;
    ASSERT_TRUE(Shoot(e, p));
    const float tanHalf = std::tan(c->fieldOfView * 0.5f * math::kDeg2Rad);
    const auto at = [&](float x, float z) {
        return p.At(static_cast<int>(180 + x / (40 * tanHalf * 360 / 640) * 180),
                    static_cast<int>(320 - z / (40 * tanHalf) * 320))[0];
    };
    const int bare = static_cast<int>(std::lround(0.8f * 255));
    const struct {
        const char* where;
        float x, z;
        int want, tol;
    } cases[] = {
        {"in the middle", 2, 2, static_cast<int>(std::lround(0.8f * 255 * (1 - strength))), 2},
        {"three quarters out", 0, -7.5f, static_cast<int>(std::lround(0.8f * 255 * (1 - strength / 2))), 2},
        {"past a side's middle, inside the circle", 9.75f, 0, bare, 1},
        {"in a corner of the square", 9.5f, 9.5f, bare, 1},
        {"past the circle", 7.2f, -7.2f, bare, 1},
    };
    for (const auto& k : cases) EXPECT_NEAR(at(k.x, k.z), k.want, k.tol) << k.where;
    // Towards a corner of the decagon the rim still shows, faintly.
    EXPECT_LE(at(0, 9.75f), bare - 3) << "the rim towards a corner is gone";
}

// A sphere squashed to a dome, lit from straight above, faces the light over
// most of its top: lit by normals scaled with the mesh instead of against it,
// it darkened towards its rim as if it were the ball it was made from.
TEST_F(ScreenshotTest, ASphereScaledUnevenlyIsLitAsItsSurfaceFaces) {
    Engine e;
    RenderSettings& rs = RenderSettings::Of(e);
    rs.fog = false;
    rs.ambientLight = {0.2f, 0.2f, 0.2f, 1};
    rs.lightDirection = {0, -1, 0};
    rs.lightColor = {1, 1, 1, 1};
    rs.lightIntensity = 0.8f;
    Camera* c = MainCamera(e, {0, 40, 0});
    c->transform().SetRotation(math::Euler({90, 0, 0}));
    auto white = std::make_shared<Material>("Dome");
    white->SetColor({1, 1, 1, 1});
    Object* dome = e.CreateObject("Dome");
    auto* r = dome->AddComponent<MeshRenderer>();
    r->SetMesh(Mesh::Primitive("Sphere"));
    r->SetSharedMaterial(white);
    dome->transform().SetLocalScale({12, 2, 12});  // 6 across its middle, 1 high
    Picture p;
    ASSERT_TRUE(Shoot(e, p));
    const float tanHalf = std::tan(c->fieldOfView * 0.5f * math::kDeg2Rad);
    // The dome's surface above (x, 0) of the ground, seen from 40 up.
    const auto at = [&](float x) {
        const float height = std::sqrt(std::max(0.0f, 1 - (x / 6) * (x / 6)));
        return p.At(static_cast<int>(180 + x / ((40 - height) * tanHalf * 360 / 640) * 180), 320)[0];
    };
    // Its normal halfway out, (0.5 / 6, 0.866 / 1) across and up, faces the
    // light at 0.995: 0.2 + 0.8 * 0.995 of white.
    const struct {
        const char* where;
        float x;
        int want;
    } cases[] = {{"at the top", 0, 255}, {"halfway out", 3, 254}, {"three quarters out", 4.5f, 250}};
    for (const auto& k : cases) EXPECT_NEAR(at(k.x), k.want, 8) << k.where;
}

// A crowd of many parts is drawn after everything else and in runs (its
// vertices are worked out while the rest is already being filled), so the
// depth test across those hand-overs decides what shows: the crowd's boxes
// hide the wall behind them and are hidden by the wall in front of them, and
// the parts of a later run (the right half) are drawn as well as the first.
TEST_F(ScreenshotTest, ACrowdDrawnLastStillMeetsTheDepthOfWhatWasDrawnFirst) {
    Engine e;
    RenderSettings::Of(e).fog = false;
    Camera* c = MainCamera(e, {0, 6, -12}, 1000);  // the default far plane
    c->transform().LookAt(Vector3(0, 1, 0));
    const Color kBlue{0.1f, 0.2f, 0.9f, 1};
    auto box = [&](const char* name, const std::shared_ptr<Material>& m, Vector3 at, Vector3 scale) {
        Object* o = e.CreateObject(name);
        auto* r = o->AddComponent<MeshRenderer>();
        r->SetMesh(Mesh::Primitive("Box"));
        r->SetSharedMaterial(m);
        o->transform().SetPosition(at);
        o->transform().SetLocalScale(scale);
    };
    // The near wall covers the left half of the crowd, the far wall stands behind all of it.
    box("Near wall", Unlit("Near", kGreen), {-3, 1.5f, 0}, {6, 3, 0.5f});
    box("Far wall", Unlit("Far", kBlue), {0, 3, 8}, {30, 6, 0.5f});
    auto crowd = Unlit("Crowd", kRed);
    std::vector<Vector3> parts;
    for (int i = 0; i <= 20; ++i)
        for (int k = 0; k < 45; ++k)
            parts.push_back({-5 + 0.5f * static_cast<float>(i), 0.2f, 3 + 0.1f * static_cast<float>(k)});
    for (const Vector3& at : parts) box("Crowd box", crowd, at, {0.2f, 0.4f, 0.2f});
    // A box is drawn with 8 vertices: the crowd takes two runs of 4,096.
    ASSERT_GT(8 * parts.size(), 4096u) << "the crowd must be drawn in more than one run";
    Picture p;
    ASSERT_TRUE(Shoot(e, p));
    const Matrix4 viewProj = c->ProjectionMatrix(360.0f / 640.0f) * c->ViewMatrix();
    auto colourAt = [&](Vector3 world) { return p.ColourAt(viewProj, world); };
    // The front faces of the parts in the crowd's front row.
    const Vector3 hidden{-3, 0.2f, 2.89f}, shown{3, 0.2f, 2.89f};
    EXPECT_TRUE(Near(colourAt(hidden), kGreen)) << "a part behind the near wall shows through it";
    EXPECT_TRUE(Near(colourAt(shown), kRed)) << "a part in front of the far wall is missing or hidden by it";
    EXPECT_TRUE(Near(colourAt({5, 5, 7.7f}), kBlue)) << "the far wall is missing";
}

// A slab drawn without its ends is cut for the fog like a closed one, and in
// the same calls as the closed slabs of its material: which faces a slab has
// costs no call of its own. Seen from above, each slab shows its own colour
// where it lies, whatever the order their matrices were listed in.
TEST_F(ScreenshotTest, SlabsWithAndWithoutEndsInOneMaterialShareTheirCalls) {
    struct Drawn {
        int32_t calls = 0;
        Color left, middle, right;
    };
    auto draw = [&](const char* leftMesh) -> Drawn {
        Engine e;
        LinearFog(e, 12, 200);  // none straight below the camera, some along the slabs
        Camera* c = MainCamera(e, {0, 10, 0});
        c->transform().SetRotation(math::Euler({90, 0, 0}));  // looking down
        auto track = Unlit("Track", kRed), other = Unlit("Other", kGreen);
        auto slab = [&](const char* mesh, const std::shared_ptr<Material>& m, float x, float top, float width) {
            Object* o = e.CreateObject("Slab");
            auto* r = o->AddComponent<MeshRenderer>();
            r->SetMesh(Mesh::Primitive(mesh));
            r->SetSharedMaterial(m);
            o->transform().SetPosition({x, top - 0.5f, 0});
            o->transform().SetLocalScale({width, 1, 100});
        };
        // The left slab's batch is listed first and the right one's last,
        // but the right one is nearer and so drawn first: the batches' shared
        // call must find each slab's matrix wherever it was listed.
        slab(leftMesh, track, -1.5f, -1, 1);
        slab("Box", other, 0, 0, 0.5f);
        slab("Box", track, 1.5f, 0, 1);
        Picture p;
        EXPECT_TRUE(Shoot(e, p));
        if (p.px.empty()) return {};
        const Matrix4 viewProj = c->ProjectionMatrix(360.0f / 640.0f) * c->ViewMatrix();
        return {RenderReport::Of(e).last().drawCalls, p.ColourAt(viewProj, {-1.5f, 0, 0}),
                p.ColourAt(viewProj, {0, 0, 0}), p.ColourAt(viewProj, {1.5f, 0, 0})};
    };
    const Drawn closed = draw("Box"), open = draw("BoxOpenEnds");
    EXPECT_EQ(open.calls, closed.calls) << "the slab without ends costs calls of its own";
    for (const Drawn* d : {&closed, &open}) {
        EXPECT_TRUE(Near(d->left, kRed)) << (d == &open ? "open" : "closed") << " left slab";
        EXPECT_TRUE(Near(d->middle, kGreen)) << (d == &open ? "open" : "closed") << " middle slab";
        EXPECT_TRUE(Near(d->right, kRed)) << (d == &open ? "open" : "closed") << " right slab";
    }
}

// Closed and open slabs of one material too many for one cut together (a cut
// takes at most 4,096 vertices: 24 a closed box, 16 an open one) are cut
// batch by batch instead: every slab still shows where it lies, and the gaps
// between them stay empty. Seen from above, the two kinds alternate.
TEST_F(ScreenshotTest, SlabsBeyondWhatOneCutHoldsAreAllDrawnInPlace) {
    Engine e;
    LinearFog(e, 45, 46);  // none within 45 units, so every batch is cut per pixel
    Camera* c = MainCamera(e, {0, 40, 0});
    c->transform().SetRotation(math::Euler({90, 0, 0}));  // looking down
    auto track = Unlit("Track", kRed);
    std::vector<Vector3> centres;
    for (int i = -8; i <= 8; ++i)
        for (int k = -8; k <= 8; ++k) {
            Object* o = e.CreateObject("Slab");
            auto* r = o->AddComponent<MeshRenderer>();
            r->SetMesh(Mesh::Primitive((i + k) % 2 ? "BoxOpenEnds" : "Box"));
            r->SetSharedMaterial(track);
            // Thin, so that no slab's side shows in the gaps beside it.
            const Vector3 at(1.5f * static_cast<float>(i), -0.1f, 1.5f * static_cast<float>(k));
            o->transform().SetPosition(at);
            o->transform().SetLocalScale({1, 0.2f, 1});
            centres.push_back({at.x, 0, at.z});
        }
    const size_t closed = (centres.size() + 1) / 2, open = centres.size() / 2;
    ASSERT_GT(24 * closed + 16 * open, 4096u) << "the two batches must be too many for one cut";
    ASSERT_LE(24 * closed, 4096u) << "each batch must fit a cut of its own";
    Picture p;
    ASSERT_TRUE(Shoot(e, p));
    const Matrix4 viewProj = c->ProjectionMatrix(360.0f / 640.0f) * c->ViewMatrix();
    int checked = 0;
    for (const Vector3& at : centres) {
        // Only where the fog is none: nearer than 45 units.
        if (glm::length(at - Vector3(0, 40, 0)) > 44) continue;
        ++checked;
        EXPECT_TRUE(Near(p.ColourAt(viewProj, at), kRed)) << "no slab at " << at.x << ", " << at.z;
        EXPECT_TRUE(Near(p.ColourAt(viewProj, at + Vector3(0.75f, 0, 0.75f)), kFog))
            << "something drawn between the slabs by " << at.x << ", " << at.z;
    }
    EXPECT_GT(checked, 250);
}

}  // namespace
