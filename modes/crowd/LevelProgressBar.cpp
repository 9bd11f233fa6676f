/*
 * Steps the numerator towards its target in each Update and writes the percentage to the widget
 * that Start looked up. The setters touch only the target or the denominator, so a change shows at
 * a following Update.
 */
#include "modes/crowd/LevelProgressBar.h"

#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Log.h"
#include "platform/core/Object.h"
#include "platform/ui/ProgressBar.h"

void LevelProgressBar::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("progressBarObj", progressBarObj);
    v("denominator", denominator);
    v("numerator", numerator);
    v("numeratorTarget", numeratorTarget);
}

void LevelProgressBar::Start() {
    eng::Object* o = progressBarObj.Get();
    progressBar = o ? o->GetComponent<eng::ProgressBar>() : nullptr;
    if (!progressBar) {
        eng::Log::Error("LevelProgressBar on " + gameObject().name() + ": progressBarObj has no ProgressBar");
        return;
    }
    progressBar->SetValue(0);
}

void LevelProgressBar::Update() {
    // From 0 with target 35 the frames give 10, 20, 30, 35; with denominator 200 the first shows 5
    // percent.
    numerator = eng::math::MoveTowards(numerator, numeratorTarget, 10.0f);
    // A level of zero length shows as done rather than dividing by zero.
    const float pct = denominator != 0 ? numerator / denominator * 100.0f : 100.0f;
    if (eng::ProgressBar* bar = progressBar.Get()) bar->SetValue(pct);
}
