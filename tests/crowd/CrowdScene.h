#pragma once
// A crowd-mode level built in code, for the tests and the benchmark: a splash
// scene (build index 0) holding the game manager, and a crowd scene (index 1)
// holding the bus, the level flow, the marker, the crowd with its leader and
// its offset points. The level itself is a LevelObject of straight platforms
// (each a template whose root carries a spline and a floor tagged "Platform")
// with props placed along them, built by the game manager on every load.
//
// Fields are set by name through the same field reflection that scene files
// use, so a renamed field breaks these scenes as it would break the content.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/events/EventManager.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdTypes.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/LevelObject.h"
#include "modes/crowd/LevelProgressBar.h"
#include "modes/crowd/SGameController.h"
#include "modes/crowd/TestMarker.h"
#include "platform/content/AssetStore.h"
#include "platform/content/Content.h"
#include "platform/content/SceneFile.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Object.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Physics.h"
#include "platform/spline/SplineComputer.h"
#include "platform/spline/SplineFollower.h"
#include "platform/ui/ProgressBar.h"

namespace crowd_scene {

using eng::Vector3;
using nlohmann::json;

// ---- setting fields by name

using FieldValue = std::variant<bool, int32_t, float, double, Vector3, std::vector<Vector3>, eng::Handle,
                                std::shared_ptr<eng::Asset>>;

// Sets one named field (of the visited object, not of records inside it).
class FieldSetter final : public eng::FieldVisitor {
public:
    FieldSetter(std::string name, FieldValue value) : m_Name(std::move(name)), m_Value(std::move(value)) {}
    bool found = false;

