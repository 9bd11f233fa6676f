// Splines: evaluation, projection (checked against a brute-force search),
// arc length both ways, world space following the object, bad settings.
#include <cmath>
#include <limits>
#include <vector>

#include "MotionFixture.h"
#include "platform/content/FieldReader.h"
#include "platform/core/Random.h"
#include "platform/spline/SplineComputer.h"

using eng::Vector3;
using motion_test::ExpectNear;
namespace sp = eng::spline;

namespace {

constexpr float kPi = 3.14159265f;

class SplineTest : public motion_test::MotionTest {
protected:
    sp::SplineComputer& MakeSpline(std::vector<Vector3> points, sp::SplineType type = sp::SplineType::CatmullRom,
                                   bool closed = false, int32_t rate = 10) {
        eng::Object* o = engine.CreateObject("Spline");
        auto* s = o->AddComponent<sp::SplineComputer>();
        s->SetPoints(points);
        s->SetType(type);
        s->SetSampleRate(rate);
        if (closed) s->Close();
        return *s;
    }
    // A circle of radius r about the origin in the xz plane, n points.
    static std::vector<Vector3> Circle(float r, int n) {
        std::vector<Vector3> p;
        for (int i = 0; i < n; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
            p.push_back({r * std::sin(a), 0, r * std::cos(a)});
        }
        return p;
    }
};

TEST_F(SplineTest, StraightSplineEvaluatesPositionsAndFrame) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 40}});
    struct Case {
        double percent;
        Vector3 position;
    };
    const Case cases[] = {{0, {0, 0, 0}}, {0.25, {0, 0, 10}}, {0.5, {0, 0, 20}}, {1, {0, 0, 40}}, {-1, {0, 0, 0}},
                          {2, {0, 0, 40}}};
    for (const Case& c : cases) {
        const sp::SplineSample smp = s.Evaluate(c.percent);
        ExpectNear(smp.position, c.position, 1e-4f, "percent " + std::to_string(c.percent));
        ExpectNear(s.EvaluatePosition(c.percent), c.position, 1e-4f, "position at " + std::to_string(c.percent));
        ExpectNear(smp.forward, {0, 0, 1}, 1e-5f, "forward");
        ExpectNear(smp.up, {0, 1, 0}, 1e-5f, "up");
        ExpectNear(smp.right, {1, 0, 0}, 1e-5f, "right");
    }
    EXPECT_DOUBLE_EQ(s.Evaluate(0.5).percent, 0.5);
    EXPECT_NEAR(s.CalculateLength(), 40, 1e-3f);
    EXPECT_NEAR(s.CalculateLength(0.25, 0.75), 20, 1e-3f);
    EXPECT_NEAR(s.CalculateLength(0.75, 0.25), 20, 1e-3f) << "the same length with the larger percent first";
    EXPECT_EQ(s.pointCount(), 2);
}

TEST_F(SplineTest, StraightSplineProjectsPointsBesideAndBeyondIt) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 20}, {0, 0, 40}});
    struct Case {
        Vector3 point;
        double from, to;
        double percent;
        Vector3 position;
    };
    const Case cases[] = {
        {{3, 1, 10}, 0, 1, 0.25, {0, 0, 10}},   // beside: the sideways distance does not matter
        {{-50, 0, 30}, 0, 1, 0.75, {0, 0, 30}},
        {{0, 0, -5}, 0, 1, 0, {0, 0, 0}},       // before the start
        {{0, 0, 99}, 0, 1, 1, {0, 0, 40}},      // past the end
        {{0, 0, 30}, 0, 0.5, 0.5, {0, 0, 20}},  // outside the range: its nearest end
        {{0, 0, 5}, 0.75, 0.25, 0.25, {0, 0, 10}},  // a reversed range is swapped
    };
    for (const Case& c : cases) {
        const sp::SplineSample smp = s.Project(c.point, c.from, c.to);
        const std::string what = "point z " + std::to_string(c.point.z) + " range " + std::to_string(c.from) + ".." +
                                 std::to_string(c.to);
        EXPECT_NEAR(smp.percent, c.percent, 1e-5) << what;
        ExpectNear(smp.position, c.position, 1e-4f, what);
    }
}

