// Spline follower: speed along the arc, end of the spline (event once, loop,
// ping-pong; a spline of no length), motion offset in the spline's frame,
// switching splines from the end event the way the crowd's track marker
// chains its platforms.
#include <string>
#include <vector>

#include "MotionFixture.h"
#include "platform/spline/SplineFollower.h"

using eng::Vector2;
using eng::Vector3;
using motion_test::ExpectNear;
namespace sp = eng::spline;

namespace {

class FollowerTest : public motion_test::MotionTest {
protected:
    sp::SplineComputer& MakeSpline(std::vector<Vector3> points, Vector3 at = {0, 0, 0}) {
        eng::Object* o = engine.CreateObject("Spline");
        o->transform().SetPosition(at);
        auto* s = o->AddComponent<sp::SplineComputer>();
        s->SetPoints(points);
        return *s;
    }
    sp::SplineFollower& MakeFollower(sp::SplineComputer& s, float speed, sp::WrapMode mode = sp::WrapMode::Stop) {
        auto* f = engine.CreateObject("Follower")->AddComponent<sp::SplineFollower>();
        f->SetWrapMode(mode);
        f->SetFollowSpeed(speed);
        f->SetSpline(&s);
        f->onEndReached += eng::Callback<void(double)>::Lambda([this](double p) { ends.push_back(p); });
        f->onBeginningReached += eng::Callback<void(double)>::Lambda([this](double p) { starts.push_back(p); });
        return *f;
    }
    std::vector<double> ends, starts;
};

TEST_F(FollowerTest, FollowerReachesTheEndAndRaisesItsEventOnce) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 40}});
    sp::SplineFollower& f = MakeFollower(s, 10);
    ExpectNear(f.transform().position(), {0, 0, 0}, 1e-5f, "placed at the start when given its spline");
    Run(8, 0.25f);
    ExpectNear(f.transform().position(), {0, 0, 20}, 1e-3f, "half way after 2 s");
    EXPECT_TRUE(ends.empty());
    Run(8, 0.25f);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], 1.0);
    Run(20, 0.25f);
    EXPECT_EQ(ends.size(), 1u) << "resting at the end raises nothing more";
    ExpectNear(f.transform().position(), {0, 0, 40}, 1e-4f, "stopped at the end");
    EXPECT_EQ(f.GetPercent(), 1.0);
    // Sent back to the start, it reaches the end again and says so again.
    f.SetPercent(0, false, false);
    Run(16, 0.25f);
    EXPECT_EQ(ends.size(), 2u);
    // Resting at the end, one move back past the whole spline arrives at the
    // start: that end has not been reached yet.
    f.Move(-100);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(f.GetPercent(), 0.0);
}

TEST_F(FollowerTest, SpeedIsInUnitsPerSecondAlongTheCurve) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 10}, {20, 0, 20}, {20, 0, 60}, {0, 5, 80}});
    sp::SplineFollower& f = MakeFollower(s, 12);
    Run(4, 0.25f);
    EXPECT_NEAR(s.CalculateLength(0, f.GetPercent()), 12, 1e-2f);
    ExpectNear(f.transform().position(), s.EvaluatePosition(f.GetPercent()), 1e-4f, "on the curve");
    ExpectNear(f.transform().forward(), s.Evaluate(f.GetPercent()).forward, 1e-4f, "facing along it");
    f.SetFollowSpeed(-4);  // a negative speed goes back
    Run(4, 0.25f);
    EXPECT_NEAR(s.CalculateLength(0, f.GetPercent()), 8, 1e-2f);
}

