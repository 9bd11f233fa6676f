/*
 * Creates tweens and sequences and changes them through weak handles, while their state lives in
 * records that the engine's TweenSystem owns and steps. A creation function takes a record with
 * defaults already filled in and adds what its kind needs; start values wait for the first step.
 * Later calls on a handle look the record up again, and on an ended tween they change nothing.
 * Creation goes through Current(), which installs the system if needed; lookups use Existing(),
 * which does not.
 */
#include "Tween.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/tween/TweenSystem.h"

namespace eng::tween {

namespace {

constexpr EnumEntry kLoopTypeNames[] = {{"Restart", 1}, {"Yoyo", 2}};
constexpr EnumEntry kPathTypeNames[] = {{"Linear", 1}, {"CatmullRom", 2}};

// The system and live record a handle names, or nulls.
struct Found {
    TweenSystem* sys = nullptr;
    Record* rec = nullptr;
    explicit operator bool() const { return rec != nullptr; }
};

// The record is null for a default-made handle, another engine's handle or an ended tween, because
// Resolve compares system, index and generation. The system may be set even then, so test the
// result itself.
Found Lookup(const Tween& t) {
    Found f;
    f.sys = TweenSystem::Existing();
    if (f.sys) f.rec = f.sys->Resolve(t);
    return f;
}

// The returned handle and `out` name the same record. `out` is null when no engine is current, so
// callers test it before adding their own fields.
Tween MakeTransformTween(Kind kind, Transform& target, float duration, bool snapping, Record*& out) {
    Tween t;
    out = nullptr;
    TweenSystem* sys = TweenSystem::Current();
    if (!sys) return t;
    Record& r = sys->Create(kind, duration, t);
    r.target = target.handle();
    r.snapping = snapping;
    out = &r;
    return t;
}

Vector3 RandomDirection() {
    for (int i = 0; i < 8; ++i) {
        const Vector3 v(Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f));
        const float len = glm::length(v);
        // Very short draws are redrawn rather than divided by a tiny length. After eight of them
        // the x axis stands in, so the result has length 1 either way.
        if (len > 0.1f) return v / len;
    }
    return {1, 0, 0};
}

}  // namespace

// The argument only selects the overload; its value is not read.
std::span<const EnumEntry> EnumEntries(LoopType) { return kLoopTypeNames; }
std::span<const EnumEntry> EnumEntries(PathType) { return kPathTypeNames; }

// ---- handle

bool Tween::IsActive() const { return static_cast<bool>(Lookup(*this)); }

bool Tween::IsPlaying() const {
    Found f = Lookup(*this);
    if (!f) return false;
    // A step plays while its sequence is at it, and that sequence (if a step
    // itself) while its own is: a rewound sequence's first steps stand ready
    // for the next pass, but do not play until it is reached.
    uint32_t i = f.sys->IndexOf(*this);
    // Climbs from a step to its root. stepState is 0 before the step is reached, 1 while it is
    // under way and 2 once it is passed.
    for (; f.sys->At(i).nested; i = f.sys->At(i).parent)
        if (f.sys->At(i).stepState != 1) return false;
    return !f.sys->At(i).paused && !f.rec->paused;
}

Tween& Tween::SetEase(Ease ease) {
    if (Found f = Lookup(*this)) f.rec->ease = ease;
    return *this;
}

Tween& Tween::SetLoops(int32_t loops, LoopType type) {
    if (Found f = Lookup(*this)) {
        // Only -1 means forever, so 0 and -3 both end up as 1.
        if (loops == 0 || loops < -1) {
            Log::Warning("Tween: SetLoops(" + std::to_string(loops) + ") plays once");
            loops = 1;
        }
        // A step needs an end, since its length decides where the following steps start. Append
        // makes the same correction for a tween set to -1 beforehand.
        if (f.rec->nested && loops < 0) {
            Log::Warning("Tween: a step of a sequence cannot loop forever; it plays once");
            loops = 1;
        }
        f.rec->loops = loops;
        f.rec->loopType = type;
    }
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (Found f = Lookup(*this)) {
        // The finite test stops infinity, which max would let through and which would keep a root
        // waiting for good.
        const float d = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f;
        f.rec->delay = d;
        // A root waits before its first step; a step's delay is part of its
        // place in the timeline.
        f.rec->delayLeft = f.rec->nested ? 0.0f : d;
        if (f.rec->nested) f.rec->delay = d;
    }
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
    if (Found f = Lookup(*this)) f.rec->onComplete = std::move(callback);
    return *this;
}

Tween& Tween::OnComplete(const Callback<void()>& callback) {
    if (Found f = Lookup(*this)) {
        // Wrapping an empty callback would make onComplete look set with nothing behind it to
        // call.
        if (callback)
            f.rec->onComplete = [callback] { callback(); };
        else
            f.rec->onComplete = nullptr;
    }
    return *this;
}

Tween& Tween::SetLink(const Object* object) {
    if (Found f = Lookup(*this)) {
        f.rec->hasLink = object != nullptr;
        f.rec->link = object ? object->handle() : Handle{};
    }
    return *this;
}

