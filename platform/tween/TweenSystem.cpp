#include "TweenSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"

namespace eng::tween {

namespace {

uint32_t NextSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

Vector3 Snap(const Vector3& v) { return {std::round(v.x), std::round(v.y), std::round(v.z)}; }

// Uniform Catmull-Rom on p1..p2 with neighbours p0 and p3.
Vector3 CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u) {
    const float u2 = u * u, u3 = u2 * u;
    return 0.5f * ((2.0f * p1) + (-p0 + p2) * u + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * u2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * u3);
}

// Point of a waypoint path at segment k, fraction u. The open ends continue
// the first and last segments straight on (mirrored neighbours), so the path
// leaves its start and reaches its end without a kink.
Vector3 PathPoint(const std::vector<Vector3>& p, PathType type, size_t k, float u) {
    const size_t n = p.size();
    const Vector3& a = p[k];
    const Vector3& b = p[k + 1];
    if (type == PathType::Linear) return a + (b - a) * u;
    const Vector3 before = k > 0 ? p[k - 1] : 2.0f * a - b;
    const Vector3 after = k + 2 < n ? p[k + 2] : 2.0f * b - a;
    return CatmullRom(before, a, b, after, u);
}

void BuildPathLengths(Record& r) {
    const size_t segments = r.points.size() - 1;
    const size_t res = r.pathType == PathType::Linear ? 1 : static_cast<size_t>(std::max(1, r.resolution));
    r.lengths.resize(segments * res + 1);
    r.lengths[0] = 0;
    Vector3 prev = r.points[0];
    size_t j = 1;
    for (size_t k = 0; k < segments; ++k) {
        for (size_t i = 1; i <= res; ++i, ++j) {
            const Vector3 q = PathPoint(r.points, r.pathType, k, static_cast<float>(i) / static_cast<float>(res));
            r.lengths[j] = r.lengths[j - 1] + glm::length(q - prev);
            prev = q;
        }
    }
}

Vector3 PathAt(const Record& r, float e) {
    if (r.points.size() < 2) return r.points.empty() ? Vector3(0) : r.points[0];
    const float total = r.lengths.back();
    if (!(total > 0)) return r.points.back();
    const float d = std::clamp(e, 0.0f, 1.0f) * total;
    const size_t res = r.pathType == PathType::Linear ? 1 : static_cast<size_t>(std::max(1, r.resolution));
    // First piece whose end is at or beyond d.
    auto it = std::lower_bound(r.lengths.begin() + 1, r.lengths.end(), d);
    if (it == r.lengths.end()) return r.points.back();
    const size_t piece = static_cast<size_t>(it - r.lengths.begin()) - 1;
    const float a = r.lengths[piece], b = r.lengths[piece + 1];
    const float frac = b > a ? (d - a) / (b - a) : 1.0f;
    const size_t k = piece / res;
    const float u = (static_cast<float>(piece % res) + frac) / static_cast<float>(res);
    return PathPoint(r.points, r.pathType, k, u);
}

Vector3 ShakeAt(const Record& r, float e) {
    const size_t segments = r.points.size() - 1;
    const float x = std::clamp(e, 0.0f, 1.0f) * static_cast<float>(segments);
    size_t k = static_cast<size_t>(x);
    if (k >= segments) return r.points.back();
    const float u = x - static_cast<float>(k);
    return r.points[k] + (r.points[k + 1] - r.points[k]) * u;
}

}  // namespace

// Counts nested tween code; frees wait until the outermost one is done.
struct TweenSystem::Busy {
    explicit Busy(TweenSystem& s) : sys(s) { ++sys.m_Depth; }
    ~Busy() {
        if (--sys.m_Depth == 0) sys.FlushFrees();
    }
    TweenSystem& sys;
};

TweenSystem::TweenSystem(Engine& engine) : m_Engine(engine), m_Serial(NextSerial()) {
    m_SystemId = engine.AddSystem(Phase::Animation, [this] { Update(m_Engine.time().deltaTime); });
    Reserve(kBlock);
}

