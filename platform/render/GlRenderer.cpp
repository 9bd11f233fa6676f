#include "GlRenderer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include "FogGrid.h"
#include "Font.h"
#include "GroundPlane.h"
#include "GlShaders.h"
#include "Material.h"
#include "Mesh.h"
#include "Texture.h"
#include "platform/core/Log.h"

namespace eng {
namespace {

using glsl::kBlob;
using glsl::kFlat;
using glsl::kFogCurves;
using glsl::kPixelKinds;
using glsl::kPlain;
using glsl::kTextured;

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint32_t version = 0;
    GLsizei indexCount = 0;
    GLsizei vertexCount = 0;
    uint64_t lastUsed = 0;
    // `copies` copies of the mesh one after another, each vertex carrying its
    // copy's number; built on the first batch with more than one instance.
    GLuint repVao = 0, repVbo = 0, repIbo = 0;
    uint32_t copies = 0;
    uint32_t repVersion = 0;
    // The welded form of a flat-faced mesh (see WeldFlatFaces); `welded` false
    // when the mesh has none and draws as it is.
    bool flat = false, welded = false;
    std::vector<MeshVertex> weldedVertices;
    std::vector<uint32_t> weldedIndices;
    // Its faces when it is a box or a one-cell plane (see FogGrid.h), found
    // once per version of the mesh.
    bool boxKnown = false, isBox = false;
    uint32_t boxVersion = 0;
    BoxFaces box;

    void Free() {
        GLuint vaos[] = {vao, repVao};
        glDeleteVertexArrays(2, vaos);
        GLuint bufs[] = {vbo, ibo, repVbo, repIbo};
        glDeleteBuffers(4, bufs);
    }
};

struct GpuTexture {
    GLuint tex = 0;
    uint32_t version = 0;
    uint64_t lastUsed = 0;
};

struct UiVertex {
    float x, y, u, v;
    float r, g, b, a;
};

// Frames a cached GPU copy may go unused before it is freed.
constexpr uint64_t kEvictAfterFrames = 600;

// Meshes up to this many vertices are drawn as copies; bigger ones instanced.
constexpr GLsizei kMaxCopiedVertices = 256;
// A buffer of copies holds at most this many vertices (about 9 MB).
constexpr size_t kMaxCopyBufferVertices = size_t{1} << 18;

// A batch of more vertices than this is drawn after the rest of the frame's
// opaque batches have been handed to the raster threads, in runs of about
// this many vertices (see Draw).
constexpr size_t kFlushVertices = 4096;

// A batch cut where its fog is none or whole (see FogGrid.h) has at most this
// many vertices; a bigger cut is drawn whole with the fog worked out per pixel.
constexpr size_t kMaxCutVertices = 4096;

// The largest error allowed in a fog term taken from the vertices: half a
// level of an 8-bit colour.
constexpr float kVertexFogError = 0.5f / 255;

// How far interpolating the distance from the eye across an instance can err
// (see VERTEX_FOG): infinite when the eye is inside its bounding ball.
float VertexFogError(float distance, float radius) {
    return distance > radius ? radius * radius / (2 * (distance - radius)) : std::numeric_limits<float>::infinity();
}

int FogCurve(const RenderSettings& s) {
    if (!s.fog || s.fogMode == FogMode::Linear) return 0;
    return s.fogMode == FogMode::Exponential ? 1 : 2;
}

// The fog term's distance * x + y for the settings (see the shaders).
Vector2 FogTerm(const RenderSettings& s) {
    if (!s.fog) return {0, 1};
    if (s.fogMode == FogMode::Linear) {
        const float span = std::max(s.fogEndDistance - s.fogStartDistance, 1e-4f);
        return {-1 / span, s.fogEndDistance / span};
    }
    return {s.fogDensity, 0};
}

struct MeshProgram {
    GLuint id = 0;
    bool tried = false;
    GLint viewProj = -1, color = -1, tex = -1, lit = -1, lightDir = -1, lightColor = -1, ambient = -1,
          fogTerm = -1, fogColor = -1, cameraPos = -1, instances = -1, firstInstance = -1, clip = -1;
};

struct BillboardProgram {
    GLuint id = 0;
    bool tried = false;
    GLint view = -1, proj = -1, fogTerm = -1, fogColor = -1, clipEye = -1;
};

}  // namespace

struct GlRenderer::Impl {
    bool ready = false;
    MeshProgram mesh[2][kPixelKinds][kFogCurves];  // [per-vertex fog][pixel][fog curve]
    MeshProgram noFog[kPixelKinds];                 // without fog (see NO_FOG)
    BillboardProgram billboard[kFogCurves];
    GLuint uiProgram = 0;
    GLuint instanceVbo = 0, instanceTex = 0;
    GLsizeiptr instanceCapacity = 0;
    GLint maxInstanceTexels = 65536;
    bool warnedInstances = false;
    GLuint billboardVao = 0, billboardVbo = 0;
    GLsizeiptr billboardCapacity = 0;
    GLuint uiVao = 0, uiVbo = 0;
    GLsizeiptr uiCapacity = 0;
    GLuint whiteTex = 0, fontTex = 0;
    std::unique_ptr<Font> font;
    std::unordered_map<uint64_t, GpuMesh> meshes;
    std::unordered_map<uint64_t, GpuTexture> textures;
    std::unordered_set<uint64_t> warnedShaders;
    GLuint quadVbo = 0, quadIbo = 0;
    GLsizei quadIndexCount = 0;
    uint64_t frame = 0;
    std::vector<float> billboardData;
    std::vector<Matrix4> shadowData;
    std::vector<CopyVertex> copyVertices;
    std::vector<uint32_t> copyIndices;
    GLuint cutVao = 0, cutVbo = 0, cutIbo = 0;
    FogCut cut;
    std::vector<float> instanceFar;  // the farthest each of the frame's instances comes from the eye
    std::vector<UiVertex> uiData;
    std::vector<GlyphQuad> glyphs;
    struct Ordered {
        bool heavy;        // more than kFlushVertices vertices
        float key;         // distance to the far edge of the nearest instance
        uint32_t batch;
        bool vertexFog;    // the fog term can come from the vertices
        bool operator<(const Ordered& o) const { return heavy != o.heavy ? o.heavy : key < o.key; }
    };
    std::vector<Ordered> order;  // the frame's opaque batches in drawing order
    // The frame's ground (see GroundPlane.h): its batch, or -1 when it has
    // none, and the plane below which everything is clipped.
    int64_t ground = -1;
    Vector4 clipPlane{0, 0, 0, 1};
    std::array<Vector3, 4> groundQuad{};