void Tween::Kill(bool complete) {
    Found f = Lookup(*this);
    if (!f) return;
    // Retiring a single step would clear its sibling links and cut the later steps off the
    // timeline.
    if (f.rec->nested) {
        Log::Warning("Tween: Kill on a step of a sequence is ignored; kill the sequence");
        return;
    }
    // With `complete`, setters and callbacks run inside this call, and the record is retired by
    // its end, so `f` must not be used afterwards.
    f.sys->Kill(m_Index, complete);
}

void Tween::Pause() {
    Found f = Lookup(*this);
    if (!f) return;
    // The pause flag is read where roots are stepped, so setting it on a step would stop nothing.
    if (f.rec->nested) {
        Log::Warning("Tween: Pause on a step of a sequence is ignored; pause the sequence");
        return;
    }
    f.sys->SetPaused(m_Index, true);
}

void Tween::Play() {
    Found f = Lookup(*this);
    if (f && !f.rec->nested) f.sys->SetPaused(m_Index, false);
}

float Tween::Duration() const {
    Found f = Lookup(*this);
    // Leaves out delay and loops: a 0.5 s tween with three loops and a 1 s delay gives 0.5.
    return f ? f.rec->duration : 0.0f;
}

float Tween::Elapsed() const {
    Found f = Lookup(*this);
    return f ? static_cast<float>(f.rec->elapsed) : 0.0f;
}

// ---- sequence

Sequence& Sequence::Append(Tween t) {
    Found s = Lookup(*this);
    Found k = Lookup(t);
    // Sequence adds no state to Tween, so only the record's kind shows that the handle names a
    // timeline.
    if (!s || s.rec->kind != Kind::Sequence) {
        Log::Warning("Tween: Append on an inactive sequence");
        return *this;
    }
    // The tween's own record is linked in, not a copy, so existing handles to it keep working.
    // Steps of 1 s and 2 s start at 0 and 1 and give a duration of 3.
    if (!k || !s.sys->Append(m_Index, t.m_Index, false))
        Log::Warning("Tween: Append refused (the tween is inactive, already playing, or in a sequence; or the "
                     "sequence is playing)");
    return *this;
}

Sequence& Sequence::Join(Tween t) {
    Found s = Lookup(*this);
    Found k = Lookup(t);
    if (!s || s.rec->kind != Kind::Sequence) {
        Log::Warning("Tween: Join on an inactive sequence");
        return *this;
    }
    // After appending A (1 s) and B (2 s), joining C (3 s) starts C at 1 with B, and the timeline
    // ends at 4. On an empty sequence this acts as Append.
    if (!k || !s.sys->Append(m_Index, t.m_Index, true))
        Log::Warning("Tween: Join refused (the tween is inactive, already playing, or in a sequence; or the "
                     "sequence is playing)");
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    Found s = Lookup(*this);
    // `started` is checked first because the system creates the wait's record before linking it; a
    // refused one would be left running as a root.
    if (s && s.rec->kind == Kind::Sequence && !s.rec->started) s.sys->AppendInterval(m_Index, seconds);
    return *this;
}

// ---- creation

Tween DOMove(Transform& target, const Vector3& to, float duration, bool snapping) {
    Record* r;
    Tween t = MakeTransformTween(Kind::Move, target, duration, snapping, r);
    if (r) r->to = to;
    return t;
}

Tween DOLocalMove(Transform& target, const Vector3& to, float duration, bool snapping) {
    Record* r;
    Tween t = MakeTransformTween(Kind::LocalMove, target, duration, snapping, r);
    if (r) r->to = to;
    return t;
}

namespace {
// The end value sits in to.x whatever the axis: DOMoveY to 5 stores axis 1 and to.x 5. Each step
// rereads the position and replaces that one coordinate.
Tween MoveAxis(Kind kind, uint8_t axis, Transform& target, float to, float duration, bool snapping) {
    Record* r;
    Tween t = MakeTransformTween(kind, target, duration, snapping, r);
    if (r) {
        r->axis = axis;
        r->to.x = to;
    }
    return t;
}
}  // namespace

Tween DOMoveX(Transform& t, float to, float d, bool s) { return MoveAxis(Kind::MoveAxis, 0, t, to, d, s); }
Tween DOMoveY(Transform& t, float to, float d, bool s) { return MoveAxis(Kind::MoveAxis, 1, t, to, d, s); }
Tween DOMoveZ(Transform& t, float to, float d, bool s) { return MoveAxis(Kind::MoveAxis, 2, t, to, d, s); }
Tween DOLocalMoveX(Transform& t, float to, float d, bool s) { return MoveAxis(Kind::LocalMoveAxis, 0, t, to, d, s); }
Tween DOLocalMoveY(Transform& t, float to, float d, bool s) { return MoveAxis(Kind::LocalMoveAxis, 1, t, to, d, s); }
Tween DOLocalMoveZ(Transform& t, float to, float d, bool s) { return MoveAxis(Kind::LocalMoveAxis, 2, t, to, d, s); }

