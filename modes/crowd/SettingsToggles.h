#pragma once
// The settings panel and its two switches. The switches read and write the
// game manager's saved switches (stored at once); each shows child 0 of its
// object when on and child 1 when off.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Handle.h"
#include "platform/ui/EventSystem.h"

namespace eng {
class Object;
struct Finger;
}  // namespace eng

// Opens and closes the panel made of its object's direct children; a touch
// outside the user interface closes an open panel.
class SettingsHandler : public eng::Behaviour {
    SR_COMPONENT(SettingsHandler, eng::Behaviour)
public:
    void OnClick();
    void OnFingerDown(const eng::Finger& finger);
    bool IsOpen() const { return isSettingsOpen; }
    static void ExposeOps(eng::OpTable<SettingsHandler>& ops);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool isSettingsOpen = false;
    std::vector<eng::Ref<eng::Object>> childList;
};

// The haptics switch, flipped by a tap on its object (its collider or graphic).
class HaptikController : public eng::Behaviour, public eng::IPointerClickHandler {
    SR_COMPONENT(HaptikController, eng::Behaviour)
public:
    void toggle();
    void handleUI();
    void OnPointerClick(const eng::Finger& finger) override;
    bool IsOn() const { return isVibrationOn; }
    static void ExposeOps(eng::OpTable<HaptikController>& ops);

protected:
    void Start() override;

private:
    bool isVibrationOn = true;
};

// The sound switch, flipped by its button (scene wiring calls Toggle).
class VolumeController : public eng::Behaviour {
    SR_COMPONENT(VolumeController, eng::Behaviour)
public:
    void Toggle();
    void handleUI();
    bool IsOn() const { return isMusicOn; }
    static void ExposeOps(eng::OpTable<VolumeController>& ops);

protected:
    void Start() override;

private:
    bool isMusicOn = true;
};

// Shows child 0 when `on`, child 1 otherwise.
void ShowSwitchPicture(eng::Object& switchObject, bool on);
