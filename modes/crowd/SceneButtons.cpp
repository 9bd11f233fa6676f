/*
 * Moves between scenes by build index: a click on the object's button reloads the active scene,
 * while the splash waits out a timer in a coroutine and then opens index 1.
 */
#include "modes/crowd/SceneButtons.h"

#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/ui/Button.h"

void OnButtonClickLoadScene::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("SceneName", SceneName);
}

void OnButtonClickLoadScene::Start() {
    m_Button = gameObject().GetComponent<eng::Button>();
    // Without a Button nothing subscribes, so the error is logged here rather than leaving a dead
    // control unexplained.
    if (eng::Button* b = m_Button.Get())
        b->onClick.Add(eng::Bind<&OnButtonClickLoadScene::OnClick>(this));
    else
        eng::Log::Error("OnButtonClickLoadScene on " + gameObject().name() + ": no Button on its object");
}

void OnButtonClickLoadScene::OnClick() {
    eng::Engine& e = gameObject().engine();
    e.LoadScene(e.activeScene().buildIndex());
}

void SplashFade::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("SPLASH_SCREEN_LOAD_TIME", SPLASH_SCREEN_LOAD_TIME);
    v("continueButton", continueButton);
}

void SplashFade::Start() { StartCoroutine(LoadNext()); }

eng::Routine SplashFade::LoadNext() {
    // The routine is suspended here, so Start returns at once and the load follows in a later
    // step.
    co_await eng::WaitForSeconds(SPLASH_SCREEN_LOAD_TIME);
    gameObject().engine().LoadScene(1);
}
