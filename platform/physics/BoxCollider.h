/*
 * Keeps the box's two fields private, so callers change them through setters that also call
 * ShapeChanged, while the overrides supply the shapes built from them.
 */
#pragma once
// A box of `size` around `center`, both in the object's local units.
#include "Collider.h"

namespace eng {

class BoxCollider final : public Collider {
    SR_COMPONENT(BoxCollider, Collider)
public:
    const Vector3& center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    const Vector3& size() const { return m_Size; }
    void SetSize(const Vector3& s);

    // The visitor gets the fields themselves, so this path skips SetSize's abs and the
    // ShapeChanged call.
    void VisitFields(FieldVisitor& v) override {
        Collider::VisitFields(v);
        v("m_Center", m_Center);
        v.Range(0, kContentMaxLength);
        v("m_Size", m_Size);
    }

protected:
    std::unique_ptr<btCollisionShape> CreateShape(const Vector3& scale) const override;
    void BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                         QueryShape& out) override;
    // Unscaled and unrotated, unlike the centre BuildQueryShape works out.
    Vector3 LocalCenter() const override { return m_Center; }

private:
    Vector3 m_Center{0, 0, 0};
    Vector3 m_Size{1, 1, 1};
};

}  // namespace eng