TEST_F(FollowerTest, MotionOffsetIsAcrossAndUpInTheSplinesFrame) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {40, 0, 0}}, {0, 1, 0});  // runs along +x
    sp::SplineFollower& f = MakeFollower(s, 0);
    f.SetPercent(0.5);
    f.SetMotionOffset({2, 3});
    // Facing +x with y up, "right" is -z.
    ExpectNear(f.transform().position(), {20, 4, -2}, 1e-4f, "offset applied");
    ExpectNear(f.transform().forward(), {1, 0, 0}, 1e-5f, "facing along the spline");
    EXPECT_EQ(f.motionOffset(), Vector2(2, 3));
    f.SetApplyRotation(false);
    f.transform().SetRotation(eng::math::Identity());
    f.SetPercent(0.25);
    ExpectNear(f.transform().forward(), {0, 0, 1}, 1e-5f, "rotation left alone");
}

TEST_F(FollowerTest, LoopAndPingPongRaiseTheirEventsAtEachEnd) {
    struct Case {
        const char* name;
        sp::WrapMode mode;
        size_t ends, starts;
        double percent;  // after 5 s at 10 units per second on 20 units
    };
    const Case cases[] = {
        {"Stop", sp::WrapMode::Stop, 1, 0, 1.0},
        {"Loop", sp::WrapMode::Loop, 2, 0, 0.5},       // 50 = two laps and a half
        {"PingPong", sp::WrapMode::PingPong, 1, 1, 0.5},  // 20 there, 20 back, 10 out again
    };
    for (const Case& c : cases) {
        ends.clear();
        starts.clear();
        sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 20}});
        sp::SplineFollower& f = MakeFollower(s, 10, c.mode);
        Run(20, 0.25f);
        EXPECT_EQ(ends.size(), c.ends) << c.name;
        EXPECT_EQ(starts.size(), c.starts) << c.name;
        EXPECT_NEAR(f.GetPercent(), c.percent, 1e-4) << c.name;
        f.SetFollow(false);
    }
}

// A spline of no length (no points, one, or two at one place) has its start
// and end at the same place: a move along it arrives at once at the end it
// heads for. Stop says so once per arrival, Loop and ping-pong once a move
// however far it goes, and a move of no distance arrives nowhere.
TEST_F(FollowerTest, EveryMoveAlongASplineOfNoLengthArrivesAtAnEnd) {
    using sp::Direction;
    using sp::WrapMode;
    struct Case {
        const char* name;
        WrapMode mode;
        std::vector<float> moves;
        size_t ends, starts;
        double percent;
        Direction direction;
    };
    const Case cases[] = {
        {"Stop, forwards", WrapMode::Stop, {5}, 1, 0, 1.0, Direction::Forward},
        {"Stop, resting at the end", WrapMode::Stop, {5, 5, 1000}, 1, 0, 1.0, Direction::Forward},
        {"Stop, backwards", WrapMode::Stop, {-5}, 0, 1, 0.0, Direction::Forward},
        {"Stop, to and fro", WrapMode::Stop, {5, -5, -5, 5}, 2, 1, 1.0, Direction::Forward},
        {"Stop, moves of no distance", WrapMode::Stop, {0, 0}, 0, 0, 0.0, Direction::Forward},
        {"Stop, no distance does not leave the end", WrapMode::Stop, {5, 0, 5}, 1, 0, 1.0, Direction::Forward},
        {"Loop, once a move", WrapMode::Loop, {5, 1000, 0}, 2, 0, 0.0, Direction::Forward},
        {"Loop, backwards", WrapMode::Loop, {-5}, 0, 1, 1.0, Direction::Forward},
        {"PingPong, turns round each move", WrapMode::PingPong, {5, 5, 5}, 2, 1, 1.0, Direction::Backward},
        {"PingPong, once however far", WrapMode::PingPong, {1000}, 1, 0, 1.0, Direction::Backward},
        {"PingPong, no distance", WrapMode::PingPong, {5, 0}, 1, 0, 1.0, Direction::Backward},
    };
    const std::vector<Vector3> shapes[] = {{}, {{0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}};
    for (const std::vector<Vector3>& points : shapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(points.size()) + " points");
            ends.clear();
            starts.clear();
            sp::SplineComputer& s = MakeSpline(points, {3, 0, 7});
            ASSERT_EQ(s.CalculateLength(), 0.0f);
            sp::SplineFollower& f = MakeFollower(s, 0, c.mode);
            f.SetFollow(false);
            for (float d : c.moves) f.Move(d);
            EXPECT_EQ(ends.size(), c.ends);
            EXPECT_EQ(starts.size(), c.starts);
            for (double p : ends) EXPECT_EQ(p, 1.0);
            for (double p : starts) EXPECT_EQ(p, 0.0);
            EXPECT_EQ(f.GetPercent(), c.percent);
            EXPECT_EQ(f.direction(), c.direction);
            ExpectNear(f.transform().position(), {3, 0, 7}, 1e-5f, "placed on the spline's one place");
        }
    }
}

