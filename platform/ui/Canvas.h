#pragma once
// The root of a screen-space UI tree. Its rectangle is the whole screen.
//
// Sizes and offsets below it are in canvas units; with a reference resolution
// set, one canvas unit is scaleFactor() pixels, where the factor matches the
// screen's width to the reference width (m_MatchWidthOrHeight 0), its height
// (1), or a blend in between (geometric, so 0.5 keeps the area). With no
// reference resolution (0 x 0) a unit is a pixel.
//
// Canvases draw in ascending m_SortingOrder (ties in the order they were
// enabled); the UI ray cast answers front to back, so a higher sorting order
// is hit first, and within a canvas later siblings are in front of earlier ones
// and children in front of their parent.
#include "platform/core/Behaviour.h"
#include "RectTransform.h"
#include "platform/core/Fields.h"

namespace eng {

class Canvas : public Behaviour {
    SR_COMPONENT(Canvas, Behaviour)
public:
    int32_t m_SortingOrder = 0;
    Vector2 m_ReferenceResolution{0, 0};
    float m_MatchWidthOrHeight = 0;

    int32_t sortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int32_t o) { m_SortingOrder = o; }
    float scaleFactor() const;
    // The whole screen, in pixels.
    Rect ScreenRect() const;
    uint64_t EnableStamp() const { return m_Stamp; }

    void VisitFields(FieldVisitor& v) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    uint64_t m_Stamp = 0;
};

}  // namespace eng
