#pragma once
// Screen-space layout of a UI element, anchored to its parent's rectangle (the
// canvas, that is the whole screen, at the top).
//
// With the parent's rectangle P (pixels, origin bottom left):
//   anchor box  = P.min + anchorMin * P.size .. P.min + anchorMax * P.size
//   size        = (anchorMax - anchorMin) * P.size + sizeDelta * k
//   pivot point = P.min + lerp(anchorMin, anchorMax, pivot) * P.size + anchoredPosition * k
//   rect        = the box of `size` (times the local scale) placed so that the
//                 pivot point sits at `pivot` inside it
// where k is the canvas scale factor times the local scales of the ancestors
// (sizes and offsets are in canvas units, see Canvas).
//
// The anchored position is the x and y of the object's local position, so
// moving the object (Transform::SetLocalPosition, tweens) moves the element.
// An object under a canvas without a RectTransform passes its parent's
// rectangle on unchanged.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace eng {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;  // x, y: the bottom-left corner
    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 size() const { return {width, height}; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Edges included, so that a press on the border of a button hits it.
    bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class RectTransform : public Component {
    SR_COMPONENT(RectTransform, Component)
public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 sizeDelta{100, 100};

    Vector2 anchoredPosition() const;
    void SetAnchoredPosition(Vector2 p);

    // Rectangle on the screen in pixels, from the canvas down to this element.
    Rect ScreenRect() const;
    // The same given the parent's rectangle and scale factor (k above); the UI
    // walk uses it to lay out a whole tree in one pass. `childScale` receives
    // the factor for this element's children.
    Rect Layout(const Rect& parentRect, float parentScale, float* childScale = nullptr) const;

    void VisitFields(FieldVisitor& v) override;
};

// Rectangle and scale factor that `t`'s children are laid out in.
Rect LayoutRectOf(const Transform& t, float* scale = nullptr);

}  // namespace eng
