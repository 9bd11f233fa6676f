#pragma once
// The per-engine store and player of tweens (internal to the tween module;
// game code uses Tween.h).
//
// Records live in fixed blocks that never move, found by index; a handle is
// {system serial, index, generation}. A record that is killed or completes
// gets a new generation at once (so every handle reads it as inactive) but
// goes back to the free list only when no tween code is running, so a
// callback can never see its own record reused or freed under it. Records keep
// the capacity of their point lists when reused, which is what makes a steady
// state of running tweens allocation-free.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/tween/Tween.h"

namespace eng::tween {

enum class Kind : uint8_t {
    None,
    Move,
    LocalMove,
    MoveAxis,       // one world coordinate (axis)
    LocalMoveAxis,  // one local coordinate (axis)
    LocalPath,
    LocalRotate,
    Rotate,
    Shake,
    Float,
    Sequence,
    Interval,
};

struct Record {
    uint32_t generation = 1;
    Kind kind = Kind::None;
    bool alive = false;    // created and not yet completed or killed
    bool started = false;  // start values read
    bool paused = false;
    bool finishing = false;  // as a root: being placed at its end, to complete
    bool nested = false;   // a step of a sequence
    bool joined = false;   // as a step: starts with the step before it
    bool snapping = false;
    bool fadeOut = true;
    bool hasLink = false;
    uint8_t axis = 1;  // 0 x, 1 y, 2 z for the one-axis moves
    uint8_t stepState = 0;  // as a step: 0 not reached, 1 under way, 2 done
    Ease ease = kDefaultEase;
    LoopType loopType = LoopType::Restart;
    int32_t loops = 1;
    PathType pathType = PathType::Linear;
    int32_t resolution = 10;
    float duration = 0;
    float delay = 0;
    float delayLeft = 0;
    double elapsed = 0;   // played time, all loops, delay excluded (a step: on this pass of its sequence)
    double seqStart = 0;  // as a step: where it starts in its sequence
    Handle target;
    Handle link;
    Vector3 from{0, 0, 0};
    Vector3 to{0, 0, 0};
    Quaternion qFrom = math::Identity();
    Quaternion qTo = math::Identity();
    std::vector<Vector3> points;  // path waypoints (0 = start) or shake offsets
    std::vector<float> lengths;   // cumulative path lengths
    std::function<float()> getter;
    std::function<void(float)> setter;
    std::function<void()> onComplete;
    uint32_t parent = 0;  // indices; 0 is none
    uint32_t firstChild = 0, lastChild = 0, nextSibling = 0, prevSibling = 0;
};

class TweenSystem {
public:
    explicit TweenSystem(Engine& engine);
    ~TweenSystem();
    TweenSystem(const TweenSystem&) = delete;
    TweenSystem& operator=(const TweenSystem&) = delete;

    // The system of the current engine, installing it on first use; null (with
    // an error) when there is no engine.
    static TweenSystem* Current();
    // The system of the current engine if installed, else null.
    static TweenSystem* Existing();
    static TweenSystem& Of(Engine& engine);

    void Reserve(size_t capacity);
    // A new root record of this kind; `out` names it.
    Record& Create(Kind kind, float duration, Tween& out);
    // The live record a handle names, or null.
    Record* Resolve(const Tween& t);
    uint32_t IndexOf(const Tween& t) const { return t.m_Index; }
    Record& At(uint32_t index) { return m_Blocks[index / kBlock][index % kBlock]; }
    Tween HandleOf(uint32_t index);

    // Advances every root tween by dt seconds (the Animation phase).
    void Update(float dt);

    void Kill(uint32_t index, bool complete);
    void SetPaused(uint32_t index, bool paused);
    bool Append(uint32_t seq, uint32_t step, bool join);
    void AppendInterval(uint32_t seq, float seconds);
    uint32_t RootOf(uint32_t index);
    int32_t KillTarget(Handle target, bool complete);
    int32_t ActiveCount();
    float StepLength(const Record& r) const;

private:
    static constexpr uint32_t kBlock = 256;
    struct ActiveEntry {
        uint32_t index;
        uint32_t generation;
    };
    struct Busy;

    uint32_t NewIndex();
    void Layout(uint32_t seq);
    bool Startup(uint32_t index);
    void Step(uint32_t index, float dt);
    // Plays a root to `total` seconds of its loops; with finish, completes it
    // at the end of its last (or, when looping forever, current) loop.
    void GotoRoot(uint32_t index, double total, bool finish);
    // Places a record at `local` seconds within one loop. False when its root
    // stopped meanwhile (killed by a callback, or a target was destroyed).
    bool ApplyAt(uint32_t index, double local, uint32_t root, uint32_t rootGen);
    bool GotoStep(uint32_t index, double t, uint32_t root, uint32_t rootGen);
    // A sequence crossing loop boundaries plays each one out: to the end of
    // the loop (its steps complete), then back to its start (Restart) or on
    // from the turn (Yoyo). Only the last few crossings of a frame are played.
    bool PlayLoopEnds(uint32_t index, int64_t fromLoop, int64_t toLoop, uint32_t root, uint32_t rootGen);
    bool GotoSequence(uint32_t seq, double t, uint32_t root, uint32_t rootGen);
    bool ApplyValue(Record& r, float e);
    void Retire(uint32_t index);
    void RetireTree(uint32_t index);
    void FlushFrees();
    bool Alive(uint32_t root, uint32_t gen) { return At(root).generation == gen && At(root).alive; }
    static bool LinkGone(const Record& r) { return r.hasLink && !Registry::Resolve(r.link); }
    // True when the tween or one of its steps has lost its target or linked object.
    bool Orphaned(uint32_t index);
    bool UsesTarget(uint32_t index, Handle target);

    Engine& m_Engine;
    uint32_t m_Serial;
    int32_t m_SystemId = 0;
    std::vector<std::unique_ptr<Record[]>> m_Blocks;
    uint32_t m_Count = 1;  // records handed out so far; index 0 is never used
    std::vector<uint32_t> m_Free;
    std::vector<uint32_t> m_PendingFree;
    std::vector<ActiveEntry> m_Active;
    int m_Depth = 0;
};

}  // namespace eng::tween