// A receiver of the end event may set the follower a new spline; a loop or
// ping-pong on a spline of no length leaves what the receiver set.
TEST_F(FollowerTest, ReceiverTakingOverAtAnEndOfNoLengthKeepsWhatItSet) {
    for (const sp::WrapMode mode : {sp::WrapMode::Loop, sp::WrapMode::PingPong}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ends.clear();
        sp::SplineComputer& point = MakeSpline({{0, 0, 0}});
        sp::SplineComputer& next = MakeSpline({{0, 0, 0}, {0, 0, 40}}, {0, 0, 10});
        sp::SplineFollower& f = MakeFollower(point, 0, mode);
        f.SetFollow(false);
        f.SetStartPercent(0.25);
        f.onEndReached += eng::Callback<void(double)>::Lambda([&](double) { f.SetSpline(&next); });
        f.Move(5);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(f.spline(), &next);
        EXPECT_EQ(f.GetPercent(), 0.25);
        EXPECT_EQ(f.direction(), sp::Direction::Forward);
        ExpectNear(f.transform().position(), {0, 0, 20}, 1e-4f, "a quarter along the new spline");
    }
}

TEST_F(FollowerTest, StandsStillWhenDisabledOrNotFollowingOrWithoutTime) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 40}});
    sp::SplineFollower& f = MakeFollower(s, 10);
    f.SetEnabled(false);
    Run(4, 0.25f);
    EXPECT_EQ(f.GetPercent(), 0.0);
    f.SetEnabled(true);
    f.SetFollow(false);
    Run(4, 0.25f);
    EXPECT_EQ(f.GetPercent(), 0.0);
    f.SetFollow(true);
    eng::Time::SetTimeScale(0);
    Run(4, 0.25f);
    EXPECT_EQ(f.GetPercent(), 0.0);
    eng::Time::SetTimeScale(1);
    Run(4, 0.25f);
    EXPECT_NEAR(f.GetPercent(), 0.25, 1e-4);
}

// Chains platforms as the crowd's track marker does: the end event raises a
// flag; the next Update takes up the next spline from its start.
class Chain final : public eng::Behaviour {
    SR_COMPONENT(Chain, eng::Behaviour)
public:
    std::vector<sp::SplineComputer*> splines;
    sp::SplineFollower* follower = nullptr;
    int index = 0, endEvents = 0;
    bool change = false;
    void OnEnd(double) {
        ++endEvents;
        if (++index < static_cast<int>(splines.size())) change = true;
    }
    void Start() override {
        follower->SetSpline(splines[0]);
        follower->onEndReached += eng::Bind<&Chain::OnEnd>(this);
        follower->SetEnabled(true);
    }
    void Update() override {
        if (!change) return;
        change = false;
        follower->SetFollow(false);
        follower->SetSpline(splines[static_cast<size_t>(index)]);
        follower->RebuildImmediate();
        follower->SetPercent(0, false, false);
        follower->SetFollow(true);
    }
};

