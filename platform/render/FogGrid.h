#pragma once
// Cutting big box-shaped meshes (the water, the track's slabs) where a linear
// fog is none or whole, so those parts need not work the fog out per pixel.
//
// The fog follows the distance from the eye, which is convex and not linear,
// so interpolating it across a huge triangle is wrong by far more than a
// colour level, and such meshes work the distance out per pixel (a length per
// pixel: on a software rasteriser about half a millisecond of the water's
// time). But a linear fog is none under its start distance and whole over its
// end, and a cell whose farthest point is nearer than the start has no fog at
// any pixel: the renderer draws it with a program without fog, which gives
// what the per-pixel one works out there. Past the end the fog is whole: a
// cell whose nearest point is past it would come out whole from an
// interpolated distance too (that is at least the true one, the distance
// being convex), which the renderer leaves to the per-pixel program (a few
// pixels in the corners of the crowd mode's view). Such a cut adds a few huge
// triangles; the cells in between keep the per-pixel program.
//
// The cuts are one set of positions per axis of the mesh's bounds, shared by
// every face, so faces that meet at an edge cut it at the same points and no
// vertex of one lies inside another's edge (which would leave pinholes where
// the rasteriser rounds the two differently). Only the part of the bounds
// that can be on screen (the bounding box of the view frustum's corners) is
// drawn.
#include <array>
#include <cstdint>
#include <vector>

#include "Mesh.h"
#include "platform/core/Math.h"

namespace eng {

// A vertex of a batch drawn as copies: the mesh's vertex and the number of
// the instance (within the batch) it belongs to.
struct CopyVertex {
    MeshVertex v;
    float copy;
};

// The faces of a mesh every triangle of which lies on a face of its bounds
// with its corners at the bounds' corners, each face it uses covered whole:
// a box, or a plane of one cell.
struct BoxFaces {
    struct Face {
        int axis = 0;             // the face lies at boundsMin[axis] or boundsMax[axis]
        bool atMax = false;
        Vector3 normal{0, 1, 0};  // the mesh's own normal of the face
        bool alongAxis = true;    // its triangles wind counter-clockwise seen from +axis
    };
    Vector3 min{0}, max{0};
    std::vector<Face> faces;
};

// False when the mesh is not such a shape.
bool FindBoxFaces(const Mesh& m, BoxFaces& out);

// The triangles of one cut: `none` where the fog is none, `whole` where it
// is whole, `rest` elsewhere, all indexing `vertices` (in the mesh's local
// space, each carrying the number of its instance).
struct FogCut {
    std::vector<CopyVertex> vertices;
    std::vector<uint32_t> none, whole, rest;
    void Clear() {
        vertices.clear();
        none.clear();
        whole.clear();
        rest.clear();
    }
    // Moves, within each part, the triangles of up-facing faces (the mesh's
    // own +y) after all the others, keeping each group's order. Where a face
    // meets a top along an edge that FindHiddenFaces cannot rule out (a
    // neighbour turned a little), the two are at one depth to within rounding
    // there: the depth test (less or equal) gives a tie to what is drawn
    // later, so drawn last the top keeps it.
    void PutTopsLast();

private:
    std::vector<uint32_t> m_Scratch;
};

// One instance of the boxes cut together in one batch.
struct CutInstance {
    const BoxFaces* faces = nullptr;
    Matrix4 model{1.0f};
    uint32_t copy = 0;  // the number its vertices carry (see AppendFogCut)
};

// Sets bit k of `hidden[i]` when face k (of faces.faces) of instance i lies
// wholly inside another instance that is a closed box, within `tolerance`
// world units, without lying on that box's face of the same facing: it is
// never seen. A slab reaching under its neighbour's top (every joint of the
// track) has its end face there, with the top edge on the neighbour's top,
// where the two would tie in the depth test and a line of the end's colour
// flicker across the track; left out, it cannot. Only nearby instances (by
// their bounding balls) are compared.
void FindHiddenFaces(const CutInstance* instances, size_t n, std::vector<uint32_t>& hidden,
                     float tolerance = 0.01f);

// Appends one instance's faces to `cut`, cut for an eye at `eye` and a linear
// fog from `clear` to `full` (distances from the eye); `frustum` is the view
// frustum's eight corners in the world. False (nothing appended) when the
// instance's matrix shears or flattens it, or the cut would need more than
// `maxVertices` vertices in all. Faces whose bit is set in `hiddenFaces` (see
// FindHiddenFaces) are left out.
bool AppendFogCut(const BoxFaces& faces, const Matrix4& model, uint32_t copy, const Vector3& eye,
                  const std::array<Vector3, 8>& frustum, float clear, float full, size_t maxVertices, FogCut& cut,
                  uint32_t hiddenFaces = 0);

// The eight corners of the frustum of a view-projection matrix, in the world.
std::array<Vector3, 8> FrustumCorners(const Matrix4& viewProj);

}  // namespace eng
