#pragma once
// Visible UI elements. A graphic draws inside its object's RectTransform
// rectangle and, when raycastTarget is set, is what the UI ray cast and
// "is over UI" find. A graphic is shown while it is enabled and its object is
// active in the hierarchy.
#include <string>
#include <vector>

#include "RectTransform.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"

namespace eng {

enum class TextAlignment : int32_t {
    TopLeft = 0, Top = 1, TopRight = 2,
    Left = 3, Center = 4, Right = 5,
    BottomLeft = 6, Bottom = 7, BottomRight = 8,
};
std::span<const EnumEntry> EnumEntries(TextAlignment);

enum class UiDrawKind : int32_t { Rect = 0, Image = 1, Text = 2 };

// One thing for the renderer to draw, in draw order (back to front). The
// string views point into the components and stay valid until they change.
struct UiDrawItem {
    UiDrawKind kind = UiDrawKind::Rect;
    Rect rect;                 // pixels, origin bottom left
    Color color;
    std::string_view text;     // Text: the label
    std::string_view texture;  // Image: texture name or path; empty for a plain colour
    float fontSize = 0;        // Text: pixels (canvas units times the scale)
    TextAlignment alignment = TextAlignment::Center;
    int32_t sortingOrder = 0;  // of the canvas
    int32_t depth = 0;         // draw position within the canvas
    Ref<Object> object;
};

class Graphic : public Behaviour {
    SR_COMPONENT(Graphic, Behaviour)
public:
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;

    // Appends what this graphic draws in `rect`; `scale` is canvas units to pixels.
    virtual void Emit(const Rect& rect, float scale, std::vector<UiDrawItem>& out) const;

    void VisitFields(FieldVisitor& v) override;
};

class Image : public Graphic {
    SR_COMPONENT(Image, Graphic)
public:
    std::string m_Texture;  // texture name or path; empty draws the colour alone

    void Emit(const Rect& rect, float scale, std::vector<UiDrawItem>& out) const override;
    void VisitFields(FieldVisitor& v) override;
};

// A text label.
class Text : public Graphic {
    SR_COMPONENT(Text, Graphic)
public:
    std::string m_Text;
    float m_FontSize = 36;  // canvas units
    TextAlignment m_Alignment = TextAlignment::Center;

    const std::string& text() const { return m_Text; }
    void SetText(std::string t) { m_Text = std::move(t); }
    float fontSize() const { return m_FontSize; }
    void SetFontSize(float s) { m_FontSize = s; }
    TextAlignment alignment() const { return m_Alignment; }
    void SetAlignment(TextAlignment a) { m_Alignment = a; }

    void Emit(const Rect& rect, float scale, std::vector<UiDrawItem>& out) const override;
    void VisitFields(FieldVisitor& v) override;
};

}  // namespace eng
