/*
 * Turns UI components into draw items and exposes their fields to a visitor. Every Emit appends to
 * the caller's list, one item or two for a progress bar, and sets only what its kind needs;
 * sorting order, depth and object stay at their defaults here. Label and texture are views of the
 * component's strings, so the items must be used before those strings change. Each VisitFields
 * passes its base class's fields first.
 */
#include "Graphic.h"

#include <algorithm>

#include "ProgressBar.h"

namespace eng {

std::span<const EnumEntry> EnumEntries(TextAlignment) {
    // Static storage keeps the returned span valid after the call. The numbers must stay equal to
    // the TextAlignment values.
    static constexpr EnumEntry entries[] = {
        {"TopLeft", 0}, {"Top", 1},    {"TopRight", 2},   {"Left", 3},        {"Center", 4},
        {"Right", 5},   {"BottomLeft", 6}, {"Bottom", 7}, {"BottomRight", 8},
    };
    return entries;
}

void Graphic::Emit(const Rect& rect, float, std::vector<UiDrawItem>& out) const {
    UiDrawItem item;
    item.kind = UiDrawKind::Rect;
    item.rect = rect;
    item.color = color;
    out.push_back(item);
}

void Graphic::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("color", color);
    v("raycastTarget", raycastTarget);
}

void Image::Emit(const Rect& rect, float, std::vector<UiDrawItem>& out) const {
    UiDrawItem item;
    item.kind = UiDrawKind::Image;
    item.rect = rect;
    item.color = color;
    item.texture = m_Texture;
    out.push_back(item);
}

void Image::VisitFields(FieldVisitor& v) {
    Graphic::VisitFields(v);
    v("m_Texture", m_Texture);
}

void Text::Emit(const Rect& rect, float scale, std::vector<UiDrawItem>& out) const {
    UiDrawItem item;
    item.kind = UiDrawKind::Text;
    item.rect = rect;
    item.color = color;
    item.text = m_Text;
    // The font size is in canvas units, so 36 at a scale of 2 becomes 72 pixels; the rectangle is
    // already in pixels.
    item.fontSize = m_FontSize * scale;
    item.alignment = m_Alignment;
    out.push_back(item);
}

void Text::VisitFields(FieldVisitor& v) {
    Graphic::VisitFields(v);
    v("m_Text", m_Text);
    v("m_FontSize", m_FontSize);
    v("m_Alignment", m_Alignment);
}

void ProgressBar::SetValue(float v) {
    // NaN would poison every later subtraction; it reads as empty.
    m_Value = v == v ? std::clamp(v, kMinValue, kMaxValue) : kMinValue;
}

Rect ProgressBar::FillRect(const Rect& rect) const {
    Rect r = rect;
    // x stays put, so the fill grows from the left edge: a value of 25 in a rectangle 200 wide
    // gives a width of 50.
    r.width = rect.width * (m_Value - kMinValue) / (kMaxValue - kMinValue);
    return r;
}

namespace {
Color Tint(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

void ProgressBar::Emit(const Rect& rect, float, std::vector<UiDrawItem>& out) const {
    UiDrawItem back;
    back.kind = UiDrawKind::Rect;
    back.rect = rect;
    back.color = Tint(m_BackgroundColor, color);
    // The background must go in before the fill, because the list is drawn back to front.
    out.push_back(back);
    UiDrawItem fill = back;
    fill.rect = FillRect(rect);
    fill.color = Tint(m_BarColor, color);
    out.push_back(fill);
}

void ProgressBar::VisitFields(FieldVisitor& v) {
    Graphic::VisitFields(v);
    v.Range(kMinValue, kMaxValue);  // what SetValue keeps it to
    v("m_Value", m_Value);
    v("m_BackgroundColor", m_BackgroundColor);
    v("m_BarColor", m_BarColor);
}

}  // namespace eng
