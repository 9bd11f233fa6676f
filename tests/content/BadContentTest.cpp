// Bad content never stops the game: each fault gets one log error naming its
// file and JSON pointer, the faulty field keeps its default (or the component,
// object or file is skipped), and everything else loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "../store/TempDir.h"
#include "TestTypes.h"
#include "platform/audio/AudioSource.h"
#include "platform/camera/Camera.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/content/Resources.h"
#include "platform/content/SceneFile.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressBar.h"

namespace {
namespace fs = std::filesystem;
using testtypes::LapCounter;
using testtypes::Mover;
using testtypes::Target;

// Creates the folders on the way and replaces an existing file. Binary mode writes the bytes as
// given, which the rows that name byte offsets or put broken UTF-8 in a scene depend on. The
// stream is a temporary, so the file is closed when the function returns.
void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A scene of three objects: "Good" and "After" around the one under test, so a
// fault in the middle shows that what comes before and after it still loads.
std::string SceneWith(const std::string& badObject) {
    // badObject is pasted in as raw text, so it may be broken JSON or hold two or three objects
    // separated by commas. The first of them is entry 1 of the list, hence the /objects/1 in the
    // expected pointers; "After" moves down when there are more, so the tests find it by name.
    return R"({"format": 1, "type": "Scene", "objects": [
  {"name": "Good", "components": [{"type": "ContentMover", "fields": {"m_Speed": 2}}]},
  )" + badObject + R"(,
  {"name": "After", "components": [{"type": "ContentTarget", "fields": {"id": 7}}]}
]})";
}

// The object under test with a mover whose other fields are fine.
std::string MoverWith(const std::string& fields) {
    // m_Label comes first as a marker: the main test checks that it still reads "kept" after a
    // fault in a field beside it. The fields argument must not be empty, because the text before
    // it already ends in a comma.
    return SceneWith(R"({"name": "Bad", "components": [{"type": "ContentMover", "fields": {"m_Label": "kept", )" +
                     fields + "}}]}");
}

// The object under test with one component of the physics layer.
std::string ComponentWith(const std::string& type, const std::string& fields) {
    return SceneWith(R"({"name": "Bad", "components": [{"type": ")" + type + R"(", "fields": {)" + fields + "}}]}");
}

// JSON pointer to the fields of the object under test: entry 1 of the scene, first component, as
// SceneWith(), MoverWith() and ComponentWith() lay them out. A change to that layout has to be
// made here too.
const std::string kFields = "/objects/1/components/0/fields";

// How much is lost to the fault. File means that the load returns false and not even the object
// before the fault appears; with the other three the load succeeds. Object with no kept check
// means that the object under test must be absent, and with one that only something inside it was
// left out. The loop treats Field and Component alike, and the kept check shows the difference.
enum class Skipped { Field, Component, Object, File };

// One row of the main test: the files to write, the one fault they must cause, and what has to
// survive it. The expectations are used twice, for the game's log and for the validator's report.
struct BadCase {
    const char* name;
    std::optional<std::string> scene;  // nothing: the file is missing
    // Path under the assets folder, and text. The loop wipes only templates and Resources between
    // rows, so files placed elsewhere would stay for the rows that follow.
    std::vector<std::pair<std::string, std::string>> otherFiles;
    // Relative to the assets folder. It names the file that holds the faulty text, which for a bad
    // template or asset is not the scene.
    std::string file;  // where the fault is reported
    // Empty when the fault concerns the file as a whole; the logged line then has no # part.
    std::string pointer;
    std::string message;  // a part of the message
    Skipped skipped;
    // May be left out, and runs only when the object under test exists. An ASSERT inside it
    // returns from the check alone, so the loop goes on with the rest of the row.
    std::function<void(eng::Object& bad)> kept = nullptr;  // what the object under test looks like after
};

// Gives each test its own assets folder with one good scene, Fine.json, and registers the
// component types that the scenes name. A type that a single test needs is registered in that
// test.
class BadContent : public ::testing::Test {
protected:
    void SetUp() override {
        testtypes::RegisterAll();
        eng::content::RegisterType<eng::Rigidbody>();
        eng::content::RegisterType<eng::BoxCollider>();
        eng::content::RegisterType<eng::SphereCollider>();
        eng::content::RegisterType<eng::CapsuleCollider>();
        eng::content::RegisterType<eng::CharacterController>();
        eng::Resources::SetAssetsRoot(m_Root.path());
        WriteFile(m_Root.path() / "scenes/Fine.json",
                  R"({"format": 1, "type": "Scene", "objects": [{"name": "Fine"}]})");
    }
    // The assets root is static and outlasts the fixture, so it is set back for tests that run
    // later in the same process.
    void TearDown() override { eng::Resources::SetAssetsRoot("assets"); }

    testutil::TempDir m_Root{"content"};
};

