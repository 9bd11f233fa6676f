#pragma once
// Small static helpers of the framework.
#include <cstdint>
#include <string_view>

#include "platform/core/Math.h"

namespace Velta::Tech {

class Helper {
public:
    // Maps 0..360 onto -180..180: angle - 360 above 180, else unchanged (180 stays).
    static float SignedAngle(float angle);
    // Past the end of a list of maxLength entries the sequence continues at
    // indexToLoopAfter (indexes from 0): 5 of 5 looping after 2 gives 2, 6 gives 3.
    // A loop-after index outside 0..maxLength-1 is logged and clamped into it,
    // and an empty list gives 0, so the result is always a valid index.
    static int32_t GetResolvedPaletteIndex(int32_t currentIndex, int32_t maxLength, int32_t indexToLoopAfter);
    // "(1.5,2,-3)" or "1.5,2,-3" -> (1.5, 2, -3). Pieces that are missing or do
    // not parse are logged and read as 0.
    static eng::Vector3 StringToVector3(std::string_view sVector);
};

// The framework's test logger.
class Logger {
public:
    // Writes "Test" to the log.
    static void Log();
};

}  // namespace Velta::Tech
