/*
 * Holds a sphere's local centre and radius, exposes both as fields and overrides the Collider
 * hooks that build shapes from them.
 */
#pragma once
// A sphere of `radius` around `center`. Under a non-uniform scale the largest
// axis scales the radius.
#include "Collider.h"

namespace eng {

class SphereCollider final : public Collider {
    SR_COMPONENT(SphereCollider, Collider)
public:
    const Vector3& center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    float radius() const { return m_Radius; }
    // Negative input is stored as 0, so -2 gives a radius of 0.
    void SetRadius(float r);

    void VisitFields(FieldVisitor& v) override {
        Collider::VisitFields(v);
        v("m_Center", m_Center);
        v.Range(0, kContentMaxLength);
        v("m_Radius", m_Radius);
    }

protected:
    std::unique_ptr<btCollisionShape> CreateShape(const Vector3& scale) const override;
    void BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                         QueryShape& out) override;
    // Unscaled local value; BuildQueryShape scales, rotates and then translates the same centre.
    Vector3 LocalCenter() const override { return m_Center; }

private:
    Vector3 m_Center{0, 0, 0};
    float m_Radius = 0.5f;
};

}  // namespace eng