TEST_F(BadContent, EachFaultIsLoggedOnceWithItsPointerAndTheRestLoads) {
    // 70 lists inside each other pass the limit of 64, with brackets that still match, so the
    // parser meets no syntax error.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    std::string deepPointer = kFields + "/m_Ints";
    // The fault is reported at the first level past the limit. The scene object down to "fields"
    // makes 6 levels and the list in m_Ints itself is level 7, so the list at level 65 lies 58
    // steps of /0 below it, which is 63 - 5.
    for (int i = 0; i < 63 - 5; ++i) deepPointer += "/0";  // the scene's own nesting takes 6 levels
    // A syntax error after a NaN is told where it is in the file as written:
    // the parser stops at the end of the token it cannot use.
    const std::string nanScene = MoverWith(R"("m_Speed": NaN "m_Count": 2)");
    // The parser gives up after reading the key "m_Count", where it wanted a comma or a brace, so
    // stop is the offset just past the key's closing quote: the number of bytes read so far.
    const size_t stop = nanScene.find(R"("m_Count")") + std::string(R"("m_Count")").size();
    // Line and column are counted from 1. The line is one more than the newlines before stop; the
    // column is stop less the offset where its line begins, which gives the place of the key's
    // last character. A line starting at offset 100 and a stop of 130 make column 30.
    const std::string nanStop = "line " + std::to_string(1 + std::count(nanScene.begin(), nanScene.begin() + stop, '\n')) +
                                ", column " + std::to_string(stop - (nanScene.rfind('\n', stop) + 1)) +
                                ": syntax error while parsing object - unexpected string literal; expected '}' (byte " +
                                std::to_string(stop) + ")";

    // Each row must cause exactly one error, so a new row needs text that is right in all other
    // ways. The huge file, for instance, is a good scene followed by 17 MiB of spaces. Rows in
    // which two or three objects use the same faulty template or asset check that the fault is
    // still told once. Some numbers sit well past a limit: 4294967296 is 2 to the 32nd, and -2e7
    // is twice the allowed distance.
    const BadCase cases[] = {
        {"malformed JSON", SceneWith(R"({"name": "Bad" "tag": "x"})"), {}, "scenes/Bad.json", "/objects/1/name",
         "syntax error", Skipped::File},
        {"a missing comma after an inner list",
         SceneWith(R"({"name": "Bad", "components": [{"type": "ContentPlain"}] "tag": "x"})"), {}, "scenes/Bad.json",
         "/objects/1/components", "syntax error", Skipped::File},
        {"a missing comma after an inner object", MoverWith(R"("m_Home": {"wait": 4} "m_Count": 2)"), {},
         "scenes/Bad.json", kFields + "/m_Home", "syntax error", Skipped::File},
        {"a bad byte in an object's first key", SceneWith("{\"na\x01me\": \"Bad\"}"), {}, "scenes/Bad.json",
         "/objects/1", "control character", Skipped::File},
        {"a bad byte in the file's first key", std::string("{\"for\x01mat\": 1}"), {}, "scenes/Bad.json", "",
         "control character", Skipped::File},
        {"a missing comma after a NaN", nanScene, {}, "scenes/Bad.json", kFields + "/m_Speed", nanStop,
         Skipped::File},
        {"nesting too deep", MoverWith(R"("m_Ints": )" + deep), {}, "scenes/Bad.json", deepPointer,
         "nested more than 64 levels deep", Skipped::File},
        {"unknown component type",
         SceneWith(R"({"name": "Bad", "components": [{"type": "NoSuchMover"},
                                                     {"type": "ContentTarget", "fields": {"id": 3}}]})"),
         {}, "scenes/Bad.json", "/objects/1/components/0/type", "unknown component type \"NoSuchMover\"",
         Skipped::Component,
         [](eng::Object& bad) {
             // The unknown type costs only its own entry: the object stays, and so does the
             // component after it in the list.
             EXPECT_EQ(bad.GetComponent<Mover>(), nullptr);
             ASSERT_NE(bad.GetComponent<Target>(), nullptr);
             EXPECT_EQ(bad.GetComponent<Target>()->id, 3) << "the next component loads";
         }},
        {"a component without an enabled flag disabled",
         SceneWith(R"({"name": "Bad", "components": [{"type": "ContentPlain", "enabled": false}]})"), {},
         "scenes/Bad.json", "/objects/1/components/0/enabled", "only behaviours can start disabled",
         Skipped::Field, [](eng::Object& bad) { EXPECT_NE(bad.GetComponent<testtypes::Plain>(), nullptr); }},
        {"unknown field", MoverWith(R"("m_Sped": 3)"), {}, "scenes/Bad.json", kFields + "/m_Sped",
         "no field of this name", Skipped::Field, [](eng::Object& bad) {
             EXPECT_FLOAT_EQ(bad.GetComponent<Mover>()->m_Speed, 1);
         }},
        {"wrong type", MoverWith(R"("m_Speed": "fast")"), {}, "scenes/Bad.json", kFields + "/m_Speed",
         "expected a number, got a string", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<Mover>()->m_Speed, 1); }},
        {"NaN", MoverWith(R"("m_Speed": NaN)"), {}, "scenes/Bad.json", kFields + "/m_Speed", "NaN is not a number",
         Skipped::Field, [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<Mover>()->m_Speed, 1); }},
        {"1e400", MoverWith(R"("m_Precise": 1e400)"), {}, "scenes/Bad.json", kFields + "/m_Precise",
         "too large for a double", Skipped::Field,
         [](eng::Object& bad) { EXPECT_DOUBLE_EQ(bad.GetComponent<Mover>()->m_Precise, 0.5); }},
        {"a vector of two numbers", MoverWith(R"("m_Offset": [1, 2])"), {}, "scenes/Bad.json", kFields + "/m_Offset",
         "expected an array of 3 numbers, got an array of 2", Skipped::Field},
        {"-Infinity in a vector", MoverWith(R"("m_Offset": [1, -Infinity, 2])"), {}, "scenes/Bad.json",
         kFields + "/m_Offset/1", "too large for a float", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Offset, eng::Vector3(0, 0, 0)); }},
        {"a position beyond any place", SceneWith(R"({"name": "Bad", "transform": {"position": [0, -2e7, 0]}})"),
         {}, "scenes/Bad.json", "/objects/1/transform/position/1", "farther than 10000000 from the origin",
         Skipped::Field, [](eng::Object& bad) { EXPECT_EQ(bad.transform().position(), eng::Vector3(0, 0, 0)); }},
        {"too large for a float", MoverWith(R"("m_Speed": 1e39)"), {}, "scenes/Bad.json", kFields + "/m_Speed",
         "too large for a float", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<Mover>()->m_Speed, 1); }},
        {"a float where an integer goes", MoverWith(R"("m_Count": 2.5)"), {}, "scenes/Bad.json",
         kFields + "/m_Count", "expected a whole number, got 2.5", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Count, 3); }},
        {"a negative count", MoverWith(R"("m_Count": -4)"), {}, "scenes/Bad.json", kFields + "/m_Count",
         "-4 is out of range (0 to 100)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Count, 3); }},
        {"an integer past 32 bits", MoverWith(R"("m_Count": 4294967296)"), {}, "scenes/Bad.json",
         kFields + "/m_Count", "does not fit in a 32-bit integer", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Count, 3); }},
        {"a list longer than its range", MoverWith(R"("m_Ints": [1, 2, 3, 4, 5, 6, 7, 8, 9])"), {},
         "scenes/Bad.json", kFields + "/m_Ints", "the list has 9 entries; it takes 0 to 8", Skipped::Field,
         [](eng::Object& bad) { EXPECT_TRUE(bad.GetComponent<Mover>()->m_Ints.empty()); }},
        {"a body without mass", ComponentWith("Rigidbody", R"("m_Mass": 0)"), {}, "scenes/Bad.json",
         kFields + "/m_Mass", "0 is out of range (0.001 to 1000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::Rigidbody>()->mass(), 1); }},
        {"a negative drag", ComponentWith("Rigidbody", R"("m_Drag": -1)"), {}, "scenes/Bad.json",
         kFields + "/m_Drag", "-1 is out of range (0 to", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::Rigidbody>()->drag(), 0); }},
        {"a box of negative size", ComponentWith("BoxCollider", R"("m_Size": [-2, 1, 1])"), {}, "scenes/Bad.json",
         kFields + "/m_Size/0", "-2 is out of range (0 to 10000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<eng::BoxCollider>()->size(), eng::Vector3(1, 1, 1)); }},
        {"a sphere of negative radius", ComponentWith("SphereCollider", R"("m_Radius": -3)"), {}, "scenes/Bad.json",
         kFields + "/m_Radius", "-3 is out of range (0 to 10000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::SphereCollider>()->radius(), 0.5f); }},
        {"a capsule along no axis", ComponentWith("CapsuleCollider", R"("m_Direction": 7)"), {}, "scenes/Bad.json",
         kFields + "/m_Direction", "7 is out of range (0 to 2)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<eng::CapsuleCollider>()->direction(), 1); }},
        {"a capsule of negative height", ComponentWith("CapsuleCollider", R"("m_Height": -1)"), {},
         "scenes/Bad.json", kFields + "/m_Height", "-1 is out of range (0 to 10000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::CapsuleCollider>()->height(), 2); }},
        {"a controller of negative radius", ComponentWith("CharacterController", R"("m_Radius": -1)"), {},
         "scenes/Bad.json", kFields + "/m_Radius", "-1 is out of range (0 to 10000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::CharacterController>()->radius(), 0.5f); }},
        {"a negative slope limit", ComponentWith("CharacterController", R"("m_SlopeLimit": -40)"), {},
         "scenes/Bad.json", kFields + "/m_SlopeLimit", "-40 is out of range (0 to 180)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::CharacterController>()->slopeLimit(), 45); }},
        {"a negative step offset", ComponentWith("CharacterController", R"("m_StepOffset": -1)"), {},
         "scenes/Bad.json", kFields + "/m_StepOffset", "-1 is out of range (0 to 10000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::CharacterController>()->stepOffset(), 0.3f); }},
        {"no skin", ComponentWith("CharacterController", R"("m_SkinWidth": 0)"), {}, "scenes/Bad.json",
         kFields + "/m_SkinWidth", "0 is out of range (0.001 to 10000000)", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<eng::CharacterController>()->skinWidth(), 0.08f); }},
        {"an unknown enumeration member", MoverWith(R"("m_Mood": "Sleepy")"), {}, "scenes/Bad.json",
         kFields + "/m_Mood", "\"Sleepy\" is not one of Calm, Angry", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Mood, testtypes::Mood::Calm); }},
        {"a dangling reference", MoverWith(R"("m_Target": "After/Model")"), {}, "scenes/Bad.json",
         kFields + "/m_Target", "no object named \"Model\" under \"After\"", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FALSE(bad.GetComponent<Mover>()->m_Target.IsValid()); }},
        {"a reference to an object without the component", MoverWith(R"("m_Target": "Good")"), {},
         "scenes/Bad.json", kFields + "/m_Target", "\"Good\" has no ContentTarget", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FALSE(bad.GetComponent<Mover>()->m_Target.IsValid()); }},
        {"an asset path that leaves the assets folder", MoverWith(R"("m_Level": "../secret")"), {},
         "scenes/Bad.json", kFields + "/m_Level", "may not leave", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Level, nullptr); }},
        {"a template that includes itself",
         SceneWith(R"({"template": "templates/Loop", "name": "Bad"})"),
         {{"templates/Loop.json", R"({"format": 1, "type": "Template", "root": {"name": "Loop", "children": [
              {"name": "Inner"}, {"template": "templates/Loop"}]}})"}},
         "templates/Loop.json", "/root/children/1/template", "the template includes itself", Skipped::Object,
         [](eng::Object& bad) {
             // The template lists Inner and then itself. Only the entry that would start the loop
             // is left out, so one child remains, under the name "Bad" that the scene gives to the
             // copy.
             ASSERT_EQ(bad.transform().childCount(), 1u) << "the copy without the looping child";
             EXPECT_NE(bad.transform().Find("Inner"), nullptr);
         }},
        {"a template that includes itself through another",
         SceneWith(R"({"template": "templates/A", "name": "Bad"})"),
         {{"templates/A.json", R"({"format": 1, "type": "Template", "root": {"name": "A", "children": [
              {"template": "templates/B"}]}})"},
          {"templates/B.json", R"({"format": 1, "type": "Template", "root": {"name": "B", "children": [
              {"name": "Inner"}, {"template": "templates/A"}]}})"}},
         "templates/B.json", "/root/children/1/template", "templates/A.json -> templates/B.json -> templates/A",
         Skipped::Object,
         [](eng::Object& bad) {
             // Bad is a copy of A, with B as its child. B's second entry asks for A again and is
             // dropped, which leaves Inner. The fault belongs to B.json, the file whose entry
             // closes the circle, and not to A.json where it began.
             eng::Transform* b = bad.transform().Find("B");
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->childCount(), 1u);
             EXPECT_NE(b->Find("Inner"), nullptr);
         }},
        {"a missing template", SceneWith(R"({"template": "templates/Nowhere", "name": "Bad"})"), {},
         "scenes/Bad.json", "/objects/1/template", "no asset \"templates/Nowhere\"", Skipped::Object},
        {"a broken template used twice",
         SceneWith(R"({"template": "templates/Broken", "name": "Bad"},
                      {"template": "templates/Broken", "name": "Bad2"})"),
         {{"templates/Broken.json", R"({"format": 1, "type": "Template", "root": 5})"}}, "templates/Broken.json",
         "/root", "expected an object description, got an integer", Skipped::Object},
        {"an asset with a fault used twice",
         SceneWith(R"({"name": "Bad", "components": [{"type": "ContentMover", "fields": {
                         "m_Label": "kept", "m_Level": "Resources/Levels/Broken"}}]},
                      {"name": "Bad2", "components": [{"type": "ContentMover", "fields": {
                         "m_Level": "Resources/Levels/Broken"}}]})"),
         {{"Resources/Levels/Broken.json", R"({"format": 1, "type": "LevelAsset", "fields": {"laps": 1.5}})"}},
         "Resources/Levels/Broken.json", "/fields/laps", "expected a whole number", Skipped::Field,
         [](eng::Object& bad) { ASSERT_NE(bad.GetComponent<Mover>()->m_Level, nullptr); }},
        {"an empty asset used twice",
         SceneWith(R"({"name": "Bad", "components": [{"type": "ContentMover", "fields": {
                         "m_Label": "kept", "m_Level": "Resources/Levels/Empty"}}]},
                      {"name": "Bad2", "components": [{"type": "ContentMover", "fields": {
                         "m_Level": "Resources/Levels/Empty"}}]})"),
         {{"Resources/Levels/Empty.json", ""}}, "Resources/Levels/Empty.json", "", "the file is empty",
         Skipped::Field, [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<Mover>()->m_Level, nullptr); }},
        {"a key written twice", MoverWith(R"("m_Speed": 3, "m_Speed": 4)"), {}, "scenes/Bad.json",
         kFields + "/m_Speed", "written twice; the later value is used", Skipped::Field,
         [](eng::Object& bad) { EXPECT_FLOAT_EQ(bad.GetComponent<Mover>()->m_Speed, 4); }},
        {"an unknown key", SceneWith(R"({"name": "Bad", "colour": "red"})"), {}, "scenes/Bad.json",
         "/objects/1/colour", "unknown key", Skipped::Field},
        {"an empty file", std::string(" \n"), {}, "scenes/Bad.json", "", "the file is empty", Skipped::File},
        {"a huge file", MoverWith("\"m_Speed\": 3") + std::string(17u << 20, ' '), {}, "scenes/Bad.json", "",
         "more than the limit", Skipped::File},
        {"a missing file", std::nullopt, {}, "scenes/Bad.json", "", "no such file", Skipped::File},
        {"invalid UTF-8", SceneWith("{\"name\": \"B\xC3(ad\"}"), {}, "scenes/Bad.json", "/objects/1/name",
         "invalid UTF-8 at byte", Skipped::File},
        {"an overlong UTF-8 form", SceneWith("{\"name\": \"B\xC0\xAF\"}"), {}, "scenes/Bad.json",
         "/objects/1/name", "invalid UTF-8 at byte", Skipped::File},
        {"a format this build does not read", std::string(R"({"format": 2, "type": "Scene", "objects": []})"), {},
         "scenes/Bad.json", "/format", "not one this build reads", Skipped::File},
        // What a type's own check of its content finds is told as any fault,
        // once, and the game goes on with the values as they are.
        {"a component's own check", SceneWith(R"({"name": "Bad", "components": [
                                                    {"type": "ContentLapCounter", "fields": {"m_FirstLap": 5}}]})"),
         {}, "scenes/Bad.json", kFields + "/m_FirstLap", "lap 5 is past the last of 3", Skipped::Field,
         [](eng::Object& bad) { EXPECT_EQ(bad.GetComponent<LapCounter>()->m_FirstLap, 5); }},
        {"a template component's own check, in three copies",
         SceneWith(R"({"template": "templates/Counter", "name": "Bad"}, {"template": "templates/Counter"},
                      {"template": "templates/Counter"})"),
         {{"templates/Counter.json", R"({"format": 1, "type": "Template", "root": {"name": "Counter", "components": [
              {"type": "ContentLapCounter", "fields": {"m_Laps": 2, "m_FirstLap": 4}}]}})"}},
         "templates/Counter.json", "/root/components/0/fields/m_FirstLap", "lap 4 is past the last of 2",
         Skipped::Field},
        {"an asset's own check, with two users and no fields written",
         SceneWith(R"({"name": "Bad", "components": [{"type": "ContentLapCounter", "fields": {
                         "m_Course": "Resources/Courses/Open"}}]},
                      {"name": "Bad2", "components": [{"type": "ContentLapCounter", "fields": {
                         "m_Course": "Resources/Courses/Open"}}]})"),
         {{"Resources/Courses/Open.json", R"({"format": 1, "type": "Course"})"}}, "Resources/Courses/Open.json",
         "/fields/m_Start", "the course has no start", Skipped::Field,
         [](eng::Object& bad) { EXPECT_NE(bad.GetComponent<LapCounter>()->m_Course, nullptr); }},
        // The path's own fault says it all: the check does not tell it again.
        {"an asset's own check of a field already refused",
         SceneWith(R"({"name": "Bad", "components": [{"type": "ContentLapCounter", "fields": {
                         "m_Course": "Resources/Courses/Lost"}}]})"),
         {{"Resources/Courses/Lost.json", R"({"format": 1, "type": "Course", "fields": {"m_Start": "templates/Nowhere"}})"}},
         "Resources/Courses/Lost.json", "/fields/m_Start", "no asset \"templates/Nowhere\"", Skipped::Field},
    };

    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so files of the row before are removed first. Without this
        // the row whose scene is absent would load the one written by the row before it.
        fs::remove_all(m_Root.path() / "templates");
        fs::remove_all(m_Root.path() / "Resources");
        fs::remove(m_Root.path() / "scenes/Bad.json");
        if (c.scene) WriteFile(m_Root.path() / "scenes/Bad.json", *c.scene);
        for (const auto& [path, text] : c.otherFiles) WriteFile(m_Root.path() / path, text);
        // Drops what the rows before have loaded, so that this row reads its own files from disk.
        eng::Resources::ClearCache();

        // A new engine for each row, so Find() cannot return an object of an earlier one. The
        // capture starts after the engine is made and before the load, so the count does not take
        // in the engine's own construction.
        eng::Engine engine;
        eng::LogCapture log;
        bool loaded = eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Bad.json");
        // Stops the test unless there is exactly one error, which also makes sure that back()
        // below has an entry. back() takes the last entry of whatever level, so the error must be
        // the last thing logged as well.
        ASSERT_EQ(log.Count(eng::LogLevel::Error), 1u);
        // A logged fault begins with its place: "scenes/Bad.json#/objects/1/name: ", or
        // "scenes/Bad.json: " when the pointer is empty. rfind() from position 0 can match only at
        // the start, so the place must open the line while the message may stand anywhere in it.
        const std::string where = c.file + (c.pointer.empty() ? "" : "#" + c.pointer) + ": ";
        const std::string& logged = log.Entries().back().text;
        EXPECT_EQ(logged.rfind(where, 0), 0u) << logged;
        EXPECT_NE(logged.find(c.message), std::string::npos) << logged;

        EXPECT_EQ(loaded, c.skipped != Skipped::File);
        if (c.skipped == Skipped::File) {
            // Good stands before the fault, so finding it would mean that part of a refused file
            // had been built.
            EXPECT_EQ(engine.Find("Good"), nullptr);
        } else {
            eng::Object* good = engine.Find("Good");
            eng::Object* after = engine.Find("After");
            ASSERT_TRUE(good && after) << "the objects around the fault load";
            EXPECT_FLOAT_EQ(good->GetComponent<Mover>()->m_Speed, 2);
            EXPECT_EQ(after->GetComponent<Target>()->id, 7);
            eng::Object* bad = engine.Find("Bad");
            // An object row without a kept check expects no object at all, as with a template that
            // does not exist. With one, the object is there and only an entry inside its template
            // was dropped.
            if (c.skipped == Skipped::Object && !c.kept) {
                EXPECT_EQ(bad, nullptr);
            } else {
                ASSERT_NE(bad, nullptr);
                // Rows about other components have no mover and pass over this. A row that writes
                // its own mover instead of using MoverWith() has to set m_Label to "kept" itself.
                if (auto* m = bad->GetComponent<Mover>()) {
                    EXPECT_EQ(m->m_Label, "kept") << "the fields beside the fault load";
                }
            }
            if (c.kept && bad) c.kept(*bad);
        }
        // The game goes on: the next file loads.
        EXPECT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Fine.json"));
        EXPECT_NE(engine.Find("Fine"), nullptr);

        // The validator finds the same single fault, without making any object.
        eng::content::ValidationReport report =
            eng::content::Validate({m_Root.path() / "scenes/Bad.json"}, m_Root.path());
        // The report holds file, pointer and message apart, where the log joins them in one line,
        // but both must match the same row. The path goes in with the assets folder in front and
        // comes back relative to it.
        ASSERT_EQ(report.faults.size(), 1u) << eng::content::FormatReport(report);
        EXPECT_EQ(report.faults[0].file, c.file);
        EXPECT_EQ(report.faults[0].pointer, c.pointer);
        EXPECT_NE(report.faults[0].message.find(c.message), std::string::npos) << report.faults[0].message;
        EXPECT_EQ(report.ExitCode(), 1);
    }
}

