// The headless draw list: what is drawn, how it is grouped for instancing,
// and what it costs.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/animation/Skeleton.h"
#include "platform/camera/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/Handle.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/DrawList.h"
#include "platform/render/FigureRenderer.h"
#include "platform/render/FrameBuilder.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderReport.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderWorld.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"

namespace {

using namespace eng;

// An engine with a camera at (0, 10, -30) looking at the origin.
class DrawListTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object* cam = e.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        camera = cam->AddComponent<Camera>();
        // Sets the depth the culling test relies on: a box at z 5000 lies beyond it.
        camera->farClipPlane = 2000;
        cam->transform().SetPosition({0, 10, -30});
        // The direction is taken from where the camera stands, so the position is set first.
        cam->transform().LookAt(Vector3(0, 0, 0));
        botMaterial = std::make_shared<Material>("Bots");
        botMaterial->SetColor({1, 0, 0, 1});
    }

    // Primitive hands out one shared mesh per name, so boxes with the same mesh name and the same
    // material can fall into one batch.
    MeshRenderer* AddBox(Vector3 at, std::shared_ptr<Material> m, const char* mesh = "Box") {
        Object* o = e.CreateObject("Box");
        auto* r = o->AddComponent<MeshRenderer>();
        r->SetMesh(Mesh::Primitive(mesh));
        r->SetSharedMaterial(std::move(m));
        o->transform().SetPosition(at);
        return r;
    }

    // The local Skeleton only sets up bones under the object and is then dropped; the renderer
    // reaches them through its own skeleton(). A blob shadow above zero gives the figure its entry
    // in the shadow list.
    FigureRenderer* AddFigure(Vector3 at) {
        Object* o = e.CreateObject("Bot");
        Skeleton s;
        s.Bind(o->transform(), 2, true);
        auto* f = o->AddComponent<FigureRenderer>();
        f->m_Height = 2;
        f->m_BlobShadow = 0.5f;
        f->SetSharedMaterial(botMaterial);
        o->transform().SetPosition(at);
        return f;
    }

    // Refills the same list on each call, so a reference from an earlier Build shows the new
    // contents, and references to its elements must not be kept across calls.
    DrawList& Build() {
        builder.Build(e, 720, 1280, list);
        return list;
    }

    // Declared first and so destroyed last, after the members below that point at or draw from its
    // objects.
    Engine e;
    // Owned by the engine; it dangles once a test destroys the camera object.
    Camera* camera = nullptr;
    std::shared_ptr<Material> botMaterial;
    FrameBuilder builder;
    DrawList list;
};

// Boxes at x 0 to 4 arrive as bot, other, bot, bot sphere, other. They make three batches: bot
// boxes at 0 and 2, other boxes at 1 and 4, and the sphere at 3.
TEST_F(DrawListTest, InstancesAreGroupedByMeshAndMaterialInFirstSeenOrder) {
    auto other = std::make_shared<Material>("Other");
    AddBox({0, 0, 0}, botMaterial);
    AddBox({1, 0, 0}, other);
    AddBox({2, 0, 0}, botMaterial);
    AddBox({3, 0, 0}, botMaterial, "Sphere");
    AddBox({4, 0, 0}, other);
    const DrawList& l = Build();
    ASSERT_EQ(l.batches().size(), 3u);
    EXPECT_EQ(l.batches()[0].material, botMaterial.get());
    EXPECT_EQ(l.batches()[0].instanceCount, 2u);
    EXPECT_EQ(l.batches()[1].material, other.get());
    EXPECT_EQ(l.batches()[1].instanceCount, 2u);
    EXPECT_EQ(l.batches()[2].mesh, Mesh::Primitive("Sphere").get());
    // Each batch's instances are contiguous and in the order they were added.
    const auto x = [&](uint32_t i) { return l.instances()[i][3].x; };
    // Column 3 of an instance matrix is its translation, so x tells which box an entry came from.
    EXPECT_EQ(x(l.batches()[0].firstInstance), 0);
    EXPECT_EQ(x(l.batches()[0].firstInstance + 1), 2);
    EXPECT_EQ(x(l.batches()[1].firstInstance), 1);
    EXPECT_EQ(x(l.batches()[1].firstInstance + 1), 4);
    const RenderStats s = l.Estimate();
    EXPECT_EQ(s.drawCalls, 3);
    // The four boxes have 12 triangles each, 48 together, plus those of the sphere.
    EXPECT_EQ(s.triangles, 4 * 12 + static_cast<int64_t>(Mesh::Primitive("Sphere")->TriangleCount()));
}

