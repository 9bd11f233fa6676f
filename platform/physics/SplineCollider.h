#pragma once
// A solid slab that follows a spline: the collider of a track platform, curved
// or straight. It fills a MeshCollider on its own object (added when missing)
// with a box-like strip: a top surface `m_Width` wide at `m_Height` above the
// curve, `m_Thickness` deep, closed at the sides and, on an open spline, at
// both ends. Sections are at most `m_SectionLength` apart along the curve, and
// follow the spline's `right` and `up`, so banked and climbing tracks work too.
//
// The strip is built in this object's local space when the collider wakes, and
// again on Rebuild() (call it after changing the spline's points or settings).
// Moving this object afterwards moves the strip with it, like any collider;
// when the spline sits on this object (the usual case) the two stay together.
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/spline/SplineComputer.h"

namespace eng {

class MeshCollider;

class SplineCollider final : public Component {
    SR_COMPONENT(SplineCollider, Component)
public:
    // Rebuilds the strip from the spline as it is now. False (with an error
    // naming the object) when there is no spline or it has no length; the
    // mesh is then left empty.
    bool Rebuild();
    MeshCollider* mesh() const { return m_Mesh.Get(); }
    int32_t sectionCount() const { return m_Sections; }

    void VisitFields(FieldVisitor& v) override {
        Component::VisitFields(v);
        v("m_Spline", m_Spline);
        v("m_Width", m_Width);
        v("m_Thickness", m_Thickness);
        v("m_Height", m_Height);
        v("m_SectionLength", m_SectionLength);
    }

    // ---- content
    // The curve to follow; when unset, the SplineComputer on this object.
    Ref<spline::SplineComputer> m_Spline;
    float m_Width = 4;
    float m_Thickness = 0.5f;  // 0 makes a bare surface
    float m_Height = 0;        // of the top surface above the curve
    float m_SectionLength = 1;

protected:
    void Awake() override;

private:
    void CheckFields();

    Ref<MeshCollider> m_Mesh;
    int32_t m_Sections = 0;
};

}  // namespace eng
