// What a player sees of the shipped content. Every upright part of a prop (a
// post, an arch) stands on the track rather than on the air beside it; no two
// boxes of a prop share a face where they overlap, which the depth buffer
// cannot order and draws as flickering stripes; the slabs of a track piece
// meet without one top standing proud of the next in a seam; and the level
// numbers of the HUD stay on the screen and clear of the progress bar between
// them, however many digits the level has, and every text stays on the
// screen on every phone shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GameSetup.h"
#include "framework/game/Constants.h"
#include "platform/audio/AudioMixer.h"
#include "platform/camera/CameraBrain.h"
#include "platform/content/AssetStore.h"
#include "platform/content/Content.h"
#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/physics/Physics.h"
#include "platform/render/Font.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderWorld.h"
#include "platform/store/PlayerPrefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/SGameController.h"
#include "platform/render/FigureRenderer.h"
#include "ShippedEngine.h"

namespace {

namespace fs = std::filesystem;
using eng::Vector3;

using levels_test::kAssets;
using levels_test::kLevelCount;

// The world box a unit-box renderer fills (its corners through the model
// matrix), and the material it is drawn with.
struct WorldBox {
    Vector3 lo, hi;
    std::string material;
    std::string object;
};

bool UnderTrack(const eng::Object& o) {
    for (eng::Transform* t = &o.transform(); t; t = t->parent())
        if (t->gameObject().CompareTag("Platform")) return true;
    return false;
}

// The prop boxes drawn in the engine: boxes that are not part of a track piece.
std::vector<WorldBox> PropBoxes(eng::Engine& engine) {
    std::vector<WorldBox> out;
    for (eng::MeshRenderer* r : eng::RenderWorld::Of(engine).renderers()) {
        if (r->m_MeshName != "Box" || UnderTrack(r->gameObject())) continue;
        const eng::Matrix4 m = r->ModelMatrix();
        WorldBox b{Vector3(1e9f), Vector3(-1e9f), r->sharedMaterial() ? r->sharedMaterial()->name() : "",
                   r->gameObject().name()};
        for (int k = 0; k < 8; ++k) {
            const glm::vec4 c = m * glm::vec4(k & 1 ? 0.5f : -0.5f, k & 2 ? 0.5f : -0.5f, k & 4 ? 0.5f : -0.5f, 1);
            b.lo = glm::min(b.lo, Vector3(c));
            b.hi = glm::max(b.hi, Vector3(c));
        }
        out.push_back(b);
    }
    return out;
}

class ShippedLooks : public levels_test::ShippedEngine {
protected:
    // The crowd scene with level `n` built, before the start tap.
    void BuildLevel(int n, int width = 720, int height = 1280) {
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, n);
        MakeEngine();
        engine->screen().width = width;
        engine->screen().height = height;
        ASSERT_TRUE(engine->LoadSceneNow(1));
        for (int i = 0; i < 2; ++i) engine->Step(1.0f / 60.0f);
    }
    // Each shipped template of `folder` ("templates/props"), placed alone in
    // the engine for one frame, then taken away again.
    template <class Check>
    void ForEachTemplate(const std::string& folder, Check check) {
        for (const auto& entry : fs::directory_iterator(kAssets / folder)) {
            const std::string name = entry.path().stem().string();
            std::string error;
            auto t = std::dynamic_pointer_cast<eng::Template>(eng::content::AssetCache::Shared().Load(
                folder + "/" + name, eng::Template::StaticAssetType(), error));
            ASSERT_TRUE(t) << name << ": " << error;
            eng::Object* o = eng::Instantiate(*t);
            ASSERT_NE(o, nullptr) << name;
            engine->Step(1.0f / 60.0f);
            check(name);
            eng::Destroy(o);
            engine->Step(1.0f / 60.0f);
        }
    }
};

