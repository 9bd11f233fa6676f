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
// The projection search groups the pieces (sample-to-sample segments) into
// chunks of about the same arc length whatever the sample rate: a spline has
// about kChunksPerSpline of them, more where it turns, because a chunk ends
// before any piece points more than kChunkTurnCos away from its first piece.
// Within so straight a run the coordinate along the chord grows from sample to
// sample, which lets a chunk be searched by bisection. Clearances are kept for
// windows of 1, 2, 4, 8 and 16 chunks either side.
constexpr int32_t kChunksPerSpline = 256;
constexpr float kChunkTurnCos = 0.766f;  // 40 degrees
constexpr int32_t kLevels = 5;
constexpr int32_t kMaxPredictedStep = 16;  // pieces; beyond that the last move says little about the next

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

// What the projection reads of a piece, together in one place: a search
// tests a few neighbouring pieces one after the other, each waiting on the
// one before, so one load per piece instead of three arrays counts.
struct PieceGeom {
    Vector3 a{0};       // the piece's first sample
    float invLen2 = 0;  // 1 / squared length (0 for a piece of no length)
    Vector3 ab{0};      // from the first sample to the second
    float len2 = 0;     // squared length
    // The frames of the two samples as rotations, the first and the change
    // to the second, so that a projection's answer is built from the same
    // cache line its search ended on.
    Quaternion r0{1, 0, 0, 0};
    Quaternion dr{0, 0, 0, 0};
};

Vector3 Orthogonal(const Vector3& f) { return std::abs(f.y) < 0.99f ? math::Up() : math::Forward(); }

}  // namespace

std::span<const EnumEntry> EnumEntries(SplineType) { return kSplineTypeNames; }

struct SplineComputer::Table {
    uint32_t build = 0;
    int32_t count = 0;  // samples
    std::vector<Vector3> pos, fwd, up;
    // The frame of each sample as a rotation (forward +z, up +y), each on the
    // same side of the sphere as the one before so that neighbours blend.
    std::vector<Quaternion> rot;
    std::vector<float> dist;  // cumulative arc length at each sample
    float total = 0;
    double invPieces = 0;  // 1 / (count - 1)
    // Distance lookup: bucket b holds the piece in which distance b × bucket starts.
    std::vector<int32_t> bucketPiece;
    float invBucket = 0;
    std::vector<float> invArc;  // 1 / arc length of each piece (0 for none)
    // A run of pieces, nearly straight: every sample lies within `radius` of
    // the chord from `origin` along `axis`, at a coordinate along the chord
    // that never decreases from one sample to the next.
    struct Chunk {
        Vector3 origin{0};
        Vector3 axis{0, 0, 1};
        float radius = 0;
        float turn = 0, bend = 0;    // as in Window, over the chunk's samples
        int32_t begin = 0, end = 0;  // pieces [begin, end)
        int32_t axialOffset = 0;     // into axial: end - begin + 1 values, one per sample
    };
    std::vector<Chunk> chunk;
    std::vector<float> axial;     // coordinate of each sample along its chunk's chord
    std::vector<PieceGeom> geom;  // each piece's line, for the search
    std::vector<int32_t> chunkOf; // chunk of each piece
    // Search tree over the chunks.
    struct Node {
        Box box;
        int32_t left = -1, right = -1;  // children; -1 on a leaf
        int32_t chunk = -1;             // on a leaf
        int32_t pieceBegin = 0, pieceEnd = 0;
    };
    std::vector<Box> chunkBox;
    // clearance2[c * kLevels + l]: the square of half the distance from chunk
    // c to any chunk more than 2^l chunks away. A point closer than that to
    // the curve within chunk c has its nearest point within those 2^l chunks
    // either side: anything farther out is at least twice that far from the
    // chunk, so at least that far from the point.
    // window[c * kLevels + l]: chunks c - 2^l .. c + 2^l.
    struct Window {
        float clearance2 = 0;
        // Bounds over the window's samples of |u_after - u_before| (the unit
        // directions of the two pieces meeting there), and of that turn
        // divided by the shorter of the two pieces.
        float turn = 0, bend = 0;
        int32_t begin = 0, end = 0;  // pieces [begin, end)
    };
    std::vector<Window> window;
    std::vector<Node> nodes;

    int32_t pieces() const { return count - 1; }
    int32_t chunks() const { return static_cast<int32_t>(chunk.size()); }