TEST_F(SplineTest, CurvedSplineLiesOnItsCircleWithTheRightLengthAndFrame) {
    const float r = 50;
    sp::SplineComputer& s = MakeSpline(Circle(r, 16), sp::SplineType::CatmullRom, true, 10);
    EXPECT_NEAR(s.CalculateLength(), 2 * kPi * r, 2 * kPi * r * 0.01f);
    for (int i = 0; i <= 40; ++i) {
        const double p = i / 40.0;
        const sp::SplineSample smp = s.Evaluate(p);
        EXPECT_NEAR(glm::length(smp.position), r, r * 0.005f) << "percent " << p;
        // From +z towards +x the track turns right all the way round: forward is
        // the tangent and right points at the centre.
        EXPECT_NEAR(glm::dot(smp.forward, glm::normalize(smp.position)), 0, 0.02f) << "percent " << p;
        EXPECT_NEAR(glm::dot(smp.right, glm::normalize(smp.position)), -1, 0.02f) << "percent " << p;
    }
    // Quarter of the way round lies at +x; projecting a point outside finds it.
    const sp::SplineSample q = s.Project({200, 3, 0});
    EXPECT_NEAR(q.percent, 0.25, 1e-3);
    ExpectNear(q.position, {r, 0, 0}, 0.3f, "projection at +x");
    EXPECT_NEAR(s.CalculateLength(0, 0.25), 2 * kPi * r / 4, 2 * kPi * r * 0.01f);
}

TEST_F(SplineTest, LinearAndCatmullRomJoinACornerDifferently) {
    const std::vector<Vector3> corner = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
    sp::SplineComputer& line = MakeSpline(corner, sp::SplineType::Linear);
    sp::SplineComputer& curve = MakeSpline(corner, sp::SplineType::CatmullRom);
    EXPECT_NEAR(line.CalculateLength(), 20, 1e-3f);
    for (const Vector3& p : corner) {
        EXPECT_LT(glm::length(line.Project(p).position - p), 1e-4f);
        EXPECT_LT(glm::length(curve.Project(p).position - p), 1e-4f) << "a Catmull-Rom curve passes every point";
    }
    // Before the corner the curve swings out to -x to come round smoothly;
    // the lines stay on x = 0 up to it.
    EXPECT_EQ(line.EvaluatePosition(0.35).x, 0.0f);
    EXPECT_LT(curve.EvaluatePosition(0.35).x, -0.1f);
    EXPECT_NEAR(glm::dot(curve.Evaluate(0.5).forward, glm::normalize(Vector3(1, 0, 1))), 1, 1e-3f)
        << "at the corner the curve heads between the two segments";
}

// Brute-force nearest point over the sample polyline, for comparison.
float BruteDistance(const sp::SplineComputer& s, const Vector3& q) {
    const int n = s.sampleCount();
    float best = 1e30f;
    Vector3 prev = s.EvaluatePosition(0);
    for (int i = 1; i < n; ++i) {
        const Vector3 cur = s.EvaluatePosition(static_cast<double>(i) / (n - 1));
        const Vector3 ab = cur - prev;
        const float len2 = glm::dot(ab, ab);
        const float t = len2 > 0 ? std::clamp(glm::dot(q - prev, ab) / len2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, glm::length(prev + ab * t - q));
        prev = cur;
    }
    return best;
}