Tween DOLocalPath(Transform& target, std::span<const Vector3> path, float duration, PathType pathType, PathMode,
                  int32_t resolution) {
    Record* r;
    Tween t = MakeTransformTween(Kind::LocalPath, target, duration, false, r);
    if (!r) return t;
    r->pathType = pathType;
    r->resolution = std::max(1, resolution);
    r->points.clear();
    r->points.push_back(Vector3(0));  // the start, read at the first step
    // The waypoints are copied, so the span need only last for this call. An empty path leaves
    // just the start point, and the target stays there.
    r->points.insert(r->points.end(), path.begin(), path.end());
    return t;
}

Tween DOLocalRotate(Transform& target, const Vector3& eulerDegrees, float duration, RotateMode) {
    Record* r;
    Tween t = MakeTransformTween(Kind::LocalRotate, target, duration, false, r);
    // Only the final orientation is kept, not the number of turns: from no rotation, 270 degrees
    // about one axis turns 90 the other way.
    if (r) r->qTo = math::Euler(eulerDegrees);
    return t;
}

Tween DORotate(Transform& target, const Vector3& eulerDegrees, float duration, RotateMode) {
    Record* r;
    Tween t = MakeTransformTween(Kind::Rotate, target, duration, false, r);
    if (r) r->qTo = math::Euler(eulerDegrees);
    return t;
}

Tween DOShakePosition(Transform& target, float duration, float strength, int32_t vibrato, float randomness,
                      bool snapping, bool fadeOut) {
    return DOShakePosition(target, duration, Vector3(strength), vibrato, randomness, snapping, fadeOut);
}

Tween DOShakePosition(Transform& target, float duration, const Vector3& strength, int32_t vibrato,
                      float randomness, bool snapping, bool fadeOut) {
    Record* r;
    Tween t = MakeTransformTween(Kind::Shake, target, duration, snapping, r);
    if (!r) return t;
    r->fadeOut = fadeOut;
    // One offset per vibration, each turned from the reverse of the one before
    // by up to `randomness` degrees, then back to the start.
    const float d = r->duration;
    // Counts segments: vibrato 10 over 0.5 s gives 5, which makes six points with both ends. The
    // minimum of 2 leaves at least one offset between start and return.
    const int32_t count = std::max(2, static_cast<int32_t>(std::lround(static_cast<float>(std::max(0, vibrato)) * d)));
    const float spread = std::clamp(randomness, 0.0f, 180.0f);
    r->points.clear();
    r->points.push_back(Vector3(0));
    Vector3 dir = RandomDirection();
    for (int32_t k = 1; k < count; ++k) {
        if (k > 1) {
            dir = -dir;
            if (spread > 0) {
                Vector3 axis = glm::cross(dir, RandomDirection());
                // A random direction nearly parallel to `dir` gives a cross product too short to
                // normalize, so a fixed axis well away from `dir` is used.
                if (glm::length(axis) < 1e-3f) axis = glm::cross(dir, std::abs(dir.y) < 0.9f ? math::Up() : math::Right());
                const float angle = Random::Range(-spread, spread);
                dir = glm::normalize(glm::angleAxis(angle * math::kDeg2Rad, glm::normalize(axis)) * dir);
            }
        }
        // With a count of 5 the offsets shrink by 0.8, 0.6, 0.4 and 0.2 before the closing zero.
        const float fade = fadeOut ? static_cast<float>(count - k) / static_cast<float>(count) : 1.0f;
        r->points.push_back(dir * strength * fade);
    }
    r->points.push_back(Vector3(0));
    return t;
}

// There is no target handle to watch here, so whatever the two functions capture must outlive the
// tween or be tied to it with SetLink.
Tween To(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration) {
    Tween t;
    TweenSystem* sys = TweenSystem::Current();
    if (!sys) return t;
    Record& r = sys->Create(Kind::Float, duration, t);
    r.getter = std::move(getter);
    r.setter = std::move(setter);
    r.to.x = endValue;
    return t;
}

Sequence NewSequence() {
    Sequence s;
    TweenSystem* sys = TweenSystem::Current();
    // The length starts at 0 and grows as steps are added; a sequence left empty completes at its
    // first step.
    if (sys) sys->Create(Kind::Sequence, 0.0f, s);
    return s;
}

int32_t Kill(const Transform& target, bool complete) {
    TweenSystem* sys = TweenSystem::Existing();
    return sys ? sys->KillTarget(target.handle(), complete) : 0;
}

int32_t ActiveCount() {
    TweenSystem* sys = TweenSystem::Existing();
    return sys ? sys->ActiveCount() : 0;
}

// Works on the engine passed in, current or not. Reserve only adds room, so a smaller capacity
// later takes none away.
void Install(Engine& engine, size_t capacity) { TweenSystem::Of(engine).Reserve(capacity); }

}  // namespace eng::tween