    int32_t BuildNode(int32_t a, int32_t b) {
        const int32_t id = static_cast<int32_t>(nodes.size());
        nodes.emplace_back();
        if (b - a == 1) {
            Node& n = nodes[id];
            n.box = chunkBox[a];
            n.chunk = a;
            n.pieceBegin = chunk[static_cast<size_t>(a)].begin;
            n.pieceEnd = chunk[static_cast<size_t>(a)].end;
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

    // Squared distance from the box of chunk c to the nearest chunk more than
    // `reach` chunks away.
    float FarDist2(int32_t c, int32_t reach) const {
        float best = std::numeric_limits<float>::max();
        int32_t stack[64];
        int32_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = nodes[stack[--top]];
            if (Dist2(n.box, chunkBox[c]) >= best) continue;
            if (n.chunk >= 0) {
                if (std::abs(n.chunk - c) > reach) best = Dist2(n.box, chunkBox[c]);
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
    // Far more samples than anything can show, or a count that does not fit,
    // is a fault of the content rather than a table of hundreds of megabytes.
    v.Range(1, kMaxSampleRate);
    v("m_SampleRate", m_SampleRate);
    MarkChanged();  // content may have written any of them
}

void SplineComputer::CheckContent(ContentFaults& faults) const {
    if (m_Points.empty()) {
        faults.Add("/m_Points", "the spline has no points; a follower passes over it at once");
        return;
    }
    for (const Vector3& p : m_Points)
        if (p != m_Points.front()) return;
    faults.Add("/m_Points", "the spline has no length (" + std::to_string(m_Points.size()) +
                                (m_Points.size() == 1 ? " point" : " points at one place") +
                                "); a follower passes over it at once");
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
    const int32_t segments = SegmentCount();
    int32_t rate = std::clamp(m_SampleRate, 1, kMaxSampleRate);
    if (rate != m_SampleRate)
        Log::Error("SplineComputer on '" + name() + "': field m_SampleRate is " + std::to_string(m_SampleRate) +
                   ", must be 1 to " + std::to_string(kMaxSampleRate) + "; using " + std::to_string(rate));
    // Sample indices are 32-bit: a spline of millions of points samples fewer
    // times a segment rather than overflow the count.
    constexpr int64_t kMaxSamples = std::numeric_limits<int32_t>::max();
    if (segments > 0 && static_cast<int64_t>(segments) * rate + 1 > kMaxSamples)
        rate = std::max<int32_t>(1, static_cast<int32_t>((kMaxSamples - 1) / segments));
    const Transform& tr = transform();
    const Matrix4& m = tr.localToWorldMatrix();
    const glm::mat3 dirs(m);
    const Vector3 objectUp = tr.up();
    const Vector3 objectForward = tr.forward();

    t.build = NextBuildId();
    t.count = segments > 0 ? static_cast<int32_t>(std::min(static_cast<int64_t>(segments) * rate + 1, kMaxSamples)) : 1;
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
    t.rot.resize(count);
    for (size_t k = 0; k < count; ++k) {
        Quaternion r = math::LookRotation(t.fwd[k], t.up[k]);
        if (k > 0 && glm::dot(r, t.rot[k - 1]) < 0) r = -r;
        t.rot[k] = r;
    }
    t.invPieces = t.count > 1 ? 1.0 / static_cast<double>(t.count - 1) : 0.0;

    // Distance buckets, one per piece.
    const int32_t pieces = t.pieces();
    t.bucketPiece.clear();
    t.invArc.clear();
    t.chunk.clear();
    t.axial.clear();
    t.chunkOf.clear();
    t.geom.clear();
    t.chunkBox.clear();
    t.window.clear();
    t.nodes.clear();
    if (pieces <= 0) {
        t.invBucket = 0;
        return;
    }
    t.bucketPiece.resize(static_cast<size_t>(pieces));
    t.invArc.resize(static_cast<size_t>(pieces));
    for (size_t k = 0; k < static_cast<size_t>(pieces); ++k) {
        const float len = t.dist[k + 1] - t.dist[k];
        t.invArc[k] = len > 0 ? 1.0f / len : 0.0f;
    }
    t.invBucket = t.total > 0 ? static_cast<float>(pieces) / t.total : 0.0f;
    int32_t j = 0;
    for (int32_t b = 0; b < pieces; ++b) {
        const float d = t.total > 0 ? static_cast<float>(b) * t.total / static_cast<float>(pieces) : 0.0f;
        while (j < pieces - 1 && t.dist[static_cast<size_t>(j + 1)] <= d) ++j;
        t.bucketPiece[static_cast<size_t>(b)] = j;
    }

    BuildSearch(t);
}

void SplineComputer::BuildSearch(Table& t) const {
    const int32_t pieces = t.pieces();
    const float target = t.total / kChunksPerSpline;
    t.chunkOf.resize(static_cast<size_t>(pieces));
    t.geom.resize(static_cast<size_t>(pieces));
    for (int32_t j = 0; j < pieces; ++j) {
        const auto k = static_cast<size_t>(j);
        PieceGeom& g = t.geom[k];
        g.a = t.pos[k];
        g.ab = t.pos[k + 1] - t.pos[k];
        const float len2 = glm::dot(g.ab, g.ab);
        g.invLen2 = len2 > 0 ? 1.0f / len2 : 0.0f;
        g.len2 = len2;
        g.r0 = t.rot[k];
        g.dr = t.rot[k + 1] - t.rot[k];
    }
    t.axial.reserve(static_cast<size_t>(pieces) + static_cast<size_t>(pieces) / 8 + 2);
    auto close = [&](int32_t begin, int32_t end, const Vector3& firstDir) {
        Table::Chunk ch;
        ch.begin = begin;
        ch.end = end;
        ch.origin = t.pos[static_cast<size_t>(begin)];
        const Vector3 chord = t.pos[static_cast<size_t>(end)] - ch.origin;
        const float len = glm::length(chord);
        ch.axis = len > 1e-6f ? chord / len : (glm::dot(firstDir, firstDir) > 0 ? firstDir : math::Forward());
        ch.axialOffset = static_cast<int32_t>(t.axial.size());
        float last = 0;
        Box box;
        for (int32_t k = begin; k <= end; ++k) {
            const Vector3 rel = t.pos[static_cast<size_t>(k)] - ch.origin;
            const float a = glm::dot(rel, ch.axis);
            // Rounding may not undo the order the turn limit guarantees.
            last = k == begin ? a : std::max(last, a);
            t.axial.push_back(last);
            ch.radius = std::max(ch.radius, glm::length(rel - ch.axis * a));
            box.Add(t.pos[static_cast<size_t>(k)]);
        }
        const auto id = static_cast<int32_t>(t.chunk.size());
        for (int32_t k = begin; k < end; ++k) t.chunkOf[static_cast<size_t>(k)] = id;
        t.chunk.push_back(ch);
        t.chunkBox.push_back(box);
    };
    int32_t first = 0;
    Vector3 firstDir(0);
    for (int32_t j = 0; j < pieces; ++j) {
        const auto k = static_cast<size_t>(j);
        const Vector3 d = t.pos[k + 1] - t.pos[k];
        const float len = glm::length(d);
        const Vector3 dir = len > 1e-9f ? d / len : Vector3(0);
        if (j > first && (t.dist[k + 1] - t.dist[static_cast<size_t>(first)] > target ||
                          (len > 1e-9f && glm::dot(firstDir, firstDir) > 0 && glm::dot(dir, firstDir) < kChunkTurnCos))) {
            close(first, j, firstDir);
            first = j;
            firstDir = Vector3(0);
        }
        if (glm::dot(firstDir, firstDir) == 0 && len > 1e-9f) firstDir = dir;
    }
    close(first, pieces, firstDir);

    const int32_t chunks = t.chunks();
    t.nodes.reserve(static_cast<size_t>(2 * chunks));
    t.BuildNode(0, chunks);

    // Turning at each sample between two pieces, gathered per chunk (a chunk
    // owns the samples from its first to its last), then per window.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> chunkTurn(static_cast<size_t>(chunks), 0.0f), chunkBend(static_cast<size_t>(chunks), 0.0f);
    for (int32_t i = 1; i < pieces; ++i) {
        const auto k = static_cast<size_t>(i);
        const Vector3 before = t.pos[k] - t.pos[k - 1], after = t.pos[k + 1] - t.pos[k];
        const float lb = glm::length(before), la = glm::length(after);
        float turnHere = kInf, bendHere = kInf;  // a piece of no length has no direction
        if (lb > 1e-6f && la > 1e-6f) {
            turnHere = glm::length(after / la - before / lb);
            bendHere = turnHere / std::min(lb, la);
        }
        for (const int32_t c : {t.chunkOf[k - 1], t.chunkOf[k]}) {
            chunkTurn[static_cast<size_t>(c)] = std::max(chunkTurn[static_cast<size_t>(c)], turnHere);
            chunkBend[static_cast<size_t>(c)] = std::max(chunkBend[static_cast<size_t>(c)], bendHere);
        }
    }
    for (int32_t c = 0; c < chunks; ++c) {
        t.chunk[static_cast<size_t>(c)].turn = chunkTurn[static_cast<size_t>(c)];
        t.chunk[static_cast<size_t>(c)].bend = chunkBend[static_cast<size_t>(c)];
    }
    t.window.resize(static_cast<size_t>(chunks * kLevels));
    for (int32_t c = 0; c < chunks; ++c) {
        for (int32_t l = 0; l < kLevels; ++l) {
            Table::Window& w = t.window[static_cast<size_t>(c * kLevels + l)];
            const float far2 = t.FarDist2(c, 1 << l);
            w.clearance2 = far2 == std::numeric_limits<float>::max() ? far2 : 0.25f * far2;
            const int32_t first = std::max(0, c - (1 << l)), last = std::min(chunks - 1, c + (1 << l));
            for (int32_t k = first; k <= last; ++k) {
                w.turn = std::max(w.turn, chunkTurn[static_cast<size_t>(k)]);
                w.bend = std::max(w.bend, chunkBend[static_cast<size_t>(k)]);
            }
            w.begin = t.chunk[static_cast<size_t>(first)].begin;
            w.end = t.chunk[static_cast<size_t>(last)].end;
        }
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

// Inlined into the queries: a projection's answer is built where the search
// ended, without a call in between.
[[gnu::always_inline]] inline void SplineComputer::FillSample(const Table& t, int32_t piece, float frac,
                                                             SplineSample& out) const {
    const auto k = static_cast<size_t>(piece);
    if (t.count == 1) {
        out.position = t.pos[0];
        out.forward = t.fwd[0];
        out.up = t.up[0];
        out.right = glm::cross(out.up, out.forward);
        out.percent = 0;
        return;
    }
    const PieceGeom& g = t.geom[k];
    out.position = g.a + g.ab * frac;
    // The frame blends the two samples' rotations; the axes of the blend,
    // scaled by 2 / |q|^2, are those of the normalised rotation without
    // having to normalise it.
    const Quaternion& r0 = g.r0;
    const Quaternion& dr = g.dr;
    const float x = r0.x + dr.x * frac, y = r0.y + dr.y * frac;
    const float z = r0.z + dr.z * frac, w = r0.w + dr.w * frac;
    const float n = x * x + y * y + z * z + w * w;
    if (!(n > 1e-12f)) {  // cannot happen with neighbours on one side; stay safe
        out.forward = t.fwd[k];
        out.up = t.up[k];
        out.right = glm::cross(out.up, out.forward);
    } else {
        const float sc = 2.0f / n;
        const float xx = x * x * sc, yy = y * y * sc, zz = z * z * sc;
        const float xy = x * y * sc, xz = x * z * sc, yz = y * z * sc;
        const float wx = w * x * sc, wy = w * y * sc, wz = w * z * sc;
        out.right = Vector3(1 - yy - zz, xy + wz, xz - wy);
        out.up = Vector3(xy - wz, 1 - xx - zz, yz + wx);
        out.forward = Vector3(xz + wy, yz - wx, 1 - xx - yy);
    }
    out.percent = (static_cast<double>(piece) + frac) * t.invPieces;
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
    // Usually the bucket's piece or the next: one step without a branch
    // (which way it goes is not predictable), more only for uneven pieces.
    j = std::min(pieces - 1, j + (t.dist[static_cast<size_t>(j + 1)] < distance ? 1 : 0));
    while (j < pieces - 1 && t.dist[static_cast<size_t>(j + 1)] < distance) ++j;
    const auto k = static_cast<size_t>(j);
    const float frac = std::clamp((distance - t.dist[k]) * t.invArc[k], 0.0f, 1.0f);
    return (j + static_cast<double>(frac)) * t.invPieces;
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

// The first of the n sorted values at `first` that is not below v (first + n
// if none), without branches that depend on the data.
inline const float* LowerBound(const float* first, int32_t n, float v) {
    while (n > 1) {
        const int32_t half = n / 2;
        first = first[half - 1] < v ? first + half : first;
        n -= half;
    }
    return first + (n == 1 && *first < v ? 1 : 0);
}
// The first value above v.
inline const float* UpperBound(const float* first, int32_t n, float v) {
    while (n > 1) {
        const int32_t half = n / 2;
        first = first[half - 1] <= v ? first + half : first;
        n -= half;
    }
    return first + (n == 1 && *first <= v ? 1 : 0);
}

// The pieces a projection may answer with: [p0, p1], the first from x0 and
// the last up to x1 (in piece units).
struct Range {
    int32_t p0 = 0, p1 = 0;
    double x0 = 0, x1 = 0;
};

// The nearest point of piece j (samples j, j+1) to q, kept within the range,
// from t, the place of q's foot on the piece's line (0 at sample j, 1 at j + 1).
inline void TestPieceAt(const PieceGeom* geom, const Range& r, int32_t j, const Vector3& q, float t, Best& best) {
    const PieceGeom& g = geom[j];
    const Vector3 w = q - g.a;
    const float ww = glm::dot(w, w);
    const float s = t * g.len2;  // w . ab (0 for a piece of no length)
    if (j == r.p0 || j == r.p1) [[unlikely]] {
        const float lo = j == r.p0 ? static_cast<float>(r.x0 - j) : 0.0f;
        const float hi = j == r.p1 ? std::min(1.0f, std::max(static_cast<float>(r.x1 - j), lo)) : 1.0f;
        t = std::clamp(t, lo, hi);
    } else {
        t = std::clamp(t, 0.0f, 1.0f);
    }
    // |w - t ab|^2 multiplied out: the searches test pieces one after the
    // other, and this way a distance waits on t for two multiply-adds only.
    // w is short (q is near the piece it tests), so little is lost.
    const float d2 = std::max(0.0f, ww + t * (t * g.len2 - 2.0f * s));
    // Selects rather than branches: which piece wins is not predictable.
    const bool nearer = d2 < best.d2;
    best.d2 = nearer ? d2 : best.d2;
    best.piece = nearer ? j : best.piece;
    best.t = nearer ? t : best.t;
}

inline float FootOnPiece(const PieceGeom* geom, int32_t j, const Vector3& q) {
    const PieceGeom& g = geom[j];
    return glm::dot(q - g.a, g.ab) * g.invLen2;
}

// Nearest point of piece j to q, kept within the range.
inline void TestPiece(const PieceGeom* geom, const Range& r, int32_t j, const Vector3& q, Best& best) {
    TestPieceAt(geom, r, j, q, FootOnPiece(geom, j, q), best);
}

}  // namespace

namespace {

// Walks from piece j, within pieces [first, last], while the nearest point of
// the piece is at its end and the next piece comes nearer. Stops at a local
// minimum of the distance (inside a piece, or at a sample where both pieces
// meet it) or at first/last: best is then the nearest point of the tested
// pieces [lo, hi]. False after maxSteps steps.
// `foot` is q's foot on piece j's line, when the caller has it already.
[[gnu::always_inline]] inline bool WalkDown(const PieceGeom* geom, const Range& r, int32_t first, int32_t last,
                                            int32_t j, const Vector3& q, int32_t maxSteps, Best& best, int32_t& lo,
                                            int32_t& hi, const float* foot = nullptr) {
    best = Best{};
    TestPieceAt(geom, r, j, q, foot ? *foot : FootOnPiece(geom, j, q), best);
    lo = hi = j;
    for (int32_t step = 0;; ++step) {
        if (step == maxSteps) return false;
        Best next;
        if (best.t >= 1 && j < last) {
            TestPiece(geom, r, j + 1, q, next);
            if (next.t <= 0) {
                hi = j + 1;
                return true;
            }
            j = lo = hi = j + 1;
        } else if (best.t <= 0 && j > first) {
            TestPiece(geom, r, j - 1, q, next);
            if (next.t >= 1) {
                lo = j - 1;
                return true;
            }
            j = lo = hi = j - 1;
        } else {
            return true;
        }
        best = next;
    }
}

// Whether no point of pieces [first, last] is nearer to q than best, a local
// minimum found by WalkDown over the tested pieces [lo, hi], given bounds on
// the turning of the curve over those pieces (see SearchNear).
[[gnu::always_inline]] inline bool Rises(const PieceGeom* geom, const float* dist, const Range& r, const Vector3& q,
                                         const Best& best, int32_t lo, int32_t hi, int32_t first, int32_t last,
                                         float turn, float bend) {
    turn += 1e-6f;  // rounding in the directions
    if (!(turn < 0.5f) || !(bend < std::numeric_limits<float>::max())) return false;
    // h(x) < 0 is d (bend x + turn) < x (1 - turn - bend x); both sides
    // squared, no square root is needed.
    const float d2 = best.d2;
    auto falls = [&](float x) {
        const float a = x * (1.0f - turn - bend * x), b = bend * x + turn;
        return a > 0 && d2 * (b * b) < a * a;
    };
    const float at = dist[best.piece] + best.t * (dist[best.piece + 1] - dist[best.piece]);
    // Where the tested pieces end too close to the answer one more is tested;
    // a nearer point there is a second minimum close by, left to the caller.
    if (hi < last && !falls(dist[last + 1] - at)) return false;
    for (int32_t e = hi; e < last && !falls(dist[e + 1] - at);) {
        if (e - hi == 4) return false;
        Best more = best;
        TestPiece(geom, r, ++e, q, more);
        if (more.piece != best.piece) return false;
    }
    if (lo > first && !falls(at - dist[first])) return false;
    for (int32_t e = lo; e > first && !falls(at - dist[e]);) {
        if (lo - e == 4) return false;
        Best more = best;
        TestPiece(geom, r, --e, q, more);
        if (more.piece != best.piece) return false;
    }
    return true;
}

}  // namespace

struct SplineComputer::Search {
    Range range;
    Best best;
};

// The nearest point of chunk c (within the range) to q, if nearer than best.
// Only pieces whose stretch along the chord comes within reach of q are
// tested; they are found by bisection on the coordinate along the chord.
void SplineComputer::SearchChunk(const Table& t, int32_t c, const Vector3& q, Search& s) {
    const Range& r = s.range;
    Best& best = s.best;
    const Table::Chunk& ch = t.chunk[static_cast<size_t>(c)];
    const int32_t b = std::max(ch.begin, r.p0), e = std::min(ch.end - 1, r.p1);
    if (b > e || Dist2(t.chunkBox[static_cast<size_t>(c)], q) >= best.d2) return;
    const Vector3 rel = q - ch.origin;
    const float along = glm::dot(rel, ch.axis);
    const float h = std::sqrt(std::max(0.0f, glm::dot(rel, rel) - along * along));
    // Every point of the chunk is at least this far from q across the chord...
    const float across = std::max(0.0f, h - ch.radius);
    const float across2 = across * across;
    // ... and this far along it from q, for the pieces [first, last].
    const float* ax = t.axial.data() + (ch.axialOffset - ch.begin);  // ax[k]: sample k
    const float gap = std::max({0.0f, ax[b] - along, along - ax[e + 1]});
    if (gap * gap + across2 >= best.d2) return;
    // First piece in [b, e] ending at or beyond v along the chord (e if none).
    auto endingFrom = [&](float v) {
        const float* it = LowerBound(ax + b + 1, e - b, v);
        return static_cast<int32_t>(it - (ax + 1));
    };
    // Last piece in [b, e] starting at or before v (b if none).
    auto startingTo = [&](float v) {
        const float* it = UpperBound(ax + b, e - b + 1, v);
        return std::max(b, static_cast<int32_t>(it - ax) - 1);
    };
    // Pieces of a chunk are about the same length, so the piece at q's place
    // along the chord is guessed in proportion and the walk corrects it.
    const float span = ax[e + 1] - ax[b];
    const int32_t k0 =
        span > 0 ? std::min(e, b + static_cast<int32_t>(std::clamp((along - ax[b]) / span, 0.0f, 1.0f) *
                                                         static_cast<float>(e - b + 1)))
                 : b;
    // Mostly the walk from there finds the chunk's nearest point and the
    // chunk's turning proves it; otherwise the pieces within reach are tested.
    Best local;
    int32_t lo = 0, hi = 0;
    const bool walked = WalkDown(t.geom.data(), r, b, e, k0, q, 8, local, lo, hi);
    if (local.d2 < best.d2) best = local;
    if (walked && local.piece >= 0 &&
        Rises(t.geom.data(), t.dist.data(), r, q, local, lo, hi, b, e, ch.turn, ch.bend))
        return;
    const float w2 = best.d2 - across2;
    if (!(w2 > 0)) return;
    // A point nearer than best lies within w of q along the chord. The
    // margin covers rounding in the chord coordinates.
    const float w = std::sqrt(w2) * 1.0001f + 1e-4f;
    const int32_t first = endingFrom(along - w), last = startingTo(along + w);
    for (int32_t k = first; k <= last; ++k)
        if (k < lo || k > hi) TestPiece(t.geom.data(), r, k, q, best);
}


// The search from the previous answer. Walks from `piece` to a piece whose
// nearest point p to q is a local minimum of the distance along the curve
// (tested with its two neighbours), then proves it is the nearest of all:
//
// Let d = |q - p|, u(s) the direction of the curve at arc length s and
// g(s) = (q - c(s)) . u(s); the squared distance changes at the rate -2 g.
// Along a piece g falls at rate 1; at a sample it jumps by
// (q - v) . (u_after - u_before), at most (d + x) times the turn there when
// the sample is x along the curve from p. The turns at the samples within x
// of p add up to at most turn + bend * x (turn and bend of the window), so
// beyond p, g(x) <= -x + (d + x) (turn + bend x), negative wherever
//     h(x) = bend x^2 + (d bend + turn - 1) x + d turn
// is. h is convex: negative at the end of the tested pieces (x0) and at the
// end of the window (x1) makes it negative between, so the distance only
// grows from x0 to x1. The same holds backwards. Beyond the window the
// clearance applies. Returns false when the proof fails (a sharp corner, a
// point far from the curve): the caller then searches the chunks.
[[gnu::always_inline]] inline bool SplineComputer::SearchNear(const Table& t, int32_t piece, const Vector3& q,
                                                             Search& s) {
    const Range& r = s.range;
    const PieceGeom* geom = t.geom.data();
    int32_t j = std::clamp(piece, r.p0, r.p1);
    // A point that moved more than a few pieces along: jump by the distance
    // along the piece's line, then walk (a short walk is cheaper than a jump).
    // Without a jump the walk starts from the foot found here.
    float along = FootOnPiece(geom, j, q);
    const bool jump = along > 6.0f || along < -5.0f;
    {
        if (jump) {
            const float len = t.dist[static_cast<size_t>(j) + 1] - t.dist[static_cast<size_t>(j)];
            const float target = t.dist[static_cast<size_t>(j)] + along * len;
            const int32_t pieces = t.pieces();
            if (target <= 0) {
                j = r.p0;
            } else if (target >= t.total) {
                j = r.p1;
            } else {
                int32_t k = t.bucketPiece[static_cast<size_t>(
                    std::min(pieces - 1, static_cast<int32_t>(target * t.invBucket)))];
                while (k < pieces - 1 && t.dist[static_cast<size_t>(k) + 1] < target) ++k;
                j = std::clamp(k, r.p0, r.p1);
            }
        }
    }
    Best best;
    int32_t lo = 0, hi = 0;
    if (!WalkDown(geom, r, r.p0, r.p1, j, q, 32, best, lo, hi, jump ? nullptr : &along)) return false;
    // No piece nearer than the float range reaches (q, or the curve, absurdly
    // far out): the caller's search settles it.
    if (best.piece < 0) return false;
    const int32_t bc = t.chunkOf[static_cast<size_t>(best.piece)];
    const Table::Window* win = &t.window[static_cast<size_t>(bc * kLevels)];
    int32_t level = 0;
    while (level < kLevels && !(best.d2 < win[level].clearance2)) ++level;
    if (level == kLevels) return false;
    // The window's pieces that are in the range.
    const Table::Window& w = win[level];
    if (!Rises(geom, t.dist.data(), r, q, best, lo, hi, std::max(w.begin, r.p0), std::min(w.end - 1, r.p1),
               w.turn, w.bend))
        return false;
    s.best = best;
    return true;
}

void SplineComputer::ProjectImpl(const Vector3& point, SplineSample& out, ProjectHint* hint, double from,
                                 double to) const {
    const Table& t = Samples();
    int32_t piece = 0;
    float frac = 0;
    if (t.count > 1) Nearest(t, point, hint, from, to, piece, frac);
    FillSample(t, piece, frac, out);
}

double SplineComputer::ProjectPercent(const Vector3& point, ProjectHint* hint, double from, double to) const {
    const Table& t = Samples();
    if (t.count == 1) return 0;
    int32_t piece = 0;
    float frac = 0;
    Nearest(t, point, hint, from, to, piece, frac);
    return (static_cast<double>(piece) + frac) * t.invPieces;
}

// Inlined into both projections, whose callers run it for every bot each frame.
[[gnu::always_inline]] inline void SplineComputer::Nearest(const Table& t, const Vector3& point, ProjectHint* hint,
                                                          double from, double to, int32_t& piece, float& frac) {
    if (from > to) std::swap(from, to);
    if (!(from > 0)) from = 0;  // NaN too
    if (!(to < 1)) to = 1;
    if (from > 1) from = 1;
    if (to < 0) to = 0;
    const int32_t pieces = t.pieces();
    Search search;
    Range& range = search.range;
    Best& best = search.best;
    range.x0 = from * pieces;
    range.x1 = to * pieces;
    if (from == 0 && to == 1) {  // the usual whole curve, without rounding
        range.p0 = 0;
        range.p1 = pieces - 1;
    } else {
        range.p0 = std::min(static_cast<int32_t>(range.x0), pieces - 1);
        range.p1 = std::clamp(static_cast<int32_t>(std::ceil(range.x1)) - 1, range.p0, pieces - 1);
    }
    // A point that is not a number (a broken position elsewhere) has no
    // nearest point; every comparison with it fails, which would leave the
    // search without an answer. It gets the start of the range.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        piece = range.p0;
        frac = static_cast<float>(range.x0 - range.p0);
        return;
    }
    const int32_t c0 = t.chunkOf[static_cast<size_t>(range.p0)];
    const int32_t c1 = t.chunkOf[static_cast<size_t>(range.p1)];

    bool done = false;
    // From the hint: search the hinted chunk, then the window about the
    // chunk of the best point whose clearance that point is within; done once
    // that whole window has been searched.
    const bool hinted = hint && hint->build == t.build && hint->piece >= 0 && hint->piece < pieces;
    if (hinted) done = SearchNear(t, hint->piece + hint->step, point, search);
    if (!done && hint && hint->build == t.build && hint->chunk >= 0 && hint->chunk < t.chunks()) {
        const int32_t c = std::clamp(hint->chunk, c0, c1);
        int32_t lo = c, hi = c;
        SearchChunk(t, c, point, search);
        for (int32_t round = 0; round < 4 && best.piece >= 0; ++round) {
            const int32_t bc = t.chunkOf[static_cast<size_t>(best.piece)];
            const Table::Window* win = &t.window[static_cast<size_t>(bc * kLevels)];
            int32_t level = 0;
            while (level < kLevels && !(best.d2 < win[level].clearance2)) ++level;
            if (level == kLevels) break;  // too far from the curve: search the tree
            const int32_t wlo = std::max(c0, bc - (1 << level)), whi = std::min(c1, bc + (1 << level));
            if (wlo >= lo && whi <= hi) {
                done = true;
                break;
            }
            // Outwards from what has been searched, nearer chunks first.
            for (int32_t k = 1; lo - k >= wlo || hi + k <= whi; ++k) {
                if (lo - k >= wlo) SearchChunk(t, lo - k, point, search);
                if (hi + k <= whi) SearchChunk(t, hi + k, point, search);
            }
            lo = std::min(lo, wlo);
            hi = std::max(hi, whi);
        }
    }
    if (!done) {
        int32_t stack[64];
        int32_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Table::Node& n = t.nodes[static_cast<size_t>(stack[--top])];
            if (n.pieceEnd <= range.p0 || n.pieceBegin > range.p1) continue;
            if (Dist2(n.box, point) >= best.d2) continue;
            if (n.chunk >= 0) {
                SearchChunk(t, n.chunk, point, search);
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
        best.piece = range.p0;
        best.t = static_cast<float>(range.x0 - range.p0);
    }
    if (hint) {
        // A point that moves steadily along a densely sampled curve crosses
        // several pieces a query; starting the next walk that much further on
        // saves the steps. A move of a piece or less is left to the walk (it
        // is as likely to stay), and a big one (a jump, a new runner)
        // predicts nothing.
        const int32_t moved = hinted ? best.piece - hint->piece : 0;
        const int32_t size = moved < 0 ? -moved : moved;
        hint->step = size >= 2 && size <= kMaxPredictedStep ? moved : 0;
        hint->chunk = t.chunkOf[static_cast<size_t>(best.piece)];
        hint->piece = best.piece;
        hint->build = t.build;
    }
    piece = best.piece;
    frac = best.t;
}

}  // namespace eng::spline
