#include "GlRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include "Font.h"
#include "Material.h"
#include "Mesh.h"
#include "Texture.h"
#include "platform/core/Log.h"

namespace eng {
namespace {

// ---------------------------------------------------------------- shaders

// Light is worked out per vertex: the shapes are low-poly with flat faces,
// where per-pixel lighting looks the same, and a software rasteriser (Mesa's
// llvmpipe under Xvfb) then spends less per pixel. Fog stays per pixel: the
// water and the track are a few huge triangles whose corners are all far.
const char* kMeshVS = R"(#version 330 core
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_Uv;
layout(location = 3) in mat4 a_Model;
uniform mat4 u_ViewProj;
uniform int u_Lit;
uniform vec3 u_LightDir;    // towards the light
uniform vec3 u_LightColor;  // times intensity
uniform vec3 u_Ambient;
out vec2 v_Uv;
out vec3 v_Light;
out vec3 v_World;
void main() {
    vec4 w = a_Model * vec4(a_Position, 1.0);
    v_Uv = a_Uv;
    if (u_Lit == 1) {
        vec3 n = normalize(mat3(a_Model) * a_Normal);
        v_Light = u_Ambient + u_LightColor * max(dot(n, u_LightDir), 0.0);
    } else {
        v_Light = vec3(1.0);
    }
    v_World = w.xyz;
    gl_Position = u_ViewProj * w;
}
)";

const char* kFogGLSL = R"(
uniform vec3 u_CameraPos;
uniform vec3 u_FogColor;
uniform int u_FogMode;      // 0 off, 1 linear, 2 exp, 3 exp2
uniform vec3 u_FogParams;   // start, end, density
float FogFactor(vec3 world) {
    if (u_FogMode == 0) return 1.0;
    float d = length(world - u_CameraPos);
    if (u_FogMode == 1) return clamp((u_FogParams.y - d) / max(u_FogParams.y - u_FogParams.x, 1e-4), 0.0, 1.0);
    if (u_FogMode == 2) return exp(-u_FogParams.z * d);
    float e = u_FogParams.z * d;
    return exp(-e * e);
}
vec3 ApplyFog(vec3 c, vec3 world) { return mix(u_FogColor, c, FogFactor(world)); }
)";

const char* kMeshFS = R"(
in vec2 v_Uv;
in vec3 v_Light;
in vec3 v_World;
uniform vec4 u_Color;
uniform sampler2D u_Tex;
uniform int u_Textured;     // most materials have no texture: skip the sampling
uniform int u_Blob;         // blob shadows: full in the middle, fading to nothing at the rim
out vec4 o_Color;
void main() {
    vec4 c = u_Color;
    if (u_Textured == 1) c *= texture(u_Tex, v_Uv);
    if (u_Blob == 1) c.a *= clamp(2.0 - 4.0 * length(v_Uv - vec2(0.5)), 0.0, 1.0);
    o_Color = vec4(ApplyFog(c.rgb * v_Light, v_World), c.a);
}
)";

const char* kBillboardVS = R"(#version 330 core
layout(location = 0) in vec3 a_Position;
layout(location = 2) in vec2 a_Uv;
layout(location = 3) in vec4 a_PosSize;
layout(location = 4) in vec4 a_Color;
uniform mat4 u_View;
uniform mat4 u_Proj;
out vec2 v_Uv;
out vec4 v_Color;
out vec3 v_World;
void main() {
    vec4 eye = u_View * vec4(a_PosSize.xyz, 1.0);
    eye.xy += a_Position.xy * a_PosSize.w;
    v_Uv = a_Uv;
    v_Color = a_Color;
    v_World = a_PosSize.xyz;
    gl_Position = u_Proj * eye;
}
)";

