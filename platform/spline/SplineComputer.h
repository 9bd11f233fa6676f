#pragma once
// A spline on a scene object: control points in the object's local space,
// joined as a Catmull-Rom curve (through every point) or straight lines, open
// or closed. Everything it returns is in world space and follows the object's
// transform.
//
// Percent. A percent is the curve's parameter: with n segments, segment i
// covers [i/n, (i+1)/n], whatever its length. Distances along the curve (the
// arc length) convert both ways with PercentToDistance/DistanceToPercent and
// Travel. Percents outside [0, 1] are clamped.
//
// Samples. The curve is sampled `sampleRate` times per segment into a table of
// world positions and cumulative arc lengths. The table is built on demand: at
// the first query after a change of points, settings or the object's
// placement, or at once with RebuildImmediate. Every query works on this
// table (between two samples values are interpolated), so that evaluating the
// percent a projection returned gives back the projected point exactly.
// Moving the spline's object costs a rebuild at the next query.
//
// Projection. Project finds the nearest point of the curve to a world point.
// It searches a tree of bounds over runs of samples, so a call costs about the
// logarithm of the sample count; with a ProjectHint kept by the caller between
// calls, a point near the previous answer is found from there in constant time.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/Behaviour.h"  // the component registration template
#include "platform/core/Fields.h"
#include "platform/spline/SplineSample.h"

namespace eng::spline {

enum class SplineType : int32_t {
    CatmullRom = 1,  // a smooth curve through every control point
    Linear = 2,      // straight lines between the control points
};
std::span<const EnumEntry> EnumEntries(SplineType);

enum class SplineSpace : int32_t { World = 1, Local = 2 };

// Kept by a caller that projects points which move a little between calls
// (one hint per moving thing). Starts empty; the spline fills it.
struct ProjectHint {
    int32_t chunk = -1;
    int32_t piece = -1;  // the piece of the previous answer
    int32_t step = 0;    // pieces the answer moved by last time: where a steady runner's next one is
    uint32_t build = 0;  // the table chunk and piece refer to
};

enum class Direction : int32_t { Forward = 1, Backward = -1 };

class SplineComputer final : public Component {
    SR_COMPONENT(SplineComputer, Component)
public:
    SplineComputer();
    ~SplineComputer() override;

    // ---- control points
    int32_t pointCount() const { return static_cast<int32_t>(m_Points.size()); }
    // The control points, in world space by default.
    std::vector<Vector3> GetPoints(SplineSpace space = SplineSpace::World) const;
    // One control point; the origin (with an error) for an index out of range.
    Vector3 GetPointPosition(int32_t index, SplineSpace space = SplineSpace::World) const;
    void SetPoints(std::span<const Vector3> points, SplineSpace space = SplineSpace::Local);
    void SetPointPosition(int32_t index, const Vector3& position, SplineSpace space = SplineSpace::Local);

    // ---- settings
    SplineType type() const { return m_Type; }
    void SetType(SplineType t);
    bool isClosed() const { return m_Closed; }
    // Joins the last point to the first (needs three points or more to curve).
    void Close();
    void Break();
    // Samples per segment, 1 to kMaxSampleRate; a rate outside is logged and
    // the nearest of the two used.
    static constexpr int32_t kMaxSampleRate = 1000;
    int32_t sampleRate() const { return m_SampleRate; }
    void SetSampleRate(int32_t rate);

    // Builds the sample table now (it is otherwise built at the next query).
    void RebuildImmediate();
    // Number of samples in the table (builds it if needed).
    int32_t sampleCount() const;

    // ---- evaluation (world space). A spline without points evaluates to the
    // object's position; one point is a spline of zero length at that point.
    SplineSample Evaluate(double percent) const;
    void Evaluate(double percent, SplineSample& out) const;
    Vector3 EvaluatePosition(double percent) const;

    // The nearest point of the curve to `point` among percents [from, to]
    // (swapped when from > to); its percent is in the sample.
    SplineSample Project(const Vector3& point, double from = 0.0, double to = 1.0) const;
    void Project(const Vector3& point, SplineSample& out, double from = 0.0, double to = 1.0) const;
    // The same, starting from the caller's hint and updating it.
    void Project(const Vector3& point, SplineSample& out, ProjectHint& hint, double from = 0.0,
                 double to = 1.0) const;
    // Only the percent of the nearest point, for callers that need no frame
    // (about half the cost of a full sample); the hint may be null.
    double ProjectPercent(const Vector3& point, ProjectHint* hint = nullptr, double from = 0.0,
                          double to = 1.0) const;

    // ---- arc length (world units)
    // Length of the curve between two percents; the same whichever is larger.
    float CalculateLength(double from = 0.0, double to = 1.0) const;
    float PercentToDistance(double percent) const;
    // The percent at this distance from the start (clamped to the length).
    double DistanceToPercent(float distance) const;
    // The percent reached by moving `distance` along the curve from `start`,
    // stopping at either end.
    double Travel(double start, float distance, Direction direction = Direction::Forward) const;

    void VisitFields(FieldVisitor& v) override;
    // Points that make no curve (none, or all at one place): a follower
    // would pass over the spline at once.
    void CheckContent(ContentFaults& faults) const override;

private:
    struct Table;
    void MarkChanged();
    const Table& Samples() const;
    void BuildTable(Table& t) const;
    void BuildSearch(Table& t) const;
    struct Search;
    static void SearchChunk(const Table& t, int32_t c, const Vector3& q, Search& s);
    static bool SearchNear(const Table& t, int32_t piece, const Vector3& q, Search& s);
    // The piece and fraction of the nearest point (a table of two samples or more).
    static void Nearest(const Table& t, const Vector3& point, ProjectHint* hint, double from, double to,
                        int32_t& piece, float& frac);
    int32_t SegmentCount() const;
    // Local-space curve at a parameter in [0, segments].
    void EvaluateLocal(double u, Vector3& pos, Vector3& tangent) const;
    void FillSample(const Table& t, int32_t piece, float frac, SplineSample& out) const;
    void ProjectImpl(const Vector3& point, SplineSample& out, ProjectHint* hint, double from, double to) const;

    std::vector<Vector3> m_Points;
    SplineType m_Type = SplineType::CatmullRom;
    bool m_Closed = false;
    int32_t m_SampleRate = 10;

    mutable std::unique_ptr<Table> m_Table;  // built on demand
    mutable bool m_Changed = true;
    mutable uint32_t m_TransformVersion = 0;
    mutable uint32_t m_Build = 0;
};

}  // namespace eng::spline
