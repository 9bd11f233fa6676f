#pragma once
// The ground of a scene seen from above (the water under the crowd mode's
// track): one level, opaque plane that every pixel of the view looks down
// onto. Nothing below it can show, so the renderer clips away whatever lies
// below its height (a bot sinking in the water), and where it has no fog it
// is one flat colour: the frame is cleared to that colour, and those pixels
// of the ground are never drawn. On a software rasteriser that saves shading
// about half of the screen once more every frame.
#include <array>
#include <optional>

#include "FogGrid.h"
#include "Material.h"
#include "RenderSettings.h"
#include "platform/core/Math.h"

namespace eng {

// The world height of a one-cell plane (`faces`, see FindBoxFaces) drawn with
// `model`, when it lies level with its face up; `quad` then holds its corners
// in the world, in order around it. Nothing when it is a box, tilted, upside
// down or flattened.
std::optional<float> LevelPlaneTop(const BoxFaces& faces, const Matrix4& model, std::array<Vector3, 4>& quad);

// Whether a level quad at `height` (corners in order around it) fills the
// whole view whose frustum has the eight corners `frustum` (see
// FrustumCorners): each edge from the near plane to the far plane goes down
// through `height` inside the quad, so every pixel's ray meets the quad
// between the two planes.
bool CoversView(const std::array<Vector3, 4>& quad, float height, const std::array<Vector3, 8>& frustum);

// What an up-facing surface of `material` shows without fog under the
// settings' light, as the mesh programs light it: its colour, times the
// ambient and the light it faces unless it is unlit.
Color UpFacingColour(const Material& material, const RenderSettings& settings);

}  // namespace eng
