#pragma once
// A horizontal progress bar: a background over the whole rectangle and a fill
// from the left edge covering value percent of its width. The value is kept in
// 0..100 (a value set outside is clamped).
#include "Graphic.h"

namespace eng {

class ProgressBar : public Graphic {
    SR_COMPONENT(ProgressBar, Graphic)
public:
    static constexpr float kMinValue = 0;
    static constexpr float kMaxValue = 100;

    float m_Value = 0;
    Color m_BackgroundColor{0.15f, 0.15f, 0.15f, 0.8f};
    Color m_BarColor{0.3f, 0.85f, 0.35f, 1.0f};  // `color` tints both

    float Value() const { return m_Value; }
    void SetValue(float v);
    // The filled part of `rect`.
    Rect FillRect(const Rect& rect) const;

    void Emit(const Rect& rect, float scale, std::vector<UiDrawItem>& out) const override;
    void VisitFields(FieldVisitor& v) override;
};

}  // namespace eng