TEST_F(SplineTest, ProjectionMatchesBruteForceWithAndWithoutHint) {
    // A track that folds back on itself (a hairpin and a loop) so that a
    // search stuck near its hint would find the wrong branch.
    std::vector<Vector3> points;
    for (int i = 0; i < 60; ++i) {
        const float a = static_cast<float>(i) * 0.35f;
        points.push_back({30 * std::sin(a), 2 * std::sin(a * 0.5f), static_cast<float>(i) * 4 - 60 * std::sin(a * 0.2f)});
    }
    sp::SplineComputer& s = MakeSpline(points);
    eng::Random::InitState(11);
    sp::ProjectHint hint;
    Vector3 walker = points[0];
    for (int i = 0; i < 600; ++i) {
        // Half the queries wander slowly (coherent), half jump anywhere.
        if (i % 2 == 0)
            walker += Vector3(eng::Random::Range(-2.0f, 2.0f), 0, eng::Random::Range(-1.0f, 3.0f));
        const Vector3 q = i % 2 == 0 ? walker
                                     : Vector3(eng::Random::Range(-60.0f, 60.0f), eng::Random::Range(-10.0f, 10.0f),
                                               eng::Random::Range(-80.0f, 280.0f));
        const float brute = BruteDistance(s, q);
        sp::SplineSample withHint, plain;
        s.Project(q, withHint, hint);
        s.Project(q, plain);
        EXPECT_NEAR(glm::length(withHint.position - q), brute, 1e-3f) << "query " << i << " with hint";
        EXPECT_NEAR(glm::length(plain.position - q), brute, 1e-3f) << "query " << i;
        // The percent returned evaluates back to the projected point.
        EXPECT_LT(glm::length(s.EvaluatePosition(plain.percent) - plain.position), 1e-3f) << "query " << i;
    }
}

// Brute-force nearest distance over the sample polyline between two percents.
float BruteDistance(const sp::SplineComputer& s, const Vector3& q, double from, double to) {
    const int pieces = s.sampleCount() - 1;
    const double x0 = std::min(from, to) * pieces, x1 = std::max(from, to) * pieces;
    float best = 1e30f;
    for (int i = 0; i < pieces; ++i) {
        if (i + 1 < x0 || i > x1) continue;
        const Vector3 a = s.EvaluatePosition(static_cast<double>(i) / pieces);
        const Vector3 ab = s.EvaluatePosition(static_cast<double>(i + 1) / pieces) - a;
        const float len2 = glm::dot(ab, ab);
        const float lo = static_cast<float>(std::max(0.0, x0 - i)), hi = static_cast<float>(std::min(1.0, x1 - i));
        const float t = std::clamp(len2 > 0 ? glm::dot(q - a, ab) / len2 : 0.0f, lo, hi);
        best = std::min(best, glm::length(a + ab * t - q));
    }
    return best;
}