    // What the parts of a frame's drawing share.
    struct Frame {
        const DrawList& list;
        const RenderSettings& settings;
        const CameraView& cam;
        int curve;
        RenderStats& stats;
        Matrix4 viewProj{1.0f};
        size_t uploaded = 0;  // matrices in the buffer: the instances', then the shadows'
        float allowed = 0;    // how far a fog term from the vertices may err, in distance
        float clear = 0;      // what lies wholly nearer than this has no fog
    };
    // Finds the frame's ground; its colour in `clearColour` when it has one.
    void FindGround(const DrawList& list, const RenderSettings& settings, Color& clearColour);
    void DrawScene(Frame& f);
    void OrderBatches(const Frame& f);  // fills `order`
    void DrawOpaque(Frame& f);
    void DrawShadows(Frame& f);
    void DrawBillboards(Frame& f);
    void DrawUi(const DrawList& list, int32_t width, int32_t height, RenderStats& stats);
    std::vector<int32_t> family;      // see DrawOpaque: batches of one material cut together
    std::vector<uint8_t> familyDrawn;
    struct UiRun {
        GLuint tex;
        bool alphaOnly;
        GLint first;
        GLsizei count;
    };
    std::vector<UiRun> uiRuns;
    GLint uScreen = -1, uTex = -1, uAlphaOnly = -1;

    ~Impl() {
        // The context may already be gone when the renderer dies after the
        // window; GL calls are only made while one is current.
        if (!ready) return;
        for (auto& [id, m] : meshes) m.Free();
        for (auto& [id, t] : textures) glDeleteTextures(1, &t.tex);
        GLuint texs[] = {whiteTex, fontTex, instanceTex};
        glDeleteTextures(3, texs);
        GLuint bufs[] = {instanceVbo, billboardVbo, quadVbo, quadIbo, uiVbo, cutVbo, cutIbo};
        glDeleteBuffers(7, bufs);
        GLuint vaos[] = {uiVao, billboardVao, cutVao};
        glDeleteVertexArrays(3, vaos);
        for (auto& kind : mesh)
            for (auto& row : kind)
                for (MeshProgram& p : row) glDeleteProgram(p.id);
        for (MeshProgram& p : noFog) glDeleteProgram(p.id);
        for (BillboardProgram& p : billboard) glDeleteProgram(p.id);
        glDeleteProgram(uiProgram);
    }

    // The program for a kind of pixel under a fog curve, compiled on first
    // use: with the fog term from the vertices (`vertexFog`), or without fog
    // (`none`, see NO_FOG). Either falls back to the per-pixel program when it
    // cannot be built.
    const MeshProgram* MeshProgramFor(int pixel, int curve, bool vertexFog = false, bool none = false) {
        MeshProgram& p = none ? noFog[pixel] : mesh[vertexFog ? 1 : 0][pixel][curve];
        if (!p.tried) {
            p.tried = true;
            p.id = glsl::LinkMeshProgram(pixel, curve, vertexFog, none);
            if (p.id) {
                auto loc = [&](const char* n) { return glGetUniformLocation(p.id, n); };
                p.viewProj = loc("u_ViewProj");
                p.color = loc("u_Color");
                p.tex = loc("u_Tex");
                p.lit = loc("u_Lit");
                p.lightDir = loc("u_LightDir");
                p.lightColor = loc("u_LightColor");
                p.ambient = loc("u_Ambient");
                p.cameraPos = loc("u_CameraPos");
                p.fogTerm = loc("u_FogTerm");
                p.fogColor = loc("u_FogColor");
                p.instances = loc("u_Instances");
                p.firstInstance = loc("u_FirstInstance");
                p.clip = loc("u_Clip");
            }
        }
        if (!p.id && (vertexFog || none)) return MeshProgramFor(pixel, curve, false);
        return p.id ? &p : nullptr;
    }

    const BillboardProgram* BillboardProgramFor(int curve) {
        BillboardProgram& p = billboard[curve];
        if (!p.tried) {
            p.tried = true;
            p.id = glsl::LinkBillboardProgram(curve);
            if (p.id) {
                p.view = glGetUniformLocation(p.id, "u_View");
                p.proj = glGetUniformLocation(p.id, "u_Proj");
                p.fogTerm = glGetUniformLocation(p.id, "u_FogTerm");
                p.fogColor = glGetUniformLocation(p.id, "u_FogColor");
                p.clipEye = glGetUniformLocation(p.id, "u_ClipEye");
            }
        }
        return p.id ? &p : nullptr;
    }

