/*
 * Converts mouse and touch positions to drawable pixels with y pointing up, and keeps the table
 * that gives each SDL finger a small id from Press until Release or Clear.
 */
#include "PointerMapping.h"

#include <algorithm>

namespace eng::window {

Vector2 PointerMapping::FromMouse(int32_t x, int32_t y) const {
    // A window without a size gets a factor of 1, which avoids dividing by zero.
    const float sx = windowWidth > 0 ? static_cast<float>(drawableWidth) / static_cast<float>(windowWidth) : 1;
    const float sy = windowHeight > 0 ? static_cast<float>(drawableHeight) / static_cast<float>(windowHeight) : 1;
    // Pixel centres: the top-left point maps to the top row of the screen.
    return {(static_cast<float>(x) + 0.5f) * sx, static_cast<float>(drawableHeight) - (static_cast<float>(y) + 0.5f) * sy};
}

Vector2 PointerMapping::FromTouch(float fx, float fy) const {
    fx = std::clamp(fx, 0.0f, 1.0f);
    fy = std::clamp(fy, 0.0f, 1.0f);
    // Flips y: a touch a quarter of the way down a 1280-pixel drawable lands at 960.
    return {fx * static_cast<float>(drawableWidth), (1.0f - fy) * static_cast<float>(drawableHeight)};
}

int32_t FingerIds::Press(int64_t sdlId) {
    // A repeated press of a finger still down keeps its id.
    if (auto it = m_Ids.find(sdlId); it != m_Ids.end()) return it->second;
    const auto taken = [&](int32_t id) {
        for (const auto& [k, v] : m_Ids)
            if (v == id) return true;
        return false;
    };
    // With 1 and 3 in use the search stops at 2.
    int32_t id = 1;
    while (taken(id)) ++id;
    m_Ids[sdlId] = id;
    return id;
}

int32_t FingerIds::Find(int64_t sdlId) const {
    auto it = m_Ids.find(sdlId);
    return it == m_Ids.end() ? -1 : it->second;
}

int32_t FingerIds::Release(int64_t sdlId) {
    auto it = m_Ids.find(sdlId);
    if (it == m_Ids.end()) return -1;
    const int32_t id = it->second;
    m_Ids.erase(it);
    return id;
}

}  // namespace eng::window
