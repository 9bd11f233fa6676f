/*
 * Stateless helpers for angles, looping indexes and vector text. The index and vector helpers log
 * bad input and carry on with a substitute value, so a caller learns of the problem from the log
 * and not from the result.
 */
#include "Helper.h"

#include <charconv>
#include <string>

#include "platform/core/Log.h"

namespace Velta::Tech {

// Takes off a single turn: 270 gives -90, but 600 gives 240, so larger angles must be reduced
// beforehand.
float Helper::SignedAngle(float angle) { return angle > 180.0f ? angle - 360.0f : angle; }

int32_t Helper::GetResolvedPaletteIndex(int32_t currentIndex, int32_t maxLength, int32_t indexToLoopAfter) {
    // Indexes below the end return before the other arguments are checked, so a bad
    // indexToLoopAfter is logged only once the sequence runs past the list.
    if (currentIndex < maxLength) return currentIndex;
    if (maxLength <= 0) {
        eng::Log::Error("Helper.GetResolvedPaletteIndex: no entries to loop over (maxLength " +
                        std::to_string(maxLength) + "); using 0");
        return 0;
    }
    // A loop-after index at or past the end would add zero or more on every
    // pass and never finish; keep it inside the list.
    if (indexToLoopAfter < 0 || indexToLoopAfter >= maxLength) {
        const int32_t clamped = indexToLoopAfter < 0 ? 0 : maxLength - 1;
        eng::Log::Error("Helper.GetResolvedPaletteIndex: indexToLoopAfter " + std::to_string(indexToLoopAfter) +
                        " is outside 0.." + std::to_string(maxLength - 1) + "; using " + std::to_string(clamped));
        indexToLoopAfter = clamped;
    }
    // Same result as adding (indexToLoopAfter - maxLength) until below maxLength.
    const int64_t span = maxLength - indexToLoopAfter;
    // With 5 entries looping after 2 the span is 3, and index 9 gives 2 + (9 - 5) % 3 = 3. The
    // clamp above keeps the span at 1 or more, so the modulo has a valid divisor.
    return static_cast<int32_t>(indexToLoopAfter + (static_cast<int64_t>(currentIndex) - maxLength) % span);
}

eng::Vector3 Helper::StringToVector3(std::string_view sVector) {
    if (sVector.size() >= 2 && sVector.front() == '(' && sVector.back() == ')')
        sVector = sVector.substr(1, sVector.size() - 2);
    float values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The last piece has no comma: substr with npos takes the rest, and the emptied text makes
        // missing pieces arrive empty. Text after a third comma is not read.
        const size_t comma = sVector.find(',');
        std::string_view piece = sVector.substr(0, comma);
        sVector = comma == std::string_view::npos ? std::string_view{} : sVector.substr(comma + 1);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        // from_chars does not accept a leading plus sign, so "+1.5" needs it removed.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        const char* end = piece.data() + piece.size();
        auto [ptr, ec] = std::from_chars(piece.data(), end, values[i]);
        // from_chars stops at the first character it cannot use and still succeeds, so "2x" would
        // pass as 2 without the ptr test.
        if (piece.empty() || ec != std::errc() || ptr != end) {
            eng::Log::Error("Helper.StringToVector3: piece " + std::to_string(i) + " (\"" + std::string(piece) +
                            "\") is not a number; using 0");
            // Such a partial parse has already written its number, so it must be reset.
            values[i] = 0;
        }
    }
    return {values[0], values[1], values[2]};
}

void Logger::Log() { eng::Log::Message("Test"); }

}  // namespace Velta::Tech
