/*
 * Builds triangle meshes on the CPU: parametric primitives, shapes composed of placed primitives,
 * and a welded form for flat shading. The generators fill local arrays through PushQuad, Revolve
 * and Cap, and Make hands these to SetData, which filters the indices. Composed meshes, from
 * fields or from JSON, fetch shared primitives through Primitive and copy them in with Append. A
 * mesh described by fields stays unbuilt until an accessor or Append calls EnsureBuilt. SetData
 * and Append both raise the version and recompute the bounds, so arrays, bounds and version move
 * together.
 */
#include "Mesh.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/core/Log.h"

namespace eng {
namespace {

// Starts at 1, so id 0 is not handed to a mesh. The atomic increment keeps ids distinct when
// meshes are constructed on different threads.
std::atomic<uint64_t> g_NextMeshId{1};
constexpr float kPi = 3.14159265358979f;

// std::tolower is only defined for values in the unsigned char range (and EOF), so the characters
// are cast first; a negative char would be undefined behaviour.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Adds a quad a-b-c-d (counter-clockwise seen from where `normal` points).
void PushQuad(std::vector<MeshVertex>& v, std::vector<uint32_t>& idx, Vector3 a, Vector3 b, Vector3 c, Vector3 d,
              Vector3 normal) {
    // Must be read before the pushes. With 4 vertices already present the indices become 4, 5, 6
    // and 4, 6, 7: two triangles split along a-c. The quad shares no vertex with its neighbours,
    // which keeps the edges between faces hard.
    const uint32_t base = static_cast<uint32_t>(v.size());
    v.push_back({a, normal, {0, 0}});
    v.push_back({b, normal, {1, 0}});
    v.push_back({c, normal, {1, 1}});
    v.push_back({d, normal, {0, 1}});
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A surface of revolution about y: `profile` gives (radius, y, normal radius
// part, normal y part) from the bottom up; the triangles face outwards.
struct ProfilePoint {
    // v is the texture coordinate along the profile. nr and ny need not have unit length, since
    // Revolve normalises them, but they must not both be zero.
    float r, y, nr, ny, v;
};
void Revolve(const std::vector<ProfilePoint>& profile, int sides, std::vector<MeshVertex>& v,
             std::vector<uint32_t>& idx) {
    const uint32_t base = static_cast<uint32_t>(v.size());
    // A ring repeats its first position at the end, so 16 sides give 17 vertices: at the seam one
    // copy needs u = 0 and the other u = 1. With a single copy the last side would squeeze the
    // whole texture backwards.
    const uint32_t ring = static_cast<uint32_t>(sides + 1);
    for (const ProfilePoint& p : profile) {
        for (int s = 0; s <= sides; ++s) {
            const float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(sides);
            const float cx = std::sin(a), cz = std::cos(a);
            v.push_back({{p.r * cx, p.y, p.r * cz}, glm::normalize(Vector3(p.nr * cx, p.ny, p.nr * cz)),
                         {static_cast<float>(s) / static_cast<float>(sides), p.v}});
        }
    }
    // Two neighbouring rings form one band. Writing the test as i + 1 < size, not i < size - 1,
    // keeps an empty profile from wrapping below zero.
    for (uint32_t i = 0; i + 1 < profile.size(); ++i) {
        for (uint32_t s = 0; s < static_cast<uint32_t>(sides); ++s) {
            // a and b lie on the lower ring, c and d straight above them. With base 0, 16 sides, i
            // = 1 and s = 0 they are 17, 18, 34 and 35.
            const uint32_t a = base + i * ring + s, b = a + 1, c = a + ring, d = c + 1;
            // Outward winding: angle grows from +z towards +x, rings grow upwards.
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    }
}

// A fan around a centre vertex, sides + 2 vertices in all. The rim is not shared with a Revolve
// wall at the same place, because the cap needs its flat normal there and the wall a radial one.
void Cap(float y, float radius, bool up, int sides, std::vector<MeshVertex>& v, std::vector<uint32_t>& idx) {
    const uint32_t centre = static_cast<uint32_t>(v.size());
    const Vector3 n(0, up ? 1.0f : -1.0f, 0);
    v.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
    for (int s = 0; s <= sides; ++s) {
        const float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(sides);
        v.push_back({{radius * std::sin(a), y, radius * std::cos(a)}, n,
                     {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)}});
    }
    for (uint32_t s = 0; s < static_cast<uint32_t>(sides); ++s) {
        const uint32_t a = centre + 1 + s, b = a + 1;
        // Seen from above, a to b runs counter-clockwise, so the downward cap swaps them to face
        // down.
        if (up)
            idx.insert(idx.end(), {centre, a, b});
        else
            idx.insert(idx.end(), {centre, b, a});
    }
}

std::shared_ptr<Mesh> Make(const char* name, std::vector<MeshVertex> v, std::vector<uint32_t> i) {
    auto m = std::make_shared<Mesh>(name);
    m->SetData(std::move(v), std::move(i));
    return m;
}

bool ReadVec3(const nlohmann::json& j, const char* field, Vector3& out, std::string_view source, size_t part) {
    // An absent field is no error: out keeps the caller's default. A field that is present but
    // null is not an array, so it fails below.
    if (!j.contains(field)) return true;
    const nlohmann::json& a = j[field];
    if (!a.is_array() || a.size() != 3 || !a[0].is_number() || !a[1].is_number() || !a[2].is_number()) {
        Log::Error(std::string(source) + ": parts[" + std::to_string(part) + "]." + field +
                   " must be an array of three numbers");
        return false;
    }
    out = {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()};
    return true;
}

// Translation times rotation times scale, so a vertex is scaled first, then turned, then moved. A
// cylinder 2 high with scale (0.3, 2, 0.3) and 90 degrees about z becomes 4 long, then lies along
// x; the other order would stretch it across its length.
Matrix4 PartMatrix(const Vector3& p, const Vector3& eulerDegrees, const Vector3& s) {
    Matrix4 m = glm::translate(Matrix4(1.0f), p);
    m = m * glm::mat4_cast(math::Euler(eulerDegrees));
    return glm::scale(m, s);
}

}  // namespace

Mesh::Mesh() : m_Id(g_NextMeshId++) {}
Mesh::Mesh(std::string name) : m_Id(g_NextMeshId++) { SetName(std::move(name)); }

// The accessors are const but the first one called may have to fill the arrays, hence the cast. A
// mesh with neither field set is built as an empty one with zero bounds.
void Mesh::EnsureBuilt() const {
    if (!m_Built) const_cast<Mesh*>(this)->BuildFromFields();
}

const std::vector<MeshVertex>& Mesh::vertices() const {
    EnsureBuilt();
    return m_Vertices;
}
const std::vector<uint32_t>& Mesh::indices() const {
    EnsureBuilt();
    return m_Indices;
}
Vector3 Mesh::boundsMin() const {
    EnsureBuilt();
    return m_Min;
}
Vector3 Mesh::boundsMax() const {
    EnsureBuilt();
    return m_Max;
}
float Mesh::boundingRadius() const {
    EnsureBuilt();
    return m_Radius;
}

void Mesh::BuildFromFields() {
    // Set before any work: Append calls EnsureBuilt, which would otherwise enter this method again
    // without end. It also means that a failed build is logged once and not retried.
    m_Built = true;
    const std::string where = "mesh '" + (path().empty() ? name() : path()) + "'";
    if (!m_Primitive.empty()) {
        std::shared_ptr<Mesh> p = Primitive(m_Primitive);
        if (!p) {
            Log::Error(where + ": m_Primitive names no primitive: '" + m_Primitive + "'");
            // The parts are not looked at in this case and the mesh stays empty. With a valid name
            // both the primitive and the parts go into the mesh.
            return;
        }
        Append(*p, Matrix4(1.0f));
    }
    for (size_t i = 0; i < m_Parts.size(); ++i) {
        const MeshPart& part = m_Parts[i];
        std::shared_ptr<Mesh> p = Primitive(part.m_Primitive);
        if (!p) {
            Log::Error(where + ": m_Parts[" + std::to_string(i) + "].m_Primitive names no primitive: '" +
                       part.m_Primitive + "'");
            continue;
        }
        Append(*p, PartMatrix(part.m_Position, part.m_Rotation, part.m_Scale));
    }
}

void Mesh::SetData(std::vector<MeshVertex> vertices, std::vector<uint32_t> indices) {
    // Marks the mesh as built so that a later accessor does not append the field-described
    // geometry to these arrays.
    m_Built = true;
    const size_t n = vertices.size();
    size_t dropped = 0;
    std::vector<uint32_t> kept;
    kept.reserve(indices.size());
    // Only whole triples are examined: 7 indices give two triangles and one stray index, which is
    // left out and reported below. The kept triangles stay in their order.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (indices[t] < n && indices[t + 1] < n && indices[t + 2] < n)
            kept.insert(kept.end(), {indices[t], indices[t + 1], indices[t + 2]});
        else
            ++dropped;
    }
    if (dropped > 0 || indices.size() % 3 != 0)
        Log::Error("mesh '" + name() + "': dropped " + std::to_string(dropped) +
                   " triangles with indices out of range and " + std::to_string(indices.size() % 3) +
                   " stray indices");
    m_Vertices = std::move(vertices);
    m_Indices = std::move(kept);
    ++m_Version;
    RecomputeBounds();
}

void Mesh::Append(const Mesh& part, const Matrix4& m) {
    // Brings in geometry described by the fields first, so that it precedes the appended part. The
    // part must be a different mesh, as its arrays are read while these grow.
    EnsureBuilt();
    // Normals need the inverse transpose to stay perpendicular under uneven scale. With scale (2,
    // 1, 1) a normal along (1, 1, 0) turns to (0.5, 1, 0), whereas the plain matrix would tilt it
    // to (2, 1, 0). The translation is cut off by taking the 3x3 part.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(m)));
    const uint32_t base = static_cast<uint32_t>(m_Vertices.size());
    for (const MeshVertex& v : part.vertices()) {
        MeshVertex w = v;
        w.position = Vector3(m * Vector4(v.position, 1));
        const Vector3 n = normalMatrix * v.normal;
        const float len = glm::length(n);
        // Avoids dividing by a length near zero; a NaN length also fails the comparison and takes
        // the upward normal.
        w.normal = len > 1e-12f ? n / len : Vector3(0, 1, 0);
        m_Vertices.push_back(w);
    }
    // A mirroring placement turns the triangles inside out; swap the winding back.
    const bool mirrored = glm::determinant(glm::mat3(m)) < 0;
    const auto& src = part.indices();
    for (size_t t = 0; t + 2 < src.size(); t += 3) {
        if (mirrored)
            m_Indices.insert(m_Indices.end(), {base + src[t], base + src[t + 2], base + src[t + 1]});
        else
            m_Indices.insert(m_Indices.end(), {base + src[t], base + src[t + 1], base + src[t + 2]});
    }
    ++m_Version;
    RecomputeBounds();
}

void Mesh::RecomputeBounds() {
    if (m_Vertices.empty()) {
        m_Min = m_Max = Vector3(0);
        m_Radius = 0;
        return;
    }
    m_Min = m_Max = m_Vertices[0].position;
    // The squared distance is measured from the local origin, not from the middle of the bounds,
    // and the root is taken once at the end. For the unit box it reaches 0.75, a radius of about
    // 0.866.
    float r2 = 0;
    for (const MeshVertex& v : m_Vertices) {
        m_Min = glm::min(m_Min, v.position);
        m_Max = glm::max(m_Max, v.position);
        r2 = std::max(r2, glm::dot(v.position, v.position));
    }
    m_Radius = std::sqrt(r2);
}

// ---------------------------------------------------------------- primitives

namespace {
// The faces of the unit box across x and y: its sides, top and bottom.
void PushBoxSides(std::vector<MeshVertex>& v, std::vector<uint32_t>& i) {
    const float h = 0.5f;
    PushQuad(v, i, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}, {1, 0, 0});        // +x
    PushQuad(v, i, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-1, 0, 0});   // -x
    PushQuad(v, i, {-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}, {0, 1, 0});        // +y
    PushQuad(v, i, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {0, -1, 0});   // -y
}
}  // namespace

