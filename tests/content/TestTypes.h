/*
 * Gives the content tests an enum, a record, assets and components to load, walk and check.
 * VisitFields hands a type's fields, by name and by reference, to whatever eng::FieldVisitor is
 * passed, so one walk can read or write them. Course and LapCounter also have CheckContent, which
 * looks at values already in place and reports what is wrong with them. RegisterAll makes the
 * assets and components known to the content system.
 */
#pragma once
// Components and assets with one field of every kind, for the content tests.
#include <memory>
#include <string>
#include <vector>

#include "platform/content/Content.h"
#include "platform/content/Template.h"
#include "platform/core/Asset.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"

namespace testtypes {

// The numbers skip on purpose of telling value from position: Angry is entry 1 of kMoodNames but
// has the value 5.
enum class Mood : int32_t { Calm = 0, Angry = 5 };
inline constexpr eng::EnumEntry kMoodNames[] = {{"Calm", 0}, {"Angry", 5}};
// The unnamed parameter only picks the overload for this enum; its value is not read. The span
// refers to a table with static storage, so it stays valid after the return.
inline std::span<const eng::EnumEntry> EnumEntries(Mood) { return kMoodNames; }

struct Waypoint {
    eng::Vector3 at{0, 0, 0};
    float wait = 1;
    void VisitFields(eng::FieldVisitor& v) {
        v("at", at);
        v("wait", wait);
    }
};

class LevelAsset final : public eng::Asset {
    SR_ASSET(LevelAsset, eng::Asset)
public:
    int32_t laps = 1;
    bool night = false;
    std::vector<Waypoint> points;
    std::shared_ptr<eng::Template> prefab;
    // A level can link to another of its own type. The link owns its target, so a ring of levels
    // would keep itself alive.
    std::shared_ptr<LevelAsset> next;
    void VisitFields(eng::FieldVisitor& v) override {
        v("laps", laps);
        v("night", night);
        v("points", points);
        v("prefab", prefab);
        v("next", next);
    }
};

class OtherAsset final : public eng::Asset {
    SR_ASSET(OtherAsset, eng::Asset)
};

class Target final : public eng::Behaviour {
    SR_COMPONENT_NAMED(Target, eng::Behaviour, "ContentTarget")
public:
    int32_t id = 0;
    void VisitFields(eng::FieldVisitor& v) override {
        // The base walk goes first, so whatever it visits comes before id.
        eng::Behaviour::VisitFields(v);
        v("id", id);
    }
};

// A component that is not a behaviour: it has no enabled flag.
class Plain final : public eng::Component {
    SR_COMPONENT_NAMED(Plain, eng::Component, "ContentPlain")
};

class Mover final : public eng::Behaviour {
    SR_COMPONENT_NAMED(Mover, eng::Behaviour, "ContentMover")
public:
    bool m_Flag = false;
    int32_t m_Count = 3;  // 0 to 100
    float m_Speed = 1;
    double m_Precise = 0.5;
    std::string m_Label = "none";
    eng::Vector2 m_V2{0, 0};
    eng::Vector3 m_Offset{0, 0, 0};
    eng::Vector4 m_V4{0, 0, 0, 0};
    eng::Quaternion m_Turn = eng::math::Identity();
    eng::Color m_Tint;
    Mood m_Mood = Mood::Calm;
    std::vector<int32_t> m_Ints;
    std::vector<Waypoint> m_Path;
    Waypoint m_Home;
    eng::Ref<eng::Transform> m_Follow;
    eng::Ref<Target> m_Target;
    eng::Ref<eng::Object> m_Other;
    std::vector<eng::Ref<Target>> m_Targets;
    std::shared_ptr<LevelAsset> m_Level;
    std::shared_ptr<eng::Template> m_Spawn;

    // What Awake saw: every object of a scene or template exists (with its
    // references set) before the first Awake.
    bool targetSetAtAwake = false;

    void VisitFields(eng::FieldVisitor& v) override {
        eng::Behaviour::VisitFields(v);
        v("m_Flag", m_Flag);
        // Range takes no field name: its place just before m_Count is what ties the limits to that
        // field. Keep the two together when reordering.
        v.Range(0, 100);
        v("m_Count", m_Count);
        v("m_Speed", m_Speed);
        v("m_Precise", m_Precise);
        v("m_Label", m_Label);
        v("m_V2", m_V2);
        v("m_Offset", m_Offset);
        v("m_V4", m_V4);
        v("m_Turn", m_Turn);
        v("m_Tint", m_Tint);
        v("m_Mood", m_Mood);
        v.Range(0, 8);
        v("m_Ints", m_Ints);
        v("m_Path", m_Path);
        v("m_Home", m_Home);
        v("m_Follow", m_Follow);
        v("m_Target", m_Target);
        v("m_Other", m_Other);
        v("m_Targets", m_Targets);
        v("m_Level", m_Level);
        v("m_Spawn", m_Spawn);
    }

protected:
    // Reads the reference once, so setting m_Target later does not change the flag. VisitFields
    // leaves the flag out, so a field walk cannot set it either.
    void Awake() override { targetSetAtAwake = m_Target.IsValid(); }
};

// A course and a component that runs laps of one, each checking its content
// once its fields are read (CheckContent), as the game's own types do.
class Course final : public eng::Asset {
    SR_ASSET(Course, eng::Asset)
public:
    std::shared_ptr<eng::Template> m_Start;
    void VisitFields(eng::FieldVisitor& v) override { v("m_Start", m_Start); }
    // The path is a slash and the name used in VisitFields; rename both together.
    void CheckContent(eng::ContentFaults& faults) const override {
        if (!m_Start) faults.Add("/m_Start", "the course has no start");
    }
};

class LapCounter final : public eng::Component {
    SR_COMPONENT_NAMED(LapCounter, eng::Component, "ContentLapCounter")
public:
    int32_t m_Laps = 3;
    int32_t m_FirstLap = 1;
    std::shared_ptr<Course> m_Course;
    void VisitFields(eng::FieldVisitor& v) override {
        v("m_Laps", m_Laps);
        v("m_FirstLap", m_FirstLap);
        v("m_Course", m_Course);
    }
    // Starting on the last lap is allowed: 3 of 3 adds nothing, while 4 of 3 adds "lap 4 is past
    // the last of 3". An empty m_Course is not reported.
    void CheckContent(eng::ContentFaults& faults) const override {
        if (m_FirstLap > m_Laps)
            faults.Add("/m_FirstLap", "lap " + std::to_string(m_FirstLap) + " is past the last of " +
                                          std::to_string(m_Laps));
    }
};

// Waypoint and Mood are not registered here, since they are reached through the fields of the
// types that hold them.
inline void RegisterAll() {
    eng::content::RegisterEngineTypes();
    eng::content::RegisterType<LevelAsset>();
    eng::content::RegisterType<OtherAsset>();
    eng::content::RegisterType<Target>();
    eng::content::RegisterType<Mover>();
    eng::content::RegisterType<Plain>();
    eng::content::RegisterType<Course>();
    eng::content::RegisterType<LapCounter>();
}

}  // namespace testtypes