// The engine's own components refuse values they cannot work with (a lens
// of 0 or 180 degrees, a near plane at the eye, a particle cycle of no
// length, negative lifetimes, rates and counts, a bar past full, a volume
// past 1): one error naming the file and field, and the field keeps its default.
TEST_F(BadContent, EngineComponentsRefuseValuesOutsideTheirLimits) {
    eng::content::RegisterType<eng::Camera>();
    eng::content::RegisterType<eng::VirtualCamera>();
    eng::content::RegisterType<eng::ParticleSystem>();
    eng::content::RegisterType<eng::ProgressBar>();
    eng::content::RegisterType<eng::AudioSource>();
    const std::string kComponent = "/objects/1/components/0/fields/";
    // Each row gives one field of one component a value outside its limits. All are faults of a
    // single field, so each load must succeed, and kept is set in each row and reads the default
    // back.
    const struct {
        const char* type;
        std::string fields;
        std::string field;    // its pointer under the component's fields
        const char* message;  // a part of the message
        std::function<void(eng::Object& bad)> kept;
    } cases[] = {
        {"Camera", R"("fieldOfView": 0)", "fieldOfView", "0 is out of range (1 to 179)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::Camera>()->fieldOfView, 60); }},
        {"Camera", R"("fieldOfView": 180)", "fieldOfView", "180 is out of range (1 to 179)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::Camera>()->fieldOfView, 60); }},
        {"Camera", R"("nearClipPlane": 0)", "nearClipPlane", "0 is out of range (0.01 or more)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::Camera>()->nearClipPlane, 0.3f); }},
        {"VirtualCamera", R"("m_Lens": {"FieldOfView": -5})", "m_Lens/FieldOfView", "-5 is out of range (1 to 179)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::VirtualCamera>()->m_Lens.FieldOfView, 60); }},
        {"VirtualCamera", R"("m_Lens": {"NearClipPlane": 0.001})", "m_Lens/NearClipPlane",
         "0.001 is out of range (0.01 or more)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::VirtualCamera>()->m_Lens.NearClipPlane, 0.3f); }},
        {"ParticleSystem", R"("duration": 0)", "duration", "0 is out of range (0.05 or more)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::ParticleSystem>()->duration, 5); }},
        {"ParticleSystem", R"("startLifetime": -1)", "startLifetime", "-1 is out of range (0 or more)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::ParticleSystem>()->startLifetime, 5); }},
        {"ParticleSystem", R"("rateOverTime": -0.5)", "rateOverTime", "-0.5 is out of range (0 or more)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::ParticleSystem>()->rateOverTime, 10); }},
        {"ParticleSystem", R"("bursts": [{"time": 0, "count": -3}])", "bursts/0/count",
         "-3 is out of range (0 or more)",
         [](eng::Object& o) {
             // The entry itself stays in the list; only its count goes back to the default of 10.
             // Dropping the whole burst could also leave one logged fault, so the size is checked
             // first.
             const auto& bursts = o.GetComponent<eng::ParticleSystem>()->bursts;
             ASSERT_EQ(bursts.size(), 1u);
             EXPECT_EQ(bursts[0].count, 10);
         }},
        {"ProgressBar", R"("m_Value": 150)", "m_Value", "150 is out of range (0 to 100)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::ProgressBar>()->Value(), 0); }},
        {"AudioSource", R"("m_Volume": 1.5)", "m_Volume", "1.5 is out of range (0 to 1)",
         [](eng::Object& o) { EXPECT_FLOAT_EQ(o.GetComponent<eng::AudioSource>()->volume(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.fields);
        WriteFile(m_Root.path() / "scenes/Bad.json",
                  SceneWith(R"({"name": "Bad", "components": [{"type": ")" + std::string(c.type) +
                            R"(", "fields": {)" + c.fields + "}}]}"));
        eng::Resources::ClearCache();
        eng::Engine engine;
        eng::LogCapture log;
        ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Bad.json"));
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u);
        // The place and the message are matched as one piece, for example
        // "scenes/Bad.json#/objects/1/components/0/fields/fieldOfView: 0 is out of range (1 to
        // 179)". A row's message must therefore be the beginning of the real one, not a piece from
        // its middle as the first test allows.
        EXPECT_TRUE(log.Contains("scenes/Bad.json#" + kComponent + c.field + ": " + c.message))
            << (log.Entries().empty() ? "nothing logged" : log.Entries().back().text);
        eng::Object* bad = engine.Find("Bad");
        ASSERT_NE(bad, nullptr);
        c.kept(*bad);
    }
}

// Faults inside a template are reported once, with its first copy: a level
// that spawns a hundred bots gets one line, not a hundred.
TEST_F(BadContent, TemplateFaultsAreLoggedWithTheFirstCopyOnly) {
    // One bad field and one good one: m_Speed gets text instead of a number, while m_Count is a
    // valid 5 that shows in each copy that the rest of the component was read.
    WriteFile(m_Root.path() / "Resources/Bot.json",
              R"({"format": 1, "type": "Template", "root": {"name": "Bot", "components": [
                  {"type": "ContentMover", "fields": {"m_Speed": "fast", "m_Count": 5}}]}})");
    eng::Engine engine;
    // Paths given to Resources::Load() start in the Resources folder and leave out the extension,
    // so "Bot" is Resources/Bot.json, while the logged path starts at the assets folder.
    auto tpl = eng::Resources::Load<eng::Template>("Bot");
    ASSERT_NE(tpl, nullptr);

    // The capture starts only after the load. The one error counted below must therefore come from
    // making the copies, not from reading the file.
    eng::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        eng::Object* copy = eng::Instantiate(tpl);
        ASSERT_NE(copy, nullptr);
        EXPECT_FLOAT_EQ(copy->GetComponent<Mover>()->m_Speed, 1);
        EXPECT_EQ(copy->GetComponent<Mover>()->m_Count, 5);
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains("Resources/Bot.json#/root/components/0/fields/m_Speed: "));
}

// A fault is one line however often its file is read: the validator reads
// the files it is given and the assets that they use (a level both as a file
// of the folder and as the scene's level), and the game loads its scene again
// at each level.
TEST_F(BadContent, EachFaultIsOneLineHoweverOftenItsFileIsRead) {
    // The usual scene uses both other files, so each of them is read on its own, as part of the
    // folder, and again through the scene.
    const std::string scene = R"({"format": 1, "type": "Scene", "objects": [
        {"name": "Runner", "components": [{"type": "ContentMover", "fields": {"m_Level": "levels/Level"}}]},
        {"template": "templates/Prop"}]})";
    const std::string twice = "the key is written twice; the later value is used";
    const struct {
        const char* name;
        std::string file;  // the file with the fault, under the assets folder
        std::string text;
        std::string fault;  // the one line, "file#pointer: message"
    } cases[] = {
        {"a key written twice in a level", "levels/Level.json",
         R"({"format": 1, "type": "LevelAsset", "fields": {"laps": 2, "laps": 3}})",
         "levels/Level.json#/fields/laps: " + twice},
        {"a key written twice in a template", "templates/Prop.json",
         R"({"format": 1, "type": "Template", "root": {"name": "Prop", "name": "Prop"}})",
         "templates/Prop.json#/root/name: " + twice},
        {"a format this build does not read in a level", "levels/Level.json",
         R"({"format": 2, "type": "LevelAsset", "fields": {"laps": 2}})",
         "levels/Level.json#/format: format 2 is not one this build reads (1)"},
        {"a key written twice in the scene", "scenes/Main.json",
         R"({"format": 1, "type": "Scene", "objects": [{"name": "Runner", "name": "Runner"}]})",
         "scenes/Main.json#/objects/0/name: " + twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Good versions of the three files are written first and the faulty one over its place, so
        // the row's file must be written last. In the last row the scene itself is replaced and no
        // longer uses the other two.
        WriteFile(m_Root.path() / "scenes/Main.json", scene);
        WriteFile(m_Root.path() / "levels/Level.json", R"({"format": 1, "type": "LevelAsset", "fields": {}})");
        WriteFile(m_Root.path() / "templates/Prop.json",
                  R"({"format": 1, "type": "Template", "root": {"name": "Prop"}})");
        WriteFile(m_Root.path() / c.file, c.text);
        eng::Resources::ClearCache();

        // The whole folder, and the faulty file named again.
        const eng::content::ValidationReport report =
            eng::content::Validate({m_Root.path(), m_Root.path() / c.file}, m_Root.path());
        // Puts the faults in the form of the log lines, so that one expected string serves both
        // checks.
        std::vector<std::string> reported;
        for (const eng::content::Fault& f : report.faults)
            reported.push_back(f.file + "#" + f.pointer + ": " + f.message);
        EXPECT_EQ(reported, std::vector<std::string>{c.fault}) << eng::content::FormatReport(report);

        eng::Engine engine;
        eng::LogCapture log;
        // The cache is not cleared between the validator's run and these loads. The validator must
        // not use up the game's one line, and the second and third load must not add to it.
        for (int load = 0; load < 3; ++load)
            ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Main.json"));
        std::vector<std::string> logged;
        for (const eng::LogEntry& e : log.Entries())
            if (e.level == eng::LogLevel::Error) logged.push_back(e.text);
        EXPECT_EQ(logged, std::vector<std::string>{c.fault});
    }
    // A scene edited between loads gets the faults the edit brought logged, and only those.
    WriteFile(m_Root.path() / "scenes/Main.json",
              R"({"format": 1, "type": "Scene", "objects": [{"name": "Runner", "name": "Runner", "colour": "red"}]})");
    // This part leans on the last row above, in which the game logged the repeated "name" of this
    // same scene. The edited text still has that fault and adds "colour", and only the new one may
    // be logged. The engine and the capture are both new, so what has already been told must
    // outlive an engine.
    eng::Engine engine;
    eng::LogCapture log;
    ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Main.json"));
    ASSERT_EQ(log.Count(eng::LogLevel::Error), 1u);
    EXPECT_EQ(log.Entries().back().text.rfind("scenes/Main.json#/objects/0/colour: unknown key", 0), 0u)
        << log.Entries().back().text;
}

// Templates that use each other many times multiply; a few small files must not
// be able to make the game build objects without end.
TEST_F(BadContent, ObjectsMultipliedByTemplatesStopAtTheLimit) {
    WriteFile(m_Root.path() / "templates/Leaf.json",
              R"({"format": 1, "type": "Template", "root": {"name": "Leaf"}})");
    // Branch holds five leaves and Tree five branches, so a branch is 1 + 5 = 6 objects and a tree
    // 1 + 5 * 6 = 31. The order of writing does not matter, since no file is read until the scene
    // loads.
    for (const char* name : {"Branch", "Tree"}) {
        const std::string inner = std::string(name) == "Branch" ? "templates/Leaf" : "templates/Branch";
        std::string children;
        for (int i = 0; i < 5; ++i) children += std::string(i ? ", " : "") + R"({"template": ")" + inner + R"("})";
        WriteFile(m_Root.path() / "templates" / (std::string(name) + ".json"),
                  R"({"format": 1, "type": "Template", "root": {"name": ")" + std::string(name) +
                      R"(", "children": [)" + children + "]}}");
    }
    // Two trees and one more object make 2 * 31 + 1 = 63 objects from four small files. Last is
    // placed at the end to show whether building went on after the limit.
    WriteFile(m_Root.path() / "scenes/Forest.json", R"({"format": 1, "type": "Scene", "objects": [
        {"template": "templates/Tree"}, {"template": "templates/Tree"}, {"name": "Last"}]})");
    // The limit is a global that outlasts this test, so its value is kept here and put back at the
    // end.
    const size_t savedLimit = eng::content::maxObjectsPerBuild;

    eng::content::maxObjectsPerBuild = 1000;  // 2 trees of 31 objects and one more: well inside
    {
        eng::Engine engine;
        eng::LogCapture log;
        ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Forest.json"));
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
        EXPECT_EQ(engine.activeScene().roots().size(), 3u);
        EXPECT_EQ(engine.Find("Tree")->transform().childCount(), 5u);
    }
    // 40 falls inside the second tree: the first takes 31, which leaves 9 for the second, and Last
    // would be number 63. One error is expected for the build, however many objects are left out.
    eng::content::maxObjectsPerBuild = 40;
    {
        eng::Engine engine;
        eng::LogCapture log;
        ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Forest.json"));
        ASSERT_EQ(log.Count(eng::LogLevel::Error), 1u);
        EXPECT_TRUE(log.Contains("more than 40 objects in one scene or copy"));
        EXPECT_EQ(engine.Find("Last"), nullptr) << "everything past the limit is skipped";
        EXPECT_NE(engine.Find("Tree"), nullptr) << "what came before the limit stays";
    }
    eng::content::maxObjectsPerBuild = savedLimit;
}