    void Bool(const char* n, bool& v) override { Take(n, v); }
    void Int(const char* n, int32_t& v) override { Take(n, v); }
    void Float(const char* n, float& v) override { Take(n, v); }
    void Double(const char* n, double& v) override { Take(n, v); }
    void String(const char*, std::string&) override {}
    void Vec2(const char*, eng::Vector2&) override {}
    void Vec3(const char* n, Vector3& v) override { Take(n, v); }
    void Vec4(const char*, eng::Vector4&) override {}
    void Rotation(const char*, eng::Quaternion&) override {}
    void Colour(const char*, eng::Color&) override {}
    void Enum(const char*, int32_t&, std::span<const eng::EnumEntry>) override {}
    void Record(const char*, eng::RecordAccess&) override {}
    void List(const char* n, eng::ListAccess& list) override {
        if (!Match(n)) return;
        const auto* items = std::get_if<std::vector<Vector3>>(&m_Value);
        if (!items) return;
        list.Resize(items->size());
        for (size_t i = 0; i < items->size(); ++i) {
            FieldSetter element("", (*items)[i]);
            list.VisitElement(element, i);
        }
        found = true;
    }
    void ObjectRef(const char* n, eng::RefAccess& ref) override {
        if (!Match(n)) return;
        if (const auto* h = std::get_if<eng::Handle>(&m_Value)) {
            ref.Set(*h);
            found = true;
        }
    }
    void AssetRef(const char* n, eng::AssetAccess& asset) override {
        if (!Match(n)) return;
        if (const auto* a = std::get_if<std::shared_ptr<eng::Asset>>(&m_Value)) found = asset.Set(*a);
    }

private:
    bool Match(const char* n) const { return n ? m_Name == n : m_Name.empty(); }
    template <class T>
    void Take(const char* n, T& v) {
        if (!Match(n)) return;
        if (const auto* p = std::get_if<T>(&m_Value)) {
            v = *p;
            found = true;
        }
    }
    std::string m_Name;
    FieldValue m_Value;
};

// Sets `name` on `target`; false when it has no such field of that kind.
template <class C>
bool Set(C& target, const char* name, FieldValue value) {
    FieldSetter s(name, std::move(value));
    target.VisitFields(s);
    return s.found;
}
template <class T>
eng::Handle H(const T* p) {
    return eng::Ref<T>(p).handle();
}

// Type records of everything the code-built scenes and templates name.
inline void RegisterTypes() {
    eng::content::RegisterEngineTypes();
    RegisterCrowdTypes();
    eng::content::RegisterType<eng::BoxCollider>();
    eng::content::RegisterType<eng::CharacterController>();
    eng::content::RegisterType<eng::spline::SplineComputer>();
    eng::content::RegisterType<eng::spline::SplineFollower>();
}

// ---- templates from JSON written in code

// `root` is the template's root object as a template file writes it.
// Registers the types first: a template parsed before its component types
// exist would silently lose those components.
inline std::shared_ptr<eng::Template> MakeTemplate(const std::string& name, json root) {
    RegisterTypes();
    static eng::content::AssetCache cache;
    json doc = {{"format", 1}, {"type", "Template"}, {"root", std::move(root)}};
    auto t = std::make_shared<eng::Template>();
    t->SetName(name);
    t->SetTree(eng::content::ParseTemplateFile(std::move(doc), "code:" + name, cache));
    return t;
}

// A box trigger of `size` centred `up` above the object's origin.
inline json Trigger(const Vector3& size, float up = 0) {
    return {{"type", "BoxCollider"},
            {"fields", {{"m_IsTrigger", true}, {"m_Size", {size.x, size.y, size.z}}, {"m_Center", {0, up, 0}}}}};
}

// A straight platform along +z: a spline from the origin to (0, 0, length)
// and a floor (top face at y = 0) tagged "Platform". A platform without
// length keeps its floor but its spline's two points are both at the origin.
inline std::shared_ptr<eng::Template> Platform(float length, float width, bool withLength = true) {
    return MakeTemplate(
        "Platform",
        {{"name", "Platform"},
         {"tag", "Platform"},
         {"components",
          {{{"type", "SplineComputer"},
            {"fields",
             {{"m_Type", "Linear"}, {"m_Points", {{0, 0, 0}, {0, 0, withLength ? length : 0}}}}}},
           {{"type", "BoxCollider"},
            {"fields", {{"m_Size", {width, 2, length}}, {"m_Center", {0, -1, length / 2}}}}}}}});
}

inline std::shared_ptr<eng::Template> Barrier(float width = 60) {
    return MakeTemplate("Barrier", {{"name", "Barrier"}, {"tag", "Barrier"}, {"components", {Trigger({width, 20, 2}, 10)}}});
}
inline std::shared_ptr<eng::Template> FinishLine(float width = 400) {
    return MakeTemplate("FinishLine",
                        {{"name", "FinishLine"}, {"tag", "FinishLine"}, {"components", {Trigger({width, 40, 2}, 20)}}});
}
inline std::shared_ptr<eng::Template> Jumper(float width = 60) {
    return MakeTemplate("Jumper", {{"name", "Jumper"}, {"tag", "Jumper"}, {"components", {Trigger({width, 10, 10}, 5)}}});
}
// `kind` is "CoinCollectible" or "BotCollectible": an outer trigger tagged
// "Collectible" and a child near field tagged "CollectibleNearField".
inline std::shared_ptr<eng::Template> Collectible(const std::string& kind, float outer = 60, float near = 6) {
    return MakeTemplate(kind, {{"name", kind},
                               {"tag", "Collectible"},
                               {"components", {{{"type", kind}}, Trigger({outer, 20, outer}, 5)}},
                               {"children",
                                {{{"name", "NearField"},
                                  {"tag", "CollectibleNearField"},
                                  {"components", {Trigger({near, 20, near}, 5)}}}}}});
}

// A follower bot: tag "Bot", a character controller standing on its origin.
inline json BotObject(const std::string& name, float speed, bool leader) {
    return {{"name", name},
            {"tag", "Bot"},
            {"components",
             {{{"type", "CharacterController"},
               {"fields", {{"m_Radius", 5}, {"m_Height", 12}, {"m_Center", {0, 6, 0}}, {"m_SkinWidth", 0.1}}}},
              {{"type", "FollowerBot"}, {"fields", {{"m_DefaultRadomMoveSpeed", speed}, {"m_IsLeader", leader}}}}}}};
}

// ---- the level and the scenes

struct Prop {
    std::shared_ptr<eng::Template> propObj;
    int platform = 0;
    double location = 0;  // percent along that platform's spline
    Vector3 offset{0, 0, 0};
};

struct Options {
    int platforms = 2;
    float platformLength = 400;
    float platformWidth = 200;
    std::vector<Vector3> platformOffsets;  // per platform; missing ones are zero
    std::vector<int> platformsWithoutLength;  // these platforms' splines have no length
    std::vector<Prop> props;
    bool canSpawnMultipleBots = true;
    int32_t botsToSpawn = 4;
    int offsetPoints = 10;
    float offsetSpacing = 12;
    int across = 9;  // columns of the offset and spawn grids
    float spawnSpacing = 12;
    float botSpeed = 40;
    Vector3 leaderPosition{0, 0.5f, 20};
    float markerStartZ = 70;  // where the marker starts, along the first platform
    float markerSpeed = 40;
    bool withFinishLine = true;   // a finish line at the end of the last platform
    bool tagCrowd = true;         // the crowd's object carries "CrowdController"
    bool tagEssentials = true;    // the level flow's object carries "ESSENTIALS"
    int levelCount = 1;           // the same level listed this many times
    // The crowd scene carries its own copy of the manager, as a scene that can
    // also be started on its own would; the kept manager must win.
    bool managerCopyInCrowdScene = false;
};

// What the crowd scene holds, found again after each load.
struct Handles {
    eng::Ref<SGameController> gm;
    eng::Ref<CrowdController> crowd;
    eng::Ref<FollowerBot> leader;
    eng::Ref<TestMarker> marker;
    eng::Ref<LevelController> flow;
    eng::Ref<eng::Object> tapToStart, holdToStack, success, failure;
};


inline std::shared_ptr<LevelObject> MakeLevel(const Options& o) {
    auto level = std::make_shared<LevelObject>();
    level->SetName("TwoPlatforms");
    level->canSpawnMultipleBots = o.canSpawnMultipleBots;
    auto platform = Platform(o.platformLength, o.platformWidth);
    auto withoutLength = Platform(o.platformLength, o.platformWidth, false);
    for (int i = 0; i < o.platforms; ++i) {
        LevelObject::PlatformConfig c;
        c.platformObj = std::ranges::find(o.platformsWithoutLength, i) != o.platformsWithoutLength.end() ? withoutLength
                                                                                                         : platform;
        if (static_cast<size_t>(i) < o.platformOffsets.size()) c.positionOffset = o.platformOffsets[size_t(i)];
        for (const Prop& p : o.props)
            if (p.platform == i) c.propConfigs.push_back({p.propObj, p.location, p.offset});
        if (o.withFinishLine && i == o.platforms - 1) c.propConfigs.push_back({FinishLine(o.platformWidth * 2), 0.97, {}});
        level->platformConfigs.push_back(std::move(c));
    }
    return level;
}

// Offset points on a grid behind and beside the crowd's target point.
inline std::vector<Vector3> OffsetGrid(int n, float spacing, int across) {
    std::vector<Vector3> out;
    for (int i = 0; i < n; ++i) {
        const int col = i % across - across / 2;
        const int row = i / across;
        out.emplace_back(static_cast<float>(col) * spacing + (col == 0 && row == 0 ? spacing / 2 : 0), 0,
                         -static_cast<float>(row) * spacing - 20);
    }
    return out;
}

inline void BuildSplash(eng::Engine& engine, eng::Scene& scene, const Options& o, Handles& h) {
    eng::Object* gmObj = engine.CreateObjectIn(scene, "GameManager");
    auto* gm = gmObj->AddComponent<SGameController>();
    std::vector<std::shared_ptr<LevelObject>> levels;
    auto level = MakeLevel(o);
    for (int i = 0; i < o.levelCount; ++i) levels.push_back(level);
    gm->SetLevels(std::move(levels), 1);
    h.gm = gm;
}

inline void BuildCrowdScene(eng::Engine& engine, eng::Scene& scene, const Options& o, Handles& h) {
    engine.CreateObjectIn(scene, "EventManager")->AddComponent<Velta::Tech::EventManager>();
    if (o.managerCopyInCrowdScene) {
        Handles ignored;
        BuildSplash(engine, scene, o, ignored);
    }

    // The crowd, its leader, the tower anchor and the offset points.
    eng::Object* crowdObj = engine.CreateObjectIn(scene, "Crowd");
    if (o.tagCrowd) crowdObj->SetTag("CrowdController");
    static std::shared_ptr<eng::Template> botTemplate;
    botTemplate = MakeTemplate("Bot", BotObject("Bot", o.botSpeed, false));
    eng::Object* leaderObj = engine.CreateObjectIn(scene, "Leader", &crowdObj->transform());
    leaderObj->SetTag("Bot");
    leaderObj->transform().SetLocalPosition(o.leaderPosition);
    auto* cc = leaderObj->AddComponent<eng::CharacterController>();
    cc->SetRadius(5);
    cc->SetHeight(12);
    cc->SetCenter({0, 6, 0});
    cc->SetSkinWidth(0.1f);
    auto* leader = leaderObj->AddComponent<FollowerBot>();
    Set(*leader, "m_DefaultRadomMoveSpeed", o.botSpeed);
    Set(*leader, "m_IsLeader", true);
    eng::Object* anchor = engine.CreateObjectIn(scene, "StackParent", &leaderObj->transform());
    eng::Object* offsets = engine.CreateObjectIn(scene, "Offsets", &crowdObj->transform());
    for (const Vector3& p : OffsetGrid(o.offsetPoints, o.offsetSpacing, o.across))
        engine.CreateObjectIn(scene, "Offset", &offsets->transform())->transform().SetLocalPosition(p);

    // The marker: a follower (disabled until the marker starts) and the pacer.
    eng::Object* markerObj = engine.CreateObjectIn(scene, "Marker");
    auto* follower = markerObj->AddComponent<eng::spline::SplineFollower>();
    follower->SetFollowSpeed(o.markerSpeed);
    follower->SetStartPercent(o.markerStartZ / o.platformLength);
    follower->SetApplyRotation(false);
    follower->SetEnabled(false);
    auto* marker = markerObj->AddComponent<TestMarker>();

    auto* crowd = crowdObj->AddComponent<CrowdController>();
    Set(*crowd, "m_LeaderBot", H(leader));
    Set(*crowd, "m_MarkerTarget", H(&markerObj->transform()));
    Set(*crowd, "m_RandomOffsetParent", H(offsets));
    Set(*crowd, "m_BotTemplate", std::shared_ptr<eng::Asset>(botTemplate));
    Set(*crowd, "m_StackParent", H(anchor));
    std::vector<Vector3> spawn;
    const int spawnAcross = std::max(o.across, 10);
    for (int i = 0; i < o.botsToSpawn; ++i)
        spawn.emplace_back(static_cast<float>((i % spawnAcross) - spawnAcross / 2) * o.spawnSpacing, 0,
                           -15.0f - o.spawnSpacing * static_cast<float>(i / spawnAcross));
    Set(*crowd, "m_StackSpawnOverrideOffsets", spawn);
    Set(*crowd, "m_BotsToSpawn", o.botsToSpawn);
    Set(*marker, "m_CrowdController", H(crowd));

    // The level flow and its screens.
    eng::Object* flowObj = engine.CreateObjectIn(scene, "ESSENTIALS");
    if (o.tagEssentials) flowObj->SetTag("ESSENTIALS");
    auto screen = [&](const char* name, bool active) {
        eng::Object* s = engine.CreateObjectIn(scene, name, &flowObj->transform());
        s->SetActive(active);
        return s;
    };
    eng::Object* tap = screen("TapToStart", true);
    eng::Object* hold = screen("HoldToStack", false);
    eng::Object* success = screen("Success", false);
    eng::Object* failure = screen("Failure", false);
    eng::Object* barObj = engine.CreateObjectIn(scene, "ProgressBar", &flowObj->transform());
    barObj->AddComponent<eng::ProgressBar>();
    auto* bar = barObj->AddComponent<LevelProgressBar>();
    Set(*bar, "progressBarObj", H(barObj));
    auto* flow = flowObj->AddComponent<LevelController>();
    Set(*flow, "m_TapToStartUI", H(tap));
    Set(*flow, "m_HoldToStackUI", H(hold));
    Set(*flow, "m_GameOverSuccessUI", H(success));
    Set(*flow, "m_GameOverFailureUI", H(failure));
    Set(*flow, "m_CameraTarget", H(leaderObj));
    Set(*flow, "m_Marker", H(marker));
    Set(*flow, "m_LevelProgressBar", H(bar));
    Set(*flow, "m_TrackingObject", H(leaderObj));

    h.crowd = crowd;
    h.leader = leader;
    h.marker = marker;
    h.flow = flow;
    h.tapToStart = tap;
    h.holdToStack = hold;
    h.success = success;
    h.failure = failure;
}

// Registers the two scenes (0 splash, 1 crowd) with the engine. Each build
// fills `h` with what it made; `h` must outlive the engine's use of the scenes.
inline void Install(eng::Engine& engine, const Options& o, Handles& h) {
    RegisterTypes();
    eng::Physics::Install(engine);
    engine.RegisterSceneBuilder("Splash", [&engine, &h, o](eng::Scene& s) { BuildSplash(engine, s, o, h); });
    engine.RegisterSceneBuilder("Crowd", [&engine, &h, o](eng::Scene& s) { BuildCrowdScene(engine, s, o, h); });
    engine.SetBuildList({{"Splash", ""}, {"Crowd", ""}});
}

}  // namespace crowd_scene