TEST_F(ShippedLooks, UprightPartsStandOnTheTrackInEveryLevel) {
    for (int n = 1; n <= kLevelCount; ++n) {
        BuildLevel(n);
        int upright = 0;
        for (const WorldBox& b : PropBoxes(*engine)) {
            const Vector3 size = b.hi - b.lo;
            if (size.y <= size.x || size.y <= size.z) continue;  // walls, bars, tiles and plates lie across
            ++upright;
            // Each corner of its foot, a little in from the edge.
            for (const auto& [x, z] : std::array<std::pair<float, float>, 4>{
                     {{b.lo.x + 0.5f, b.lo.z + 0.5f}, {b.hi.x - 0.5f, b.lo.z + 0.5f},
                      {b.lo.x + 0.5f, b.hi.z - 0.5f}, {b.hi.x - 0.5f, b.hi.z - 0.5f}}}) {
                eng::RaycastHit hit;
                const bool floor = eng::Physics::Raycast(Vector3(x, b.lo.y + 5, z), Vector3(0, -1, 0), hit, 20.0f,
                                                         eng::Layers::DefaultRaycastLayers,
                                                         eng::QueryTriggerInteraction::Ignore) &&
                                   hit.gameObject() && hit.gameObject()->CompareTag("Platform");
                EXPECT_TRUE(floor) << "level " << n << ": " << b.object << " stands on air at " << x << ", " << z;
                if (floor) {
                    EXPECT_NEAR(hit.point.y, b.lo.y, 0.3f)
                        << "level " << n << ": " << b.object << " floats or sinks at " << x << ", " << z;
                }
            }
        }
        // The finish arch at least: a level without upright parts checks nothing.
        EXPECT_GE(upright, 2) << "level " << n;
        engine.reset();
    }
}

TEST_F(ShippedLooks, NoTwoBoxesOfAPropShareAFaceWhereTheyOverlap) {
    MakeEngine();
    int props = 0;
    ForEachTemplate("templates/props", [&](const std::string& name) {
        ++props;
        const std::vector<WorldBox> boxes = PropBoxes(*engine);
        for (size_t i = 0; i < boxes.size(); ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const WorldBox& a = boxes[i];
                const WorldBox& b = boxes[j];
                if (a.material == b.material) continue;  // the same colour either way
                for (int axis = 0; axis < 3; ++axis) {
                    // The area where the two overlap across this axis.
                    bool overlap = true;
                    for (int other = 0; other < 3; ++other)
                        if (other != axis)
                            overlap = overlap && std::min(a.hi[other], b.hi[other]) -
                                                         std::max(a.lo[other], b.lo[other]) > 0.01f;
                    if (!overlap) continue;
                    // Faces turned the same way in one plane. Undersides rest
                    // on the floor, where nobody sees them.
                    EXPECT_GT(std::fabs(a.hi[axis] - b.hi[axis]), 0.01f)
                        << name << ": " << a.object << " and " << b.object << " share a face on axis " << axis;
                    if (axis != 1) {
                        EXPECT_GT(std::fabs(a.lo[axis] - b.lo[axis]), 0.01f)
                            << name << ": " << a.object << " and " << b.object << " share a face on axis " << axis;
                    }
                }
            }
        }
    });
    EXPECT_GE(props, 5);
}

// The drawn slabs of one track piece (its top faces and their lips), each a
// unit box through its model matrix.
struct DrawnSlab {
    eng::Matrix4 model, inverse;
    bool ends = true;  // drawn with its end faces (z = -0.5 and 0.5)
    std::string material, object;
    float width = 0;
};

std::vector<DrawnSlab> DrawnSlabs(eng::Engine& engine) {
    std::vector<DrawnSlab> out;
    for (eng::MeshRenderer* r : eng::RenderWorld::Of(engine).renderers()) {
        if ((r->m_MeshName != "Box" && r->m_MeshName != "BoxOpenEnds") || !UnderTrack(r->gameObject())) continue;
        DrawnSlab s;
        s.model = r->ModelMatrix();
        s.inverse = glm::inverse(s.model);
        s.ends = r->m_MeshName == "Box";
        s.material = r->sharedMaterial() ? r->sharedMaterial()->name() : "";
        s.object = r->gameObject().name();
        s.width = glm::length(Vector3(s.model[0]));
        out.push_back(s);
    }
    return out;
}

// How far `p` stands above the top of `s` (in world units along the box's up),
// when it lies over the inside of that top; nothing when it lies beside it.
std::optional<float> AboveTop(const DrawnSlab& s, const Vector3& p) {
    const Vector3 local(s.inverse * glm::vec4(p, 1));
    constexpr float kIn = 0.5f - 1e-3f;
    if (std::fabs(local.x) >= kIn || std::fabs(local.z) >= kIn) return std::nullopt;
    return (local.y - 0.5f) * glm::length(Vector3(s.model[1]));
}