// Twenty templates, each using the next: a copy of the first nests 16 of them
// and leaves out the rest with one fault, however the templates came to be
// read before it (a template read earlier comes back with all it nests, and
// still counts for its full depth under the copy).
TEST_F(BadContent, TemplatesNestSixteenDeepWhateverOrderTheyAreReadIn) {
    // Pads to two digits, giving T00 to T19; the expected messages spell the names out in this
    // form.
    auto name = [](int k) { return std::string(k < 10 ? "T0" : "T") + std::to_string(k); };
    const int kCount = 20;
    for (int k = 0; k < kCount; ++k) {
        // Each template has the next as its only child, and T19 ends the chain with none.
        const std::string children =
            k + 1 < kCount ? R"(, "children": [{"template": "templates/)" + name(k + 1) + R"("}])" : "";
        WriteFile(m_Root.path() / "templates" / (name(k) + ".json"),
                  R"({"format": 1, "type": "Template", "root": {"name": ")" + name(k) + "\"" + children + "}}");
    }
    WriteFile(m_Root.path() / "scenes/Deep.json",
              R"({"format": 1, "type": "Scene", "objects": [{"template": "templates/T00", "name": "Top"}]})");
    // T00 is the first level, so T15 is the sixteenth and its entry for T16 would be the
    // seventeenth. The fault is placed at that entry, in T15.json, and not in the scene that began
    // the chain.
    const std::string where = "templates/T15.json#/root/children/0/template: ";
    const std::string message = "templates nested more than 16 deep; \"templates/T16\" is skipped";

    const struct {
        const char* name;
        // Each number must be 4 or more. T04 down to T19 is a chain of 16, exactly the limit, so
        // it reads without a fault; T03 would make 17 and go past it. T05, read first, is whole
        // with 15 levels, yet under the scene's copy it starts at level 6 and has to be cut after
        // T15.
        std::vector<int> readFirst;  // templates read (as a template field reads them) before the scene
    } orders[] = {
        {"the scene first", {}},
        {"one in the middle first", {5}},
        {"every fifth, deepest first", {15, 10, 5}},
        {"each, deepest first", {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}},
        {"the deepest that is itself within the limit", {4}},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        eng::Resources::ClearCache();
        eng::Engine engine;
        eng::LogCapture log;
        std::vector<fs::path> files;
        for (int k : order.readFirst) {
            std::string error;
            // Reads through the shared cache by path, before the scene asks for the same template.
            // The capture is already running, so an error logged by one of these reads would upset
            // the count below.
            EXPECT_NE(eng::content::AssetCache::Shared().Load("templates/" + name(k), eng::Template::StaticAssetType(),
                                                              error),
                      nullptr)
                << error;
            files.push_back(m_Root.path() / "templates" / (name(k) + ".json"));
        }
        ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Deep.json"));
        ASSERT_EQ(log.Count(eng::LogLevel::Error), 1u);
        EXPECT_TRUE(log.Contains(where + message)) << log.Entries().back().text;
        int nested = 0;
        // Walks down by first child, which is the whole chain since each template nests one at
        // most. The count takes in Top itself, so 16 means T00 to T15.
        for (eng::Object* o = engine.Find("Top"); o;
             o = o->transform().childCount() ? &o->transform().GetChild(0)->gameObject() : nullptr)
            ++nested;
        EXPECT_EQ(nested, 16);

        // The validator, reading the same files in the same order, finds the same fault.
        files.push_back(m_Root.path() / "scenes/Deep.json");
        // The list holds the early templates in their reading order and then the scene, so the
        // validator meets them as the game did.
        eng::content::ValidationReport report = eng::content::Validate(files, m_Root.path());
        ASSERT_EQ(report.faults.size(), 1u) << eng::content::FormatReport(report);
        EXPECT_EQ(report.faults[0].file + "#" + report.faults[0].pointer + ": " + report.faults[0].message,
                  where + message);
    }
}

