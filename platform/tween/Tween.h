#pragma once
// Tweens: values that move from where they are to a target over a time, on
// an easing curve, advanced once per frame in scaled game time.
//
//   auto t = eng::tween::DOLocalMove(bot.transform(), slot, 0.3f)
//                .SetEase(eng::tween::Ease::InSine)
//                .OnComplete(eng::Bind<&Bot::Landed>(&bot));
//   ...
//   if (t.IsActive()) t.Kill();          // stops it where it is, no callback
//
// Timing. The tweens of an engine advance in its Animation phase (after
// Update, routines and delayed calls, before LateUpdate), by the frame's
// scaled delta time: with time scale 0 nothing moves and nothing completes
// (a frame in which no time passes is no step). A tween created before that
// phase of a frame (in Start, Update, a routine) takes its first step in the
// same frame; one created in a completion callback or in LateUpdate takes it
// in the next frame. The start value is read at that first step, not when the
// tween is created.
//
// Lifetime. A Tween is a weak handle: it reads as inactive once the tween has
// completed or been killed, and a default-constructed one is none. Tweens hold
// their targets by handle: a tween whose target (or linked object) has been
// destroyed stops silently at its next step, without its completion callback.
// Tween records are pooled per engine, so a steady state of running tweens
// allocates nothing per frame. The first tween of an engine installs the
// tween system (eng::tween::Install may do it earlier and reserve room).
#include <cstdint>
#include <functional>
#include <span>

#include "platform/core/Delegate.h"
#include "platform/core/Math.h"
#include "platform/tween/Ease.h"

namespace eng {
class Engine;
class Object;
class Transform;
}  // namespace eng

namespace eng::tween {

enum class LoopType : int32_t {
    Restart = 1,  // each loop starts again from the start values
    Yoyo = 2,     // every second loop runs backwards
};
// How a path tween joins its waypoints.
enum class PathType : int32_t { Linear = 1, CatmullRom = 2 };
// Path tweens move in all three axes; the mode is kept for call-site clarity.
enum class PathMode : int32_t { Full3D = 1 };
// Rotations turn the shortest way to the target orientation.
enum class RotateMode : int32_t { Fast = 1 };

std::span<const EnumEntry> EnumEntries(LoopType);
std::span<const EnumEntry> EnumEntries(PathType);

class Sequence;

class Tween {
public:
    Tween() = default;

    // Running or paused: not yet completed or killed. A tween inside a
    // sequence is active while its sequence is.
    bool IsActive() const;
    // Active, not paused and, for a step, under way: its sequence (and every
    // sequence around that) has reached it and not yet passed its end.
    bool IsPlaying() const;
    explicit operator bool() const { return IsActive(); }

    // Setters return the handle so calls chain; on an inactive handle they do
    // nothing. Settings are read when the tween next steps, so set them in the
    // same frame the tween is created.
    Tween& SetEase(Ease ease);
    // loops: the number of times to play (1 = once); -1 plays forever.
    Tween& SetLoops(int32_t loops, LoopType type = LoopType::Restart);
    // Seconds of scaled time before the first step.
    Tween& SetDelay(float seconds);
    // Called once, when the tween completes (not when it is killed without
    // completing, nor when its target is destroyed). A callback bound to an
    // engine entity with eng::Bind is skipped once that entity is destroyed.
    Tween& OnComplete(std::function<void()> callback);
    Tween& OnComplete(const Callback<void()>& callback);
    // The tween also stops silently once this object is destroyed (useful for
    // value tweens, whose target is a getter and setter): at its next step,
    // also in a delay; a step stops its whole sequence; a kill with completion
    // then completes nothing.
    Tween& SetLink(const Object* object);

    // Stops the tween. With complete, it first jumps to its end (end values,
    // completion callbacks of its own and, for a sequence, of its steps); a
    // kill with completion asked for on the way there (by a setter, a getter
    // or a step's callback) changes nothing, so the tween completes once.
    // Killing a tween that sits inside a sequence is refused with a warning:
    // kill the sequence.
    void Kill(bool complete = false);
    void Pause();
    void Play();

    // One loop's length in seconds (a sequence: up to its last step's end).
    float Duration() const;
    // Seconds played so far (all loops together; the delay does not count).
    // For a step, its place in its own span on its sequence's current pass: 0
    // until reached, its whole length once passed, 0 again when a restarting
    // sequence loops.
    float Elapsed() const;