// Within a track piece whose slabs are all one width, where one slab meets
// the next: an end face drawn right under the other's top, turned to the
// camera (which looks along the track, +z), cannot be ordered by the depth
// buffer and shows through it in specks, and a top that stands above the
// other's (on a crest, carried on past the joint) shows as a seam across the
// track. Pieces of several widths need the ends where the track widens, and
// are left out; so are the narrow rims' ends.
TEST_F(ShippedLooks, SlabsOfAPieceMeetWithoutEndsUnderTheTopOrTopsStandingProud) {
    MakeEngine();
    int joints = 0;
    ForEachTemplate("templates/platforms", [&](const std::string& name) {
        const std::vector<DrawnSlab> slabs = DrawnSlabs(*engine);
        bool oneWidth = true;
        for (const DrawnSlab& s : slabs)
            for (const DrawnSlab& u : slabs)
                if (s.material == u.material && std::fabs(s.width - u.width) > 0.01f) oneWidth = false;
        for (size_t i = 0; oneWidth && i < slabs.size(); ++i) {
            for (size_t j = 0; j < slabs.size(); ++j) {
                const DrawnSlab& a = slabs[i];
                const DrawnSlab& b = slabs[j];
                if (i == j || a.material != b.material) continue;
                for (const float end : {-0.5f, 0.5f}) {
                    const bool facesCamera = Vector3(a.model * glm::vec4(0, 0, end, 0)).z < 0;
                    bool meets = false;
                    for (const float x : {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f}) {
                        const Vector3 p(a.model * glm::vec4(x, 0.5f, end, 1));
                        const std::optional<float> above = AboveTop(b, p);
                        if (!above || std::fabs(*above) > 2.0f) continue;
                        meets = true;
                        // The rims lie 5 below the top and turn about the
                        // joint with it, so on a crest theirs stand a few
                        // hundredths proud over their 4 units of width.
                        const float proud = a.material == "TrackEdge" ? 0.1f : 0.02f;
                        EXPECT_LE(*above, proud) << name << ": the top of " << a.object << " stands " << *above
                                                 << " above that of " << b.object;
                        // The rims (4 wide) keep their ends; see generate.py.
                        if (x != -0.5f && x != 0.5f && a.ends && facesCamera && a.material == "Track") {
                            EXPECT_LT(*above, -0.05f) << name << ": an end of " << a.object
                                                      << " is drawn right under the top of " << b.object;
                        }
                    }
                    joints += meets;
                }
            }
        }
    });
    EXPECT_GE(joints, 20) << "the bending pieces' joints were looked at";
}

// Where a text is drawn across the screen: its width placed in its
// rectangle as the renderer places it.
std::pair<float, float> DrawnSpan(const eng::Font& font, const eng::UiDrawItem& item) {
    const eng::Rect& r = item.rect;
    const float w = font.Measure(item.text, item.fontSize);
    const float x0 = item.alignment == eng::TextAlignment::Left    ? r.x
                     : item.alignment == eng::TextAlignment::Right ? r.x + r.width - w
                                                                   : r.x + (r.width - w) / 2;
    return {x0, x0 + w};
}