// A build list entry the game cannot show as a scene is a fault of build.json
// at that entry, both for the validator and in the game's log at start-up
// (the scene would otherwise just come up empty).
TEST_F(BadContent, BuildListEntriesThatAreNoSceneAreFaults) {
    WriteFile(m_Root.path() / "templates/Bot.json", R"({"format": 1, "type": "Template", "root": {"name": "Bot"}})");
    WriteFile(m_Root.path() / "levels/Level01.json", R"({"format": 1, "type": "LevelAsset", "fields": {"laps": 2}})");
    // A folder with the name of a scene file: the path exists but cannot be read as one.
    fs::create_directories(m_Root.path() / "scenes/Folder.json");
    // Entry 0 is the good Fine scene in all rows but the empty list, so the index in the pointer
    // shows that the right entry is blamed. An entry written as a plain string is named itself,
    // /scenes/1, while one written as an object is named by its path key, /scenes/1/path.
    const struct {
        const char* scenes;  // the build list's "scenes"
        const char* pointer;
        const char* message;  // a part of the message
    } cases[] = {
        {R"(["scenes/Fine", "templates/Bot"])", "/scenes/1", "\"templates/Bot\" is a Template file, not a Scene"},
        {R"(["scenes/Fine", {"name": "Level", "path": "levels/Level01"}])", "/scenes/1/path",
         "\"levels/Level01\" is a LevelAsset file, not a Scene"},
        {R"(["scenes/Fine", "build"])", "/scenes/1", "\"build\" is a BuildList file, not a Scene"},
        {R"(["scenes/Fine", ""])", "/scenes/1", "an empty asset path"},
        {R"(["scenes/Fine", {"name": "Nameless", "path": ""}])", "/scenes/1/path", "an empty asset path"},
        {R"(["scenes/Fine", "scenes/Folder"])", "/scenes/1", "\"scenes/Folder\" is a folder, not a scene file"},
        {R"(["scenes/Fine", "scenes/Nowhere"])", "/scenes/1", "no asset \"scenes/Nowhere\""},
        {R"([])", "/scenes", "the build list has no scenes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenes);
        const fs::path build = m_Root.path() / "build.json";
        WriteFile(build, std::string(R"({"format": 1, "type": "BuildList", "scenes": )") + c.scenes + "}");
        const std::string expected = std::string("build.json#") + c.pointer + ": ";

        eng::content::ValidationReport report = eng::content::Validate({build}, m_Root.path());
        ASSERT_EQ(report.faults.size(), 1u) << eng::content::FormatReport(report);
        EXPECT_EQ(report.faults[0].file, "build.json");
        EXPECT_EQ(report.faults[0].pointer, c.pointer);
        EXPECT_NE(report.faults[0].message.find(c.message), std::string::npos) << report.faults[0].message;

        eng::Engine engine;
        eng::LogCapture log;
        // Install() is given the assets folder, not the build list, and has to find build.json
        // there. The capture must be running before it, since the error is expected from this
        // call.
        eng::content::Install(engine, m_Root.path());
        ASSERT_EQ(log.Count(eng::LogLevel::Error), 1u);
        EXPECT_EQ(log.Entries().back().text.rfind(expected, 0), 0u) << log.Entries().back().text;
        EXPECT_TRUE(log.Contains(c.message)) << log.Entries().back().text;
    }
}

// A door that opens when told to by name.
class Door : public eng::Behaviour {
    SR_COMPONENT(Door, eng::Behaviour)
public:
    static void ExposeOps(eng::OpTable<Door>& ops) { ops.Add<&Door::Open>("Open"); }
    void Open() {}
};

// A button's click names the operation it sends to its target. One that no
// component of the target takes does nothing in the game but log at every
// tap (a start button that never starts the level), so the validator names
// the field; the game itself loads it as it is (code may add the receiver).
TEST_F(BadContent, AButtonCallThatNoComponentOfItsTargetTakesIsAFault) {
    eng::content::RegisterType<Door>();
    eng::content::RegisterType<eng::Button>();
    // The three rows are a right name, a misspelt name on the right target, and a right name on an
    // object that has no components at all.
    const struct {
        const char* target;
        const char* operation;
        const char* message;  // null: no fault
    } cases[] = {
        {"Door", "Open", nullptr},
        {"Door", "Opne", "no component of \"Door\" takes \"Opne\" by name"},
        {"Wall", "Open", "no component of \"Wall\" takes \"Open\" by name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Start is the third object, which gives the pointer its /objects/2. The pointer ends at
        // the operation's name and not at the target, which exists in each row.
        WriteFile(m_Root.path() / "scenes/Bad.json",
                  std::string(R"({"format": 1, "type": "Scene", "objects": [)") +
                      R"({"name": "Door", "components": [{"type": "Door"}]}, {"name": "Wall"},)" +
                      R"({"name": "Start", "components": [{"type": "Button", "fields": {"m_OnClick": [)" +
                      R"({"m_Target": ")" + c.target + R"(", "m_MethodName": ")" + c.operation + R"("}]}}]}]})");
        eng::content::ValidationReport report =
            eng::content::Validate({m_Root.path() / "scenes/Bad.json"}, m_Root.path());
        if (!c.message) {
            EXPECT_TRUE(report.faults.empty()) << eng::content::FormatReport(report);
            continue;
        }
        ASSERT_EQ(report.faults.size(), 1u) << eng::content::FormatReport(report);
        EXPECT_EQ(report.faults[0].pointer, "/objects/2/components/0/fields/m_OnClick/0/m_MethodName");
        EXPECT_NE(report.faults[0].message.find(c.message), std::string::npos) << report.faults[0].message;

        eng::Engine engine;
        eng::LogCapture log;
        EXPECT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Bad.json"));
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u) << "the game loads it as it is";
    }
}

// Every kind of editor-set field, read from a hand-written scene.
TEST_F(BadContent, EveryFieldKindIsReadFromContent) {
    // Several values sit at an edge or try a second way of writing: m_Count is 100, the top of its
    // range, m_Mood is given by number in one object and by name in the other, and the tint has
    // three numbers in one and four in the other.
    WriteFile(m_Root.path() / "scenes/Kinds.json", R"({"format": 1, "type": "Scene", "objects": [{"name": "All",
      "components": [{"type": "ContentMover", "enabled": false, "fields": {
        "m_Flag": true, "m_Count": 100, "m_Speed": -2.5, "m_Precise": 1e300, "m_Label": "Üñí \"q\"",
        "m_V2": [1, 2], "m_Offset": [3, 4, 5], "m_V4": [6, 7, 8, 9], "m_Turn": [0, 90, 0],
        "m_Tint": [1, 0.5, 0], "m_Mood": 5, "m_Ints": [1, -2, 3],
        "m_Path": [{"at": [0, 0, 1]}, {"wait": 0}], "m_Home": {"wait": 4}}}]},
      {"name": "Named", "components": [{"type": "ContentMover", "fields": {"m_Mood": "Angry", "m_Tint": [0, 0, 0, 0.25]}}]}
    ]})");
    eng::Engine engine;
    eng::LogCapture log;
    ASSERT_TRUE(eng::content::LoadSceneFile(engine.activeScene(), m_Root.path() / "scenes/Kinds.json"));
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
    auto* m = engine.Find("All")->GetComponent<Mover>();
    // ContentMover can be switched off from content; the same flag on ContentPlain is a fault in
    // the main test.
    EXPECT_FALSE(m->enabled());
    EXPECT_TRUE(m->m_Flag);
    EXPECT_EQ(m->m_Count, 100) << "a range includes its ends";
    EXPECT_FLOAT_EQ(m->m_Speed, -2.5f);
    EXPECT_DOUBLE_EQ(m->m_Precise, 1e300) << "a double holds what a float cannot";
    EXPECT_EQ(m->m_Label, "Üñí \"q\"");
    EXPECT_EQ(m->m_V2, eng::Vector2(1, 2));
    EXPECT_EQ(m->m_Offset, eng::Vector3(3, 4, 5));
    EXPECT_EQ(m->m_V4, eng::Vector4(6, 7, 8, 9));
    // Written as three angles in degrees and kept as a rotation, so it is turned back into angles
    // to compare, with a small tolerance for the rounding on the way.
    EXPECT_NEAR(eng::math::EulerAngles(m->m_Turn).y, 90, 1e-3);
    EXPECT_FLOAT_EQ(m->m_Tint.g, 0.5f);
    EXPECT_FLOAT_EQ(m->m_Tint.a, 1) << "alpha defaults to opaque";
    EXPECT_EQ(m->m_Mood, testtypes::Mood::Angry) << "by number";
    EXPECT_EQ(m->m_Ints, (std::vector<int32_t>{1, -2, 3}));
    // Each of the two records leaves out one of its fields: the first has no wait, the second no
    // at.
    ASSERT_EQ(m->m_Path.size(), 2u);
    EXPECT_FLOAT_EQ(m->m_Path[0].at.z, 1);
    EXPECT_FLOAT_EQ(m->m_Path[0].wait, 1) << "an unset record field keeps its default";
    EXPECT_FLOAT_EQ(m->m_Path[1].wait, 0);
    EXPECT_FLOAT_EQ(m->m_Home.wait, 4);
    auto* named = engine.Find("Named")->GetComponent<Mover>();
    EXPECT_EQ(named->m_Mood, testtypes::Mood::Angry) << "by name";
    EXPECT_FLOAT_EQ(named->m_Tint.a, 0.25f);
}

