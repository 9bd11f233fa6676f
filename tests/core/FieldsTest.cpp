// The field walk reaches every kind of field with its name, and list elements
// with a null name, so that any visitor (loader, validator) sees the same shape.
#include <gtest/gtest.h>

#include "platform/core/Asset.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"

namespace {

enum class Mood : int32_t { Calm = 0, Angry = 3 };
constexpr eng::EnumEntry kMoodNames[] = {{"Calm", 0}, {"Angry", 3}};
// Trace::Enum expects exactly two entries, so a new mood needs that check changed too.
std::span<const eng::EnumEntry> EnumEntries(Mood) { return kMoodNames; }

// In the test counts stays empty, so its list is noted but yields no elements.
struct Config {
    float weight = 1;
    std::vector<int32_t> counts;
    void VisitFields(eng::FieldVisitor& v) {
        v("weight", weight);
        v("counts", counts);
    }
};

// Trace puts a Palette into the field but does not walk into it, which is why the expected list
// has no "colour:fog".
class Palette final : public eng::Asset {
    SR_ASSET(Palette, eng::Asset)
public:
    eng::Color fog;
    void VisitFields(eng::FieldVisitor& v) override { v("fog", fog); }
};

class Sample final : public eng::Behaviour {
    SR_COMPONENT_NAMED(Sample, eng::Behaviour, "FieldsSample")
public:
    bool m_Flag = true;
    int32_t m_Count = 2;
    std::string m_Label = "x";
    eng::Vector3 m_Offset{1, 2, 3};
    eng::Quaternion m_Turn = eng::math::Identity();
    // Starts at a value other than 0, so that the 0 written by Trace::Enum shows up as a change to
    // Calm.
    Mood m_Mood = Mood::Angry;
    std::vector<Config> m_Configs{Config{}, Config{}};
    eng::Ref<eng::Transform> m_Target;
    std::shared_ptr<Palette> m_Palette;
    // The order of these calls is the order of the expected list in the test below.
    void VisitFields(eng::FieldVisitor& v) override {
        eng::Behaviour::VisitFields(v);
        v("m_Flag", m_Flag);
        v("m_Count", m_Count);
        v("m_Label", m_Label);
        v("m_Offset", m_Offset);
        v("m_Turn", m_Turn);
        v("m_Mood", m_Mood);
        v("m_Configs", m_Configs);
        v("m_Target", m_Target);
        v("m_Palette", m_Palette);
    }
};

// Writes "kind:name" for each visit; records are entered, lists walked.
class Trace final : public eng::FieldVisitor {
public:
    std::vector<std::string> seen;
    // List elements come with a null name, which must not reach std::string; they are written as
    // "[]", as in "record:[]".
    void Note(const char* kind, const char* name) { seen.push_back(std::string(kind) + ":" + (name ? name : "[]")); }
    void Bool(const char* n, bool&) override { Note("bool", n); }
    void Int(const char* n, int32_t&) override { Note("int", n); }
    void Float(const char* n, float&) override { Note("float", n); }
    void Double(const char* n, double&) override { Note("double", n); }
    void String(const char* n, std::string&) override { Note("string", n); }
    void Vec2(const char* n, eng::Vector2&) override { Note("vec2", n); }
    void Vec3(const char* n, eng::Vector3&) override { Note("vec3", n); }
    void Vec4(const char* n, eng::Vector4&) override { Note("vec4", n); }
    void Rotation(const char* n, eng::Quaternion&) override { Note("rotation", n); }
    void Colour(const char* n, eng::Color&) override { Note("colour", n); }
    void Enum(const char* n, int32_t& v, std::span<const eng::EnumEntry> e) override {
        Note("enum", n);
        EXPECT_EQ(e.size(), 2u);
        v = 0;  // set by number
    }
    void List(const char* n, eng::ListAccess& l) override {
        Note("list", n);
        // Passing this same visitor brings each element back to the matching method above or
        // below. Two Configs therefore give two runs of record, weight and counts.
        for (size_t i = 0; i < l.Size(); ++i) l.VisitElement(*this, i);
    }
    void Record(const char* n, eng::RecordAccess& r) override {
        Note("record", n);
        // The record's own fields land in the same flat list, right after the record's entry.
        r.VisitFields(*this);
    }
    void ObjectRef(const char* n, eng::RefAccess& r) override {
        Note("ref", n);
        // Holds because the one reference Sample visits is a Ref to a Transform; a second
        // reference field of another type would fail here.
        EXPECT_EQ(r.componentType(), &eng::Transform::StaticType());
        r.Set(target);
    }
    void AssetRef(const char* n, eng::AssetAccess& a) override {
        Note("asset", n);
        EXPECT_EQ(&a.assetType(), &Palette::StaticAssetType());
        EXPECT_TRUE(a.Set(std::make_shared<Palette>()));
    }
    // Must be filled before the walk, since ObjectRef stores it in the visited field.
    eng::Handle target;
};

TEST(Fields, VisitorSeesEveryFieldKindAndCanSetThem) {
    eng::Engine engine;
    auto* o = engine.CreateObject("A");
    auto* s = o->AddComponent<Sample>();
    Trace t;
    t.target = o->transform().handle();
    s->VisitFields(t);
    // Nothing is expected from the base class walk, although it runs first: the list opens with
    // m_Flag.
    const std::vector<std::string> expected = {
        "bool:m_Flag",   "int:m_Count",   "string:m_Label", "vec3:m_Offset",  "rotation:m_Turn",
        "enum:m_Mood",   "list:m_Configs", "record:[]",     "float:weight",   "list:counts",
        "record:[]",     "float:weight",  "list:counts",    "ref:m_Target",   "asset:m_Palette"};
    EXPECT_EQ(t.seen, expected);
    EXPECT_EQ(s->m_Mood, Mood::Calm);
    // Shows that the handle stored by the visitor resolves to the very transform it was taken
    // from.
    EXPECT_EQ(s->m_Target.Get(), &o->transform());
    ASSERT_TRUE(s->m_Palette);
    // Looking the type up by its name must give the same type object, compared by address, as the
    // class itself does.
    EXPECT_EQ(eng::AssetType::Find("Palette"), &Palette::StaticAssetType());
}

}  // namespace
