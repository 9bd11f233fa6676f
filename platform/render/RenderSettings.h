#pragma once
// Scene-wide look: fog, ambient light and the one directional light. One per
// engine (in its services); palettes write the fog colour here and the next
// frame shows it.
#include <cstdint>

#include "platform/core/Math.h"

namespace eng {

class Engine;

enum class FogMode : int32_t { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

struct RenderSettings {
    bool fog = true;
    Color fogColor{0.55f, 0.75f, 0.95f, 1};
    FogMode fogMode = FogMode::Linear;
    // Linear fog: none before the start distance, full at the end distance
    // (world units from the camera). The camera frames the crowd from 600 to
    // 800 units away and looks down the track, so the crowd stays clear while
    // the far end of the track and the water melt into the fog colour at the
    // top of the screen, where a phone runner shows its horizon.
    float fogStartDistance = 750;
    float fogEndDistance = 1500;
    float fogDensity = 0.0005f;  // the exponential modes
    Color ambientLight{0.45f, 0.45f, 0.5f, 1};
    // Direction the light travels (from the light into the scene), world space.
    Vector3 lightDirection{-0.3f, -1.0f, 0.45f};
    Color lightColor{1, 0.97f, 0.92f, 1};
    float lightIntensity = 0.75f;
    // Blob shadows: darkness of the disc under a character (0 none, 1 black).
    float shadowStrength = 0.45f;
    // With fog on the background is the fog colour, so the far track melts
    // into the sky; with fog off it is this colour.
    Color backgroundColor{0.3f, 0.45f, 0.6f, 1};

    Color ClearColor() const { return fog ? fogColor : backgroundColor; }

    // The settings of an engine (made with the defaults on first use).
    static RenderSettings& Of(Engine& engine);
    // The settings of the current engine, or null when there is none.
    static RenderSettings* Current();
};

}  // namespace eng
