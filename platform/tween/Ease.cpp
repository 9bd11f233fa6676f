#include "Ease.h"

#include <glm/gtx/easing.hpp>

namespace eng::tween {

namespace {
constexpr EnumEntry kEaseNames[] = {
    {"Linear", 1},     {"InSine", 2},     {"OutSine", 3},     {"InOutSine", 4},     {"InQuad", 5},
    {"OutQuad", 6},    {"InOutQuad", 7},  {"InCubic", 8},     {"OutCubic", 9},      {"InOutCubic", 10},
    {"InQuart", 11},   {"OutQuart", 12},  {"InOutQuart", 13}, {"InQuint", 14},      {"OutQuint", 15},
    {"InOutQuint", 16}, {"InExpo", 17},   {"OutExpo", 18},    {"InOutExpo", 19},    {"InCirc", 20},
    {"OutCirc", 21},   {"InOutCirc", 22}, {"InElastic", 23},  {"OutElastic", 24},   {"InOutElastic", 25},
    {"InBack", 26},    {"OutBack", 27},   {"InOutBack", 28},  {"InBounce", 29},     {"OutBounce", 30},
    {"InOutBounce", 31},
};
}  // namespace

std::span<const EnumEntry> EnumEntries(Ease) { return kEaseNames; }

const char* ToString(Ease ease) {
    for (const EnumEntry& e : kEaseNames)
        if (e.value == static_cast<int32_t>(ease)) return e.name;
    return "Unknown";
}

float Evaluate(Ease ease, float t) {
    // The curves of glm/gtx/easing; the ends are pinned so that a tween starts
    // exactly from its start and ends exactly at its end (where it writes its
    // target value itself) whatever rounding a curve has.
    if (!(t > 0.0f)) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    switch (ease) {
        case Ease::Linear: return glm::linearInterpolation(t);
        case Ease::InSine: return glm::sineEaseIn(t);
        case Ease::OutSine: return glm::sineEaseOut(t);
        case Ease::InOutSine: return glm::sineEaseInOut(t);
        case Ease::InQuad: return glm::quadraticEaseIn(t);
        case Ease::OutQuad: return glm::quadraticEaseOut(t);
        case Ease::InOutQuad: return glm::quadraticEaseInOut(t);
        case Ease::InCubic: return glm::cubicEaseIn(t);
        case Ease::OutCubic: return glm::cubicEaseOut(t);
        case Ease::InOutCubic: return glm::cubicEaseInOut(t);
        case Ease::InQuart: return glm::quarticEaseIn(t);
        case Ease::OutQuart: return glm::quarticEaseOut(t);
        case Ease::InOutQuart: return glm::quarticEaseInOut(t);
        case Ease::InQuint: return glm::quinticEaseIn(t);
        case Ease::OutQuint: return glm::quinticEaseOut(t);
        case Ease::InOutQuint: return glm::quinticEaseInOut(t);
        case Ease::InExpo: return glm::exponentialEaseIn(t);
        case Ease::OutExpo: return glm::exponentialEaseOut(t);
        case Ease::InOutExpo: return glm::exponentialEaseInOut(t);
        case Ease::InCirc: return glm::circularEaseIn(t);
        case Ease::OutCirc: return glm::circularEaseOut(t);
        case Ease::InOutCirc: return glm::circularEaseInOut(t);
        case Ease::InElastic: return glm::elasticEaseIn(t);
        case Ease::OutElastic: return glm::elasticEaseOut(t);
        case Ease::InOutElastic: return glm::elasticEaseInOut(t);
        case Ease::InBack: return glm::backEaseIn(t);
        case Ease::OutBack: return glm::backEaseOut(t);
        case Ease::InOutBack: return glm::backEaseInOut(t);
        case Ease::InBounce: return glm::bounceEaseIn(t);
        case Ease::OutBounce: return glm::bounceEaseOut(t);
        case Ease::InOutBounce:
            // glm's own in-out bounce runs its first half on bounceEaseOut(2t),
            // which starts at 0.5 and jumps; the first half is the in bounce,
            // the out bounce mirrored.
            return t < 0.5f ? 0.5f * (1.0f - glm::bounceEaseOut(1.0f - 2.0f * t))
                            : 0.5f * glm::bounceEaseOut(2.0f * t - 1.0f) + 0.5f;
    }
    return glm::quadraticEaseOut(t);  // a value outside the enumeration: the default curve
}

}  // namespace eng::tween
