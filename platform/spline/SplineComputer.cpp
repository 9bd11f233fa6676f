#include "SplineComputer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"

namespace eng::spline {

namespace {

constexpr EnumEntry kSplineTypeNames[] = {{"CatmullRom", 1}, {"Linear", 2}};
// Pieces (sample-to-sample segments) per chunk of the search tree.
constexpr int32_t kChunk = 8;

uint32_t NextBuildId() {
    static uint32_t id = 0;
    return ++id;
}

struct Box {
    Vector3 lo{std::numeric_limits<float>::max()};
    Vector3 hi{-std::numeric_limits<float>::max()};
    void Add(const Vector3& p) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    void Add(const Box& b) {
        lo = glm::min(lo, b.lo);
        hi = glm::max(hi, b.hi);
    }
};

inline float Dist2(const Box& b, const Vector3& p) {
    const Vector3 d = glm::max(glm::max(b.lo - p, p - b.hi), Vector3(0));
    return glm::dot(d, d);
}

inline float Dist2(const Box& a, const Box& b) {
    const Vector3 d = glm::max(glm::max(a.lo - b.hi, b.lo - a.hi), Vector3(0));
    return glm::dot(d, d);
}

Vector3 Orthogonal(const Vector3& f) { return std::abs(f.y) < 0.99f ? math::Up() : math::Forward(); }

}  // namespace

std::span<const EnumEntry> EnumEntries(SplineType) { return kSplineTypeNames; }

struct SplineComputer::Table {
    uint32_t build = 0;
    int32_t count = 0;  // samples
    std::vector<Vector3> pos, fwd, up;
    std::vector<float> dist;  // cumulative arc length at each sample
    float total = 0;
    // Distance lookup: bucket b holds the piece in which distance b × bucket starts.
    std::vector<int32_t> bucketPiece;
    float invBucket = 0;
    // Search tree over chunks of kChunk pieces.
    struct Node {
        Box box;
        int32_t left = -1, right = -1;  // children; -1 on a leaf
        int32_t chunk = -1;             // on a leaf
        int32_t pieceBegin = 0, pieceEnd = 0;
    };
    std::vector<Box> chunkBox;
    // Half the distance from a chunk to any chunk beyond its neighbours: a
    // point closer than this to the curve within the chunk cannot be nearer
    // to any of those.
    std::vector<float> clearance;
    std::vector<Node> nodes;

    int32_t pieces() const { return count - 1; }
    int32_t chunks() const { return static_cast<int32_t>(chunkBox.size()); }

    int32_t BuildNode(int32_t a, int32_t b) {
        const int32_t id = static_cast<int32_t>(nodes.size());
        nodes.emplace_back();
        if (b - a == 1) {
            Node& n = nodes[id];
            n.box = chunkBox[a];
            n.chunk = a;
            n.pieceBegin = a * kChunk;
            n.pieceEnd = std::min(pieces(), (a + 1) * kChunk);
            return id;
        }
        const int32_t mid = (a + b) / 2;
        const int32_t l = BuildNode(a, mid);
        const int32_t r = BuildNode(mid, b);
        Node& n = nodes[id];
        n.left = l;
        n.right = r;
        n.box = nodes[l].box;
        n.box.Add(nodes[r].box);
        n.pieceBegin = nodes[l].pieceBegin;
        n.pieceEnd = nodes[r].pieceEnd;
        return id;
    }