TEST_F(SplineTest, HintedProjectionFollowingARunnerIsExactOnEveryKindOfTrack) {
    // A runner moves along each track and back while its distance to the
    // track sweeps from on it to far beyond the curve's centre of turning, on
    // both sides; some queries jump far along. On the dense tracks it crosses
    // several pieces a query, so the search starts where its last move
    // points, also just after it turns round. The search from the previous answer must
    // agree with brute force everywhere: on a gentle curve, round tight
    // turns with few samples (where the distance has two minima close by),
    // at sharp corners, over repeated points and on a dense hairpin.
    struct Track {
        const char* name;
        std::vector<Vector3> points;
        sp::SplineType type;
        bool closed;
        int32_t rate;
    };
    std::vector<Vector3> gentle, hairpin;
    for (int i = 0; i < 40; ++i) gentle.push_back({20 * std::sin(i * 0.3f), 0, i * 10.0f});
    for (int i = 0; i < 30; ++i) hairpin.push_back({12 * std::sin(i * 0.9f), 0, i * 3 - 25 * std::sin(i * 0.35f)});
    const Track tracks[] = {
        {"gentle", gentle, sp::SplineType::CatmullRom, false, 10},
        {"tight circle", Circle(5, 10), sp::SplineType::CatmullRom, true, 3},
        {"zigzag corners", {{0, 0, 0}, {8, 0, 6}, {0, 0, 12}, {8, 0, 18}, {0, 2, 24}}, sp::SplineType::Linear, false, 3},
        {"repeated points", {{0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {10, 0, 20}, {10, 0, 20}, {20, 0, 20}},
         sp::SplineType::CatmullRom, false, 10},
        {"dense hairpin", hairpin, sp::SplineType::CatmullRom, false, 60},
    };
    const float offsets[] = {0, 0.3f, 2, 6, 15, 40};
    for (const Track& tr : tracks) {
        sp::SplineComputer& s = MakeSpline(tr.points, tr.type, tr.closed, tr.rate);
        const float length = s.CalculateLength();
        sp::ProjectHint hint, percentHint, rangedHint;
        int failures = 0;
        for (int i = 0; i < 900 && failures < 5; ++i) {
            const float there = static_cast<float>(i < 450 ? i : 900 - i) / 450;
            const float along = length * (i % 97 == 0 ? 0.61f : there);
            const sp::SplineSample on = s.Evaluate(s.DistanceToPercent(along));
            const float off = offsets[(i / 25) % 6] * (i % 50 < 25 ? 1.0f : -1.0f);
            const Vector3 q = on.position + on.right * off + on.up * (0.1f * static_cast<float>(i % 7));
            const float brute = BruteDistance(s, q, 0, 1);
            sp::SplineSample got;
            s.Project(q, got, hint);
            const double percent = s.ProjectPercent(q, &percentHint);
            const float ranged = glm::length(
                s.EvaluatePosition(s.ProjectPercent(q, &rangedHint, 0.7, 0.3)) - q);
            const float tol = 1e-4f * std::max(1.0f, brute);
            const bool ok = std::abs(glm::length(got.position - q) - brute) <= tol &&
                            std::abs(glm::length(s.EvaluatePosition(percent) - q) - brute) <= tol &&
                            std::abs(ranged - BruteDistance(s, q, 0.3, 0.7)) <= tol;
            EXPECT_TRUE(ok) << tr.name << ", query " << i << " at offset " << off << ": brute " << brute
                            << ", hinted " << glm::length(got.position - q) << ", percent only "
                            << glm::length(s.EvaluatePosition(percent) - q) << ", in [0.3, 0.7] " << ranged
                            << " against " << BruteDistance(s, q, 0.3, 0.7);
            failures += ok ? 0 : 1;
        }
    }
}

TEST_F(SplineTest, ArcLengthConvertsToPercentAndBack) {
    // Uneven control points: percent and distance are not proportional.
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 5}, {0, 0, 45}, {20, 0, 60}});
    const float total = s.CalculateLength();
    for (int i = 0; i <= 50; ++i) {
        const float d = total * static_cast<float>(i) / 50;
        const double p = s.DistanceToPercent(d);
        EXPECT_NEAR(s.PercentToDistance(p), d, 1e-3f) << "distance " << d;
        EXPECT_NEAR(s.CalculateLength(0, p), d, 1e-3f) << "distance " << d;
    }
    EXPECT_GT(s.DistanceToPercent(10), 1.0 / 3.0) << "the short first segment is the first third";
    EXPECT_EQ(s.DistanceToPercent(-1), 0.0);
    EXPECT_EQ(s.DistanceToPercent(total + 1), 1.0);
    const double p = s.Travel(0.2, 10);
    EXPECT_NEAR(s.CalculateLength(0.2, p), 10, 1e-3f);
    EXPECT_NEAR(s.Travel(p, 10, sp::Direction::Backward), 0.2, 1e-5);
    EXPECT_EQ(s.Travel(0.9, 1000), 1.0);
}

TEST_F(SplineTest, WorldSpaceFollowsTheObjectsTransform) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 40}});
    ExpectNear(s.EvaluatePosition(1), {0, 0, 40}, 1e-4f, "before moving");
    sp::ProjectHint hint;
    sp::SplineSample smp;
    s.Project({0, 0, 30}, smp, hint);
    eng::Transform& t = s.transform();
    t.SetPosition({100, 5, 0});
    t.SetEulerAngles({0, 90, 0});  // the track now runs along +x
    ExpectNear(s.EvaluatePosition(1), {140, 5, 0}, 1e-3f, "after moving");
    ExpectNear(s.Evaluate(0.5).forward, {1, 0, 0}, 1e-4f, "forward turned");
    ExpectNear(s.Evaluate(0.5).right, {0, 0, -1}, 1e-4f, "right turned");
    s.Project({130, 0, 7}, smp, hint);  // a hint from the old placement is not trusted
    EXPECT_NEAR(smp.percent, 0.75, 1e-4);
    const std::vector<Vector3> world = s.GetPoints();
    const std::vector<Vector3> local = s.GetPoints(sp::SplineSpace::Local);
    ExpectNear(world[1], {140, 5, 0}, 1e-3f, "world point");
    ExpectNear(local[1], {0, 0, 40}, 1e-6f, "local point");
    EXPECT_NEAR(s.CalculateLength(), 40, 1e-3f);
}

