#pragma once
// Easing curves for tweens: each maps normalised time 0..1 to progress, 0 at
// the start and 1 at the end (the Back and Elastic curves overshoot between).
//
// The default curve of a new tween is OutQuad: it starts quickly and settles
// gently, which reads well for the short climbs, lifts and straightening
// moves the game makes. Sequences default to Linear so that the timings of
// their steps are kept as given.
#include <cstdint>
#include <span>

#include "platform/core/Fields.h"

namespace eng::tween {

enum class Ease : int32_t {
    Linear = 1,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;
inline constexpr Ease kDefaultSequenceEase = Ease::Linear;

// Progress at normalised time t; t is clamped to [0, 1] first, and the ends map
// exactly to 0 and 1.
float Evaluate(Ease ease, float t);

// Names for content files ("OutQuad", ...).
std::span<const EnumEntry> EnumEntries(Ease);
const char* ToString(Ease ease);

}  // namespace eng::tween