TweenSystem::~TweenSystem() = default;

TweenSystem& TweenSystem::Of(Engine& engine) {
    if (TweenSystem* s = engine.services().Find<TweenSystem>()) return *s;
    return engine.services().Get<TweenSystem>(engine);
}

TweenSystem* TweenSystem::Current() {
    Engine* e = Engine::Current();
    if (!e) {
        Log::Error("Tween: no engine is running; the tween was not created");
        return nullptr;
    }
    return &Of(*e);
}

TweenSystem* TweenSystem::Existing() {
    Engine* e = Engine::Current();
    return e ? e->services().Find<TweenSystem>() : nullptr;
}

void TweenSystem::Reserve(size_t capacity) {
    while (m_Blocks.size() * kBlock < capacity + 1) m_Blocks.push_back(std::make_unique<Record[]>(kBlock));
    m_Free.reserve(capacity);
    m_PendingFree.reserve(capacity);
    m_Active.reserve(capacity);
}

uint32_t TweenSystem::NewIndex() {
    if (!m_Free.empty()) {
        const uint32_t i = m_Free.back();
        m_Free.pop_back();
        return i;
    }
    if (m_Count >= m_Blocks.size() * kBlock) m_Blocks.push_back(std::make_unique<Record[]>(kBlock));
    return m_Count++;
}

Record& TweenSystem::Create(Kind kind, float duration, Tween& out) {
    const uint32_t index = NewIndex();
    Record& r = At(index);
    const uint32_t gen = r.generation;
    // Reset every field but the generation and the capacity of the lists.
    r.kind = kind;
    r.alive = true;
    r.started = false;
    r.paused = false;
    r.finishing = false;
    r.nested = false;
    r.joined = false;
    r.snapping = false;
    r.fadeOut = true;
    r.hasLink = false;
    r.stepState = 0;
    r.ease = kind == Kind::Sequence ? kDefaultSequenceEase : kind == Kind::Shake ? Ease::Linear : kDefaultEase;
    r.loopType = LoopType::Restart;
    r.loops = 1;
    r.pathType = PathType::Linear;
    r.resolution = 10;
    r.duration = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
    r.delay = r.delayLeft = 0;
    r.elapsed = 0;
    r.seqStart = 0;
    r.target = {};
    r.link = {};
    r.points.clear();
    r.lengths.clear();
    r.parent = r.firstChild = r.lastChild = r.nextSibling = r.prevSibling = 0;
    m_Active.push_back({index, gen});
    out.m_System = m_Serial;
    out.m_Index = index;
    out.m_Generation = gen;
    return r;
}

Tween TweenSystem::HandleOf(uint32_t index) {
    Tween t;
    t.m_System = m_Serial;
    t.m_Index = index;
    t.m_Generation = At(index).generation;
    return t;
}

Record* TweenSystem::Resolve(const Tween& t) {
    if (t.m_System != m_Serial || t.m_Index == 0 || t.m_Index >= m_Count) return nullptr;
    Record& r = At(t.m_Index);
    return r.generation == t.m_Generation && r.alive ? &r : nullptr;
}

uint32_t TweenSystem::RootOf(uint32_t index) {
    while (At(index).parent) index = At(index).parent;
    return index;
}

float TweenSystem::StepLength(const Record& r) const {
    return r.delay + r.duration * static_cast<float>(std::max(1, r.loops));
}

void TweenSystem::Layout(uint32_t seq) {
    Record& s = At(seq);
    double end = 0, lastStart = 0;
    for (uint32_t c = s.firstChild; c; c = At(c).nextSibling) {
        Record& k = At(c);
        if (k.kind == Kind::Sequence) Layout(c);
        k.seqStart = k.joined ? lastStart : end;
        lastStart = k.seqStart;
        end = std::max(end, k.seqStart + StepLength(k));
    }
    s.duration = static_cast<float>(end);
}