TEST_F(DrawListTest, DrawCallsStayFlatAsTheCrowdGrows) {
    AddBox({0, -1, 0}, std::make_shared<Material>("Track"), "Plane");
    int32_t calls[2] = {};
    int64_t triangles[2] = {};
    const int counts[2] = {10, 200};
    for (int k = 0; k < 2; ++k) {
        // The crowd grows on the same engine: the first round adds 10 figures and the second only
        // the 190 still needed.
        while (static_cast<int>(RenderWorld::Of(e).figures().size()) < counts[k]) {
            const int i = static_cast<int>(RenderWorld::Of(e).figures().size());
            // Rows of 20, two units apart. Figure 45 stands at x = 45 % 20 - 10 = -5 and z = 2 * 2
            // = 4, as 45 / 20 is a whole-number division.
            AddFigure({static_cast<float>(i % 20) - 10, 0, static_cast<float>(i / 20) * 2});
        }
        const RenderStats s = Build().Estimate();
        calls[k] = s.drawCalls;
        triangles[k] = s.triangles;
        EXPECT_EQ(s.shadows, counts[k]);
    }
    // Equal counts for 10 and 200 bots hold only while figures share meshes and material and so
    // are drawn as instances.
    EXPECT_EQ(calls[0], calls[1]) << "draw calls grow with the number of bots";
    EXPECT_LE(calls[1], 20);
    // Averages to fewer than 500 triangles for each bot, with the track included.
    EXPECT_LT(triangles[1], 100000) << "200 bots cost " << triangles[1] << " triangles";
}

TEST_F(DrawListTest, OnlyLiveEnabledRenderersWithMeshAndMaterialAreDrawn) {
    struct Case {
        const char* name;
        void (*spoil)(Engine&, MeshRenderer&);
    };
    // Each entry breaks one condition for being drawn. Destroy is deferred, so the last entry also
    // steps the engine to have the object really freed.
    const Case cases[] = {
        {"object inactive", [](Engine&, MeshRenderer& r) { r.gameObject().SetActive(false); }},
        {"renderer disabled", [](Engine&, MeshRenderer& r) { r.SetEnabled(false); }},
        {"no material", [](Engine&, MeshRenderer& r) { r.SetSharedMaterial(nullptr); }},
        {"no mesh", [](Engine&, MeshRenderer& r) { r.SetMesh(nullptr); }},
        {"object destroyed", [](Engine& en, MeshRenderer& r) { en.Destroy(&r.gameObject()); en.Step(0.02f); }},
    };
    for (const Case& c : cases) {
        MeshRenderer* r = AddBox({0, 0, 0}, botMaterial);
        // The destroy case frees the renderer: after the spoil only the handle is asked.
        const Ref<Object> object(&r->gameObject());
        // Shows the box is drawn before it is spoiled, and that the previous case left nothing
        // behind; without this a zero below would prove little.
        ASSERT_EQ(Build().Estimate().instances, 1) << c.name;
        c.spoil(e, *r);
        EXPECT_EQ(Build().Estimate().instances, 0) << c.name;
        // The handle is null after the destroy case, so the object is not freed twice. The other
        // cases leave a living object that would spill into the next.
        if (Object* o = object.Get()) e.DestroyImmediate(o);
    }
    // Destroyed objects must also leave the render world, including the one that was inactive and
    // the one whose renderer was disabled.
    EXPECT_TRUE(RenderWorld::Of(e).renderers().empty());
}

