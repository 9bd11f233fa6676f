#pragma once
// The renderer's GLSL programs: their sources, and linking them for each kind
// of pixel and fog curve (see GlShaders.cpp for why each is a program of its
// own). A program that does not compile or link is logged and given as 0.
#include <epoxy/gl.h>

namespace eng::glsl {

// What a mesh pixel shades: a plain colour, a texture, a blob shadow's fade,
// or the flat light of a welded flat-faced mesh.
enum PixelKind { kPlain = 0, kTextured = 1, kBlob = 2, kFlat = 3, kPixelKinds = 4 };
constexpr int kFogCurves = 3;

// A mesh program: `pixel` a PixelKind, `curve` 0 (linear or none), 1
// (exponential) or 2 (exponential squared); `vertexFog` takes the fog term
// from the vertices; `noFog` draws without fog whatever the curve.
GLuint LinkMeshProgram(int pixel, int curve, bool vertexFog, bool noFog);
// Particles drawn as camera-facing discs.
GLuint LinkBillboardProgram(int curve);
// The interface's rectangles, images and text.
GLuint LinkUiProgram();

}  // namespace eng::glsl
