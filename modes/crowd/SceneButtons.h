#pragma once
// Scene buttons: a button that reloads the active scene, and the splash screen
// that loads build index 1 after a short delay of game time.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Handle.h"
#include "platform/core/Routine.h"

namespace eng {
class Button;
class Object;
}  // namespace eng

class OnButtonClickLoadScene : public eng::Behaviour {
    SR_COMPONENT(OnButtonClickLoadScene, eng::Behaviour)
public:
    std::string SceneName;  // kept for content; the click reloads the active scene
    void OnClick();
    void VisitFields(eng::FieldVisitor& v) override;

protected:
    void Start() override;

private:
    eng::Ref<eng::Button> m_Button;
};

class SplashFade : public eng::Behaviour {
    SR_COMPONENT(SplashFade, eng::Behaviour)
public:
    float SPLASH_SCREEN_LOAD_TIME = 0.5f;
    void VisitFields(eng::FieldVisitor& v) override;

protected:
    void Start() override;

private:
    eng::Routine LoadNext();
    // Shared by every splash; nothing reads or sets it yet (a splash that
    // shows only on the first start would).
    static inline bool created = false;
    eng::Ref<eng::Object> continueButton;
};
