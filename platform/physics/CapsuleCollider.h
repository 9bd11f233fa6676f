#pragma once
// A capsule along a local axis (`direction` 0 = x, 1 = y, 2 = z): `height` is
// the full length including both caps, never less than twice the radius.
#include "Collider.h"

namespace eng {

class CapsuleCollider final : public Collider {
    SR_COMPONENT(CapsuleCollider, Collider)
public:
    const Vector3& center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    float radius() const { return m_Radius; }
    void SetRadius(float r);
    float height() const { return m_Height; }
    void SetHeight(float h);
    int32_t direction() const { return m_Direction; }
    // Values outside 0..2 are refused with an error.
    void SetDirection(int32_t axis);

    void VisitFields(FieldVisitor& v) override {
        Collider::VisitFields(v);
        v("m_Center", m_Center);
        v.Range(0, kContentMaxLength);
        v("m_Radius", m_Radius);
        v.Range(0, kContentMaxLength);
        v("m_Height", m_Height);
        v.Range(0, 2);  // x, y or z
        v("m_Direction", m_Direction);
    }

protected:
    std::unique_ptr<btCollisionShape> CreateShape(const Vector3& scale) const override;
    void BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                         QueryShape& out) override;
    Vector3 LocalCenter() const override { return m_Center; }

private:
    // Scaled radius and half length of the inner segment.
    void Scaled(const Vector3& scale, float& radius, float& halfSegment) const;
    Vector3 m_Center{0, 0, 0};
    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    int32_t m_Direction = 1;
};

}  // namespace eng