    // Squared distance from the box of chunk c to the nearest chunk outside c-1..c+1.
    float FarDist2(int32_t c) const {
        float best = std::numeric_limits<float>::max();
        int32_t stack[64];
        int32_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = nodes[stack[--top]];
            if (Dist2(n.box, chunkBox[c]) >= best) continue;
            if (n.chunk >= 0) {
                if (std::abs(n.chunk - c) > 1) best = Dist2(n.box, chunkBox[c]);
                continue;
            }
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
        return best;
    }
};

SplineComputer::SplineComputer() = default;
SplineComputer::~SplineComputer() = default;

void SplineComputer::MarkChanged() { m_Changed = true; }

std::vector<Vector3> SplineComputer::GetPoints(SplineSpace space) const {
    std::vector<Vector3> out = m_Points;
    if (space == SplineSpace::World) {
        const Matrix4& m = transform().localToWorldMatrix();
        for (Vector3& p : out) p = Vector3(m * Vector4(p, 1.0f));
    }
    return out;
}

Vector3 SplineComputer::GetPointPosition(int32_t index, SplineSpace space) const {
    if (index < 0 || index >= pointCount()) {
        Log::Error("SplineComputer on '" + name() + "': point " + std::to_string(index) + " out of range (" +
                   std::to_string(pointCount()) + " points)");
        return Vector3(0);
    }
    const Vector3& p = m_Points[static_cast<size_t>(index)];
    return space == SplineSpace::World ? transform().TransformPoint(p) : p;
}

void SplineComputer::SetPoints(std::span<const Vector3> points, SplineSpace space) {
    m_Points.assign(points.begin(), points.end());
    if (space == SplineSpace::World)
        for (Vector3& p : m_Points) p = transform().InverseTransformPoint(p);
    MarkChanged();
}

void SplineComputer::SetPointPosition(int32_t index, const Vector3& position, SplineSpace space) {
    if (index < 0) {
        Log::Error("SplineComputer on '" + name() + "': negative point index");
        return;
    }
    if (index >= pointCount()) m_Points.resize(static_cast<size_t>(index) + 1, position);
    m_Points[static_cast<size_t>(index)] =
        space == SplineSpace::World ? transform().InverseTransformPoint(position) : position;
    MarkChanged();
}

void SplineComputer::SetType(SplineType t) {
    m_Type = t;
    MarkChanged();
}
void SplineComputer::Close() {
    m_Closed = true;
    MarkChanged();
}
void SplineComputer::Break() {
    m_Closed = false;
    MarkChanged();
}
void SplineComputer::SetSampleRate(int32_t rate) {
    m_SampleRate = rate;
    MarkChanged();
}

void SplineComputer::VisitFields(FieldVisitor& v) {
    Component::VisitFields(v);
    v("m_Points", m_Points);
    v("m_Type", m_Type);
    v("m_Closed", m_Closed);
    v("m_SampleRate", m_SampleRate);
    MarkChanged();  // content may have written any of them
}

int32_t SplineComputer::SegmentCount() const {
    const int32_t n = pointCount();
    if (n < 2) return 0;
    return m_Closed && n >= 3 ? n : n - 1;
}

void SplineComputer::EvaluateLocal(double u, Vector3& pos, Vector3& tangent) const {
    const int32_t n = pointCount();
    const int32_t segments = SegmentCount();
    int32_t i = std::clamp(static_cast<int32_t>(std::floor(u)), 0, segments - 1);
    const float t = static_cast<float>(std::clamp(u - i, 0.0, 1.0));
    const bool closed = segments == n;
    auto at = [&](int32_t k) -> Vector3 {
        if (closed) return m_Points[static_cast<size_t>(((k % n) + n) % n)];
        if (k < 0) return 2.0f * m_Points[0] - m_Points[1];  // the end segments continue straight on
        if (k >= n) return 2.0f * m_Points[static_cast<size_t>(n - 1)] - m_Points[static_cast<size_t>(n - 2)];
        return m_Points[static_cast<size_t>(k)];
    };
    const Vector3 p1 = at(i), p2 = at(i + 1);
    if (m_Type == SplineType::Linear) {
        pos = p1 + (p2 - p1) * t;
        tangent = p2 - p1;
        return;
    }
    const Vector3 p0 = at(i - 1), p3 = at(i + 2);
    const Vector3 a = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
    const Vector3 b = -p0 + 3.0f * p1 - 3.0f * p2 + p3;
    pos = 0.5f * (2.0f * p1 + (p2 - p0) * t + a * (t * t) + b * (t * t * t));
    tangent = 0.5f * ((p2 - p0) + 2.0f * a * t + 3.0f * b * (t * t));
}

void SplineComputer::BuildTable(Table& t) const {
    if (m_SampleRate < 1)
        Log::Error("SplineComputer on '" + name() + "': field m_SampleRate is " + std::to_string(m_SampleRate) +
                   ", must be at least 1; using 1");
    const int32_t rate = std::max(1, m_SampleRate);
    const int32_t segments = SegmentCount();
    const Transform& tr = transform();
    const Matrix4& m = tr.localToWorldMatrix();
    const glm::mat3 dirs(m);
    const Vector3 objectUp = tr.up();
    const Vector3 objectForward = tr.forward();

    t.build = NextBuildId();
    t.count = segments > 0 ? segments * rate + 1 : 1;
    const auto count = static_cast<size_t>(t.count);
    t.pos.resize(count);
    t.fwd.resize(count);
    t.up.resize(count);
    t.dist.resize(count);
    if (segments == 0) {
        t.pos[0] = pointCount() == 1 ? Vector3(m * Vector4(m_Points[0], 1.0f)) : tr.position();
        t.fwd[0] = objectForward;
        t.up[0] = objectUp;
        t.dist[0] = 0;
    } else {
        Vector3 lastForward = objectForward, lastUp = objectUp;
        for (int32_t i = 0; i < t.count; ++i) {
            Vector3 p, tan;
            EvaluateLocal(static_cast<double>(i) / rate, p, tan);
            const auto k = static_cast<size_t>(i);
            t.pos[k] = Vector3(m * Vector4(p, 1.0f));
            Vector3 f = dirs * tan;
            const float fl = glm::length(f);
            f = fl > 1e-6f ? f / fl : lastForward;
            // Up: the object's up, made square to the curve; a curve running
            // along the up axis keeps the last good up.
            Vector3 u = objectUp - glm::dot(objectUp, f) * f;
            const float ul = glm::length(u);
            if (ul > 1e-4f) {
                u /= ul;
            } else {
                u = lastUp - glm::dot(lastUp, f) * f;
                if (glm::length(u) < 1e-4f) u = Orthogonal(f) - glm::dot(Orthogonal(f), f) * f;
                u = glm::normalize(u);
            }
            t.fwd[k] = f;
            t.up[k] = u;
            lastForward = f;
            lastUp = u;
            t.dist[k] = k == 0 ? 0.0f : t.dist[k - 1] + glm::length(t.pos[k] - t.pos[k - 1]);
        }
    }
    t.total = t.dist.back();

    // Distance buckets, one per piece.
    const int32_t pieces = t.pieces();
    t.bucketPiece.clear();
    t.chunkBox.clear();
    t.clearance.clear();
    t.nodes.clear();
    if (pieces <= 0) {
        t.invBucket = 0;
        return;
    }
    t.bucketPiece.resize(static_cast<size_t>(pieces));
    t.invBucket = t.total > 0 ? static_cast<float>(pieces) / t.total : 0.0f;
    int32_t j = 0;
    for (int32_t b = 0; b < pieces; ++b) {
        const float d = t.total > 0 ? static_cast<float>(b) * t.total / static_cast<float>(pieces) : 0.0f;
        while (j < pieces - 1 && t.dist[static_cast<size_t>(j + 1)] <= d) ++j;
        t.bucketPiece[static_cast<size_t>(b)] = j;
    }

    // Chunks, the tree over them, and each chunk's clearance.
    const int32_t chunks = (pieces + kChunk - 1) / kChunk;
    t.chunkBox.resize(static_cast<size_t>(chunks));
    for (int32_t c = 0; c < chunks; ++c) {
        Box& b = t.chunkBox[static_cast<size_t>(c)];
        const int32_t end = std::min(pieces, (c + 1) * kChunk);
        for (int32_t s = c * kChunk; s <= end; ++s) b.Add(t.pos[static_cast<size_t>(s)]);
    }
    t.nodes.reserve(static_cast<size_t>(2 * chunks));
    t.BuildNode(0, chunks);
    t.clearance.resize(static_cast<size_t>(chunks));
    for (int32_t c = 0; c < chunks; ++c) {
        const float far2 = t.FarDist2(c);
        t.clearance[static_cast<size_t>(c)] =
            far2 == std::numeric_limits<float>::max() ? std::numeric_limits<float>::max() : 0.5f * std::sqrt(far2);
    }
}

const SplineComputer::Table& SplineComputer::Samples() const {
    const uint32_t version = transform().version();
    if (!m_Table) m_Table = std::make_unique<Table>();
    if (m_Changed || version != m_TransformVersion) {
        BuildTable(*m_Table);
        m_Changed = false;
        m_TransformVersion = version;
        m_Build = m_Table->build;
    }
    return *m_Table;
}

void SplineComputer::RebuildImmediate() {
    m_Changed = true;
    Samples();
}

int32_t SplineComputer::sampleCount() const { return Samples().count; }

void SplineComputer::FillSample(const Table& t, int32_t piece, float frac, SplineSample& out) const {
    const auto k = static_cast<size_t>(piece);
    if (t.count == 1) {
        out.position = t.pos[0];
        out.forward = t.fwd[0];
        out.up = t.up[0];
        out.right = glm::cross(out.up, out.forward);
        out.percent = 0;
        return;
    }
    out.position = t.pos[k] + (t.pos[k + 1] - t.pos[k]) * frac;
    Vector3 f = t.fwd[k] + (t.fwd[k + 1] - t.fwd[k]) * frac;
    Vector3 u = t.up[k] + (t.up[k + 1] - t.up[k]) * frac;
    const float fl = glm::length(f);
    f = fl > 1e-6f ? f / fl : t.fwd[k];
    u -= glm::dot(u, f) * f;
    const float ul = glm::length(u);
    u = ul > 1e-6f ? u / ul : t.up[k];
    out.forward = f;
    out.up = u;
    out.right = glm::cross(u, f);
    out.percent = (static_cast<double>(piece) + frac) / static_cast<double>(t.count - 1);
}

void SplineComputer::Evaluate(double percent, SplineSample& out) const {
    const Table& t = Samples();
    if (!(percent > 0)) percent = 0;  // NaN too
    if (percent > 1) percent = 1;
    if (t.count == 1) {
        FillSample(t, 0, 0, out);
        return;
    }
    const double x = percent * (t.count - 1);
    const int32_t piece = std::min(static_cast<int32_t>(x), t.count - 2);
    FillSample(t, piece, static_cast<float>(x - piece), out);
    out.percent = percent;
}

SplineSample SplineComputer::Evaluate(double percent) const {
    SplineSample s;
    Evaluate(percent, s);
    return s;
}

Vector3 SplineComputer::EvaluatePosition(double percent) const {
    const Table& t = Samples();
    if (t.count == 1) return t.pos[0];
    if (!(percent > 0)) percent = 0;
    if (percent > 1) percent = 1;
    const double x = percent * (t.count - 1);
    const int32_t piece = std::min(static_cast<int32_t>(x), t.count - 2);
    const auto k = static_cast<size_t>(piece);
    return t.pos[k] + (t.pos[k + 1] - t.pos[k]) * static_cast<float>(x - piece);
}

float SplineComputer::PercentToDistance(double percent) const {
    const Table& t = Samples();
    if (t.count == 1) return 0;
    if (!(percent > 0)) return 0;
    if (percent >= 1) return t.total;
    const double x = percent * (t.count - 1);
    const int32_t piece = std::min(static_cast<int32_t>(x), t.count - 2);
    const auto k = static_cast<size_t>(piece);
    return t.dist[k] + (t.dist[k + 1] - t.dist[k]) * static_cast<float>(x - piece);
}

double SplineComputer::DistanceToPercent(float distance) const {
    const Table& t = Samples();
    if (t.count == 1 || !(distance > 0) || !(t.total > 0)) return 0;
    if (distance >= t.total) return 1;
    const int32_t pieces = t.count - 1;
    const int32_t b = std::min(pieces - 1, static_cast<int32_t>(distance * t.invBucket));
    int32_t j = t.bucketPiece[static_cast<size_t>(b)];
    while (j < pieces - 1 && t.dist[static_cast<size_t>(j + 1)] < distance) ++j;
    const float a = t.dist[static_cast<size_t>(j)], e = t.dist[static_cast<size_t>(j + 1)];
    const double frac = e > a ? std::clamp((distance - a) / (e - a), 0.0f, 1.0f) : 0.0;
    return (j + frac) / pieces;
}

float SplineComputer::CalculateLength(double from, double to) const {
    return std::abs(PercentToDistance(to) - PercentToDistance(from));
}

double SplineComputer::Travel(double start, float distance, Direction direction) const {
    const float d = PercentToDistance(start) + (direction == Direction::Backward ? -distance : distance);
    return DistanceToPercent(d);
}

SplineSample SplineComputer::Project(const Vector3& point, double from, double to) const {
    SplineSample s;
    ProjectImpl(point, s, nullptr, from, to);
    return s;
}

void SplineComputer::Project(const Vector3& point, SplineSample& out, double from, double to) const {
    ProjectImpl(point, out, nullptr, from, to);
}

void SplineComputer::Project(const Vector3& point, SplineSample& out, ProjectHint& hint, double from,
                             double to) const {
    ProjectImpl(point, out, &hint, from, to);
}

namespace {

struct Best {
    float d2 = std::numeric_limits<float>::max();
    int32_t piece = -1;
    float t = 0;
};

// Nearest point of piece j (samples j, j+1) to q, with its parameter limited to [lo, hi].
inline void TestPiece(const std::vector<Vector3>& pos, int32_t j, const Vector3& q, float lo, float hi, Best& best) {
    const Vector3& a = pos[static_cast<size_t>(j)];
    const Vector3 ab = pos[static_cast<size_t>(j + 1)] - a;
    const float len2 = glm::dot(ab, ab);
    float t = len2 > 0 ? glm::dot(q - a, ab) / len2 : 0.0f;
    t = std::clamp(t, lo, hi);
    const Vector3 d = a + ab * t - q;
    const float d2 = glm::dot(d, d);
    if (d2 < best.d2) {
        best.d2 = d2;
        best.piece = j;
        best.t = t;
    }
}

}  // namespace

void SplineComputer::ProjectImpl(const Vector3& point, SplineSample& out, ProjectHint* hint, double from,
                                 double to) const {
    const Table& t = Samples();
    if (t.count == 1) {
        FillSample(t, 0, 0, out);
        return;
    }
    if (from > to) std::swap(from, to);
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    const int32_t pieces = t.pieces();
    // The range in piece units: pieces [p0, p1], the first from x0, the last up to x1.
    const double x0 = from * pieces, x1 = to * pieces;
    const int32_t p0 = std::min(static_cast<int32_t>(x0), pieces - 1);
    const int32_t p1 = std::clamp(static_cast<int32_t>(std::ceil(x1)) - 1, p0, pieces - 1);
    auto limits = [&](int32_t j, float& lo, float& hi) {
        lo = j == p0 ? static_cast<float>(x0 - j) : 0.0f;
        hi = j == p1 ? static_cast<float>(std::max(x1 - j, static_cast<double>(lo))) : 1.0f;
        hi = std::min(hi, 1.0f);
    };

    Best best;
    const int32_t chunks = t.chunks();
    bool done = false;
    // From the hint: the best point over the hinted chunk and its neighbours
    // is final when it lies in the middle chunk, within that chunk's clearance.
    if (hint && hint->build == t.build && hint->chunk >= 0 && hint->chunk < chunks) {
        int32_t c = hint->chunk;
        for (int32_t round = 0; round < 3 && !done; ++round) {
            const int32_t first = std::max(0, c - 1) * kChunk;
            const int32_t last = std::min(pieces, std::min(chunks, c + 2) * kChunk) - 1;
            if (first < p0 || last > p1) break;  // the window leaves the range: search the tree
            Best local;
            for (int32_t j = first; j <= last; ++j) {
                float lo, hi;
                limits(j, lo, hi);
                TestPiece(t.pos, j, point, lo, hi, local);
            }
            if (local.d2 < best.d2) best = local;
            const int32_t bc = local.piece / kChunk;
            if (bc == c) {
                const float clr = t.clearance[static_cast<size_t>(c)];
                done = local.d2 < clr * clr;
                break;
            }
            c = bc;  // the answer moved along: centre on it and look again
        }
    }
    if (!done) {
        int32_t stack[64];
        int32_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Table::Node& n = t.nodes[static_cast<size_t>(stack[--top])];
            if (n.pieceEnd <= p0 || n.pieceBegin > p1) continue;
            if (Dist2(n.box, point) >= best.d2) continue;
            if (n.chunk >= 0) {
                const int32_t a = std::max(n.pieceBegin, p0), b = std::min(n.pieceEnd - 1, p1);
                for (int32_t j = a; j <= b; ++j) {
                    float lo, hi;
                    limits(j, lo, hi);
                    TestPiece(t.pos, j, point, lo, hi, best);
                }
                continue;
            }
            // Nearer child on top, so it is searched first and tightens the bound.
            const float dl = Dist2(t.nodes[static_cast<size_t>(n.left)].box, point);
            const float dr = Dist2(t.nodes[static_cast<size_t>(n.right)].box, point);
            if (dl < dr) {
                stack[top++] = n.right;
                stack[top++] = n.left;
            } else {
                stack[top++] = n.left;
                stack[top++] = n.right;
            }
        }
    }
    if (best.piece < 0) {  // cannot happen with a non-empty range; stay safe
        best.piece = p0;
        best.t = 0;
    }
    if (hint) {
        hint->chunk = best.piece / kChunk;
        hint->build = t.build;
    }
    FillSample(t, best.piece, best.t, out);
}

}  // namespace eng::spline
