#include "GlShaders.h"

#include <string>

#include "platform/core/Log.h"

namespace eng::glsl {
namespace {

// The frame is bound by filling pixels on a phone's GPU and more so on a
// software rasteriser (Mesa's llvmpipe), so what can be is worked out per
// vertex and a mesh pixel does little more than its fog:
//  - light and colour: the shapes are low-poly with flat faces, where
//    per-pixel lighting looks the same;
//  - fog: it follows the distance from the eye, which is not linear across a
//    triangle, and the water and the track are a few huge triangles whose
//    corners are all far. The offset from the eye is (it is affine in the
//    world position, so interpolating it gives each pixel its exact value),
//    so a pixel takes one length and a multiply-add: the fog term is
//    distance * x + y, the linear fog's factor before its clamp, or density
//    * distance for the exponential curves.
// Each kind of pixel (plain, textured, blob shadow) and each fog curve is a
// program of its own, so no pixel runs the branches of another.
//
// A small mesh far from the eye can take its fog term from its vertices
// (VERTEX_FOG): the distance from the eye is convex, and across anything
// within a ball of radius R whose centre is D away, interpolating it from the
// corners errs by at most R^2 / (2 (D - R)). The renderer picks the per-vertex
// programs for batches whose instances keep that under half a level of the fog
// factor (a bot's part 600 units away errs by a hundredth of that or less);
// a pixel then reads one interpolated value instead of the offset's three and
// takes no length, which llvmpipe charges for every pixel of the crowd.
// What lies wholly nearer than a linear fog's start is drawn by a program
// without fog (NO_FOG), which is exactly what the others work out there: a
// pixel is its lit colour and interpolates nothing for the fog. So are the
// crowd's runs (and the shadows) when they are that near, and a big box or
// plane (the water, the track) is cut where the fog is none (see FogGrid.h:
// the near half of the water is nearer than the fog's start); the rest of it
// keeps the per-pixel program (the part past the fog's end too: a few pixels
// at the top corners, not worth a call of its own).
//
// Model matrices are read from a buffer texture, four texels each, at
// u_FirstInstance + gl_InstanceID + a_Copy: a batch of a small mesh draws a
// copy of the mesh per instance from one static buffer (a_Copy numbers the
// copies), which costs the driver one draw where an instanced draw costs it
// one pass per instance; big meshes are drawn instanced (a_Copy 0).
const char* kMeshVS = R"(
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_Uv;
layout(location = 3) in float a_Copy;
uniform samplerBuffer u_Instances;
uniform int u_FirstInstance;
uniform mat4 u_ViewProj;
uniform vec4 u_Color;
uniform int u_Lit;
uniform vec3 u_LightDir;    // towards the light
uniform vec3 u_LightColor;  // times intensity
uniform vec3 u_Ambient;
uniform vec3 u_CameraPos;
uniform vec4 u_Clip;        // what lies below the ground is clipped (see GroundPlane.h)
#if FLAT_LIGHT
flat out vec3 v_Rgb;        // lit colour
#else
out vec3 v_Rgb;
#endif
#if VERTEX_FOG
uniform vec2 u_FogTerm;
out float v_Term;           // the fog term
#else
out vec3 v_Eye;             // from the eye
#endif
#if USE_UV
out vec2 v_Uv;
#endif
void main() {
    int k = (u_FirstInstance + gl_InstanceID + int(a_Copy)) * 4;
    mat4 model = mat4(texelFetch(u_Instances, k), texelFetch(u_Instances, k + 1), texelFetch(u_Instances, k + 2),
                      texelFetch(u_Instances, k + 3));
    vec4 w = model * vec4(a_Position, 1.0);
    vec3 light = vec3(1.0);
    if (u_Lit == 1) {
        // Normals turn by the inverse transpose. For a rotation times a scale
        // (M = R S) that is R S^-1 = M S^-2: dividing by the columns' squared
        // lengths keeps a sphere scaled unevenly lit as its surface faces.
        mat3 m = mat3(model);
        vec3 s2 = max(vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2])), vec3(1e-20));
        vec3 n = normalize(m * (a_Normal / s2));
        light = u_Ambient + u_LightColor * max(dot(n, u_LightDir), 0.0);
    }
    v_Rgb = u_Color.rgb * light;
#if VERTEX_FOG
    v_Term = length(w.xyz - u_CameraPos) * u_FogTerm.x + u_FogTerm.y;
#else
    v_Eye = w.xyz - u_CameraPos;
#endif
#if USE_UV
    v_Uv = a_Uv;
#endif
    gl_ClipDistance[0] = dot(w, u_Clip);
    gl_Position = u_ViewProj * w;
}
)";

// FOG_CURVE 0: the term is the fog factor (linear fog, or 1 with fog off);
// 1: exp(-term); 2: exp(-term^2).
const char* kFogGLSL = R"(
uniform vec3 u_FogColor;
uniform vec2 u_FogTerm;     // the fog term is distance * x + y
float FogFactor(float term) {
#if FOG_CURVE == 0
    return clamp(term, 0.0, 1.0);
#elif FOG_CURVE == 1
    return exp(-term);
#else
    return exp(-term * term);
#endif
}
)";