bool TweenSystem::Append(uint32_t seq, uint32_t step, bool join) {
    Record& s = At(seq);
    Record& k = At(step);
    if (seq == step || k.nested || k.started || k.elapsed > 0 || RootOf(seq) == step) return false;
    if (s.started) return false;
    if (k.loops < 0) {
        Log::Warning("Tween: a step of a sequence cannot loop forever; it plays once");
        k.loops = 1;
    }
    k.nested = true;
    k.joined = join && s.lastChild != 0;
    k.parent = seq;
    k.prevSibling = s.lastChild;
    k.nextSibling = 0;
    if (s.lastChild)
        At(s.lastChild).nextSibling = step;
    else
        s.firstChild = step;
    s.lastChild = step;
    Layout(seq);
    return true;
}

void TweenSystem::AppendInterval(uint32_t seq, float seconds) {
    Tween t;
    Record& r = Create(Kind::Interval, seconds, t);
    (void)r;
    Append(seq, t.m_Index, false);
}

bool TweenSystem::Startup(uint32_t index) {
    Record& r = At(index);
    r.started = true;
    if (r.kind == Kind::Sequence) {
        Layout(index);
        return true;
    }
    if (r.kind == Kind::Interval) return true;
    if (r.kind == Kind::Float) {
        r.from.x = r.getter ? r.getter() : 0.0f;
        return true;
    }
    Transform* t = static_cast<Transform*>(Registry::Resolve(r.target));
    if (!t) return false;
    switch (r.kind) {
        case Kind::Move: r.from = t->position(); break;
        case Kind::LocalMove: r.from = t->localPosition(); break;
        case Kind::MoveAxis: r.from.x = t->position()[r.axis]; break;
        case Kind::LocalMoveAxis: r.from.x = t->localPosition()[r.axis]; break;
        case Kind::LocalRotate: r.qFrom = t->localRotation(); break;
        case Kind::Rotate: r.qFrom = t->rotation(); break;
        case Kind::Shake: r.from = t->localPosition(); break;
        case Kind::LocalPath:
            r.points[0] = t->localPosition();
            // A waypoint on the point before it (the first one where the
            // target stands) makes a segment of no length whose Catmull-Rom
            // neighbours bend it back over itself: the tween would turn back.
            r.points.erase(std::unique(r.points.begin(), r.points.end()), r.points.end());
            BuildPathLengths(r);
            break;
        default: break;
    }
    return true;
}

// At the end of its curve (e exactly 1) a tween writes its target itself:
// from + (to - from) * 1 is an ulp off `to` for most pairs of floats.
bool TweenSystem::ApplyValue(Record& r, float e) {
    if (r.kind == Kind::Interval) return true;
    if (r.kind == Kind::Float) {
        float v = e == 1.0f ? r.to.x : r.from.x + (r.to.x - r.from.x) * e;
        if (r.snapping) v = std::round(v);
        if (r.setter) r.setter(v);
        return true;
    }
    Transform* t = static_cast<Transform*>(Registry::Resolve(r.target));
    if (!t) return false;
    switch (r.kind) {
        case Kind::Move:
        case Kind::LocalMove: {
            Vector3 p = e == 1.0f ? r.to : r.from + (r.to - r.from) * e;
            if (r.snapping) p = Snap(p);
            if (r.kind == Kind::Move)
                t->SetPosition(p);
            else
                t->SetLocalPosition(p);
            break;
        }
        case Kind::MoveAxis:
        case Kind::LocalMoveAxis: {
            float v = e == 1.0f ? r.to.x : r.from.x + (r.to.x - r.from.x) * e;
            if (r.snapping) v = std::round(v);
            if (r.kind == Kind::MoveAxis) {
                Vector3 p = t->position();
                p[r.axis] = v;
                t->SetPosition(p);
            } else {
                Vector3 p = t->localPosition();
                p[r.axis] = v;
                t->SetLocalPosition(p);
            }
            break;
        }
        case Kind::LocalRotate:
        case Kind::Rotate: {
            // glm's slerp takes the short arc; it also extrapolates for curves
            // that overshoot.
            const Quaternion q = e == 1.0f ? r.qTo : glm::slerp(r.qFrom, r.qTo, e);
            if (r.kind == Kind::Rotate)
                t->SetRotation(q);
            else
                t->SetLocalRotation(q);
            break;
        }
        case Kind::Shake: {
            Vector3 p = r.from + ShakeAt(r, e);
            if (r.snapping) p = Snap(p);
            t->SetLocalPosition(p);
            break;
        }
        case Kind::LocalPath: {
            Vector3 p = e == 1.0f ? r.points.back() : PathAt(r, e);
            if (r.snapping) p = Snap(p);
            t->SetLocalPosition(p);
            break;
        }
        default: break;
    }
    return true;
}