// Every text of the HUD, the hint, the start prompt, the settings and both
// result screens stays on the screen on every phone shape, from the
// reference 9:16 to a 9:23 cover screen, with a four-digit level and a
// five-digit coin count; the coin counts read on from their coins; and the
// level numbers stay clear of the progress bar between them.
TEST_F(ShippedLooks, TextsStayOnScreenOnEveryPhoneShapeAndLevelNumbersClearOfTheBar) {
    const std::unique_ptr<eng::Font> font = eng::Font::LoadDefault();
    if (!font) GTEST_SKIP() << "no default font to measure the labels with";
    const struct {
        int width, height;
    } screens[] = {{720, 1280}, {1080, 2400}, {540, 1260}, {500, 1280}};
    eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_COIN_COUNT, 99999);
    for (const auto& screen : screens) {
        for (int level : {1, 10, 100, 1000}) {
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", level " +
                         std::to_string(level));
            BuildLevel(level, screen.width, screen.height);
            for (const char* shown : {"HoldToStack", "Settings/Panel", "Settings/SoundSwitch",
                                      "Settings/HapticsSwitch", "SuccessScreen", "FailureScreen"}) {
                eng::Transform* t = engine->Find("ESSENTIALS")->transform().Find(std::string("Canvas/") + shown);
                ASSERT_NE(t, nullptr) << shown;
                t->gameObject().SetActive(true);
            }
            engine->Step(1.0f / 60.0f);
            std::vector<eng::UiDrawItem> items;
            eng::EventSystem::Get().CollectDrawList(items);
            const eng::Rect b = engine->Find("ProgressBar")->GetComponent<eng::RectTransform>()->ScreenRect();
            size_t texts = 0, levelLabels = 0;
            for (const eng::UiDrawItem& item : items) {
                if (item.kind != eng::UiDrawKind::Text || item.text.empty()) continue;
                ++texts;
                const std::string name = item.object ? item.object->name() : "?";
                const std::string what = name + " '" + std::string(item.text) + "'";
                const auto [x0, x1] = DrawnSpan(*font, item);
                EXPECT_GE(x0, 0) << what << " runs off the left";
                EXPECT_LE(x1, static_cast<float>(screen.width)) << what << " runs off the right";
                if (name == "Coins") {
                    // The count reads on from its coin, never over it.
                    eng::Transform* icon = item.object->transform().parent()->Find("CoinIcon");
                    ASSERT_NE(icon, nullptr);
                    const eng::Rect c = icon->gameObject().GetComponent<eng::RectTransform>()->ScreenRect();
                    EXPECT_GE(x0, c.x + c.width) << what << " starts over its coin, which ends at " << c.x + c.width;
                }
                if (name != "LevelLabel" && name != "NextLevelLabel") continue;
                ++levelLabels;
                ASSERT_NE(item.text.find(std::to_string(level + (name[0] == 'N' ? 1 : 0))), std::string::npos)
                    << what;
                // On the bar's row, the text ends before the bar or starts after it.
                EXPECT_TRUE(x1 + 4 <= b.x || x0 >= b.x + b.width + 4)
                    << what << " spans " << x0 << ".." << x1 << ", the bar " << b.x << ".." << b.x + b.width;
            }
            EXPECT_GE(texts, 15u) << "every screen's texts were looked at";
            EXPECT_EQ(levelLabels, 2u);
            engine.reset();
        }
    }
}

// A bot standing in the tower has its feet on the head of the bot below: its
// blob shadow would hang there in the air, so it casts none until it runs on
// the ground again.
TEST_F(ShippedLooks, BotsStandingInTheTowerCastNoShadowUntilTheyLand) {
    BuildLevel(2);
    SGameController* gm = SGameController::Existing();
    ASSERT_TRUE(gm && gm->LevelController() && gm->CrowdController());
    CrowdController& crowd = *gm->CrowdController();
    gm->LevelController()->HandleGameStart();
    for (int i = 0; i < 30; ++i) engine->Step(1.0f / 60.0f);
    const auto shadows = [&](int& inTower, int& shownInTower, int& shownOnGround) {
        inTower = shownInTower = shownOnGround = 0;
        for (const eng::Ref<FollowerBot>& ref : crowd.Bots()) {
            FollowerBot* bot = ref.Get();
            if (!bot) continue;
            auto* figure = bot->gameObject().GetComponentInChildren<eng::FigureRenderer>(true);
            ASSERT_NE(figure, nullptr) << bot->name();
            const bool standing = bot->CurrentState == FollowerBot::State::STACK_UP && bot->Doc().StackedIndex >= 0;
            inTower += standing;
            if (standing) shownInTower += figure->blobShadowShown();
            else if (bot->CurrentState == FollowerBot::State::RANDOM_MOVE) shownOnGround += figure->blobShadowShown();
        }
    };
    const eng::Vector2 at(360, 400);
    eng::Touch::Get().Press(0, at);
    for (int i = 0; i < 180; ++i) engine->Step(1.0f / 60.0f);
    int inTower = 0, shownInTower = 0, shownOnGround = 0;
    shadows(inTower, shownInTower, shownOnGround);
    EXPECT_GE(inTower, 3) << "the hold built no tower";
    EXPECT_EQ(shownInTower, 0);
    EXPECT_GE(shownOnGround, 1) << "the leader runs on the ground";
    eng::Touch::Get().Release(0, at);
    for (int i = 0; i < 240; ++i) engine->Step(1.0f / 60.0f);
    shadows(inTower, shownInTower, shownOnGround);
    EXPECT_EQ(inTower, 0);
    EXPECT_EQ(shownOnGround, crowd.AliveBotCount()) << "every bot landed and runs with its shadow";
}

}  // namespace