    static GLuint MakeTexture(int32_t w, int32_t h, const uint8_t* data, bool single, bool mipmaps) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, single ? GL_R8 : GL_RGBA8, w, h, 0, single ? GL_RED : GL_RGBA,
                     GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
        return t;
    }

    GLuint TextureFor(const Texture* t) {
        if (!t) return whiteTex;
        GpuTexture& g = textures[t->id()];
        g.lastUsed = frame;
        if (g.tex == 0 || g.version != t->version()) {
            if (g.tex) glDeleteTextures(1, &g.tex);
            g.tex = MakeTexture(t->width(), t->height(), t->pixels().data(), false, true);
            g.version = t->version();
        }
        return g.tex;
    }

    static void PointMeshAttributes() {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, uv)));
    }

    static void PointCopyAttributes() {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(CopyVertex),
                              reinterpret_cast<const void*>(offsetof(CopyVertex, v) + offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(CopyVertex),
                              reinterpret_cast<const void*>(offsetof(CopyVertex, v) + offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(CopyVertex),
                              reinterpret_cast<const void*>(offsetof(CopyVertex, v) + offsetof(MeshVertex, uv)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(CopyVertex),
                              reinterpret_cast<const void*>(offsetof(CopyVertex, copy)));
    }

    // A batch a cut takes in: its matrices, and its mesh's welded form, which
    // also keeps the mesh's box faces.
    struct CutMember {
        const DrawBatch* batch;
        GpuMesh* gm;
        uint32_t count;  // its instances whose matrices were uploaded
    };
    std::vector<CutMember> members;
    // CutForFog's instances, and their faces that other boxes of the cut hide.
    std::vector<CutInstance> cutInstances;
    std::vector<uint32_t> hiddenFaces;
    // Whether the batch's mesh is a box or a one-cell plane (its faces then in
    // gm.box).
    static bool IsBox(const DrawBatch& b, GpuMesh& gm) {
        if (!gm.boxKnown || gm.boxVersion != b.mesh->version()) {
            gm.isBox = FindBoxFaces(*b.mesh, gm.box);
            gm.boxKnown = true;
            gm.boxVersion = b.mesh->version();
        }
        return gm.isBox;
    }
    // Cuts the members' instances where the fog is none or whole (`cut`),
    // each instance's vertices numbered from the matrix at `base`; false when
    // one of the meshes or instances cannot be cut.
    bool CutForFog(const CutMember* members, size_t n, uint32_t base, const DrawList& list, const Vector3& eye,
                   const std::array<Vector3, 8>& frustum, const RenderSettings& s) {
        if (!s.fog || s.fogMode != FogMode::Linear) return false;
        cut.Clear();
        cutInstances.clear();
        for (size_t m = 0; m < n; ++m) {
            const CutMember& c = members[m];
            if (!IsBox(*c.batch, *c.gm)) return false;
            for (uint32_t k = 0; k < c.count; ++k) {
                const uint32_t at = c.batch->firstInstance + k;
                cutInstances.push_back({&c.gm->box, list.instances()[at], at - base});
            }
        }
        FindHiddenFaces(cutInstances.data(), cutInstances.size(), hiddenFaces);
        for (size_t i = 0; i < cutInstances.size(); ++i)
            if (!AppendFogCut(*cutInstances[i].faces, cutInstances[i].model, cutInstances[i].copy, eye, frustum,
                              s.fogStartDistance, s.fogEndDistance, kMaxCutVertices, cut, hiddenFaces[i]))
                return false;
        cut.PutTopsLast();
        return true;
    }

    // Uploads the cut, for DrawCutPart.
    void UploadCut() {
        if (cutVao == 0) {
            glGenVertexArrays(1, &cutVao);
            glGenBuffers(1, &cutVbo);
            glGenBuffers(1, &cutIbo);
            glBindVertexArray(cutVao);
            glBindBuffer(GL_ARRAY_BUFFER, cutVbo);
            PointCopyAttributes();
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cutIbo);
        }
        glBindVertexArray(cutVao);
        glBindBuffer(GL_ARRAY_BUFFER, cutVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cut.vertices.size() * sizeof(CopyVertex)),
                     cut.vertices.data(), GL_STREAM_DRAW);
        const std::vector<uint32_t>* parts[] = {&cut.none, &cut.whole, &cut.rest};
        size_t total = 0;
        for (const std::vector<uint32_t>* part : parts) total += part->size();
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(total * sizeof(uint32_t)), nullptr,
                     GL_STREAM_DRAW);
        size_t at = 0;
        for (const std::vector<uint32_t>* part : parts) {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(at * sizeof(uint32_t)),
                            static_cast<GLsizeiptr>(part->size() * sizeof(uint32_t)), part->data());
            at += part->size();
        }
    }
    // Draws the uploaded cut's part where the fog is none (`rest` false) or
    // the others, for the batch whose matrices start at `first`; returns the
    // triangles drawn.
    int64_t DrawCutPart(const MeshProgram& p, uint32_t first, bool rest) {
        // The indices are the part without fog, then the one past the fog's
        // end and the rest, one after the other.
        const size_t n = rest ? cut.whole.size() + cut.rest.size() : cut.none.size(), at = rest ? cut.none.size() : 0;
        if (n == 0) return 0;
        glBindVertexArray(cutVao);
        glUniform1i(p.firstInstance, static_cast<GLint>(first));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(at * sizeof(uint32_t)));
        return static_cast<int64_t>(n / 3);
    }

    // The GPU copy of a mesh, or of its welded flat form (`flat`; check
    // `welded` on the result).
    GpuMesh& MeshFor(const Mesh& m, bool flat = false) {
        GpuMesh& g = meshes[m.id() * 2 + (flat ? 1 : 0)];
        g.lastUsed = frame;
        g.flat = flat;
        if (flat && g.version != m.version()) {
            g.welded = m.vertices().size() <= static_cast<size_t>(kMaxCopiedVertices) &&
                       WeldFlatFaces(m, g.weldedVertices, g.weldedIndices);
            if (!g.welded) {
                g.version = m.version();
                return g;
            }
        }
        if (flat && !g.welded) return g;
        const std::vector<MeshVertex>& vs = flat ? g.weldedVertices : m.vertices();
        const std::vector<uint32_t>& is = flat ? g.weldedIndices : m.indices();
        if (g.vao == 0) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            PointMeshAttributes();  // a_Copy stays off: its constant 0
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            glBindVertexArray(0);
        }
        if (g.version != m.version()) {
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vs.size() * sizeof(MeshVertex)), vs.data(),
                         GL_STATIC_DRAW);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(is.size() * sizeof(uint32_t)), is.data(),
                         GL_STATIC_DRAW);
            glBindVertexArray(0);
            g.version = m.version();
            g.indexCount = static_cast<GLsizei>(is.size());
            g.vertexCount = static_cast<GLsizei>(vs.size());
        }
        return g;
    }

    // Makes sure `g` has at least `count` copies of `m`; false when the mesh
    // is too big to copy that often (it is then drawn instanced).
    bool EnsureCopies(GpuMesh& g, const Mesh& m, uint32_t count) {
        if (g.vertexCount > kMaxCopiedVertices ||
            static_cast<size_t>(g.vertexCount) * count > kMaxCopyBufferVertices)
            return false;
        if (g.repVao != 0 && g.copies >= count && g.repVersion == m.version()) return true;
        // Grow by doubling so a crowd that keeps growing rebuilds rarely.
        const uint32_t copies = static_cast<uint32_t>(std::min<size_t>(
            std::max<size_t>({count, size_t{2} * g.copies, 16}),
            kMaxCopyBufferVertices / static_cast<size_t>(std::max<GLsizei>(g.vertexCount, 1))));
        const std::vector<MeshVertex>& vs = g.flat ? g.weldedVertices : m.vertices();
        const std::vector<uint32_t>& is = g.flat ? g.weldedIndices : m.indices();
        copyVertices.clear();
        copyIndices.clear();
        copyVertices.reserve(vs.size() * copies);
        copyIndices.reserve(is.size() * copies);
        for (uint32_t c = 0; c < copies; ++c) {
            for (const MeshVertex& v : vs) copyVertices.push_back({v, static_cast<float>(c)});
            const uint32_t base = c * static_cast<uint32_t>(vs.size());
            for (uint32_t i : is) copyIndices.push_back(base + i);
        }
        if (g.repVao == 0) {
            glGenVertexArrays(1, &g.repVao);
            glGenBuffers(1, &g.repVbo);
            glGenBuffers(1, &g.repIbo);
            glBindVertexArray(g.repVao);
            glBindBuffer(GL_ARRAY_BUFFER, g.repVbo);
            PointCopyAttributes();
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.repIbo);
        } else {
            glBindVertexArray(g.repVao);
            glBindBuffer(GL_ARRAY_BUFFER, g.repVbo);
        }
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(copyVertices.size() * sizeof(CopyVertex)),
                     copyVertices.data(), GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(copyIndices.size() * sizeof(uint32_t)),
                     copyIndices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        g.copies = copies;
        g.repVersion = m.version();
        return count <= copies;
    }

    // Draws `count` instances of a mesh whose matrices start at `first` in
    // the instance buffer; returns the triangles drawn. A heavy batch is
    // drawn in runs of about kFlushVertices vertices, each after a flush (see
    // Draw), so the raster threads fill one run's pixels while the next run's
    // vertices are set up.
    // `pick(first, n)` sets up the program for each run (its first instance
    // and count) and returns it; a template rather than a std::function, so a
    // frame's batches make no allocation for it.
    template <class Pick>
    int64_t DrawInstances(const Mesh& m, GpuMesh& g, uint32_t first, uint32_t count, bool heavy, Pick&& pick) {
        if (g.indexCount == 0 || count == 0) return 0;
        const bool copied = count > 1 && EnsureCopies(g, m, count);
        const size_t run =
            heavy ? std::max<size_t>(1, kFlushVertices / static_cast<size_t>(std::max<GLsizei>(g.vertexCount, 1)))
                  : count;
        glBindVertexArray(copied ? g.repVao : g.vao);
        for (size_t done = 0; done < count; done += run) {
            const GLsizei n = static_cast<GLsizei>(std::min<size_t>(run, count - done));
            if (heavy) glFlush();
            const MeshProgram& q = pick(static_cast<uint32_t>(first + done), static_cast<uint32_t>(n));
            glUniform1i(q.firstInstance, static_cast<GLint>(first + done));
            if (copied)
                glDrawElements(GL_TRIANGLES, g.indexCount * n, GL_UNSIGNED_INT, nullptr);
            else
                glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr, n);
        }
        return static_cast<int64_t>(g.indexCount / 3) * count;
    }

    // Uploads the frame's model matrices (the batches' then the shadows') and
    // points the instance texture at them. Returns how many fit the texture.
    size_t UploadInstances(const std::vector<Matrix4>& a, const std::vector<Matrix4>& b) {
        size_t total = a.size() + b.size();
        const size_t fit = static_cast<size_t>(maxInstanceTexels) / 4;
        if (total > fit) {
            if (!warnedInstances)
                Log::Warning("renderer: " + std::to_string(total) + " instances in a frame, the GL allows " +
                             std::to_string(fit) + "; the rest are not drawn");
            warnedInstances = true;
            total = fit;
        }
        const size_t bytes = total * sizeof(Matrix4);
        glBindBuffer(GL_TEXTURE_BUFFER, instanceVbo);
        if (static_cast<GLsizeiptr>(bytes) > instanceCapacity)
            instanceCapacity = static_cast<GLsizeiptr>(std::max<size_t>(bytes, 2 * static_cast<size_t>(instanceCapacity)));
        // Fresh storage each frame (orphaning), so the driver need not wait for last frame's draws.
        glBufferData(GL_TEXTURE_BUFFER, std::max<GLsizeiptr>(instanceCapacity, sizeof(Matrix4)), nullptr, GL_STREAM_DRAW);
        const size_t na = std::min(a.size(), total);
        if (na) glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(na * sizeof(Matrix4)), a.data());
        if (total > na)
            glBufferSubData(GL_TEXTURE_BUFFER, static_cast<GLintptr>(na * sizeof(Matrix4)),
                            static_cast<GLsizeiptr>((total - na) * sizeof(Matrix4)), b.data());
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_BUFFER, instanceTex);
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, instanceVbo);
        glActiveTexture(GL_TEXTURE0);
        return total;
    }

    void Evict() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (frame - it->second.lastUsed > kEvictAfterFrames) {
                it->second.Free();
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (frame - it->second.lastUsed > kEvictAfterFrames) {
                glDeleteTextures(1, &it->second.tex);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The frame-wide uniforms of a mesh program.
    void SetScene(const MeshProgram& p, const Matrix4& viewProj, const Vector3& camera, const RenderSettings& s) {
        glUseProgram(p.id);
        glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, &viewProj[0][0]);
        glUniform1i(p.tex, 0);
        glUniform1i(p.instances, 1);
        const Vector3 toLight = -glm::normalize(s.lightDirection);
        glUniform3fv(p.lightDir, 1, &toLight.x);
        glUniform3f(p.lightColor, s.lightColor.r * s.lightIntensity, s.lightColor.g * s.lightIntensity,
                    s.lightColor.b * s.lightIntensity);
        glUniform3f(p.ambient, s.ambientLight.r, s.ambientLight.g, s.ambientLight.b);
        glUniform3fv(p.cameraPos, 1, &camera.x);
        const Vector2 term = FogTerm(s);
        glUniform2f(p.fogTerm, term.x, term.y);
        glUniform3f(p.fogColor, s.fogColor.r, s.fogColor.g, s.fogColor.b);
        glUniform4fv(p.clip, 1, &clipPlane.x);
    }

    // Binds `vao` and hands `data` to its vertex buffer for this frame's
    // draws. The buffer is orphaned at `capacity` (grown to twice what it was
    // when the data outgrows it), so the driver never waits on the last
    // frame's draws and the size settles after the first busy frames.
    template <class T>
    static void Stream(GLuint vao, GLuint vbo, GLsizeiptr& capacity, const std::vector<T>& data) {
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(data.size() * sizeof(T));
        if (bytes > capacity) capacity = std::max(bytes, 2 * capacity);
        glBufferData(GL_ARRAY_BUFFER, capacity, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
    }
    void AddUiQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, const Color& c) {
        // Two triangles; v runs down the texture, y up the screen.
        const UiVertex a{x0, y0, u0, v1, c.r, c.g, c.b, c.a}, b{x1, y0, u1, v1, c.r, c.g, c.b, c.a},
            cc{x1, y1, u1, v0, c.r, c.g, c.b, c.a}, d{x0, y1, u0, v0, c.r, c.g, c.b, c.a};
        uiData.insert(uiData.end(), {a, b, cc, a, cc, d});
    }
};

