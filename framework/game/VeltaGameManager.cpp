/*
 * Holds the parts of the manager template that do not depend on its type parameter: mapping a
 * growing level number onto the existing levels, and the error for a scene without a palette
 * manager. ResolveLevelNumber corrects its arguments one at a time, logging each correction,
 * before the closed formula runs.
 */
#include "VeltaGameManager.h"

namespace Velta::Tech::detail {

int32_t ResolveLevelNumber(int32_t currentLevelNumber, int32_t maxLevelNumber, int32_t levelToLoopAfterMax) {
    // Level numbers count from 1; a lower one (a damaged save) would index
    // before the first level.
    if (currentLevelNumber < 1) {
        eng::Log::Error("VeltaGameManager.GetResolvedLevelNumber: currentLevelNumber " +
                        std::to_string(currentLevelNumber) + " is below 1; using level 1");
        currentLevelNumber = 1;
    }
    // The number is at least 1 by now, so passing this test also proves that a level exists.
    if (currentLevelNumber <= maxLevelNumber) return currentLevelNumber;
    if (maxLevelNumber < 1) {
        eng::Log::Error("VeltaGameManager.GetResolvedLevelNumber: there are no levels (maxLevelNumber " +
                        std::to_string(maxLevelNumber) + "); using level 1");
        return 1;
    }
    // A loop start equal to maxLevelNumber is allowed: the loop length is then 1 and the last
    // level repeats.
    if (levelToLoopAfterMax < 1 || levelToLoopAfterMax > maxLevelNumber) {
        const int32_t clamped = levelToLoopAfterMax < 1 ? 1 : maxLevelNumber;
        eng::Log::Error("VeltaGameManager.GetResolvedLevelNumber: levelToLoopAfterMax " +
                        std::to_string(levelToLoopAfterMax) + " is outside 1.." + std::to_string(maxLevelNumber) +
                        "; looping from " + std::to_string(clamped));
        levelToLoopAfterMax = clamped;
    }
    // Closed form of "while above the last level, step back by the loop's length".
    const int64_t loopLength = static_cast<int64_t>(maxLevelNumber) - levelToLoopAfterMax + 1;
    // With 10 levels looping from 2 the length is 9, and level 21 gives 2 + (21 - 10 - 1) % 9 = 3.
    // The - 1 makes the first number past the end land on the loop's start.
    return static_cast<int32_t>(levelToLoopAfterMax +
                                (static_cast<int64_t>(currentLevelNumber) - maxLevelNumber - 1) % loopLength);
}

void ReportMissingPaletteManager(const std::string& sceneName) {
    // Only logs; OnSceneLoaded then goes on to read and start the level.
    eng::Log::Error("VeltaGameManager: scene \"" + sceneName +
                    "\" has no active PaletteManager; the palette is left as it was");
}

}  // namespace Velta::Tech::detail