// Resources paths stay inside assets/Resources: a path that would leave it is
// refused with an error, whatever way it tries.
TEST_F(BadContent, ResourcePathsThatLeaveTheFolderAreRefused) {
    // All the files here are good OtherAsset content, so where a path leads to one of them the
    // path itself is the only reason to refuse it. Secret.json lies in the assets folder but one
    // level above Resources, and Stolen.json in another folder altogether.
    const fs::path res = m_Root.path() / "Resources";
    WriteFile(res / "Palettes/Settings.json", R"({"format": 1, "type": "OtherAsset"})");
    WriteFile(m_Root.path() / "Secret.json", R"({"format": 1, "type": "OtherAsset"})");
    testutil::TempDir outside("outside");
    WriteFile(outside.path() / "Stolen.json", R"({"format": 1, "type": "OtherAsset"})");
    // Both links have plain names below Resources and lead outside it, so the text of the path
    // gives nothing away; the check has to look at where the link goes.
    fs::create_directory_symlink(outside.path(), res / "LinkedDir");
    fs::create_symlink(outside.path() / "Stolen.json", res / "LinkedFile.json");
    fs::create_symlink(res / "Palettes/Settings.json", res / "Alias.json");  // a link that stays inside

    struct Refused {
        std::string path;
        const char* why;
    };
    // The rule is about form as well as target: "./Palettes/Settings" and "Palettes//Settings"
    // would lead to the good file, yet a dot or an empty part is refused with the same message as
    // "..". Palettes/Missing is a well-formed path with nothing at its end, and gets a message of
    // its own.
    const Refused refused[] = {
        {"../Secret", "may not leave"},
        {"Palettes/../../Secret", "may not leave"},
        {"./Palettes/Settings", "may not leave"},
        {(m_Root.path() / "Secret").string(), "is absolute"},
        {"Palettes\\Settings", "backslash"},
        {"LinkedDir/Stolen", "through a link"},
        {"LinkedFile", "through a link"},
        {"", "an empty asset path"},
        {"Palettes//Settings", "may not leave"},
        {"Palettes/Missing", "no asset"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.path);
        eng::LogCapture log;
        EXPECT_EQ(eng::Resources::Load<testtypes::OtherAsset>(r.path), nullptr);
        ASSERT_EQ(log.Count(eng::LogLevel::Error), 1u);
        EXPECT_TRUE(log.Contains("Resources: ")) << log.Entries().back().text;
        EXPECT_TRUE(log.Contains(r.why)) << log.Entries().back().text;
        // Resolve() must agree with Load(): an empty path for each row, the absent file included.
        EXPECT_TRUE(eng::Resources::Resolve(r.path).empty());
    }

    eng::LogCapture log;
    // The file that the odd spellings above were refused does load under its plain path, which
    // shows that they failed for their form.
    auto settings = eng::Resources::Load<testtypes::OtherAsset>("Palettes/Settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(eng::Resources::Load<testtypes::OtherAsset>("Alias"), nullptr) << "a link inside the folder is fine";
    // Checked before the next load, which does log an error.
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
    // The file was loaded above as an OtherAsset. Asking for it as another type must give null and
    // an error, not the asset under a wrong type.
    EXPECT_EQ(eng::Resources::Load<testtypes::LevelAsset>("Palettes/Settings"), nullptr) << "the wrong asset type";
    EXPECT_TRUE(log.Contains("is a OtherAsset, not a LevelAsset"));
}

}  // namespace