// PIXEL 0: plain colour (FLAT_LIGHT: one light per face, for welded
// flat-faced meshes); 1: textured; 2: blob shadow (full in the middle, fading
// to nothing at the rim; drawn on a square, it keeps the decagon inscribed in
// the unit circle: its sides face 18 + 36k degrees from v, 0.5 cos 18 from
// the middle, so folded into the first quadrant three sides decide).
const char* kMeshFS = R"(
#if FLAT_LIGHT
flat in vec3 v_Rgb;
#else
in vec3 v_Rgb;
#endif
#if VERTEX_FOG
in float v_Term;
#else
in vec3 v_Eye;
#endif
#if USE_UV
in vec2 v_Uv;
#endif
uniform vec4 u_Color;
uniform sampler2D u_Tex;
out vec4 o_Color;
void main() {
#if NO_FOG
    float f = 1.0;
#elif VERTEX_FOG
    float f = FogFactor(v_Term);
#else
    float f = FogFactor(length(v_Eye) * u_FogTerm.x + u_FogTerm.y);
#endif
#if PIXEL == 0
    o_Color = vec4(mix(u_FogColor, v_Rgb, f), u_Color.a);
#elif PIXEL == 1
    vec4 t = texture(u_Tex, v_Uv);
    o_Color = vec4(mix(u_FogColor, v_Rgb * t.rgb, f), u_Color.a * t.a);
#else
    vec2 q = v_Uv - vec2(0.5);
    vec2 a = abs(q);
    float side = max(max(dot(a, vec2(0.309017, 0.951057)), dot(a, vec2(0.809017, 0.587785))), a.x);
    float fade = side <= 0.4755283 ? clamp(2.0 - 4.0 * length(q), 0.0, 1.0) : 0.0;
    o_Color = vec4(mix(u_FogColor, v_Rgb, f), u_Color.a * fade);
#endif
}
)";

const char* kBillboardVS = R"(
layout(location = 0) in vec3 a_Position;
layout(location = 2) in vec2 a_Uv;
layout(location = 3) in vec4 a_PosSize;
layout(location = 4) in vec4 a_Color;
uniform mat4 u_View;
uniform mat4 u_Proj;
uniform vec2 u_FogTerm;     // as the meshes': the same at the particle's four corners
uniform vec4 u_ClipEye;     // the meshes' u_Clip, in the eye's space
out vec2 v_Uv;
out vec4 v_Color;
out float v_Fog;
void main() {
    vec4 eye = u_View * vec4(a_PosSize.xyz, 1.0);
    eye.xy += a_Position.xy * a_PosSize.w;
    v_Uv = a_Uv;
    v_Color = a_Color;
    v_Fog = length((u_View * vec4(a_PosSize.xyz, 1.0)).xyz) * u_FogTerm.x + u_FogTerm.y;
    gl_ClipDistance[0] = dot(eye, u_ClipEye);
    gl_Position = u_Proj * eye;
}
)";

const char* kBillboardFS = R"(
in vec2 v_Uv;
in vec4 v_Color;
in float v_Fog;
out vec4 o_Color;
void main() {
    float r = length(v_Uv - vec2(0.5));
    float a = v_Color.a * (1.0 - smoothstep(0.3, 0.5, r));
    if (a <= 0.003) discard;
    o_Color = vec4(mix(u_FogColor, v_Color.rgb, FogFactor(v_Fog)), a);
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

// Whether a shader compiled or a program linked (`status`); when not, its
// info log is logged as why the `what` shader does not `step`.
template <class GetIv, class GetLog>
bool Succeeded(GLuint object, GLenum status, GetIv getIv, GetLog getLog, const char* what, const char* step) {
    GLint ok = 0;
    getIv(object, status, &ok);
    if (ok) return true;
    char log[2048] = {};
    getLog(object, sizeof log, nullptr, log);
    Log::Error(std::string("renderer: the ") + what + " shader does not " + step + ": " + log);
    return false;
}

GLuint Compile(GLenum type, const std::string& src, const char* what) {
    GLuint s = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    if (!Succeeded(s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, what, "compile")) {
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
    if (!Succeeded(p, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, what, "link")) {
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// noFog: a program without fog, for what is nearer than a linear fog's start.
std::string Defines(int pixel, int curve, bool vertexFog, bool noFog) {
    return std::string("#version 330 core\n#define VERTEX_FOG ") + (vertexFog || noFog ? "1" : "0") +
           "\n#define NO_FOG " + (noFog ? "1" : "0") + "\n#define PIXEL " +
           std::to_string(pixel == kFlat ? kPlain : pixel) + "\n#define USE_UV " +
           std::to_string(pixel == kTextured || pixel == kBlob ? 1 : 0) + "\n#define FLAT_LIGHT " +
           std::to_string(pixel == kFlat ? 1 : 0) + "\n#define FOG_CURVE " + std::to_string(curve) + "\n";
}

}  // namespace

GLuint LinkMeshProgram(int pixel, int curve, bool vertexFog, bool noFog) {
    const std::string head = Defines(pixel, noFog ? 0 : curve, vertexFog, noFog);
    return Link(head + kMeshVS, head + kFogGLSL + kMeshFS, "mesh");
}

GLuint LinkBillboardProgram(int curve) {
    const std::string head = Defines(kPlain, curve, false, false);
    return Link(head + kBillboardVS, head + kFogGLSL + kBillboardFS, "billboard");
}

GLuint LinkUiProgram() { return Link(kUiVS, kUiFS, "interface"); }

}  // namespace eng::glsl
