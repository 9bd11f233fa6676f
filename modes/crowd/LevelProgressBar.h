#pragma once
// Smooths the level progress shown on a progress-bar widget: the shown value
// approaches its target by at most 10 units per frame (a fixed step, not
// scaled by time), and the bar shows numerator / denominator as a percentage.
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"

namespace eng {
class Object;
class ProgressBar;
}  // namespace eng

class LevelProgressBar : public eng::Behaviour {
    SR_COMPONENT(LevelProgressBar, eng::Behaviour)
public:
    void SetDenominator(float d) { denominator = d; }
    void SetNumerator(float value) { numeratorTarget = value; }
    void IncrementNumeratorBy(float value) { numeratorTarget = numerator + value; }

    float Numerator() const { return numerator; }
    float NumeratorTarget() const { return numeratorTarget; }
    float Denominator() const { return denominator; }

    void VisitFields(eng::FieldVisitor& v) override;

protected:
    void Start() override;
    void Update() override;

private:
    eng::Ref<eng::Object> progressBarObj;
    eng::Ref<eng::ProgressBar> progressBar;
    float denominator = 1;
    float numerator = 0;
    float numeratorTarget = 0;
};
