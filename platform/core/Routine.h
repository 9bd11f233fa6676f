#pragma once
// Routines: C++20 coroutines run by the engine's per-frame scheduler on the
// behaviour that started them.
//
//     eng::Routine Blink() {
//         co_await eng::WaitForSeconds(0.5f);   // scaled game time
//         ...
//         co_await eng::NextFrame();            // resume next frame
//         co_await OtherRoutine();              // run a nested routine to its end
//     }
//     StartCoroutine(Blink());
//
// A Routine object does nothing until it is started; dropping it unstarted
// frees it. Waits count scaled time, so at time scale 0 nothing resumes.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace eng {

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class WaitKind { None, Seconds, NextFrame, Until };

    struct promise_type {
        // The outermost routine holds the wait and the innermost frame to resume.
        promise_type* root = this;
        Handle leaf;
        std::coroutine_handle<> continuation;  // the routine awaiting this one
        WaitKind wait = WaitKind::None;
        double resumeAt = 0;                   // game time, for Seconds
        uint64_t suspendFrame = 0;             // never resumed in the frame it waited in
        std::function<bool()> until;           // for Until
        bool running = false;                  // being resumed right now (root only)
        bool killed = false;                   // its owner went away while it ran

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept {
                promise_type& p = h.promise();
                if (p.continuation) {
                    p.root->leaf = Handle::from_address(p.continuation.address());
                    return p.continuation;
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine() = default;
    explicit Routine(Handle h) : m_Handle(h) {}
    Routine(Routine&& o) noexcept : m_Handle(std::exchange(o.m_Handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            m_Handle = std::exchange(o.m_Handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(m_Handle); }
    Handle Release() { return std::exchange(m_Handle, {}); }

    // Awaiting a routine inside another runs it to its end first.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            promise_type& pp = parent.promise();
            promise_type& cp = child.promise();
            cp.root = pp.root;
            cp.continuation = parent;
            pp.root->leaf = child;
            return child;
        }
        void await_resume() const noexcept {}
        ~Awaiter() {
            if (child) child.destroy();
        }
    };
    Awaiter operator co_await() && { return Awaiter{Release()}; }

private:
    void Reset() {
        if (m_Handle) m_Handle.destroy();
        m_Handle = {};
    }
    Handle m_Handle;
};

// Internal: the scheduler's hooks, implemented by the engine.
namespace routine_detail {
double GameTime();
uint64_t FrameCount();
inline void Suspend(Routine::Handle h, Routine::WaitKind kind) {
    auto* root = h.promise().root;
    root->wait = kind;
    root->suspendFrame = FrameCount();
    root->leaf = h;
}
}  // namespace routine_detail

struct WaitForSeconds {
    float seconds;
    explicit WaitForSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        routine_detail::Suspend(h, Routine::WaitKind::Seconds);
        h.promise().root->resumeAt = routine_detail::GameTime() + seconds;
    }
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        routine_detail::Suspend(h, Routine::WaitKind::NextFrame);
    }
    void await_resume() const noexcept {}
};

// Resumes on the first routine phase in which the predicate holds.
struct WaitUntil {
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const { return predicate && predicate(); }
    void await_suspend(Routine::Handle h) {
        routine_detail::Suspend(h, Routine::WaitKind::Until);
        h.promise().root->until = std::move(predicate);
    }
    void await_resume() const noexcept {}
};

}  // namespace eng