bool TweenSystem::ApplyAt(uint32_t index, double local, uint32_t root, uint32_t rootGen) {
    Record& r = At(index);
    const float p = r.duration > 0 ? static_cast<float>(local / r.duration) : 1.0f;
    const float e = Evaluate(r.ease, p);
    if (r.kind == Kind::Sequence) return GotoSequence(index, static_cast<double>(r.duration) * e, root, rootGen);
    if (!ApplyValue(r, e)) {
        // The target is gone: the whole tween (its sequence, if any) stops
        // without callbacks.
        Retire(root);
        return false;
    }
    return Alive(root, rootGen);
}

bool TweenSystem::GotoStep(uint32_t index, double t, uint32_t root, uint32_t rootGen) {
    Record& r = At(index);
    if (LinkGone(r)) {
        // As for a lost target: the whole sequence stops without callbacks.
        Retire(root);
        return false;
    }
    t = std::max(0.0, t - r.delay);
    const int32_t loops = std::max(1, r.loops);
    const double d = r.duration;
    const auto loopOf = [&](double time) {
        return d > 0 ? std::min(loops - 1, static_cast<int32_t>(std::floor(time / d))) : loops - 1;
    };
    const double before = r.elapsed;
    r.elapsed = std::min(t, d * loops);  // its place in its span on this pass
    const int32_t loop = loopOf(t);
    double local = d > 0 ? std::min(d, t - loop * d) : 0.0;
    // A looping sequence moving on plays out the loops it leaves, as a root
    // does (moving back, as when its own sequence rewinds, it just goes there).
    if (t > before && !PlayLoopEnds(index, loopOf(before), loop, root, rootGen)) return false;
    if (r.loopType == LoopType::Yoyo && (loop % 2) == 1) local = d - local;
    return ApplyAt(index, local, root, rootGen);
}

bool TweenSystem::PlayLoopEnds(uint32_t index, int64_t fromLoop, int64_t toLoop, uint32_t root, uint32_t rootGen) {
    Record& r = At(index);
    const double d = r.duration;
    if (r.kind != Kind::Sequence || !(d > 0)) return true;
    for (int64_t l = std::max(fromLoop, toLoop - 8); l < toLoop; ++l) {
        const bool backwards = r.loopType == LoopType::Yoyo && (l % 2) == 1;
        if (!ApplyAt(index, backwards ? 0.0 : d, root, rootGen)) return false;
        if (r.loopType == LoopType::Restart && !GotoSequence(index, -1.0, root, rootGen)) return false;
    }
    return true;
}

