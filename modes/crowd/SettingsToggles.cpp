/*
 * Runs the settings panel and the haptics and sound switches. The panel keeps references to its
 * child objects from Awake and flips them together, driven by its button operation or by a touch
 * that began off the user interface. Each switch copies its saved value in Start; a flip changes
 * that copy, stores it, then redraws from it.
 */
#include "modes/crowd/SettingsToggles.h"

#include "modes/crowd/SGameController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Engine.h"
#include "platform/core/Object.h"
#include "platform/input/Touch.h"

void SettingsHandler::ExposeOps(eng::OpTable<SettingsHandler>& ops) { ops.Add<&SettingsHandler::OnClick>("OnClick"); }

void SettingsHandler::Awake() {
    // Hiding the children matches isSettingsOpen starting false; OnClick flips both together, so
    // they must begin in agreement.
    childList.clear();
    for (eng::Transform* child : transform().children()) {
        child->gameObject().SetActive(false);
        childList.push_back(eng::Ref<eng::Object>(&child->gameObject()));
    }
}

void SettingsHandler::OnEnable() {
    eng::Touch::Get().OnFingerDown.Add(eng::Bind<&SettingsHandler::OnFingerDown>(this));
}

void SettingsHandler::OnDisable() {
    // Find may give null here, when there is no touch service left to unsubscribe from.
    if (eng::Touch* touch = eng::Touch::Find(gameObject().engine()))
        touch->OnFingerDown.Remove(eng::Bind<&SettingsHandler::OnFingerDown>(this));
}

void SettingsHandler::OnClick() {
    for (const auto& ref : childList)
        if (eng::Object* o = ref.Get()) o->SetActive(!isSettingsOpen);
    isSettingsOpen = !isSettingsOpen;
}

void SettingsHandler::OnFingerDown(const eng::Finger& finger) {
    // Touches on the interface are left out because a press on the panel's own button would close
    // it here, and the click that follows would open it again.
    if (!finger.StartedOverGui && isSettingsOpen) OnClick();
}

void ShowSwitchPicture(eng::Object& switchObject, bool on) {
    eng::Transform& t = switchObject.transform();
    if (eng::Transform* c0 = t.GetChild(0)) c0->gameObject().SetActive(on);
    if (eng::Transform* c1 = t.GetChild(1)) c1->gameObject().SetActive(!on);
}

void HaptikController::ExposeOps(eng::OpTable<HaptikController>& ops) { ops.Add<&HaptikController::toggle>("toggle"); }

void HaptikController::Start() {
    isVibrationOn = Velta::Tech::GameSettingsSource::CanPlayHaptik();
    handleUI();
}

void HaptikController::toggle() {
    isVibrationOn = !isVibrationOn;
    Velta::Tech::GameSettingsSource::SetCanPlayHaptik(isVibrationOn);
    handleUI();
}

void HaptikController::handleUI() { ShowSwitchPicture(gameObject(), isVibrationOn); }

void HaptikController::OnPointerClick(const eng::Finger&) { toggle(); }

void VolumeController::ExposeOps(eng::OpTable<VolumeController>& ops) { ops.Add<&VolumeController::Toggle>("Toggle"); }

void VolumeController::Start() {
    isMusicOn = Velta::Tech::GameSettingsSource::CanPlaySound();
    handleUI();
}

void VolumeController::Toggle() {
    isMusicOn = !isMusicOn;
    Velta::Tech::GameSettingsSource::SetCanPlaySound(isMusicOn);
    handleUI();
}

void VolumeController::handleUI() { ShowSwitchPicture(gameObject(), isMusicOn); }