TEST_F(FollowerTest, EndEventChainsSplinesOneAfterAnother) {
    sp::SplineComputer& a = MakeSpline({{0, 0, 0}, {0, 0, 10}});
    sp::SplineComputer& b = MakeSpline({{0, 0, 0}, {0, 0, 10}}, {0, 0, 10});
    sp::SplineComputer& c = MakeSpline({{0, 0, 0}, {0, 0, 10}}, {0, 0, 20});
    eng::Object* o = engine.CreateObject("Marker");
    auto* f = o->AddComponent<sp::SplineFollower>();
    f->SetEnabled(false);  // disabled in the scene until the marker starts
    f->SetFollowSpeed(10);
    auto* chain = o->AddComponent<Chain>();
    chain->splines = {&a, &b, &c};
    chain->follower = f;
    // Order of the two Updates in a frame does not matter to the outcome.
    Run(20, 0.25f);
    EXPECT_EQ(chain->endEvents, 3);
    EXPECT_EQ(chain->index, 3);
    EXPECT_EQ(f->spline(), &c);
    ExpectNear(o->transform().position(), {0, 0, 30}, 1e-4f, "at the end of the last spline");
}

TEST_F(FollowerTest, DestroyedSplineLeavesTheFollowerStanding) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 40}});
    sp::SplineFollower& f = MakeFollower(s, 10);
    Run(4, 0.25f);
    engine.Destroy(&s.gameObject());
    Run(4, 0.25f);
    EXPECT_EQ(f.spline(), nullptr);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
}

// Content sets fields by name; a follower and a spline built that way work.
class SetByName final : public eng::FieldVisitor {
public:
    void Bool(const char*, bool&) override {}
    void Int(const char* n, int32_t& v) override {
        if (std::string(n) == "m_SampleRate") v = 4;
    }
    void Float(const char* n, float& v) override {
        if (std::string(n) == "m_FollowSpeed") v = 8;
    }
    void Double(const char*, double&) override {}
    void String(const char*, std::string&) override {}
    void Vec2(const char* n, eng::Vector2& v) override {
        if (n && std::string(n) == "m_MotionOffset") v = {1, 0};
    }
    void Vec3(const char* n, eng::Vector3& v) override {
        if (!n) v = points[next++];
    }
    void Vec4(const char*, eng::Vector4&) override {}
    void Rotation(const char*, eng::Quaternion&) override {}
    void Colour(const char*, eng::Color&) override {}
    void Enum(const char* n, int32_t& v, std::span<const eng::EnumEntry>) override {
        if (std::string(n) == "m_Type") v = static_cast<int32_t>(sp::SplineType::Linear);
    }
    void List(const char* n, eng::ListAccess& l) override {
        if (std::string(n) != "m_Points") return;
        l.Resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) l.VisitElement(*this, i);
    }
    void Record(const char*, eng::RecordAccess&) override {}
    void ObjectRef(const char* n, eng::RefAccess& r) override {
        if (std::string(n) == "m_Spline") r.Set(spline);
    }
    void AssetRef(const char*, eng::AssetAccess&) override {}
    std::vector<Vector3> points{{0, 0, 0}, {0, 0, 16}, {16, 0, 16}};
    size_t next = 0;
    eng::Handle spline;
};

TEST_F(FollowerTest, FieldsSetByContentDriveSplineAndFollower) {
    eng::Object* so = engine.CreateObject("Track");
    auto* s = so->AddComponent<sp::SplineComputer>();
    SetByName fields;
    s->VisitFields(fields);
    EXPECT_EQ(s->pointCount(), 3);
    EXPECT_EQ(s->type(), sp::SplineType::Linear);
    EXPECT_EQ(s->sampleCount(), 9);
    EXPECT_NEAR(s->CalculateLength(), 32, 1e-4f);
    auto* f = engine.CreateObject("Rider")->AddComponent<sp::SplineFollower>();
    fields.spline = s->handle();
    f->VisitFields(fields);
    EXPECT_EQ(f->spline(), s);
    Run(4, 0.25f);  // Start places it, then 8 units along
    ExpectNear(f->transform().position(), {1, 0, 8}, 1e-4f, "8 units along, 1 to the right");
}

}  // namespace