GlRenderer::GlRenderer() : m_Impl(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

bool GlRenderer::IsReady() const { return m_Impl->ready; }
const Font* GlRenderer::font() const { return m_Impl->font.get(); }

bool GlRenderer::Init() {
    Impl& g = *m_Impl;
    if (g.ready) return true;
    if (epoxy_gl_version() < 33) {
        Log::Error("renderer: OpenGL 3.3 is needed, the context offers " + std::to_string(epoxy_gl_version() / 10) +
                   "." + std::to_string(epoxy_gl_version() % 10));
        return false;
    }
    // The fog-less and linear programs are the common ones: build them now,
    // so a driver that cannot compile them fails here and not mid-game.
    for (int pixel = 0; pixel < kPixelKinds; ++pixel)
        if (!g.MeshProgramFor(pixel, 0)) return false;
    if (!g.BillboardProgramFor(0)) return false;
    g.uiProgram = glsl::LinkUiProgram();
    if (!g.uiProgram) return false;
    g.uScreen = glGetUniformLocation(g.uiProgram, "u_Screen");
    g.uTex = glGetUniformLocation(g.uiProgram, "u_Tex");
    g.uAlphaOnly = glGetUniformLocation(g.uiProgram, "u_AlphaOnly");

    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &g.maxInstanceTexels);
    glGenBuffers(1, &g.instanceVbo);
    glGenTextures(1, &g.instanceTex);
    // Meshes drawn instanced have no copy numbers: the attribute is its constant.
    glVertexAttrib1f(3, 0);

    // Billboards: a quad of their own (not the mesh cache's, which frees
    // what goes unused) and one position, size and colour per particle.
    const std::shared_ptr<Mesh> quad = Mesh::Primitive("Quad");
    g.quadIndexCount = static_cast<GLsizei>(quad->indices().size());
    glGenVertexArrays(1, &g.billboardVao);
    GLuint bufs[3];
    glGenBuffers(3, bufs);
    g.billboardVbo = bufs[0];
    g.quadVbo = bufs[1];
    g.quadIbo = bufs[2];
    glBindVertexArray(g.billboardVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.quadVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quad->vertices().size() * sizeof(MeshVertex)),
                 quad->vertices().data(), GL_STATIC_DRAW);
    Impl::PointMeshAttributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.quadIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quad->indices().size() * sizeof(uint32_t)),
                 quad->indices().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, g.billboardVbo);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<const void*>(0));
    glVertexAttribDivisor(3, 1);
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<const void*>(4 * sizeof(float)));
    glVertexAttribDivisor(4, 1);
    glBindVertexArray(0);

    glGenVertexArrays(1, &g.uiVao);
    glGenBuffers(1, &g.uiVbo);
    glBindVertexArray(g.uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.uiVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(4 * sizeof(float)));
    glBindVertexArray(0);

    const uint8_t white[4] = {255, 255, 255, 255};
    g.whiteTex = Impl::MakeTexture(1, 1, white, false, false);

    g.font = Font::LoadDefault();
    if (g.font)
        g.fontTex = Impl::MakeTexture(g.font->atlasWidth(), g.font->atlasHeight(), g.font->atlas().data(), true, false);
    else
        Log::Error(std::string("renderer: no font at ") + Font::DefaultPath() + " (package fonts-dejavu-core); text is not drawn");
    g.ready = true;
    return true;
}

