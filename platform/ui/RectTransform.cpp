/*
 * Works out an element's pixel rectangle from its chain of parents. ScreenRect asks LayoutRectOf
 * for the parent's rectangle and scale; that function climbs until it meets a canvas or runs out
 * of parents, and Layout is applied to each RectTransform on the way back down. Nothing is cached,
 * so every query walks the chain again.
 */
#include "RectTransform.h"

#include "Canvas.h"
#include "platform/core/Engine.h"

namespace eng {

Vector2 RectTransform::anchoredPosition() const { return Vector2(transform().localPosition()); }

void RectTransform::SetAnchoredPosition(Vector2 p) {
    const Vector3 lp = transform().localPosition();
    transform().SetLocalPosition({p.x, p.y, lp.z});
}

Rect RectTransform::Layout(const Rect& parent, float k, float* childScale) const {
    const Vector3 ls = transform().localScale();
    const Vector2 scale(ls.x, ls.y);
    const Vector2 psize = parent.size();
    // Anchors 0 and 1 in a parent 720 wide, with a sizeDelta of -40 and k of 2, give 720 - 80 =
    // 640.
    Vector2 size = (anchorMax - anchorMin) * psize + sizeDelta * k;
    size *= scale;
    const Vector2 ref = parent.min() + glm::mix(anchorMin, anchorMax, pivot) * psize + anchoredPosition() * k;
    // The pivot point stays fixed while the size changes, so local scale grows the element around
    // its pivot.
    const Vector2 min = ref - pivot * size;
    // Children inherit the horizontal scale; UI scales are uniform in practice.
    if (childScale) *childScale = k * scale.x;
    return {min.x, min.y, size.x, size.y};
}

Rect RectTransform::ScreenRect() const {
    float k = 1;
    Transform* parent = transform().parent();
    const Rect p = parent ? LayoutRectOf(*parent, &k)
                          : Rect{0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    return Layout(p, k);
}

Rect LayoutRectOf(const Transform& t, float* scale) {
    const Object& o = t.gameObject();
    // The canvas is tested first: an object that also has a RectTransform still uses the canvas's
    // rectangle, and the climb ends there.
    if (const Canvas* c = o.GetComponent<Canvas>()) {
        if (scale) *scale = c->scaleFactor();
        return c->ScreenRect();
    }
    if (const RectTransform* rt = o.GetComponent<RectTransform>()) {
        float k = 1;
        Transform* parent = t.parent();
        const Rect p = parent ? LayoutRectOf(*parent, &k)
                              : Rect{0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
        return rt->Layout(p, k, scale);
    }
    // An object with neither component adds nothing, so its own local scale does not reach its
    // children's layout.
    if (Transform* parent = t.parent()) return LayoutRectOf(*parent, scale);
    if (scale) *scale = 1;
    return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

void RectTransform::VisitFields(FieldVisitor& v) {
    Component::VisitFields(v);
    v("anchorMin", anchorMin);
    v("anchorMax", anchorMax);
    v("pivot", pivot);
    v("sizeDelta", sizeDelta);
}

}  // namespace eng