TEST_F(SplineTest, ChangedPointsTakeEffectAtOnceAndRebuildIsExplicitToo) {
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 10}});
    EXPECT_NEAR(s.CalculateLength(), 10, 1e-4f);
    s.SetPointPosition(1, {0, 0, 30});
    EXPECT_NEAR(s.CalculateLength(), 30, 1e-4f);
    s.SetPointPosition(2, {0, 0, 50});  // appends
    s.RebuildImmediate();
    EXPECT_EQ(s.pointCount(), 3);
    EXPECT_EQ(s.sampleCount(), 21);
    EXPECT_NEAR(s.CalculateLength(), 50, 1e-3f);
}

TEST_F(SplineTest, DegenerateSplinesAndBadSettingsAreSafe) {
    sp::SplineComputer& empty = MakeSpline({});
    empty.transform().SetPosition({1, 2, 3});
    ExpectNear(empty.EvaluatePosition(0.5), {1, 2, 3}, 1e-6f, "an empty spline sits at its object");
    EXPECT_EQ(empty.CalculateLength(), 0.0f);
    EXPECT_EQ(empty.Project({9, 9, 9}).percent, 0.0);
    sp::SplineComputer& one = MakeSpline({{4, 0, 0}});
    ExpectNear(one.Evaluate(1).position, {4, 0, 0}, 1e-6f, "one point");
    EXPECT_EQ(one.DistanceToPercent(3), 0.0);
    sp::SplineComputer& bad = MakeSpline({{0, 0, 0}, {0, 0, 10}}, sp::SplineType::Linear, false, 0);
    EXPECT_NEAR(bad.CalculateLength(), 10, 1e-4f);
    EXPECT_TRUE(log.Contains("m_SampleRate"));
    EXPECT_EQ(bad.GetPointPosition(5), Vector3(0));
    EXPECT_TRUE(log.Contains("out of range"));
    // A spline running straight up still has a usable frame.
    sp::SplineComputer& up = MakeSpline({{0, 0, 0}, {0, 10, 0}});
    const sp::SplineSample smp = up.Evaluate(0.5);
    EXPECT_NEAR(glm::length(smp.up), 1, 1e-4f);
    EXPECT_NEAR(glm::dot(smp.up, smp.forward), 0, 1e-4f);
    EXPECT_FALSE(std::isnan(up.Evaluate(std::nan("")).position.x));
}

// Content gives a rate of 1 to 1000 samples a segment; a value outside is a
// fault naming the file and field, and the field keeps its default of 10.
TEST_F(SplineTest, SampleRateFromContentOutsideOneToAThousandIsAFault) {
    struct Case {
        int64_t rate;
        bool fault;
    };
    const Case cases[] = {{1, false}, {1000, false}, {0, true}, {1001, true}, {1500000000, true}};
    for (const Case& c : cases) {
        sp::SplineComputer& s = MakeSpline({});
        std::vector<eng::content::Fault> faults;
        eng::content::FaultSink sink(&faults);
        eng::content::FieldContext ctx;
        ctx.faults = &sink;
        ctx.file = "templates/platforms/Straight.json";
        const nlohmann::json fields = {{"m_Points", {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}}}, {"m_SampleRate", c.rate}};
        eng::content::ApplyFields(ctx, fields, "/fields", [&](eng::FieldVisitor& v) { s.VisitFields(v); });
        if (!c.fault) {
            EXPECT_TRUE(faults.empty()) << c.rate;
            EXPECT_EQ(s.sampleRate(), c.rate);
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.rate;
        EXPECT_EQ(faults[0].file, "templates/platforms/Straight.json");
        EXPECT_EQ(faults[0].pointer, "/fields/m_SampleRate");
        EXPECT_NE(faults[0].message.find("out of range (1 to 1000)"), std::string::npos) << faults[0].message;
        EXPECT_EQ(s.sampleRate(), 10) << c.rate;
        EXPECT_EQ(s.sampleCount(), 21) << c.rate;
    }
}

