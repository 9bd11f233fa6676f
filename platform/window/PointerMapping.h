#pragma once
// Window positions to screen coordinates. SDL gives mouse positions in window
// points from the top left and touch positions as 0..1 fractions from the top
// left; the touch and UI layers use drawable pixels from the bottom left.
#include <cstdint>
#include <unordered_map>

#include "platform/core/Math.h"

namespace eng::window {

struct PointerMapping {
    int32_t windowWidth = 720, windowHeight = 1280;      // points
    int32_t drawableWidth = 720, drawableHeight = 1280;  // pixels (HiDPI: larger)

    Vector2 FromMouse(int32_t x, int32_t y) const;
    Vector2 FromTouch(float fx, float fy) const;
};

// SDL finger ids are large arbitrary numbers; the touch layer wants small ids.
// The mouse is finger 0, so touches take 1, 2, ... (the lowest free one).
class FingerIds {
public:
    int32_t Press(int64_t sdlId);
    // The id of a finger on the screen, or -1 for one that never went down here.
    int32_t Find(int64_t sdlId) const;
    // Frees the id; returns it (or -1).
    int32_t Release(int64_t sdlId);
    size_t size() const { return m_Ids.size(); }
    // Forgets every finger (all lifted at once): their later events are ignored.
    void Clear() { m_Ids.clear(); }

private:
    std::unordered_map<int64_t, int32_t> m_Ids;
};

}  // namespace eng::window
