#pragma once
// The autopilot of --autoplay: plays the crowd mode the way a person does,
// only through finger events on the touch layer (tap the start prompt, hold
// to stack, drag sideways to steer the tower, lift to bring it down, press to
// leave the onboarding freeze). It never moves anything in the game itself.
//
// When a level starts it reads the track once: it walks the splines the game
// manager keeps and, along them, notes where barriers stand in the crowd's
// way (and where the gap between them is), where barriers hang over the
// track, where the ground is missing under the formation, and the jumper
// zones. Each frame it places the leader on that track and decides:
//   - a ground barrier or missing ground ahead: hold early enough for the
//     crowd to climb onto the leader, and steer the leader to the gap;
//   - an overhead barrier ahead: lift early enough for the tower to come down;
//   - around a jumper zone and the gap after it: keep the finger as it is, so
//     no bot is dropped over the water;
//   - otherwise lift, so the crowd spreads out and collects.
// Its random (reaction times) is its own, seeded from --seed, so it never
// changes the game's random sequence.
#include <cstdint>
#include <random>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/input/Touch.h"

namespace eng {
class Engine;
}
class LevelController;

namespace app {

class FingerDriver;

class Autopilot {
public:
    explicit Autopilot(uint64_t seed) : m_Random(seed) {}

    // Looks at the game as the last frame left it and moves the finger for
    // the next one. Call once before every Engine::Step.
    void BeforeFrame(eng::Engine& engine, FingerDriver& finger, float dt);

    // One stretch of track, in track distance (world units along the splines).
    struct Span {
        enum class Kind : int32_t { Ground, Overhead, NoGround, Jumper };
        Kind kind = Kind::Ground;
        double from = 0, to = 0;
        float gapLateral = 0;   // Ground: across-track offset of the way through
        float gapWorldX = 0;    // ... and its world x, which is what the leader tracks
    };
    const std::vector<Span>& Plan() const { return m_Spans; }

private:
    void ReadTrack(eng::Engine& engine);
    double LeaderDistance() const;
    eng::Vector2 PressPoint(eng::Engine& engine) const;
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(m_Random); }

    std::mt19937_64 m_Random;
    eng::Ref<::LevelController> m_Flow;
    double m_Clock = 0;          // unscaled seconds since this level was seen
    double m_StartAt = 0;        // when to tap the start prompt
    bool m_TrackRead = false;
    double m_HeldSince = 0;
    bool m_InFreeze = false;  // the onboarding freeze was seen and not yet left
    std::vector<Span> m_Spans;
    std::vector<double> m_SplineStart;  // track distance at each spline's start
    mutable std::vector<eng::RaycastResult> m_Hits;  // scratch of the UI ray cast
};

}  // namespace app