bool TweenSystem::GotoSequence(uint32_t seq, double t, uint32_t root, uint32_t rootGen) {
    // Steps the timeline has moved back over return to their start values,
    // latest first, so that when several move the same value the earliest
    // step's start wins.
    for (uint32_t c = At(seq).lastChild; c;) {
        Record& k = At(c);
        const uint32_t prev = k.prevSibling;
        if (k.seqStart > t && k.stepState != 0) {
            k.stepState = 0;
            if (k.started && !GotoStep(c, 0, root, rootGen)) return false;
        }
        c = prev;
    }
    // Steps reached play in timeline order: one that ends now is placed at its
    // end (and its callback runs) before the next one reads its start values.
    for (uint32_t c = At(seq).firstChild; c;) {
        Record& k = At(c);
        const uint32_t next = k.nextSibling;
        if (k.seqStart <= t) {
            if (!k.started) {
                if (LinkGone(k) || !Startup(c)) {
                    Retire(root);
                    return false;
                }
                if (!Alive(root, rootGen)) return false;  // its getter stopped it
            }
            const double end = k.seqStart + StepLength(k);
            if (t >= end) {
                if (k.stepState != 2) {
                    if (!GotoStep(c, end - k.seqStart, root, rootGen)) return false;
                    k.stepState = 2;
                    if (k.onComplete) {
                        k.onComplete();
                        if (!Alive(root, rootGen)) return false;
                    }
                }
            } else {
                k.stepState = 1;
                if (!GotoStep(c, t - k.seqStart, root, rootGen)) return false;
            }
        }
        c = next;
    }
    return true;
}

void TweenSystem::GotoRoot(uint32_t index, double total, bool finish) {
    Busy busy(*this);
    Record& r = At(index);
    const uint32_t gen = r.generation;
    const double d = r.duration;
    const bool forever = r.loops < 0;
    const int64_t loops = forever ? std::numeric_limits<int32_t>::max() : std::max(1, r.loops);
    const auto loopOf = [&](double time) -> int64_t {
        if (d <= 0) return loops - 1;
        return std::min<int64_t>(loops - 1, static_cast<int64_t>(std::floor(time / d)));
    };
    // Frame times add up with rounding (100 frames of 0.01 s fall short of 1 s
    // in floats); a microsecond short of the end counts as the end.
    constexpr double kSlack = 1e-6;
    bool complete = finish || d <= 0 || (!forever && total >= d * static_cast<double>(loops) - kSlack);
    const int64_t prevLoop = loopOf(r.elapsed);
    int64_t loop;
    if (complete) {
        loop = forever ? (d > 0 ? prevLoop : 0) : loops - 1;
        total = d * static_cast<double>(loop + 1);
        // Setters and callbacks on the way to the end may ask to complete it
        // again (a setter that kills its own tween with completion); it ends
        // once, here.
        r.finishing = true;
    } else {
        loop = loopOf(total);
    }
    if (!PlayLoopEnds(index, prevLoop, loop, index, gen)) return;
    r.elapsed = total;
    double local = complete ? d : std::min(d, total - d * static_cast<double>(loop));
    if (r.loopType == LoopType::Yoyo && (loop % 2) == 1) local = d - local;
    if (!ApplyAt(index, local, index, gen)) return;
    if (!complete) return;
    // Complete: the handle reads inactive from here on, also inside the callback.
    Retire(index);
    if (r.onComplete) r.onComplete();
}

void TweenSystem::Step(uint32_t index, float dt) {
    Record& r = At(index);
    if (r.paused) return;
    if (LinkGone(r)) {  // also while it waits out its delay
        Retire(index);
        return;
    }
    // A frame in which no time passes (time scale 0) is no step: a tween of
    // no length would jump to its end and complete. Start values are read in
    // the first frame in which time runs.
    if (!(dt > 0)) return;
    if (r.delayLeft > 0) {
        r.delayLeft -= dt;
        if (r.delayLeft > 0) return;
        dt = -r.delayLeft;
        r.delayLeft = 0;
    }
    if (!r.started && !Startup(index)) {
        Retire(index);
        return;
    }
    if (!r.alive) return;  // its getter stopped it
    GotoRoot(index, r.elapsed + dt, false);
}

