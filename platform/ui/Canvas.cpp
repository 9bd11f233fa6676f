/*
 * Derives the canvas scale from the screen size and keeps the canvas registered with the engine's
 * event system while it is enabled.
 */
#include "Canvas.h"

#include <cmath>

#include "EventSystem.h"
#include "platform/core/Engine.h"

namespace eng {

float Canvas::scaleFactor() const {
    if (m_ReferenceResolution.x <= 0 || m_ReferenceResolution.y <= 0) return 1;
    const float w = static_cast<float>(Screen::width()) / m_ReferenceResolution.x;
    const float h = static_cast<float>(Screen::height()) / m_ReferenceResolution.y;
    const float m = math::Clamp01(m_MatchWidthOrHeight);
    // Blends logarithms, giving w^(1-m) * h^m: ratios 2 and 0.5 at m = 0.5 give 1, where a plain
    // average gives 1.25.
    return std::pow(2.0f, math::Lerp(std::log2(w), std::log2(h), m));
}

Rect Canvas::ScreenRect() const {
    return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

void Canvas::OnEnable() {
    EventSystem& es = EventSystem::Install(gameObject().engine());
    // Enabling again takes a newer stamp, so the canvas moves in front of its ties.
    m_Stamp = es.NextStamp();
    es.RegisterCanvas(*this);
}

void Canvas::OnDisable() {
    if (EventSystem* es = EventSystem::Find(gameObject().engine())) es->UnregisterCanvas(*this);
}

void Canvas::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_SortingOrder", m_SortingOrder);
    v("m_ReferenceResolution", m_ReferenceResolution);
    v("m_MatchWidthOrHeight", m_MatchWidthOrHeight);
}

}  // namespace eng