std::shared_ptr<Mesh> Mesh::Box() {
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    const float h = 0.5f;
    PushBoxSides(v, i);
    PushQuad(v, i, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}, {0, 0, 1});        // +z
    PushQuad(v, i, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}, {0, 0, -1});   // -z
    return Make("Box", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::BoxOpenEnds() {
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    PushBoxSides(v, i);
    return Make("BoxOpenEnds", std::move(v), std::move(i));
}

// The profile runs from pole to pole, and the sphere is centred on the origin, so the normal is
// the position's direction. The defaults give 17 * 11 = 187 vertices. At the poles a whole ring
// falls on practically one point, which leaves slivers of no visible area there.
std::shared_ptr<Mesh> Mesh::Sphere(int longitudes, int latitudes) {
    longitudes = std::max(longitudes, 3);
    latitudes = std::max(latitudes, 2);
    std::vector<ProfilePoint> profile;
    for (int k = 0; k <= latitudes; ++k) {
        const float a = -kPi / 2 + kPi * static_cast<float>(k) / static_cast<float>(latitudes);
        profile.push_back({0.5f * std::cos(a), 0.5f * std::sin(a), std::cos(a), std::sin(a),
                           static_cast<float>(k) / static_cast<float>(latitudes)});
    }
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    Revolve(profile, longitudes, v, i);
    return Make("Sphere", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::Capsule(int longitudes, int capRings) {
    longitudes = std::max(longitudes, 3);
    capRings = std::max(capRings, 1);
    std::vector<ProfilePoint> profile;
    for (int k = 0; k <= capRings; ++k) {  // bottom hemisphere, centre y = -0.5
        const float a = -kPi / 2 + (kPi / 2) * static_cast<float>(k) / static_cast<float>(capRings);
        profile.push_back({0.5f * std::cos(a), -0.5f + 0.5f * std::sin(a), std::cos(a), std::sin(a), 0});
    }
    for (int k = 0; k <= capRings; ++k) {  // top hemisphere, centre y = +0.5
        const float a = (kPi / 2) * static_cast<float>(k) / static_cast<float>(capRings);
        profile.push_back({0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), std::cos(a), std::sin(a), 1});
    }
    // Replaces the placeholder v values by height: y = -1, -0.5, 0.5 and 1 give 0, 0.25, 0.75 and
    // 1. The straight wall needs no points of its own; it is the band between the two equator
    // rings.
    for (auto& p : profile) p.v = (p.y + 1) / 2;
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    Revolve(profile, longitudes, v, i);
    return Make("Capsule", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::Cylinder(int sides) {
    sides = std::max(sides, 3);
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    // Two rings with purely radial normals make the wall; the caps add their own vertices, so the
    // rim shades as a hard edge.
    Revolve({{0.5f, -1, 1, 0, 0}, {0.5f, 1, 1, 0, 1}}, sides, v, i);
    Cap(1, 0.5f, true, sides, v, i);
    Cap(-1, 0.5f, false, sides, v, i);
    return Make("Cylinder", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::Plane(int cells) {
    // The upper limit bounds the size: 256 cells make 257 * 257 = 66049 vertices, already past
    // what 16-bit indices could address.
    cells = std::clamp(cells, 1, 256);
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    const uint32_t row = static_cast<uint32_t>(cells + 1);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(cells);
            const float w = static_cast<float>(z) / static_cast<float>(cells);
            v.push_back({{-5 + 10 * u, 0, -5 + 10 * w}, {0, 1, 0}, {u, w}});
        }
    for (uint32_t z = 0; z < static_cast<uint32_t>(cells); ++z)
        for (uint32_t x = 0; x < static_cast<uint32_t>(cells); ++x) {
            const uint32_t a = z * row + x, b = a + 1, c = a + row, d = c + 1;
            i.insert(i.end(), {a, c, d, a, d, b});
        }
    return Make("Plane", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::Quad() {
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    PushQuad(v, i, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0, 0, -1});
    // PushQuad's order faces +z here; flip so the quad faces -z.
    std::swap(i[1], i[2]);
    std::swap(i[4], i[5]);
    return Make("Quad", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::Disc(int sides) {
    sides = std::max(sides, 3);
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    Cap(0, 0.5f, true, sides, v, i);
    return Make("Disc", std::move(v), std::move(i));
}

std::shared_ptr<Mesh> Mesh::Primitive(std::string_view name) {
    struct Entry {
        const char* name;
        std::shared_ptr<Mesh> (*make)();
        std::shared_ptr<Mesh> built;
    };
    static std::mutex lock;
    // Box and Cube are separate entries, so each name gets a mesh with an id of its own. The table
    // keeps its meshes alive until the process ends, and callers share them, so changing one
    // changes it for every user.
    static Entry table[] = {
        {"Box", [] { return Box(); }, nullptr},           {"Cube", [] { return Box(); }, nullptr},
        {"Sphere", [] { return Sphere(); }, nullptr},     {"Capsule", [] { return Capsule(); }, nullptr},
        {"Cylinder", [] { return Cylinder(); }, nullptr}, {"Plane", [] { return Plane(); }, nullptr},
        {"Quad", [] { return Quad(); }, nullptr},         {"Disc", [] { return Disc(); }, nullptr},
        {"BoxOpenEnds", [] { return BoxOpenEnds(); }, nullptr},
    };
    // Held during the build as well, so two threads asking for one name get the same mesh.
    // std::mutex is not recursive: a generator in the table must not call Primitive itself.
    std::lock_guard<std::mutex> guard(lock);
    for (Entry& e : table) {
        if (!EqualsNoCase(e.name, name)) continue;
        if (!e.built) e.built = e.make();
        return e.built;
    }
    return nullptr;
}

std::shared_ptr<Mesh> Mesh::FromJson(const nlohmann::json& j, std::string_view source) {
    const std::string src(source);
    if (j.is_string()) {
        // The result is the shared primitive itself, not a copy.
        std::shared_ptr<Mesh> p = Primitive(j.get<std::string>());
        if (!p) Log::Error(src + ": no primitive named '" + j.get<std::string>() + "'");
        return p;
    }
    if (!j.is_object()) {
        Log::Error(src + ": a mesh is a primitive name or an object with \"parts\"");
        return nullptr;
    }
    if (j.contains("primitive") && !j.contains("parts")) {
        if (!j["primitive"].is_string()) {
            Log::Error(src + ": primitive must be text");
            return nullptr;
        }
        // Goes back through the string branch above, so a "name" beside the primitive has no
        // effect.
        return FromJson(j["primitive"], source);
    }
    if (!j.contains("parts") || !j["parts"].is_array()) {
        Log::Error(src + ": parts must be an array");
        return nullptr;
    }
    auto mesh = std::make_shared<Mesh>(j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>()
                                                                                     : src);
    // The geometry comes from the JSON, so the fields must not be read: any m_Parts set on this
    // mesh later are ignored.
    mesh->m_Built = true;
    size_t used = 0;
    const nlohmann::json& parts = j["parts"];
    for (size_t k = 0; k < parts.size(); ++k) {
        const nlohmann::json& part = parts[k];
        const std::string at = src + ": parts[" + std::to_string(k) + "]";
        if (!part.is_object() || !part.contains("primitive") || !part["primitive"].is_string()) {
            Log::Error(at + ".primitive must be text");
            continue;
        }
        std::shared_ptr<Mesh> p = Primitive(part["primitive"].get<std::string>());
        if (!p) {
            Log::Error(at + ".primitive names no primitive: '" + part["primitive"].get<std::string>() + "'");
            continue;
        }
        Vector3 pos(0), rot(0), scale(1);
        // The chain stops at the first malformed field, so a part logs one error and is left out
        // whole rather than placed wrongly.
        if (!ReadVec3(part, "position", pos, source, k) || !ReadVec3(part, "rotation", rot, source, k) ||
            !ReadVec3(part, "scale", scale, source, k))
            continue;
        mesh->Append(*p, PartMatrix(pos, rot, scale));
        ++used;
    }
    // An empty parts array ends here too, as does one whose entries were all skipped.
    if (used == 0) {
        Log::Error(src + ": no usable part");
        return nullptr;
    }
    return mesh;
}

std::shared_ptr<Mesh> Mesh::Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        Log::Error("mesh file '" + path + "' cannot be read");
        return nullptr;
    }
    // Without exceptions a syntax error comes back as a discarded value, which the next check
    // turns into a null result. An empty file takes the same path.
    nlohmann::json j = nlohmann::json::parse(f, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        Log::Error("mesh file '" + path + "' is not valid JSON");
        return nullptr;
    }
    std::shared_ptr<Mesh> m = FromJson(j, path);
    if (m) m->SetPath(path);
    return m;
}

// A corner serves one face as its last vertex; a triangle whose three
// corners all serve other faces gets a vertex of its own.
bool WeldFlatFaces(const Mesh& m, std::vector<MeshVertex>& outV, std::vector<uint32_t>& outI) {
    const std::vector<MeshVertex>& vs = m.vertices();
    const std::vector<uint32_t>& is = m.indices();
    outV.clear();
    outI.clear();
    // Both early exits come before anything is written, so on false the output arrays are empty.
    if (is.empty() || is.size() % 3 != 0) return false;
    auto same = [](const Vector3& a, const Vector3& b) { return glm::all(glm::lessThan(glm::abs(a - b), Vector3(1e-4f))); };
    for (size_t t = 0; t < is.size(); t += 3)
        if (!same(vs[is[t]].normal, vs[is[t + 1]].normal) || !same(vs[is[t]].normal, vs[is[t + 2]].normal))
            return false;
    // Maps each source vertex to its welded one. Positions must match exactly, while normals are
    // compared with a tolerance. The search is linear for each vertex, so the cost grows with the
    // square of the vertex count.
    std::vector<uint32_t> corner(vs.size());
    std::vector<bool> assigned;
    for (size_t i = 0; i < vs.size(); ++i) {
        size_t k = 0;
        while (k < outV.size() && outV[k].position != vs[i].position) ++k;
        if (k == outV.size()) {
            outV.push_back({vs[i].position, Vector3(0, 1, 0), Vector2(0)});
            assigned.push_back(false);
        }
        corner[i] = static_cast<uint32_t>(k);
    }
    for (size_t t = 0; t < is.size(); t += 3) {
        const uint32_t c[3] = {corner[is[t]], corner[is[t + 1]], corner[is[t + 2]]};
        const Vector3 n = vs[is[t]].normal;
        // Position in c where the emitted triangle starts; -1 while none fits. With rot = 1 the
        // order is c[1], c[2], c[0], so c[0] carries the normal.
        int rot = -1;
        // A rotation of the corners keeps the winding; pick one whose last
        // corner is free or already carries this normal.
        for (int r = 0; r < 3 && rot < 0; ++r) {
            const uint32_t last = c[(r + 2) % 3];
            if (!assigned[last] || same(outV[last].normal, n)) rot = r;
        }
        // The corner map does not point to this extra vertex, so a later triangle of the same face
        // cannot reuse it and may add another.
        if (rot < 0) {  // every corner serves another face: a new vertex for this one
            outV.push_back({outV[c[2]].position, n, Vector2(0)});
            assigned.push_back(true);
            outI.insert(outI.end(), {c[0], c[1], static_cast<uint32_t>(outV.size() - 1)});
            continue;
        }
        const uint32_t last = c[(rot + 2) % 3];
        outV[last].normal = n;
        assigned[last] = true;
        outI.insert(outI.end(), {c[rot], c[(rot + 1) % 3], last});
    }
    return true;
}

}  // namespace eng