    friend bool operator==(const Tween& a, const Tween& b) {
        return a.m_System == b.m_System && a.m_Index == b.m_Index && a.m_Generation == b.m_Generation;
    }

protected:
    friend class TweenSystem;
    friend class Sequence;
    uint32_t m_System = 0;
    uint32_t m_Index = 0;
    uint32_t m_Generation = 0;
};

// A timeline of tweens. Steps are added before the sequence's first frame;
// appending to a sequence that is already playing is refused with a warning.
// Each step reads its start values when the sequence first reaches it, and a
// restarting loop rewinds every step to them. The easing of the sequence
// warps its whole timeline (default Linear); each step keeps its own easing.
class Sequence : public Tween {
public:
    Sequence() = default;

    // Places the tween after the current end of the timeline. The tween is
    // taken over by the sequence: it no longer plays on its own. A tween that
    // is inactive, already playing, or in another sequence is refused.
    Sequence& Append(Tween t);
    // Places the tween at the start of the last appended step.
    Sequence& Join(Tween t);
    // Adds an empty wait at the end of the timeline.
    Sequence& AppendInterval(float seconds);

    Sequence& SetEase(Ease ease) { Tween::SetEase(ease); return *this; }
    Sequence& SetLoops(int32_t loops, LoopType type = LoopType::Restart) {
        Tween::SetLoops(loops, type);
        return *this;
    }
    Sequence& SetDelay(float seconds) { Tween::SetDelay(seconds); return *this; }
    Sequence& OnComplete(std::function<void()> cb) { Tween::OnComplete(std::move(cb)); return *this; }
    Sequence& OnComplete(const Callback<void()>& cb) { Tween::OnComplete(cb); return *this; }
    Sequence& SetLink(const Object* o) { Tween::SetLink(o); return *this; }
};

// ---- creating tweens (on the current engine; none, with an error, without one)
// snapping rounds every written coordinate to a whole number.

Tween DOMove(Transform& target, const Vector3& to, float duration, bool snapping = false);
Tween DOLocalMove(Transform& target, const Vector3& to, float duration, bool snapping = false);
// One coordinate only; the others stay free for other tweens or code.
Tween DOMoveX(Transform& target, float to, float duration, bool snapping = false);
Tween DOMoveY(Transform& target, float to, float duration, bool snapping = false);
Tween DOMoveZ(Transform& target, float to, float duration, bool snapping = false);
Tween DOLocalMoveX(Transform& target, float to, float duration, bool snapping = false);
Tween DOLocalMoveY(Transform& target, float to, float duration, bool snapping = false);
Tween DOLocalMoveZ(Transform& target, float to, float duration, bool snapping = false);
// Moves the local position through `path`, starting from where the target is
// at the first step, at even speed along the curve. A Catmull-Rom path passes
// through every waypoint; resolution is the number of pieces per waypoint
// segment used to measure it (at least 1). A waypoint that repeats the point
// before it (the first one where the target stands) is left out: it would add
// a segment of no length that a Catmull-Rom curve bends back over itself.
Tween DOLocalPath(Transform& target, std::span<const Vector3> path, float duration,
                  PathType pathType = PathType::Linear, PathMode mode = PathMode::Full3D, int32_t resolution = 10);
// Turns the local rotation to the rotation of these Euler angles (degrees),
// the shortest way.
Tween DOLocalRotate(Transform& target, const Vector3& eulerDegrees, float duration,
                    RotateMode mode = RotateMode::Fast);
Tween DORotate(Transform& target, const Vector3& eulerDegrees, float duration, RotateMode mode = RotateMode::Fast);
// Shakes the local position about where it is at the first step and brings it
// back there at the end. vibrato: direction changes per second; randomness:
// 0 to 180 degrees of random turn between two directions (0 shakes back and
// forth along one line); fadeOut shrinks the shake towards the end. The
// directions come from eng::Random when the tween is created, so a seeded run
// repeats. Its easing defaults to Linear.
Tween DOShakePosition(Transform& target, float duration, float strength = 1.0f, int32_t vibrato = 10,
                      float randomness = 90.0f, bool snapping = false, bool fadeOut = true);
Tween DOShakePosition(Transform& target, float duration, const Vector3& strength, int32_t vibrato = 10,
                      float randomness = 90.0f, bool snapping = false, bool fadeOut = true);
// A float value read through getter at the first step and written through
// setter every step.
Tween To(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration);
// An empty sequence, playing from the next Animation phase.
Sequence NewSequence();

// Kills every root tween whose target is `target` (sequences whose steps move
// it included). Returns how many were killed.
int32_t Kill(const Transform& target, bool complete = false);
// Root tweens (sequences count once) currently active on the current engine.
int32_t ActiveCount();
// Installs the tween system on the engine (if it is not there yet) and
// reserves room for `capacity` tweens.
void Install(Engine& engine, size_t capacity = 256);

}  // namespace eng::tween