TEST_F(DrawListTest, ThingsOutsideTheViewAreCulled) {
    // The camera looks towards positive z from z -30, so of the four boxes only this one is in
    // view. Culled ones are counted, not just skipped.
    AddBox({0, 0, 0}, botMaterial);
    AddBox({0, 0, -100}, botMaterial);  // behind the camera
    AddBox({500, 0, 0}, botMaterial);   // far to the side
    AddBox({0, 0, 5000}, botMaterial);  // beyond the far plane
    const RenderStats s = Build().Estimate();
    EXPECT_EQ(s.instances, 1);
    EXPECT_EQ(s.culled, 3);
}

TEST_F(DrawListTest, WithoutACameraOnlyTheInterfaceIsDrawn) {
    e.DestroyImmediate(&camera->gameObject());
    // The box could be drawn if there were a camera, so the empty batch list is due to the missing
    // camera alone.
    AddBox({0, 0, 0}, botMaterial);
    EventSystem::Install(e);
    Object* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    Object* label = e.CreateObject("Label", &canvas->transform());
    label->AddComponent<RectTransform>();
    label->AddComponent<Text>()->SetText("Level 3");
    const DrawList& l = Build();
    EXPECT_TRUE(l.batches().empty());
    // The label is the one entry; the canvas adds none of its own.
    ASSERT_EQ(l.ui().size(), 1u);
    EXPECT_EQ(l.ui()[0].kind, UiKind::Text);
    EXPECT_EQ(l.ui()[0].text, "Level 3");
}

// UI images name their files relative to the game's assets folder, wherever
// the game was started from; a name that would leave the folder is refused.
TEST_F(DrawListTest, ImagesAreReadFromTheAssetsFolderAndNeverFromOutsideIt) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("stackrun_images_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "assets" / "ui");
    // Both files hold the same valid one-pixel image, so outside.ppm can be refused only for where
    // it lies. The pixel string is given its length of 3 because its zero bytes would otherwise
    // end it after the first byte.
    for (const auto& file : {root / "assets" / "ui" / "dot.ppm", root / "outside.ppm"})
        std::ofstream(file, std::ios::binary) << "P6\n1 1\n255\n" << std::string("\xff\x00\x00", 3);
    builder.textures().SetFolder(root / "assets");
    EventSystem::Install(e);
    Object* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    LogCapture log;
    struct Case {
        const char* texture;
        bool found;
    };
    // Kept in a variable because Case stores only the pointer from c_str(), which must stay valid
    // through the loop.
    const std::string absolute = (root / "outside.ppm").string();
    for (const Case& c : {Case{"ui/dot.ppm", true}, Case{"../outside.ppm", false}, Case{absolute.c_str(), false}}) {
        SCOPED_TRACE(c.texture);
        Object* image = e.CreateObject("Image", &canvas->transform());
        image->AddComponent<RectTransform>();
        image->AddComponent<Image>()->m_Texture = c.texture;
        const DrawList& l = Build();
        ASSERT_EQ(l.ui().size(), 1u);
        // A refused image still takes its place in the interface list, but with a null texture.
        EXPECT_EQ(l.ui()[0].texture != nullptr, c.found);
        if (l.ui()[0].texture) {
            EXPECT_EQ(l.ui()[0].texture->width(), 1);
        }
        // Removed on each pass so that the next list again has exactly one entry.
        e.DestroyImmediate(image);
    }
    // One message for each of the two refused names; the image inside the folder gives none.
    EXPECT_EQ(log.CountContaining("outside the assets folder"), 2u);
    std::filesystem::remove_all(root);
}