void TweenSystem::Update(float dt) {
    Busy busy(*this);
    const size_t n = m_Active.size();  // tweens created meanwhile start next frame
    bool holes = false;
    for (size_t i = 0; i < n; ++i) {
        const ActiveEntry e = m_Active[i];
        Record& r = At(e.index);
        if (r.generation != e.generation || !r.alive || r.nested) {
            m_Active[i].index = 0;
            holes = true;
            continue;
        }
        Step(e.index, dt);
        if (r.generation != e.generation) {
            m_Active[i].index = 0;
            holes = true;
        }
    }
    if (holes) std::erase_if(m_Active, [](const ActiveEntry& a) { return a.index == 0; });
}

void TweenSystem::Kill(uint32_t index, bool complete) {
    Record& r = At(index);
    if (!r.alive) return;
    if (complete && r.finishing) return;  // already on its way to the end
    if (!complete) {
        Retire(index);
        FlushFrees();
        return;
    }
    Busy busy(*this);
    // Lost targets and links stop it silently, before any of its values or
    // callbacks is touched (steps placed at their ends before the lost one
    // was reached would otherwise jump there).
    if (Orphaned(index) || (!r.started && !Startup(index))) {
        Retire(index);
        return;
    }
    if (!r.alive) return;  // its getter stopped it
    r.delayLeft = 0;
    GotoRoot(index, r.elapsed, true);
    if (r.alive) Retire(index);  // stopped by a destroyed target on the way
}

void TweenSystem::SetPaused(uint32_t index, bool paused) { At(index).paused = paused; }

void TweenSystem::RetireTree(uint32_t index) {
    Record& r = At(index);
    if (r.alive) {
        r.alive = false;
        ++r.generation;
        m_PendingFree.push_back(index);
    }
    for (uint32_t c = r.firstChild; c; c = At(c).nextSibling) RetireTree(c);
}

void TweenSystem::Retire(uint32_t index) { RetireTree(index); }

void TweenSystem::FlushFrees() {
    if (m_Depth > 0) return;
    for (uint32_t i : m_PendingFree) {
        Record& r = At(i);
        r.kind = Kind::None;
        r.getter = nullptr;
        r.setter = nullptr;
        r.onComplete = nullptr;
        r.firstChild = r.lastChild = r.nextSibling = r.prevSibling = r.parent = 0;
        m_Free.push_back(i);
    }
    m_PendingFree.clear();
}

bool TweenSystem::Orphaned(uint32_t index) {
    const Record& r = At(index);
    if (LinkGone(r) || (!r.target.IsNull() && !Registry::Resolve(r.target))) return true;
    for (uint32_t c = r.firstChild; c; c = At(c).nextSibling)
        if (Orphaned(c)) return true;
    return false;
}

bool TweenSystem::UsesTarget(uint32_t index, Handle target) {
    const Record& r = At(index);
    if (r.target == target && !target.IsNull()) return true;
    for (uint32_t c = r.firstChild; c; c = At(c).nextSibling)
        if (UsesTarget(c, target)) return true;
    return false;
}

int32_t TweenSystem::KillTarget(Handle target, bool complete) {
    int32_t killed = 0;
    Busy busy(*this);
    const size_t n = m_Active.size();
    for (size_t i = 0; i < n; ++i) {
        const ActiveEntry e = m_Active[i];
        Record& r = At(e.index);
        if (r.generation != e.generation || !r.alive || r.nested || (complete && r.finishing)) continue;
        if (!UsesTarget(e.index, target)) continue;
        Kill(e.index, complete);
        ++killed;
    }
    return killed;
}

int32_t TweenSystem::ActiveCount() {
    int32_t count = 0;
    for (const ActiveEntry& e : m_Active) {
        const Record& r = At(e.index);
        count += r.generation == e.generation && r.alive && !r.nested;
    }
    return count;
}

}  // namespace eng::tween