// A rate set from code outside 1 to 1000 is logged and the nearest of the two
// used; no count of samples overflows.
TEST_F(SplineTest, SampleRateOutsideOneToAThousandIsLoggedAndKeptWithin) {
    struct Case {
        int32_t rate;
        int32_t used;
    };
    const Case cases[] = {{-7, 1}, {1001, 1000}, {1500000000, 1000}, {std::numeric_limits<int32_t>::max(), 1000}};
    for (const Case& c : cases) {
        log.Clear();
        sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}}, sp::SplineType::Linear, false, c.rate);
        EXPECT_EQ(s.sampleCount(), 2 * c.used + 1) << c.rate;
        EXPECT_NEAR(s.CalculateLength(), 20, 1e-3f) << c.rate;
        EXPECT_TRUE(log.Contains("m_SampleRate is " + std::to_string(c.rate))) << c.rate;
    }
}

TEST_F(SplineTest, PointsThatAreNotNumbersProjectToTheStartOfTheRange) {
    // A broken position elsewhere in the game must not break the search, with
    // or without a hint, fresh or left by earlier answers.
    sp::SplineComputer& s = MakeSpline({{0, 0, 0}, {0, 0, 40}, {20, 0, 60}});
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 bad[] = {{std::nanf(""), 0, 0}, {0, inf, 0}, {-inf, 0, inf}};
    sp::ProjectHint hint;
    sp::SplineSample first;
    s.Project({0, 0, 30}, first, hint);
    for (const Vector3& q : bad) {
        for (sp::ProjectHint* h : {static_cast<sp::ProjectHint*>(nullptr), &hint}) {
            sp::SplineSample smp;
            if (h)
                s.Project(q, smp, *h, 0.25, 0.75);
            else
                s.Project(q, smp, 0.25, 0.75);
            EXPECT_DOUBLE_EQ(smp.percent, 0.25) << (h ? "with a hint" : "without a hint");
            EXPECT_DOUBLE_EQ(s.ProjectPercent(q, h), 0.0) << (h ? "with a hint" : "without a hint");
        }
    }
    // The hint still works afterwards.
    sp::SplineSample smp;
    s.Project({1, 0, 20}, smp, hint);
    EXPECT_NEAR(glm::length(smp.position - Vector3(1, 0, 20)), BruteDistance(s, {1, 0, 20}), 1e-4f)
        << "after bad points";
}

TEST_F(SplineTest, ACurveWhoseDistancesOverflowStillProjectsWithinTheRange) {
    // Content can place a piece of track absurdly far away: squared distances
    // to its points overflow to infinity and no piece ever counts as nearer.
    // The answer is then merely some point of the range, never a read outside
    // the curve's tables. A whole curve out there seen from the track, and a
    // curve on the track seen from out there:
    const std::vector<Vector3> far = {{0, 1e38f, 0}, {0, 1e38f, 40}, {20, 1e38f, 80}},
                               near = {{0, 0, 0}, {0, 0, 40}, {20, 0, 80}};
    const Vector3 onTrack(0, 0, 10), outThere(0, 1e38f, 60);
    for (const auto& [points, q] : {std::pair{far, onTrack}, std::pair{near, outThere}}) {
        sp::SplineComputer& s = MakeSpline(points);
        sp::ProjectHint hint;
        // Without a hint, then twice with one (the second starts from the first's).
        for (sp::ProjectHint* h : {static_cast<sp::ProjectHint*>(nullptr), &hint, &hint}) {
            const double percent = s.ProjectPercent(q, h);
            EXPECT_TRUE(percent >= 0 && percent <= 1) << percent;
            sp::SplineSample smp;
            if (h)
                s.Project(q, smp, *h, 0.2, 0.9);
            else
                s.Project(q, smp, 0.2, 0.9);
            EXPECT_TRUE(smp.percent >= 0.2 - 1e-9 && smp.percent <= 0.9 + 1e-9) << smp.percent;
        }
    }
}

}  // namespace