const char* kBillboardFS = R"(
in vec2 v_Uv;
in vec4 v_Color;
in vec3 v_World;
out vec4 o_Color;
void main() {
    float r = length(v_Uv - vec2(0.5));
    float a = v_Color.a * (1.0 - smoothstep(0.3, 0.5, r));
    if (a <= 0.003) discard;
    o_Color = vec4(ApplyFog(v_Color.rgb, v_World), a);
}
)";

const char* kUiVS = R"(#version 330 core
layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_Uv;
layout(location = 2) in vec4 a_Color;
uniform vec2 u_Screen;
out vec2 v_Uv;
out vec4 v_Color;
void main() {
    v_Uv = a_Uv;
    v_Color = a_Color;
    gl_Position = vec4(a_Position / u_Screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kUiFS = R"(#version 330 core
in vec2 v_Uv;
in vec4 v_Color;
uniform sampler2D u_Tex;
uniform int u_AlphaOnly;
out vec4 o_Color;
void main() {
    vec4 t = texture(u_Tex, v_Uv);
    o_Color = u_AlphaOnly == 1 ? vec4(v_Color.rgb, v_Color.a * t.r) : v_Color * t;
}
)";

GLuint Compile(GLenum type, const std::string& src, const char* what) {
    GLuint s = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log::Error(std::string("renderer: the ") + what + " shader does not compile: " + log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint Link(const std::string& vs, const std::string& fs, const char* what) {
    GLuint v = Compile(GL_VERTEX_SHADER, vs, what);
    GLuint f = Compile(GL_FRAGMENT_SHADER, fs, what);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        Log::Error(std::string("renderer: the ") + what + " shader does not link: " + log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint32_t version = 0;
    GLsizei indexCount = 0;
    uint64_t lastUsed = 0;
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

}  // namespace

struct GlRenderer::Impl {
    bool ready = false;
    GLuint meshProgram = 0, billboardProgram = 0, uiProgram = 0;
    GLuint instanceVbo = 0;
    GLsizeiptr instanceCapacity = 0;
    GLuint billboardVbo = 0;
    GLsizeiptr billboardCapacity = 0;
    GLuint uiVao = 0, uiVbo = 0;
    GLsizeiptr uiCapacity = 0;
    GLuint whiteTex = 0, fontTex = 0;
    std::unique_ptr<Font> font;
    std::unordered_map<uint64_t, GpuMesh> meshes;
    std::unordered_map<uint64_t, GpuTexture> textures;
    std::unordered_set<uint64_t> warnedShaders;
    std::shared_ptr<Mesh> quad;
    uint64_t frame = 0;
    std::vector<float> billboardData;
    std::vector<Matrix4> shadowData;
    std::vector<UiVertex> uiData;
    std::vector<GlyphQuad> glyphs;
    std::vector<std::pair<float, uint32_t>> order;  // (key, batch) of the frame's opaque batches
    struct UiRun {
        GLuint tex;
        bool alphaOnly;
        GLint first;
        GLsizei count;
    };
    std::vector<UiRun> uiRuns;

    // Uniform locations.
    GLint mTextured = -1, mBlob = -1;
    GLint mViewProj = -1, mColor = -1, mTex = -1, mLit = -1, mLightDir = -1, mLightColor = -1, mAmbient = -1,
          mCameraPos = -1, mFogColor = -1, mFogMode = -1, mFogParams = -1;
    GLint bView = -1, bProj = -1, bCameraPos = -1, bFogColor = -1, bFogMode = -1, bFogParams = -1;
    GLint uScreen = -1, uTex = -1, uAlphaOnly = -1;

    ~Impl() {
        // The context may already be gone when the renderer dies after the
        // window; GL calls are only made while one is current.
        if (!ready) return;
        for (auto& [id, m] : meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        for (auto& [id, t] : textures) glDeleteTextures(1, &t.tex);
        GLuint texs[] = {whiteTex, fontTex};
        glDeleteTextures(2, texs);
        GLuint bufs[] = {instanceVbo, billboardVbo, uiVbo};
        glDeleteBuffers(3, bufs);
        glDeleteVertexArrays(1, &uiVao);
        glDeleteProgram(meshProgram);
        glDeleteProgram(billboardProgram);
        glDeleteProgram(uiProgram);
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

    // Instance attributes 3..6 (a mat4) read the shared instance buffer from `firstInstance`.
    void PointInstances(uint32_t firstInstance) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        const size_t base = static_cast<size_t>(firstInstance) * sizeof(Matrix4);
        for (GLuint c = 0; c < 4; ++c)
            glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Matrix4),
                                  reinterpret_cast<const void*>(base + c * sizeof(Vector4)));
    }

    GpuMesh& MeshFor(const Mesh& m) {
        GpuMesh& g = meshes[m.id()];
        g.lastUsed = frame;
        if (g.vao == 0) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                                  reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                                  reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                                  reinterpret_cast<const void*>(offsetof(MeshVertex, uv)));
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
            for (GLuint c = 0; c < 4; ++c) {
                glEnableVertexAttribArray(3 + c);
                glVertexAttribDivisor(3 + c, 1);
            }
            PointInstances(0);
            glBindVertexArray(0);
        }
        if (g.version != m.version()) {
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vertices().size() * sizeof(MeshVertex)),
                         m.vertices().data(), GL_STATIC_DRAW);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices().size() * sizeof(uint32_t)),
                         m.indices().data(), GL_STATIC_DRAW);
            glBindVertexArray(0);
            g.version = m.version();
            g.indexCount = static_cast<GLsizei>(m.indices().size());
        }
        return g;
    }

    void UploadInstances(const void* data, size_t bytes) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        if (static_cast<GLsizeiptr>(bytes) > instanceCapacity) {
            instanceCapacity = static_cast<GLsizeiptr>(std::max<size_t>(bytes, 2 * static_cast<size_t>(instanceCapacity)));
            glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);
        } else {
            // Orphan the old storage so the driver need not wait for last frame's draws.
            glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);
        }
        if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    }

    void Evict() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (frame - it->second.lastUsed > kEvictAfterFrames) {
                glDeleteVertexArrays(1, &it->second.vao);
                glDeleteBuffers(1, &it->second.vbo);
                glDeleteBuffers(1, &it->second.ibo);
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

    void SetFog(GLint cam, GLint col, GLint mode, GLint params, const DrawList& list, const RenderSettings& s) {
        glUniform3fv(cam, 1, &list.camera().position.x);
        glUniform3f(col, s.fogColor.r, s.fogColor.g, s.fogColor.b);
        glUniform1i(mode, s.fog ? static_cast<int>(s.fogMode) : 0);
        glUniform3f(params, s.fogStartDistance, s.fogEndDistance, s.fogDensity);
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
    const std::string fsHead = "#version 330 core\n";
    g.meshProgram = Link(kMeshVS, fsHead + kFogGLSL + kMeshFS, "mesh");
    g.billboardProgram = Link(kBillboardVS, fsHead + kFogGLSL + kBillboardFS, "billboard");
    g.uiProgram = Link(kUiVS, kUiFS, "interface");
    if (!g.meshProgram || !g.billboardProgram || !g.uiProgram) return false;

    auto loc = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
    g.mViewProj = loc(g.meshProgram, "u_ViewProj");
    g.mColor = loc(g.meshProgram, "u_Color");
    g.mTex = loc(g.meshProgram, "u_Tex");
    g.mLit = loc(g.meshProgram, "u_Lit");
    g.mTextured = loc(g.meshProgram, "u_Textured");
    g.mBlob = loc(g.meshProgram, "u_Blob");
    g.mLightDir = loc(g.meshProgram, "u_LightDir");
    g.mLightColor = loc(g.meshProgram, "u_LightColor");
    g.mAmbient = loc(g.meshProgram, "u_Ambient");
    g.mCameraPos = loc(g.meshProgram, "u_CameraPos");
    g.mFogColor = loc(g.meshProgram, "u_FogColor");
    g.mFogMode = loc(g.meshProgram, "u_FogMode");
    g.mFogParams = loc(g.meshProgram, "u_FogParams");
    g.bView = loc(g.billboardProgram, "u_View");
    g.bProj = loc(g.billboardProgram, "u_Proj");
    g.bCameraPos = loc(g.billboardProgram, "u_CameraPos");
    g.bFogColor = loc(g.billboardProgram, "u_FogColor");
    g.bFogMode = loc(g.billboardProgram, "u_FogMode");
    g.bFogParams = loc(g.billboardProgram, "u_FogParams");
    g.uScreen = loc(g.uiProgram, "u_Screen");
    g.uTex = loc(g.uiProgram, "u_Tex");
    g.uAlphaOnly = loc(g.uiProgram, "u_AlphaOnly");

    glGenBuffers(1, &g.instanceVbo);
    glGenBuffers(1, &g.billboardVbo);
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
    g.quad = Mesh::Primitive("Quad");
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
    const Color c = list.clearColor();
    glClearColor(c.r, c.g, c.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!g.ready) {
        m_Stats = stats;
        return;
    }
    ++g.frame;
    const CameraView& cam = list.camera();

    if (cam.valid && (!list.batches().empty() || !list.shadows().empty())) {
        const Matrix4 viewProj = cam.projection * cam.view;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        // The view may mirror (our world's z forward becomes GL's -z): the
        // winding seen on screen flips with it.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(glm::determinant(glm::mat3(cam.view)) < 0 ? GL_CW : GL_CCW);

        glUseProgram(g.meshProgram);
        glUniformMatrix4fv(g.mViewProj, 1, GL_FALSE, &viewProj[0][0]);
        glUniform1i(g.mTex, 0);
        const Vector3 toLight = -glm::normalize(settings.lightDirection);
        glUniform3fv(g.mLightDir, 1, &toLight.x);
        glUniform3f(g.mLightColor, settings.lightColor.r * settings.lightIntensity,
                    settings.lightColor.g * settings.lightIntensity, settings.lightColor.b * settings.lightIntensity);
        glUniform3f(g.mAmbient, settings.ambientLight.r, settings.ambientLight.g, settings.ambientLight.b);
        g.SetFog(g.mCameraPos, g.mFogColor, g.mFogMode, g.mFogParams, list, settings);
        glActiveTexture(GL_TEXTURE0);

        g.UploadInstances(list.instances().data(), list.instances().size() * sizeof(Matrix4));
        // Near things first, so the depth test throws away the pixels of what
        // they hide before they are shaded (the water and the track cover most
        // of the screen behind the crowd). A batch's key is the far edge of its
        // nearest instance, which puts a huge plane after what stands on it.
        g.order.clear();
        for (uint32_t i = 0; i < list.batches().size(); ++i) {
            const DrawBatch& b = list.batches()[i];
            const float radius = b.mesh->boundingRadius();
            float key = std::numeric_limits<float>::max();
            for (uint32_t k = 0; k < b.instanceCount; ++k) {
                const Matrix4& m = list.instances()[b.firstInstance + k];
                const float scale = std::max({glm::length(Vector3(m[0])), glm::length(Vector3(m[1])),
                                              glm::length(Vector3(m[2]))});
                key = std::min(key, glm::distance(Vector3(m[3]), cam.position) + radius * scale);
            }
            g.order.push_back({key, i});
        }
        std::sort(g.order.begin(), g.order.end());
        for (const auto& [key, index] : g.order) {
            const DrawBatch& b = list.batches()[index];
            GpuMesh& gm = g.MeshFor(*b.mesh);
            if (gm.indexCount == 0) continue;
            const Material& mat = *b.material;
            const std::string& shader = mat.shader();
            const bool unlit = shader == "Unlit";
            if (!unlit && shader != "Standard" && g.warnedShaders.insert(mat.id()).second)
                Log::Warning("renderer: material '" + mat.name() + "' names an unknown shader '" + shader +
                             "'; drawn as Standard");
            const Color col = mat.color();
            glUniform4f(g.mColor, col.r, col.g, col.b, col.a);
            glUniform1i(g.mLit, unlit ? 0 : 1);
            glUniform1i(g.mTextured, mat.mainTexture() ? 1 : 0);
            glBindTexture(GL_TEXTURE_2D, g.TextureFor(mat.mainTexture()));
            glBindVertexArray(gm.vao);
            g.PointInstances(b.firstInstance);
            glDrawElementsInstanced(GL_TRIANGLES, gm.indexCount, GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(b.instanceCount));
            ++stats.drawCalls;
            stats.triangles += static_cast<int64_t>(gm.indexCount / 3) * b.instanceCount;
            stats.instances += static_cast<int32_t>(b.instanceCount);
        }
        stats.batches = static_cast<int32_t>(list.batches().size());

        if (!list.shadows().empty()) {
            g.shadowData.clear();
            for (const BlobShadow& s : list.shadows()) {
                Matrix4 m = glm::translate(Matrix4(1.0f), s.position + Vector3(0, 0.02f * s.radius, 0));
                g.shadowData.push_back(glm::scale(m, Vector3(2 * s.radius, 1, 2 * s.radius)));
            }
            g.UploadInstances(g.shadowData.data(), g.shadowData.size() * sizeof(Matrix4));
            GpuMesh& gm = g.MeshFor(BlobShadowMesh());
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-2, -2);
            glUniform4f(g.mColor, 0, 0, 0, settings.shadowStrength);
            glUniform1i(g.mLit, 0);
            glUniform1i(g.mTextured, 0);
            glUniform1i(g.mBlob, 1);
            glBindVertexArray(gm.vao);
            g.PointInstances(0);
            glDrawElementsInstanced(GL_TRIANGLES, gm.indexCount, GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(g.shadowData.size()));
            glUniform1i(g.mBlob, 0);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_TRUE);
            ++stats.drawCalls;
            stats.triangles += static_cast<int64_t>(gm.indexCount / 3) * static_cast<int64_t>(g.shadowData.size());
            stats.shadows = static_cast<int32_t>(g.shadowData.size());
        }
    }

    if (cam.valid && !list.billboards().empty()) {
        g.billboardData.clear();
        for (const Billboard& b : list.billboards())
            g.billboardData.insert(g.billboardData.end(), {b.position.x, b.position.y, b.position.z, b.size,
                                                           b.color.r, b.color.g, b.color.b, b.color.a});
        GpuMesh& gm = g.MeshFor(*g.quad);
        glBindVertexArray(gm.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.billboardVbo);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(g.billboardData.size() * sizeof(float));
        if (bytes > g.billboardCapacity) g.billboardCapacity = std::max(bytes, 2 * g.billboardCapacity);
        glBufferData(GL_ARRAY_BUFFER, g.billboardCapacity, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, g.billboardData.data());
        // The quad's VAO reads the matrix attributes normally; for billboards
        // attributes 3 and 4 are position+size and colour instead.
        glDisableVertexAttribArray(5);
        glDisableVertexAttribArray(6);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<const void*>(0));
        glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<const void*>(4 * sizeof(float)));
        glUseProgram(g.billboardProgram);
        glUniformMatrix4fv(g.bView, 1, GL_FALSE, &cam.view[0][0]);
        glUniformMatrix4fv(g.bProj, 1, GL_FALSE, &cam.projection[0][0]);
        g.SetFog(g.bCameraPos, g.bFogColor, g.bFogMode, g.bFogParams, list, settings);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDrawElementsInstanced(GL_TRIANGLES, gm.indexCount, GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(list.billboards().size()));
        // Give the quad's VAO its matrix layout back for the next frame's meshes.
        glEnableVertexAttribArray(5);
        glEnableVertexAttribArray(6);
        g.PointInstances(0);
        glDepthMask(GL_TRUE);
        ++stats.drawCalls;
        stats.triangles += 2 * static_cast<int64_t>(list.billboards().size());
        stats.billboards = static_cast<int32_t>(list.billboards().size());
    }

    if (!list.ui().empty()) {
        g.uiData.clear();
        g.uiRuns.clear();
        const Font* font = g.font.get();
        const float wu = font ? font->whiteU() : 0.5f, wv = font ? font->whiteV() : 0.5f;
        for (const UiItem& u : list.ui()) {
            GLuint tex = g.fontTex ? g.fontTex : g.whiteTex;
            bool alphaOnly = g.fontTex != 0;
            if (u.kind == UiKind::Image && u.texture) {
                tex = g.TextureFor(u.texture);
                alphaOnly = false;
            }
            const GLint before = static_cast<GLint>(g.uiData.size());
            if (u.kind == UiKind::Text) {
                if (!font) continue;
                g.glyphs.clear();
                const float w = font->Layout(u.text, u.fontSize, g.glyphs);
                const float asc = font->Ascent(u.fontSize), desc = font->Descent(u.fontSize);
                const float x = u.align == TextAlign::Left    ? u.x
                                : u.align == TextAlign::Right ? u.x + u.width - w
                                                              : u.x + (u.width - w) * 0.5f;
                const float base = u.valign == TextVAlign::Top      ? u.y + u.height - asc
                                   : u.valign == TextVAlign::Bottom ? u.y + desc
                                                                    : u.y + u.height * 0.5f - (asc - desc) * 0.5f;
                for (const GlyphQuad& q : g.glyphs)
                    g.AddUiQuad(x + q.x0, base + q.y0, x + q.x1, base + q.y1, q.u0, q.v0, q.u1, q.v1, u.color);
            } else if (u.kind == UiKind::Image && u.texture) {
                g.AddUiQuad(u.x, u.y, u.x + u.width, u.y + u.height, 0, 0, 1, 1, u.color);
            } else {
                g.AddUiQuad(u.x, u.y, u.x + u.width, u.y + u.height, wu, wv, wu, wv, u.color);
            }
            const GLsizei added = static_cast<GLsizei>(g.uiData.size()) - before;
            if (added == 0) continue;
            if (!g.uiRuns.empty() && g.uiRuns.back().tex == tex && g.uiRuns.back().alphaOnly == alphaOnly)
                g.uiRuns.back().count += added;
            else
                g.uiRuns.push_back({tex, alphaOnly, before, added});
        }
        glBindVertexArray(g.uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, g.uiVbo);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(g.uiData.size() * sizeof(UiVertex));
        if (bytes > g.uiCapacity) g.uiCapacity = std::max(bytes, 2 * g.uiCapacity);
        glBufferData(GL_ARRAY_BUFFER, g.uiCapacity, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, g.uiData.data());
        glUseProgram(g.uiProgram);
        glUniform2f(g.uScreen, static_cast<float>(width), static_cast<float>(height));
        glUniform1i(g.uTex, 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        for (const Impl::UiRun& r : g.uiRuns) {
            glBindTexture(GL_TEXTURE_2D, r.tex);
            glUniform1i(g.uAlphaOnly, r.alphaOnly ? 1 : 0);
            glDrawArrays(GL_TRIANGLES, r.first, r.count);
            ++stats.drawCalls;
            stats.triangles += r.count / 3;
        }
        stats.uiItems = static_cast<int32_t>(list.ui().size());
    }
    glBindVertexArray(0);
    stats.culled = list.Estimate().culled;
    if (g.frame % 120 == 0) g.Evict();
    m_Stats = stats;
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
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        Log::Error("screenshot '" + path + "' cannot be written");
        return false;
    }
    return true;
}

}  // namespace eng