TEST_F(DrawListTest, SharedMaterialChangesReachEveryUserButAnOwnCopyStaysApart) {
    MeshRenderer* a = AddBox({0, 0, 0}, botMaterial);
    MeshRenderer* b = AddBox({1, 0, 0}, botMaterial);
    botMaterial->SetColor({0, 1, 0, 1});
    EXPECT_EQ(a->sharedMaterial()->color(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(b->sharedMaterial()->color(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(Build().batches().size(), 1u);

    // Asking for material() gives b its own copy, which sharedMaterial() returns from then on. The
    // next change to botMaterial therefore reaches a only, and the single batch splits in two.
    b->material()->SetColor({0, 0, 1, 1});
    botMaterial->SetColor({1, 1, 0, 1});
    EXPECT_EQ(b->sharedMaterial()->color(), (Color{0, 0, 1, 1})) << "the own copy followed the shared material";
    EXPECT_EQ(a->sharedMaterial()->color(), (Color{1, 1, 0, 1}));
    EXPECT_EQ(Build().batches().size(), 2u);
}

TEST_F(DrawListTest, FigurePartsFollowTheirBones) {
    FigureRenderer* f = AddFigure({0, 0, 0});
    const DrawList& l = Build();
    // One instance for each bone; the blob shadow is listed apart and not counted here.
    EXPECT_EQ(l.Estimate().instances, kHumanBoneCount);
    ASSERT_EQ(l.shadows().size(), 1u);
    // The head part sits at the head bone; moving the bone moves the part.
    Transform* head = f->skeleton().Bone(HumanBone::Head);
    ASSERT_TRUE(head);
    // Finds the head by its mesh. With a single figure in the scene, the first instance of that
    // batch is its head.
    const auto headPart = [&](const DrawList& dl) {
        for (const DrawBatch& b : dl.batches())
            if (b.mesh == &FigureRenderer::HeadMesh()) return Vector3(dl.instances()[b.firstInstance][3]);
        // Far from the bone, so a missing head part fails the distance checks below.
        return Vector3(-999);
    };
    EXPECT_NEAR(glm::distance(headPart(Build()), head->position()), 0, 1e-4f);
    // Only the bone is moved, so the part follows only if Build reads the bones afresh.
    head->SetPosition(head->position() + Vector3(0, 0, 1));
    EXPECT_NEAR(glm::distance(headPart(Build()), head->position()), 0, 1e-4f);
}

TEST_F(DrawListTest, LivingParticlesBecomeBillboards) {
    Object* o = e.CreateObject("Confetti");
    auto* ps = o->AddComponent<ParticleSystem>();
    // With no automatic start and no steady emission, the particles come from Emit alone, and as
    // the engine is never stepped none can age out before the count of 12.
    ps->playOnAwake = false;
    ps->rateOverTime = 0;
    ps->startColor = {1, 0.5f, 0, 1};
    ps->startSize = 0.5f;
    ps->Play();
    ps->Emit(12);
    const DrawList& l = Build();
    ASSERT_EQ(l.billboards().size(), 12u);
    EXPECT_EQ(l.billboards()[0].color, (Color{1, 0.5f, 0, 1}));
    EXPECT_FLOAT_EQ(l.billboards()[0].size, 0.5f);
    // The twelve billboards share one draw call.
    EXPECT_EQ(l.Estimate().drawCalls, 1);
}

TEST_F(DrawListTest, FogColourIsTheClearColourAndTheCameraBackgroundOtherwise) {
    RenderSettings& rs = RenderSettings::Of(e);
    rs.fogColor = {0.1f, 0.2f, 0.3f, 1};
    // Fog is never switched on here, so this also relies on it being on by default.
    EXPECT_EQ(Build().clearColor(), rs.fogColor);
    rs.fog = false;
    camera->backgroundColor = {0.7f, 0.1f, 0.1f, 1};
    EXPECT_EQ(Build().clearColor(), camera->backgroundColor);
}

TEST_F(DrawListTest, HeadlessCountingFillsTheRunReport) {
    for (int i = 0; i < 5; ++i) AddFigure({static_cast<float>(i), 0, 0});
    RenderReport::InstallHeadlessCounting(e);
    // Each step counts as one frame without an explicit Build, so two steps must report two
    // frames.
    e.Step(1.0f / 60);
    e.Step(1.0f / 60);
    nlohmann::json r;
    e.WriteReport(r);
    EXPECT_EQ(r["render"]["frames"], 2);
    EXPECT_GT(r["render"]["triangles_max"].get<int64_t>(), 0);
    EXPECT_EQ(r["render"]["draw_calls_last"], RenderReport::Of(e).last().drawCalls);
}

}  // namespace