void GlRenderer::Clear(const RenderSettings& settings, int32_t width, int32_t height) {
    glViewport(0, 0, width, height);
    const Color c = settings.ClearColor();
    glClearColor(c.r, c.g, c.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_Stats = RenderStats{};
}

void GlRenderer::Draw(const DrawList& list, const RenderSettings& settings, int32_t width, int32_t height) {
    Impl& g = *m_Impl;
    RenderStats stats;
    glViewport(0, 0, width, height);
    Color c = list.clearColor();
    if (g.ready) g.FindGround(list, settings, c);
    glClearColor(c.r, c.g, c.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The raster threads clear the frame while this thread uploads and sorts
    // the draw list (a clear is a pass over every tile's memory).
    glFlush();
    if (!g.ready) {
        m_Stats = stats;
        return;
    }
    ++g.frame;
    Impl::Frame f{list, settings, list.camera(), FogCurve(settings), stats};
    if (f.cam.valid && (!list.batches().empty() || !list.shadows().empty())) g.DrawScene(f);
    if (f.cam.valid && !list.billboards().empty()) g.DrawBillboards(f);
    glDisable(GL_CLIP_DISTANCE0);
    if (!list.ui().empty()) g.DrawUi(list, width, height, stats);
    glBindVertexArray(0);
    stats.culled = list.Estimate().culled;
    if (g.frame % 120 == 0) g.Evict();
    m_Stats = stats;
}

void GlRenderer::Impl::FindGround(const DrawList& list, const RenderSettings& settings, Color& clearColour) {
    ground = -1;
    clipPlane = Vector4(0, 0, 0, 1);  // clips nothing
    const CameraView& cam = list.camera();
    if (!cam.valid) return;
    // Only with no fog, or a linear fog whose near part is none: under the
    // exponential curves every pixel of the ground has some fog.
    if (settings.fog && settings.fogMode != FogMode::Linear) return;
    const std::array<Vector3, 8> frustum = FrustumCorners(cam.projection * cam.view);
    const std::vector<DrawBatch>& batches = list.batches();
    for (size_t i = 0; i < batches.size(); ++i) {
        const DrawBatch& b = batches[i];
        const Material& mat = *b.material;
        if (b.instanceCount != 1 || b.mesh->vertices().size() > 64 || b.mesh->boundsMin().y != b.mesh->boundsMax().y ||
            mat.mainTexture() || !(mat.color().a >= 1))
            continue;
        GpuMesh& gm = MeshFor(*b.mesh, true);
        if (!gm.welded || !IsBox(b, gm)) continue;
        const std::optional<float> top = LevelPlaneTop(gm.box, list.instances()[b.firstInstance], groundQuad);
        if (!top || !(cam.position.y > *top) || !CoversView(groundQuad, *top, frustum)) continue;
        // Drawn alone: cut with other boxes of its material, its part
        // without fog would be theirs too.
        bool alone = true;
        for (size_t k = 0; k < batches.size() && alone; ++k) alone = k == i || batches[k].material != b.material;
        if (!alone) continue;
        ground = static_cast<int64_t>(i);
        clipPlane = Vector4(0, 1, 0, -*top);
        clearColour = UpFacingColour(mat, settings);
        return;
    }
}

// The meshes, then the blob shadows over them.
void GlRenderer::Impl::DrawScene(Frame& f) {
    const DrawList& list = f.list;
    const RenderSettings& settings = f.settings;
    const CameraView& cam = f.cam;
    f.viewProj = cam.projection * cam.view;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // The view may mirror (our world's z forward becomes GL's -z): the
    // winding seen on screen flips with it.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(glm::determinant(glm::mat3(cam.view)) < 0 ? GL_CW : GL_CCW);
    glActiveTexture(GL_TEXTURE0);
    if (ground >= 0) glEnable(GL_CLIP_DISTANCE0);

    shadowData.clear();
    for (const BlobShadow& s : list.shadows()) {
        Matrix4 m = glm::translate(Matrix4(1.0f), s.position + Vector3(0, 0.02f * s.radius, 0));
        shadowData.push_back(glm::scale(m, Vector3(2 * s.radius, 1, 2 * s.radius)));
    }
    f.uploaded = UploadInstances(list.instances(), shadowData);

    // Fog terms within this distance error can come from the vertices.
    const Vector2 fogTerm = FogTerm(settings);
    const float fogSlope = std::abs(fogTerm.x);
    f.allowed = fogSlope > 0 ? kVertexFogError / fogSlope : std::numeric_limits<float>::infinity();

    // What lies wholly nearer than this has no fog.
    f.clear = settings.fog && settings.fogMode == FogMode::Linear ? settings.fogStartDistance
                                                                  : -std::numeric_limits<float>::infinity();
    OrderBatches(f);
    DrawOpaque(f);
    DrawShadows(f);
}

void GlRenderer::Impl::OrderBatches(const Frame& f) {
    const DrawList& list = f.list;
    const CameraView& cam = f.cam;
    const float allowed = f.allowed;
    // Near things first, so the depth test throws away the pixels of what
    // they hide before they are shaded (the water and the track cover most
    // of the screen behind the crowd). A batch's key is the far edge of its
    // nearest instance, which puts a huge plane after what stands on it.
    // Batches of many vertices (the crowd's parts) come after all the
    // others, in runs of about kFlushVertices vertices each after a flush:
    // llvmpipe shades vertices and sets up triangles on this thread inside
    // the draw call, and only starts filling pixels on its raster threads
    // when the frame is flushed, so the rest of the frame is handed over
    // first and filled while the crowd's vertices are worked out, and each
    // run of the crowd while the next is. The depth test still settles
    // what hides what across the flushes; only the pixels of the ground
    // under the crowd (a few percent of the screen) are now shaded before
    // the crowd covers them.
    order.clear();
    instanceFar.assign(list.instances().size(), 0);
    for (uint32_t i = 0; i < list.batches().size(); ++i) {
        const DrawBatch& b = list.batches()[i];
        const float radius = b.mesh->boundingRadius();
        const Vector3 middle = 0.5f * (b.mesh->boundsMin() + b.mesh->boundsMax()),
                      half = 0.5f * (b.mesh->boundsMax() - b.mesh->boundsMin());
        float key = std::numeric_limits<float>::max(), error = 0;
        for (uint32_t k = 0; k < b.instanceCount; ++k) {
            const Matrix4& m = list.instances()[b.firstInstance + k];
            const Vector3 axes(glm::length(Vector3(m[0])), glm::length(Vector3(m[1])), glm::length(Vector3(m[2])));
            key =
                std::min(key, glm::distance(Vector3(m[3]), cam.position) + radius * std::max({axes.x, axes.y, axes.z}));
            // The instance lies within this ball around its bounds' middle.
            const Vector3 centre(m * Vector4(middle, 1));
            const float d = glm::distance(centre, cam.position), r = glm::dot(axes, half);
            error = std::max(error, VertexFogError(d, r));
            instanceFar[b.firstInstance + k] = d + r;
        }
        const bool heavy = b.mesh->vertices().size() * b.instanceCount > kFlushVertices;
        order.push_back({heavy, key, i, error <= allowed});
    }
    std::sort(order.begin(), order.end());
}

void GlRenderer::Impl::DrawOpaque(Frame& f) {
    const DrawList& list = f.list;
    const RenderSettings& settings = f.settings;
    const CameraView& cam = f.cam;
    const Matrix4& viewProj = f.viewProj;
    const size_t uploaded = f.uploaded;
    const float clear = f.clear;
    const int curve = f.curve;
    RenderStats& stats = f.stats;
    const std::array<Vector3, 8> frustum = FrustumCorners(viewProj);
    const auto uploadedOf = [&](const DrawBatch& b) {
        return static_cast<uint32_t>(
            std::min<size_t>(b.instanceCount, uploaded > b.firstInstance ? uploaded - b.firstInstance : 0));
    };
    // Big flat-faced boxes whose fog would be worked out per pixel are cut
    // per instance anyway, so the batches of such meshes in one material
    // (a slab and the same slab drawn without its ends) are cut together
    // and drawn in the same calls: which faces a slab has is no reason
    // for a call of its own. `family[i]` is the first batch in drawing
    // order of batch i's material among them, or -1.
    family.assign(order.size(), -1);
    if (settings.fog && settings.fogMode == FogMode::Linear) {
        for (size_t i = 0; i < order.size(); ++i) {
            const Ordered& o = order[i];
            const DrawBatch& b = list.batches()[o.batch];
            if (o.vertexFog || o.heavy || b.material->mainTexture() || uploadedOf(b) == 0) continue;
            GpuMesh& gm = MeshFor(*b.mesh, true);
            if (!gm.welded || !IsBox(b, gm)) continue;
            family[i] = static_cast<int32_t>(i);
            for (size_t j = 0; j < i; ++j)
                if (family[j] == static_cast<int32_t>(j) && list.batches()[order[j].batch].material == b.material) {
                    family[i] = static_cast<int32_t>(j);
                    break;
                }
        }
    }
    // 1: drawn with the first batch of its family; 0: not (yet), each
    // batch then drawn on its own.
    familyDrawn.assign(order.size(), 0);
    const MeshProgram* current = nullptr;
    for (size_t i = 0; i < order.size(); ++i) {
        const Ordered& o = order[i];
        const DrawBatch& b = list.batches()[o.batch];
        const uint32_t count = uploadedOf(b);
        const int32_t leader = family[i];
        if (leader >= 0 && leader != static_cast<int32_t>(i) && familyDrawn[static_cast<size_t>(leader)]) continue;
        // The ground is the clear colour where it has no fog: all of it
        // with no fog at all, else the part its cut finds without fog.
        const bool isGround = static_cast<int64_t>(o.batch) == ground;
        if (isGround && !settings.fog) continue;
        const Material& mat = *b.material;
        const std::string& shader = mat.shader();
        const bool unlit = shader == "Unlit";
        if (!unlit && shader != "Standard" && warnedShaders.insert(mat.id()).second)
            Log::Warning("renderer: material '" + mat.name() + "' names an unknown shader '" + shader +
                         "'; drawn as Standard");
        GpuMesh* gm = mat.mainTexture() ? nullptr : &MeshFor(*b.mesh, true);
        if (gm && !gm->welded) gm = nullptr;
        // A big flat-faced batch whose fog would be worked out per pixel
        // is drawn without fog where there is none; with the other
        // batches of its family, when it leads one.
        bool isCut = false;
        uint32_t base = b.firstInstance, instances = count;
        if (leader == static_cast<int32_t>(i)) {
            members.clear();
            for (size_t j = i; j < order.size(); ++j) {
                if (family[j] != leader) continue;
                const DrawBatch& m = list.batches()[order[j].batch];
                members.push_back({&m, &MeshFor(*m.mesh, true), uploadedOf(m)});
                base = std::min(base, m.firstInstance);
            }
            if (members.size() > 1) {
                isCut = CutForFog(members.data(), members.size(), base, list, cam.position, frustum, settings);
                if (isCut) {
                    familyDrawn[i] = 1;
                    instances = 0;
                    for (const CutMember& m : members) instances += m.count;
                } else {
                    base = b.firstInstance;
                }
            }
        }
        if (!isCut && !o.vertexFog && !o.heavy && gm && count > 0) {
            const CutMember self{&b, gm, count};
            isCut = CutForFog(&self, 1, b.firstInstance, list, cam.position, frustum, settings) && !cut.none.empty();
        }
        const Color col = mat.color();
        // Sets a program up for this batch; false when there is none.
        auto use = [&](const MeshProgram* p) {
            if (!p) return false;
            if (p != current) {
                SetScene(*p, viewProj, cam.position, settings);
                current = p;
            }
            glUniform4f(p->color, col.r, col.g, col.b, col.a);
            glUniform1i(p->lit, unlit ? 0 : 1);
            return true;
        };
        int64_t triangles = 0;
        int32_t calls = 1;
        // Everything but the ground itself is clipped below it.
        if (ground >= 0) (isGround ? glDisable : glEnable)(GL_CLIP_DISTANCE0);
        if (isCut) {
            // A call for where the fog is none, and one for the rest, with
            // the fog worked out per pixel.
            UploadCut();
            calls = 0;
            for (const bool rest : {false, true}) {
                if (rest ? cut.whole.empty() && cut.rest.empty() : cut.none.empty()) continue;
                if (isGround && !rest) continue;
                if (!use(MeshProgramFor(kFlat, curve, false, !rest))) continue;
                triangles += DrawCutPart(*current, base, rest);
                ++calls;
            }
        } else {
            const int kind = mat.mainTexture() ? kTextured : gm ? kFlat : kPlain;
            const MeshProgram* fogged = MeshProgramFor(kind, curve, o.vertexFog);
            if (!fogged) continue;
            if (mat.mainTexture()) glBindTexture(GL_TEXTURE_2D, TextureFor(mat.mainTexture()));
            // Each run (the whole batch when it is not heavy) without fog
            // when all of it is nearer than the fog's start.
            const auto pick = [&](uint32_t first, uint32_t n) -> const MeshProgram& {
                float far = 0;
                for (uint32_t k = 0; k < n; ++k) far = std::max(far, instanceFar[first + k]);
                const MeshProgram* none = far <= clear ? MeshProgramFor(kind, curve, false, true) : nullptr;
                use(none ? none : fogged);
                return *current;
            };
            triangles = DrawInstances(*b.mesh, gm ? *gm : MeshFor(*b.mesh), b.firstInstance, count, o.heavy, pick);
        }
        if (triangles == 0) continue;
        stats.drawCalls += calls;
        stats.triangles += triangles;
        stats.instances += static_cast<int32_t>(instances);
    }
    if (ground >= 0) glEnable(GL_CLIP_DISTANCE0);
    stats.batches = static_cast<int32_t>(list.batches().size());
}

void GlRenderer::Impl::DrawShadows(Frame& f) {
    const DrawList& list = f.list;
    const RenderSettings& settings = f.settings;
    const CameraView& cam = f.cam;
    const size_t uploaded = f.uploaded;
    const float allowed = f.allowed, clear = f.clear;
    const int curve = f.curve;
    const Matrix4& viewProj = f.viewProj;
    RenderStats& stats = f.stats;
    const uint32_t firstShadow = static_cast<uint32_t>(list.instances().size());
    const uint32_t shadows = static_cast<uint32_t>(uploaded > firstShadow ? uploaded - firstShadow : 0);
    float shadowError = 0, shadowFar = 0;
    for (uint32_t k = 0; k < shadows; ++k) {
        const BlobShadow& s = list.shadows()[k];
        const Vector3 centre = s.position + Vector3(0, 0.02f * s.radius, 0);  // as placed above
        const float d = glm::distance(centre, cam.position);
        shadowError = std::max(shadowError, VertexFogError(d, s.radius));
        shadowFar = std::max(shadowFar, d + s.radius);
    }
    const MeshProgram* p = shadows ? MeshProgramFor(kBlob, curve, shadowError <= allowed, shadowFar <= clear) : nullptr;
    if (p) {
        SetScene(*p, viewProj, cam.position, settings);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-2, -2);
        glUniform4f(p->color, 0, 0, 0, settings.shadowStrength);
        glUniform1i(p->lit, 0);
        const int64_t triangles = DrawInstances(BlobShadowMesh(), MeshFor(BlobShadowMesh()), firstShadow, shadows,
                                                false, [p](uint32_t, uint32_t) -> const MeshProgram& { return *p; });
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDepthMask(GL_TRUE);
        if (triangles > 0) {
            ++stats.drawCalls;
            stats.triangles += triangles;
            stats.shadows = static_cast<int32_t>(shadows);
        }
    }
}

// Particles, as camera-facing discs.
void GlRenderer::Impl::DrawBillboards(Frame& f) {
    const DrawList& list = f.list;
    const RenderSettings& settings = f.settings;
    const CameraView& cam = f.cam;
    RenderStats& stats = f.stats;
    const BillboardProgram* bp = BillboardProgramFor(f.curve);
    if (!bp) return;
    billboardData.clear();
    for (const Billboard& b : list.billboards())
        billboardData.insert(billboardData.end(), {b.position.x, b.position.y, b.position.z, b.size, b.color.r,
                                                   b.color.g, b.color.b, b.color.a});
    Stream(billboardVao, billboardVbo, billboardCapacity, billboardData);
    glUseProgram(bp->id);
    glUniformMatrix4fv(bp->view, 1, GL_FALSE, &cam.view[0][0]);
    glUniformMatrix4fv(bp->proj, 1, GL_FALSE, &cam.projection[0][0]);
    const Vector2 term = FogTerm(settings);
    glUniform2f(bp->fogTerm, term.x, term.y);
    glUniform3f(bp->fogColor, settings.fogColor.r, settings.fogColor.g, settings.fogColor.b);
    // A plane turns into the eye's space by the inverse transpose of the view.
    const Vector4 clipEye = glm::transpose(glm::inverse(cam.view)) * clipPlane;
    glUniform4fv(bp->clipEye, 1, &clipEye.x);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawElementsInstanced(GL_TRIANGLES, quadIndexCount, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(list.billboards().size()));
    glDepthMask(GL_TRUE);
    ++stats.drawCalls;
    stats.triangles += 2 * static_cast<int64_t>(list.billboards().size());
    stats.billboards = static_cast<int32_t>(list.billboards().size());
}

// The interface's items, in runs of one texture.
void GlRenderer::Impl::DrawUi(const DrawList& list, int32_t width, int32_t height, RenderStats& stats) {
    uiData.clear();
    uiRuns.clear();
    const Font* face = font.get();
    const float wu = face ? face->whiteU() : 0.5f, wv = face ? face->whiteV() : 0.5f;
    for (const UiItem& u : list.ui()) {
        GLuint tex = fontTex ? fontTex : whiteTex;
        bool alphaOnly = fontTex != 0;
        if (u.kind == UiKind::Image && u.texture) {
            tex = TextureFor(u.texture);
            alphaOnly = false;
        }
        const GLint before = static_cast<GLint>(uiData.size());
        if (u.kind == UiKind::Text) {
            if (!face) continue;
            glyphs.clear();
            const float w = face->Layout(u.text, u.fontSize, glyphs);
            const float asc = face->Ascent(u.fontSize), desc = face->Descent(u.fontSize);
            const float x = u.align == TextAlign::Left    ? u.x
                            : u.align == TextAlign::Right ? u.x + u.width - w
                                                          : u.x + (u.width - w) * 0.5f;
            const float base = u.valign == TextVAlign::Top      ? u.y + u.height - asc
                               : u.valign == TextVAlign::Bottom ? u.y + desc
                                                                : u.y + u.height * 0.5f - (asc - desc) * 0.5f;
            for (const GlyphQuad& q : glyphs)
                AddUiQuad(x + q.x0, base + q.y0, x + q.x1, base + q.y1, q.u0, q.v0, q.u1, q.v1, u.color);
        } else if (u.kind == UiKind::Image && u.texture) {
            AddUiQuad(u.x, u.y, u.x + u.width, u.y + u.height, 0, 0, 1, 1, u.color);
        } else {
            AddUiQuad(u.x, u.y, u.x + u.width, u.y + u.height, wu, wv, wu, wv, u.color);
        }
        const GLsizei added = static_cast<GLsizei>(uiData.size()) - before;
        if (added == 0) continue;
        if (!uiRuns.empty() && uiRuns.back().tex == tex && uiRuns.back().alphaOnly == alphaOnly)
            uiRuns.back().count += added;
        else
            uiRuns.push_back({tex, alphaOnly, before, added});
    }
    Stream(uiVao, uiVbo, uiCapacity, uiData);
    glUseProgram(uiProgram);
    glUniform2f(uScreen, static_cast<float>(width), static_cast<float>(height));
    glUniform1i(uTex, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    for (const UiRun& r : uiRuns) {
        glBindTexture(GL_TEXTURE_2D, r.tex);
        glUniform1i(uAlphaOnly, r.alphaOnly ? 1 : 0);
        glDrawArrays(GL_TRIANGLES, r.first, r.count);
        ++stats.drawCalls;
        stats.triangles += r.count / 3;
    }
    stats.uiItems = static_cast<int32_t>(list.ui().size());
}

bool GlRenderer::ReadPixels(int32_t width, int32_t height, std::vector<uint8_t>& rgba) const {
    if (width <= 0 || height <= 0) return false;
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> raw(row * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    if (glGetError() != GL_NO_ERROR) {
        Log::Error("renderer: the frame cannot be read back");
        return false;
    }
    rgba.resize(raw.size());
    // GL rows start at the bottom; pictures start at the top.
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(&raw[static_cast<size_t>(height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return true;
}

bool WritePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        Log::Error("screenshot '" + path + "': no picture to write");
        return false;
    }
    // Encoded in memory and written here, where every write is checked: stb's
    // own file writer does not look at what fwrite and fclose say, so a full
    // disk left a cut-off file that counted as written. A file not written
    // whole is removed.
    std::vector<unsigned char> png;
    const auto append = [](void* to, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(to);
        const auto* bytes = static_cast<const unsigned char*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4) || png.empty()) {
        Log::Error("screenshot '" + path + "' cannot be encoded");
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        Log::Error("screenshot '" + path + "' cannot be written: " + std::strerror(errno));
        if (f) std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace eng
