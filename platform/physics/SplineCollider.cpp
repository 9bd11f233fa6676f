/*
 * Sweeps a flat or box-shaped cross-section along a spline and hands the triangles to a
 * MeshCollider. Awake runs Rebuild, which repairs the settings, finds the mesh and the spline,
 * samples the curve row by row and stitches neighbouring rows together. The section count stays 0
 * until a strip has been stored, and a failed rebuild empties the mesh, so no old strip is left
 * behind.
 */
#include "SplineCollider.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MeshCollider.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {
namespace {
// Beyond this a strip costs more memory than any track needs: sections grow longer instead.
constexpr int32_t kMaxSections = 20000;
}  // namespace

void SplineCollider::CheckFields() {
    const std::string& n = gameObject().name();
    // The repaired value is written back to the field, so later rebuilds start from it. NaN and
    // infinity are rejected before the sign is looked at.
    auto check = [&n](float& value, float fallback, const char* field, bool zeroAllowed) {
        if (std::isfinite(value) && (value > 0 || (zeroAllowed && value == 0))) return;
        Log::Error("SplineCollider on '" + n + "': " + field + " must be " + (zeroAllowed ? "0 or more" : "above 0") +
                   "; using " + std::to_string(fallback));
        value = fallback;
    };
    check(m_Width, 4, "m_Width", false);
    check(m_Thickness, 0.5f, "m_Thickness", true);
    check(m_SectionLength, 1, "m_SectionLength", false);
    if (!std::isfinite(m_Height)) {
        Log::Error("SplineCollider on '" + n + "': m_Height is not a number; using 0");
        m_Height = 0;
    }
}

void SplineCollider::Awake() { Rebuild(); }

bool SplineCollider::Rebuild() {
    CheckFields();
    MeshCollider* mesh = m_Mesh.Get();
    if (!mesh) mesh = GetComponent<MeshCollider>();
    if (!mesh) mesh = gameObject().AddComponent<MeshCollider>();
    m_Mesh = mesh;
    m_Sections = 0;

    spline::SplineComputer* sp = m_Spline.Get();
    if (!sp) sp = GetComponent<spline::SplineComputer>();
    const float length = sp ? sp->CalculateLength() : 0.0f;
    // Written as a negated comparison so that a NaN length also counts as no length.
    if (!sp || !(length > 1e-5f)) {
        Log::Error("SplineCollider on '" + gameObject().name() + "': " +
                   (sp ? "the spline has no length" : "no spline (m_Spline unset and no SplineComputer here)") +
                   "; the collider stays empty");
        mesh->SetTriangles({}, {});
        return false;
    }

    // Clamped before the conversion: a spline of absurd length would not fit an int.
    const int32_t sections = static_cast<int32_t>(
        std::clamp(std::ceil(length / m_SectionLength), 1.0f, static_cast<float>(kMaxSections)));
    const bool solid = m_Thickness > 0;
    const int32_t perSection = solid ? 4 : 2;  // top left, top right, bottom left, bottom right
    std::vector<Vector3> verts;
    // There is one more row than sections: a length of 10.2 with a section length of 1 gives 11
    // sections and 12 rows, so 48 vertices when solid.
    verts.reserve(static_cast<size_t>((sections + 1) * perSection));
    Transform& self = transform();
    const float half = m_Width * 0.5f;
    spline::SplineSample s;
    for (int32_t i = 0; i <= sections; ++i) {
        const double percent = sp->DistanceToPercent(length * static_cast<float>(i) / static_cast<float>(sections));
        sp->Evaluate(percent, s);
        const Vector3 top = s.position + s.up * m_Height;
        // Samples are treated as world positions; the mesh wants them relative to this object.
        verts.push_back(self.InverseTransformPoint(top - s.right * half));
        verts.push_back(self.InverseTransformPoint(top + s.right * half));
        if (solid) {
            const Vector3 bottom = top - s.up * m_Thickness;
            verts.push_back(self.InverseTransformPoint(bottom - s.right * half));
            verts.push_back(self.InverseTransformPoint(bottom + s.right * half));
        }
    }

    std::vector<int32_t> idx;
    idx.reserve(static_cast<size_t>(sections * (solid ? 24 : 6) + 12));
    // The corner order sets which way a face points, so opposite faces list their corners in
    // opposite directions.
    auto quad = [&idx](int32_t a, int32_t b, int32_t c, int32_t d) { idx.insert(idx.end(), {a, b, c, a, c, d}); };
    for (int32_t i = 0; i < sections; ++i) {
        // p and q are the first vertices of this row and the next. For section 1 of a solid strip
        // they are 4 and 8, and the top quad is 4, 8, 9, 5.
        const int32_t p = i * perSection, q = p + perSection;
        quad(p, q, q + 1, p + 1);  // top
        if (!solid) continue;
        quad(p + 2, p + 3, q + 3, q + 2);  // bottom
        quad(p, p + 2, q + 2, q);          // left side
        quad(p + 1, q + 1, q + 3, p + 3);  // right side
    }
    // On a closed spline the ends meet, and caps would become walls inside the slab.
    if (solid && !sp->isClosed()) {
        const int32_t last = sections * perSection;
        quad(0, 1, 3, 2);
        quad(last, last + 2, last + 3, last + 1);
    }
    mesh->SetTriangles(std::move(verts), std::move(idx));
    m_Sections = sections;
    return true;
}

}  // namespace eng
