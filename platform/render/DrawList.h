#pragma once
// The frame's draw list: everything the GPU renderer will draw, built without
// any GPU so that tests can check it headless.
//
// Building a frame:
//   list.Begin(camera, screenW, screenH);
//   AddRenderers(RenderWorld::Of(engine), list);     // scene meshes (and their blob shadows)
//   list.AddInstance(mesh, material, model);         // anything else: figures, props
//   list.AddBillboard(...); list.AddUi(...);
//   list.Finish();                                   // groups instances into batches
// Instances are grouped by (mesh, material): each group is one instanced draw
// call, so a crowd of hundreds of bots costs a few calls. Meshes and materials
// are held by raw pointer for the span of one frame: the list is built and
// drawn between two engine steps, while their owners still hold them.
// Steady state allocates nothing: every array keeps its capacity across frames.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace eng {

class Material;
class Mesh;
class Texture;
class RenderWorld;

struct CameraView {
    Matrix4 view{1.0f};
    Matrix4 projection{1.0f};
    Vector3 position{0, 0, 0};
    bool valid = false;  // false: no camera, nothing of the world is drawn
};

struct DrawBatch {
    const Mesh* mesh = nullptr;
    const Material* material = nullptr;
    uint32_t firstInstance = 0;  // into DrawList::instances()
    uint32_t instanceCount = 0;
};

// A camera-facing quad (particles). Size is the full width in world units.
struct Billboard {
    Vector3 position{0, 0, 0};
    float size = 1;
    Color color;
    float rotation = 0;  // degrees about the view axis
};

// A blob shadow: a dark disc on the ground at `position` (its y is the ground).
struct BlobShadow {
    Vector3 position{0, 0, 0};
    float radius = 0.5f;
};

enum class UiKind : int32_t { Rect = 0, Image = 1, Text = 2 };
enum class TextAlign : int32_t { Left = 0, Center = 1, Right = 2 };
enum class TextVAlign : int32_t { Top = 0, Middle = 1, Bottom = 2 };

// One user-interface element in screen pixels, origin at the bottom left.
// Text is referenced, not copied: it must outlive the frame's draw (the UI
// widgets own it).
struct UiItem {
    UiKind kind = UiKind::Rect;
    float x = 0, y = 0, width = 0, height = 0;
    Color color;
    const Texture* texture = nullptr;  // Image (null draws a plain rectangle)
    std::string_view text;             // Text: laid out inside the rectangle
    float fontSize = 32;               // pixels
    TextAlign align = TextAlign::Center;
    TextVAlign valign = TextVAlign::Middle;
};

struct RenderStats {
    int32_t drawCalls = 0;
    int64_t triangles = 0;
    int32_t instances = 0;   // mesh instances after culling
    int32_t culled = 0;      // mesh instances outside the view
    int32_t batches = 0;
    int32_t billboards = 0;
    int32_t shadows = 0;
    int32_t uiItems = 0;
};

class DrawList {
public:
    // Starts a frame seen from `camera` on a screen of the given pixel size.
    void Begin(const CameraView& camera, int32_t screenWidth, int32_t screenHeight);
    // Adds one mesh instance unless its bounding sphere is outside the view.
    // Returns false when culled (or when mesh or material is null).
    bool AddInstance(const Mesh* mesh, const Material* material, const Matrix4& model);
    void AddShadow(const Vector3& groundPoint, float radius);
    void AddBillboard(const Billboard& b);
    void AddUi(const UiItem& item);
    // The colour the frame is cleared to (the fog colour with fog on).
    void SetClearColor(const Color& c) { m_Clear = c; }
    const Color& clearColor() const { return m_Clear; }
    // Groups the instances into batches (first appearance order of each
    // (mesh, material) pair, so the result does not depend on addresses).
    void Finish();

    const CameraView& camera() const { return m_Camera; }
    int32_t screenWidth() const { return m_Width; }
    int32_t screenHeight() const { return m_Height; }
    const std::vector<DrawBatch>& batches() const { return m_Batches; }
    const std::vector<Matrix4>& instances() const { return m_Sorted; }
    const std::vector<BlobShadow>& shadows() const { return m_Shadows; }
    const std::vector<Billboard>& billboards() const { return m_Billboards; }
    const std::vector<UiItem>& ui() const { return m_Ui; }

    // What drawing this list costs, counted without a GPU: one call per batch,
    // one for all shadows, one for all billboards, and the UI in runs of the
    // same texture; triangles count every instance drawn. The GL renderer's
    // own counts (RenderStats of a drawn frame) differ a little: it draws a
    // batch cut where the fog is none in two calls, merges the slabs of one
    // material into the same calls, and leaves out hidden faces.
    RenderStats Estimate() const;

private:
    bool Visible(const Vector3& centre, float radius) const;

    CameraView m_Camera;
    int32_t m_Width = 0, m_Height = 0;
    Vector4 m_Planes[6];
    struct Staged {
        const Mesh* mesh;
        const Material* material;
        uint32_t group;
    };
    std::vector<Staged> m_Staged;
    std::vector<Matrix4> m_StagedModels;
    std::vector<Matrix4> m_Sorted;
    std::vector<DrawBatch> m_Batches;
    std::vector<uint32_t> m_Cursor;
    std::vector<BlobShadow> m_Shadows;
    std::vector<Billboard> m_Billboards;
    std::vector<UiItem> m_Ui;
    int32_t m_Culled = 0;
    Color m_Clear{0, 0, 0, 1};
};

// The square every blob shadow is drawn with, its unit diameter across; the
// shadow's program keeps the soft-edged decagon inside it and leaves the
// corners clear. Two triangles touch fewer of the software renderer's 4x4
// blocks than a fan of ten, whose thin slices share the blocks along their
// sides and all meet in the middle.
const Mesh& BlobShadowMesh();

// Adds every drawable renderer of the world (and its blob shadow) to the list.
void AddRenderers(const RenderWorld& world, DrawList& list);

}  // namespace eng
